/*
 * Checks the engine component in both directions: its setters correct or refuse values and pass
 * them on to the engine core, while the core's callbacks and errors come back through the
 * component's events and exceptions. The settings are changed while the engine is inactive, since
 * opening a session activates it and a buffer size is then refused. The hook tests install a
 * handler, call the core directly and look at the buffer it returns, which the caller must release
 * with free. Size rules for field definitions are checked on their own, without the fixture.
 */
#include <functional>

#include "components_fixture.h"
#include "dbengine/core/data_types.h"
#include "dbengine/core/errors.h"

namespace {

using EngineComponentTest = ComponentsTest;

// Too small a value rises to the setting's own minimum (a data buffer size of 100 becomes 8192, a
// count of 3 becomes 16), while one in range, such as the blob size 9000, is kept as given. The
// scan threshold stops at 90, though the index threshold accepts 100. An extension gains a leading
// dot only if it has none.
TEST_F(EngineComponentTest, SettingsAreClampedAsTheyAreStored) {
    struct Case {
        const char* what;
        std::function<void()> set;
        std::function<std::string()> get;
        std::string want;
    };
    TIsamEngine& e = *engine;
    // Turns a number of whatever type into text, so that numeric and string settings fit the same
    // table.
    auto n = [](auto v) { return std::to_string(v); };
    // Cases with an empty setter read the default. All of them share one engine, and the checks
    // after the loop rely on the index size and data extension set here.
    const Case cases[] = {
        {"data size", [&] { e.SetMaxTableDataBufferSize(100); },
         [&] { return n(e.MaxTableDataBufferSize()); }, "8192"},
        {"data count", [&] { e.SetMaxTableDataBufferCount(3); },
         [&] { return n(e.MaxTableDataBufferCount()); }, "16"},
        {"index size", [&] { e.SetMaxTableIndexBufferSize(1000); },
         [&] { return n(e.MaxTableIndexBufferSize()); }, "32768"},
        {"index count", [&] { e.SetMaxTableIndexBufferCount(0); },
         [&] { return n(e.MaxTableIndexBufferCount()); }, "8"},
        {"blob size", [&] { e.SetMaxTableBlobBufferSize(9000); },
         [&] { return n(e.MaxTableBlobBufferSize()); }, "9000"},
        {"blob count", [&] { e.SetMaxTableBlobBufferCount(0); },
         [&] { return n(e.MaxTableBlobBufferCount()); }, "32"},
        {"data ext", [&] { e.SetTableDataExtension("dat"); }, [&] { return e.TableDataExtension(); }, ".dat"},
        {"backup ext", [&] { e.SetExtension(TIsamEngine::exIndexBackup, ".IBX"); },
         [&] { return e.Extension(TIsamEngine::exIndexBackup); }, ".IBX"},
        {"scan 150", [&] { e.SetTableFilterScanThreshhold(150); },
         [&] { return n(e.TableFilterScanThreshhold()); }, "90"},
        {"index 100", [&] { e.SetTableFilterIndexThreshhold(100); },
         [&] { return n(e.TableFilterIndexThreshhold()); }, "100"},
        {"write wait", [&] { e.SetLockWaitTime(TIsamEngine::lkWrite, 7); },
         [&] { return n(e.LockWaitTime(TIsamEngine::lkWrite)); }, "7"},
        {"trans retries", [] {}, [&] { return n(e.LockRetryCount(TIsamEngine::lkTrans)); }, "32768"},
        {"main port", [] {}, [&] { return n(e.ServerSettings().MainPort); }, "12005"},
        {"admin port", [&] { e.SetServerAdminPort(4000); }, [&] { return n(e.ServerSettings().AdminPort); },
         "4000"},
        {"config file", [] {}, [&] { return e.ServerSettings().ConfigFileName; }, "isamsrv.scf"},
    };
    for (const Case& c : cases) {
        c.set();
        EXPECT_EQ(c.get(), c.want) << c.what;
    }
    // The engine core itself holds the values.
    EXPECT_EQ(e.Core()->MaxTableIndexBufferSize, 32768);
    EXPECT_EQ(e.Core()->TableDataExtension, ".dat");
}

TEST_F(EngineComponentTest, SignatureChangesOnlyWhenItDiffersWithoutRegardToCase) {
    // Differs from the stored signature only in case, so the stored spelling stays; a setter that
    // simply assigned would leave lower case behind.
    engine->SetEngineSignature("ujxjpf_zsv");
    EXPECT_EQ(engine->EngineSignature(), "UJXJPF_ZSV");
    engine->SetEngineSignature("OTHER");
    EXPECT_EQ(engine->EngineSignature(), "OTHER");
}

// Opening the session is what activates the engine. The same setter call that throws while it is
// active goes through once SetActive(false) has run, so a caller must deactivate first and accept
// that the sessions close with it.
TEST_F(EngineComponentTest, AnActiveEngineRefusesSettings) {
    session->Open();
    EXPECT_TRUE(engine->Active());
    try {
        engine->SetMaxTableDataBufferSize(65536);
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Cannot perform this operation when the engine is active");
    }
    engine->FilterRecordCounts = false;  // allowed at any time
    engine->SetActive(false);
    EXPECT_FALSE(session->Active());  // deactivating the engine closes its sessions
    engine->SetMaxTableDataBufferSize(65536);
}

// The component is held by counted requests. The start made the first, the call here gets the same
// object, and one more request throws. FreeInstance gives back a single request, so the object
// survives it.
TEST_F(EngineComponentTest, OneEngineComponentPerProcess) {
    TIsamEngine* again = TIsamEngine::NewInstance();
    EXPECT_EQ(again, engine);
    try {
        TIsamEngine::NewInstance();
        FAIL();
    } catch (const EDatabaseError& e) { EXPECT_STREQ(e.what(), "An engine component already exists"); }
    TIsamEngine::FreeInstance(again);
    EXPECT_EQ(TIsamEngine::Instance(), engine);  // the start's request still holds it
}

// The raised exception fills the message from both the code and the context, and is catchable as a
// plain EDatabaseError. GetErrorCode reads the code back from the exception, and gives 11047 for
// one that did not come from the engine.
TEST_F(EngineComponentTest, EngineErrorsCarryCodeContextAndMessage) {
    TErrorContext context;
    context.TableName = "NAME";
    try {
        RaiseEngineError(8961, context);
        FAIL();
    } catch (const EDatabaseError& e) {
        // A reference cast throws std::bad_cast when the exception is of another class, so a wrong
        // type fails the test here.
        auto& engineError = dynamic_cast<const EIsamEngineError&>(e);
        EXPECT_STREQ(e.what(), "ISAM Engine Error # 8961 Header information corrupt in the table 'NAME'");
        EXPECT_EQ(engineError.ErrorCode(), 8961);
        EXPECT_EQ(engineError.Context().TableName, "NAME");
        EXPECT_EQ(TDataEngine::GetErrorCode(e), 8961);
    }
    EXPECT_EQ(TDataEngine::GetErrorCode(std::runtime_error("x")), 11047);
}

TEST_F(EngineComponentTest, EventsInstallAndRemoveEngineHooks) {
    int calls = 0;
    engine->SetOnCompress(
        [&](TComponent* sender, const uint8_t*, uint32_t, uint8_t, uint8_t*& out, uint32_t& n) {
            EXPECT_EQ(sender, engine);
            ++calls;
            // Allocated with malloc because the buffer is released with free below; memory from
            // new would not match that.
            out = static_cast<uint8_t*>(malloc(1));
            out[0] = 42;
            n = 1;
        });
    uint8_t in[4] = {1, 2, 3, 4};
    uint8_t* out = nullptr;
    uint32_t n = 0;
    engine->Core()->Compress(in, 4, n, out, 6);
    EXPECT_EQ(calls, 1);
    // Stops the test on a mismatch, since the next check reads through out, which is still null if
    // the handler never ran.
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(out[0], 42);
    free(out);
    // The handler refers to a local of this test, so it must be gone before the test ends; the
    // core's hook has to empty along with it.
    engine->SetOnCompress(nullptr);
    EXPECT_FALSE(engine->Core()->Hooks.Compress);
}

TEST(FieldDefinitionSize, RulesOfEachType) {
    struct Case {
        TFieldType type;
        int size;
        bool ok;
    };
    // Pairs that sit on each side of a limit: a string takes 512 but neither 513 nor 0, a BCD
    // field takes 32 but not 33. An integer is declared with size 0, and even its true width of 4
    // is refused.
    const Case cases[] = {{ftString, 512, true}, {ftString, 513, false}, {ftString, 0, false},
                          {ftGuid, 38, true},    {ftBCD, 32, true},      {ftBCD, 33, false},
                          {ftInteger, 0, true},  {ftInteger, 4, false},  {ftMemo, 1, false}};
    for (const Case& c : cases) {
        if (c.ok) {
            EXPECT_NO_THROW(CheckFieldSize(c.type, c.size)) << FieldTypeName(c.type) << c.size;
        } else {
            EXPECT_THROW(CheckFieldSize(c.type, c.size), EDatabaseError) << FieldTypeName(c.type) << c.size;
        }
    }
}

}  // namespace

