#include <gtest/gtest.h>

#include <cstring>

#include "dbengine/core/collation.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/md5.h"

namespace {

class EngineObject : public ::testing::Test {
protected:
    void SetUp() override { engine = CreateEngineObject(); }
    void TearDown() override { FreeEngineObject(); }
    TDataEngine* engine = nullptr;
};

}  // namespace

TEST_F(EngineObject, DefaultsAtCreation) {
    EXPECT_EQ(engine->EngineSignature(), "UJXJPF_ZSV");
    EXPECT_EQ(engine->TableDataExtension, ".dat");
    EXPECT_EQ(engine->TableBlobUpgradeExtension, ".bup");
    EXPECT_EQ(engine->MaxTableIndexBufferSize, 16 << 20);  // a desktop's cache
    EXPECT_EQ(engine->TableFilterScanThreshhold, 90);
    EXPECT_EQ(engine->TableTransLockRetryCount, 32768);
    EXPECT_FALSE(engine->Active());
    EXPECT_EQ(CreateEngineObject(), engine);  // one engine per process
}

TEST_F(EngineObject, ActivationSetsTheLimits) {
    engine->Activate();
    EXPECT_EQ(engine->LockTop, 4294967295LL);
    // SlotTop lies 65535 below LockTop: 4294967295 - 65535 = 4294901760. With large files the same
    // distance is taken from the 63-bit maximum.
    EXPECT_EQ(engine->SlotTop, 4294901760LL);
    EXPECT_EQ(engine->ReadRegionBase, 4294901760LL - 4096);
    EXPECT_EQ(engine->RecordLockBase, 4294967295LL - 200000000);
    EXPECT_EQ(engine->AllTablesWriteSize, 268431360LL);
    EXPECT_EQ(engine->MaxSemaphore, 1024);
    engine->Deactivate();
    // Set while the engine is inactive; the Activate that follows produces the larger limits.
    engine->LargeFileSupport = true;
    engine->Activate();
    EXPECT_EQ(engine->MaxFileSize, 128000000000LL);
    EXPECT_EQ(engine->SlotTop, 9223372036854710272LL);
    EXPECT_EQ(engine->RecordLockBase, 0x7FFFFFFFFFFFFFFFLL - 1000000000);
}

TEST_F(EngineObject, SignatureDigestFollowsTheSignature) {
    auto before = engine->SignatureDigest();
    uint8_t standard[16];
    MD5OfString("UJXJPF_ZSV", standard);
    EXPECT_EQ(std::memcmp(before.data(), standard, 16), 0);
    engine->SetEngineSignature("OTHER");
    EXPECT_NE(engine->SignatureDigest(), before);
    EXPECT_TRUE(engine->IsAcceptedSignatureDigest(engine->SignatureDigest().data()));
    // The digest of the standard signature stays accepted after the signature has changed,
    // alongside the current one; a digest matching neither is refused.
    EXPECT_TRUE(engine->IsAcceptedSignatureDigest(standard));
    uint8_t third[16];
    MD5OfString("THIRD", third);
    EXPECT_FALSE(engine->IsAcceptedSignatureDigest(third));
}

TEST_F(EngineObject, LocaleCatalogue) {
    const auto& locales = engine->Locales();
    ASSERT_GT(locales.size(), 10u);
    EXPECT_EQ(locales[0]->Name, "ANSI Standard");
    EXPECT_EQ(locales[0]->LocaleId, 0);
    // Starts at 2 because entry 0, the ANSI order, is pinned to the front and takes no part in the
    // alphabetical order. The first pair compared is entries 1 and 2.
    for (size_t i = 2; i < locales.size(); ++i)
        EXPECT_LE(CompareLocaleStrings(0x0409, locales[i - 1]->Name.c_str(), locales[i]->Name.c_str(), false),
                  0);
    EXPECT_EQ(engine->LocaleIdFromName("ansi STANDARD"), 0);
    EXPECT_TRUE(engine->IsLocaleName("ansi standard"));
    EXPECT_EQ(engine->LocaleIdFromName("German (German Phone Book)"), 0x10407);
    // An unknown name gives 0, which is also the id of "ANSI Standard", so only IsLocaleName tells
    // the two apart.
    EXPECT_EQ(engine->LocaleIdFromName("Klingon"), 0);
    EXPECT_FALSE(engine->IsLocaleName("Klingon"));
}

TEST_F(EngineObject, SortOrderTables) {
    uint8_t table[256];
    engine->GetSortOrderTable(0, table);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(table[i], i);
    engine->GetSortOrderTable(0x7777, table);  // unknown: the ANSI order
    for (int i = 0; i < 256; ++i) EXPECT_EQ(table[i], i);
    engine->GetSortOrderTable(0x0407, table);
    // The table lists character codes by rank, so a character's rank is the index at which its
    // code is found. A code missing from the table would give 256.
    auto pos = [&](uint8_t c) { return std::find(table, table + 256, c) - table; };
    EXPECT_LT(pos('a'), pos('A'));
    EXPECT_LT(pos('A'), pos('b'));
    EXPECT_LT(pos(0xE4), pos('b'));  // ä among the a's
    EXPECT_LT(pos('9'), pos('a'));
    uint8_t again[256];
    engine->GetSortOrderTable(0x0407, again);
    EXPECT_EQ(std::memcmp(table, again, 256), 0);
}