namespace {

using CustomFunctionTest = ComponentsTest;

// The handler returns whatever Variant the test prepared, and the core turns it into the bytes of
// the declared type: integers in four bytes, low byte first, booleans in two, texts with a closing
// zero. A value that does not fit the type gives an empty result, not an exception.
TEST_F(CustomFunctionTest, ResultsBecomeEngineValuesOfTheDeclaredType) {
    Variant answer;
    std::string seenName;
    engine->SetCustomFunctionCall(
        [&](const std::string& name, uint16_t, const void*, const void*, Variant& result) {
            seenName = name;
            result = answer;
        });
    // Sets the answer the handler will give, calls the function through the core, then copies the
    // bytes so that the buffer can be freed at once. With no result the size is 0 and the copy is
    // empty.
    auto call = [&](const Variant& v, uint8_t type) {
        answer = v;
        uint32_t size = 0;
        void* buffer = nullptr;
        engine->Core()->CallCustomFunction("TWICE", 0, nullptr, nullptr, type, size, buffer);
        std::vector<uint8_t> out(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
        free(buffer);
        return out;
    };
    using Bytes = std::vector<uint8_t>;
    auto text = [](const std::string& s) {
        Bytes b(s.begin(), s.end());
        b.push_back(0);
        return b;
    };
    std::string longText(600, 'x');
    EXPECT_EQ(call(Variant(5), dtInteger), (Bytes{5, 0, 0, 0}));
    EXPECT_EQ(seenName, "TWICE");
    // The 16-bit -2 is widened with its sign to 0xFFFFFFFE; without that the upper two bytes would
    // be 0.
    EXPECT_EQ(call(Variant(int16_t(-2)), dtInteger), (Bytes{0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(call(Variant(true), dtBoolean), (Bytes{1, 0}));
    EXPECT_EQ(call(Variant(7), dtString), text("7"));
    EXPECT_EQ(call(Variant(longText), dtString), text(longText));  // kept whole
    EXPECT_EQ(call(Variant(longText), dtBlob), text(longText));
    EXPECT_EQ(call(Variant(5), dtBlob), Bytes{});
    EXPECT_EQ(call(Variant("abc"), dtInteger), Bytes{});  // does not convert
    EXPECT_EQ(call(Variant::Null(), dtInteger), Bytes{});
    EXPECT_EQ(call(Variant(), dtString), Bytes{});
    EXPECT_EQ(call(Variant(int64_t(5)), dtLargeInt), Bytes{});  // no 64-bit results
    Bytes stamp = call(Variant::FromDate(EncodeDate(2020, 2, 29)), dtString);
    // Looks for the year alone, so the check does not depend on how the date is laid out as text.
    EXPECT_NE(std::string(stamp.begin(), stamp.end()).find("2020"), std::string::npos);
    // A currency value counts ten-thousandths, so 15000 stands for 1.5.
    Bytes money = call(Variant::FromCurrency(15000), dtFloat);
    ASSERT_EQ(money.size(), 8u);
    double d;
    memcpy(&d, money.data(), 8);
    EXPECT_EQ(d, 1.5);
    // The handler captures answer and seenName by reference, so it is removed while they still
    // exist.
    engine->SetCustomFunctionCall(nullptr);
    EXPECT_FALSE(engine->Core()->Hooks.CustomFunction);
}

// LoadCustomFunctions asks the provider anew on each call and replaces what it knew before. After
// the provider is cleared, the second load therefore makes the function disappear.
TEST_F(CustomFunctionTest, TheEngineAsksForTheDeclaredFunctions) {
    engine->FunctionListProvider = [](std::vector<std::unique_ptr<TCustomFunctionDecl>>& list, int) {
        auto f = std::make_unique<TCustomFunctionDecl>();
        f->Name = "TWICE";
        f->ResultType = dtInteger;
        list.push_back(std::move(f));
    };
    engine->Core()->LoadCustomFunctions();
    ASSERT_NE(engine->Core()->FindCustomFunction("TWICE"), nullptr);
    engine->FunctionListProvider = nullptr;
    engine->Core()->LoadCustomFunctions();
    EXPECT_EQ(engine->Core()->FindCustomFunction("TWICE"), nullptr);
}

}  // namespace