namespace {

// Only appends and never clears the list, so two entries after two loads show that the engine
// doesn't carry the old ones over.
void ListTwo(void* data, std::vector<std::unique_ptr<TCustomFunctionDecl>>& list, int max) {
    ++*static_cast<int*>(data);
    auto f = std::make_unique<TCustomFunctionDecl>();
    f->Name = "Distance";
    f->ResultType = 7;
    f->ArgumentCount = 2;
    list.push_back(std::move(f));
    list.push_back(std::make_unique<TCustomFunctionDecl>());
    list.back()->Name = "Age";
}

// Passes its own address off as a session, giving the tests a non-null pointer that must not be
// used as a real TDataSession. FreeSession does nothing because the object belongs to the test's
// stack.
struct TSessionDouble : TEngineSessionFactory {
    std::vector<bool> modes;
    TDataSession* NewSession(TDataEngine&) override { return reinterpret_cast<TDataSession*>(this); }
    void FreeSession(TDataSession*) override {}
    void SetCallbackMode(TDataSession*, bool on) override { modes.push_back(on); }
};

void FailingProcedure(void*, const std::string&, TDataSession*, std::string& out, std::string&,
                      const std::string&, const std::string&) {
    out = "partial";
    throw std::runtime_error("procedure failed");
}

void CountStart(void* data) { ++*static_cast<int*>(data); }

}  // namespace

TEST_F(EngineObject, CustomFunctionsComeFromTheListHook) {
    int calls = 0;
    engine->LoadCustomFunctions();
    EXPECT_TRUE(engine->CustomFunctions().empty());
    engine->SetFunctionListHook(&calls, ListTwo);
    engine->LoadCustomFunctions();
    engine->LoadCustomFunctions();  // refills, no duplicates
    EXPECT_EQ(calls, 2);
    ASSERT_EQ(engine->CustomFunctions().size(), 2u);
    // Declared as "Distance": the lookup ignores case.
    const TCustomFunctionDecl* f = engine->FindCustomFunction("DISTANCE");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->ResultType, 7);
    EXPECT_EQ(engine->FindCustomFunction("Nope"), nullptr);
    uint32_t size = 5;
    // Starts as a non-null dummy, so a null afterwards proves that the call wrote to it.
    void* result = reinterpret_cast<void*>(1);
    engine->CallCustomFunction("AGE", 0, nullptr, nullptr, 6, size, result);
    EXPECT_EQ(result, nullptr);  // no hook: NULL result
}

TEST_F(EngineObject, ServerEventsOnlyInServerMode) {
    int starts = 0;
    engine->SetServerStartHook(&starts, CountStart);
    engine->DoServerStart();
    EXPECT_EQ(starts, 0);
    engine->ServerMode = true;
    engine->DoServerStart();
    EXPECT_EQ(starts, 1);
    TLogRecord record;
    // The 0xAA fill makes the check meaningful: a zero in byte 415 can only have been written by
    // the engine.
    record.fill(0xAA);
    engine->DoServerLogRecord(3, record);  // no hook: zero-filled
    EXPECT_EQ(record[415], 0);
    EXPECT_EQ(engine->DoServerLogCount(), 0);
    EXPECT_EQ(engine->DoServerConnect(true, "1.2.3.4"), nullptr);
}

TEST_F(EngineObject, ProcedureLeavesCallbackModeAlsoWhenItFails) {
    TSessionDouble sessions;
    // The factory has to be in place before GetCurrentSession, which gets its session from it.
    engine->SetSessionFactory(&sessions);
    EXPECT_NE(engine->GetCurrentSession(), nullptr);
    engine->ServerMode = true;
    engine->SetServerProcedureHook(nullptr, FailingProcedure);
    std::string out = "old", result = "old";
    EXPECT_THROW(engine->DoServerProcedure("s", engine->GetCurrentSession(), out, result, "", "proc"),
                 std::runtime_error);
    // Callback mode is switched on before the hook runs and off again on the way out, even though
    // the exception still reaches the caller.
    EXPECT_EQ(sessions.modes, (std::vector<bool>{true, false}));
    // The hook never sets this to an empty string, so the old value was cleared by the engine.
    EXPECT_EQ(result, "");
    // The current session is the address of `sessions`, which is destroyed before TearDown frees
    // the engine, so the engine has to let go of it here.
    engine->SetCurrentSession(nullptr);
}
