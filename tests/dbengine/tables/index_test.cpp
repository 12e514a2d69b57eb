/*
 * Checks how an index file keeps its index definitions and root pages by slot, and how large a key
 * may be. The fixture creates a table for each test and hands out its TIndexFile, on which the
 * tests add, replace, update and delete definitions directly. Slot 0 is the primary index, slots 1
 * to 30 are the secondary ones, and the text index has a slot of its own. Refusals are compared by
 * the error code that CodeOf returns. The key size test builds its own tables and goes down to
 * single pages.
 */
#include <cstring>
#include <random>

#include "dbengine/core/byte_order.h"
#include "dbengine/tables/index_page.h"
#include "tables_fixture.h"

namespace {

// Leaves the key size unset, so a test that needs one sets it afterwards. The order of fields is
// the order of the key parts.
TIndexDefinition Secondary(const std::string& name, std::vector<uint16_t> fields, bool unique = false,
                           TIndexCompression compression = icNone) {
    TIndexDefinition d;
    d.SetName(name);
    d.SetUnique(unique);
    d.SetCompression(compression);
    d.SetFieldCount(uint8_t(fields.size()));
    for (size_t i = 0; i < fields.size(); ++i) d.SetFieldNumber(int(i), fields[i]);
    return d;
}

}  // namespace

class IndexFileTest : public TablesFixture {
protected:
    void SetUp() override {
        TablesFixture::SetUp();
        TTableShape shape;
        // A BLOB field beside the default ones, for the case that refuses it as a key field.
        shape.fields.push_back(MakeField(3, "Photo", dtBlob));
        table = Create("idx", shape);
        file = table->IndexFile.get();
    }
    void TearDown() override {
        // The table is still null if SetUp failed before Create returned.
        if (table) CloseTable(table);
        TablesFixture::TearDown();
    }
    TDataTable* table = nullptr;
    // Belongs to the table, so it is valid only until CloseTable.
    TIndexFile* file = nullptr;
};

TEST_F(IndexFileTest, ANewFileHoldsTheDefaultPrimaryAndTheEmptyTextIndex) {
    EXPECT_TRUE(file->IsPrimaryIndexDefault());
    EXPECT_EQ(5, file->GetIndexDef(0)->GetKeySize());
    EXPECT_TRUE(file->GetIndexDef(0)->GetUnique());
    EXPECT_EQ(0, file->GetSecondaryIndexCount());
    EXPECT_EQ(TextIndexName, file->GetIndexDef(TextIndexSlot)->GetName());
    EXPECT_EQ(0, file->GetIndexDef(TextIndexSlot)->GetFieldCount());
    EXPECT_TRUE(file->IsValidPage(0));
    EXPECT_FALSE(file->IsValidPage(1));
    EXPECT_NO_THROW(table->CheckHeaders());
}

TEST_F(IndexFileTest, SecondaryIndexesAreAddedUpToThirtyAndDeletingOneShiftsTheRest) {
    for (int i = 1; i <= 30; ++i) {
        file->AddSecondaryIndex(Secondary("Ix" + std::to_string(i), {1}));
        // Made-up page numbers, one for each index, so that the test can follow each root as slots
        // move.
        file->SetRootPage(i, 100 + i);
    }
    EXPECT_EQ(ISAM_INDEXLIMIT, CodeOf([&] { file->AddSecondaryIndex(Secondary("Ix31", {1})); }));
    file->DeleteIndex(5, true);
    EXPECT_EQ(29, file->GetSecondaryIndexCount());
    // Slot 5 now has Ix6 with root 106, and so on up to slot 29 with Ix30. Name and root must move
    // together, or an index would be read from another one's tree. Slot 30 is emptied, so Ix30 is
    // not there twice.
    for (int slot = 5; slot <= 29; ++slot) {
        EXPECT_EQ("Ix" + std::to_string(slot + 1), file->GetIndexDef(slot)->GetName());
        EXPECT_EQ(100 + slot + 1, file->GetRootPage(slot));
    }
    EXPECT_EQ(0, file->GetRootPage(30));
    EXPECT_TRUE(file->GetIndexDef(30)->GetName().empty());
    // Written and read back, only the live slots come back.
    table->WriteChanges(false, false, false, false, false);
    // Reading again replaces what is in memory, so the checks below show that the shifted order
    // reached the file.
    file->ReadHeader();
    file->ReadIndexDefs();
    EXPECT_EQ("Ix30", file->GetIndexDef(29)->GetName());
    EXPECT_TRUE(file->IndexNameExists(" ix7 "));
    // An update renames and renumbers the key fields, nothing else.
    TIndexDefinition renamed = Secondary("ByAge", {2});
    // A size that must not be taken over: the slot still has key size 0 after the update.
    renamed.SetKeySize(99);
    file->UpdateIndexDef(3, renamed);
    EXPECT_EQ("ByAge", file->GetIndexDef(3)->GetName());
    EXPECT_EQ(2, file->GetIndexDef(3)->GetFieldNumber(0));
    EXPECT_EQ(0, file->GetIndexDef(3)->GetKeySize());
    EXPECT_TRUE(file->IndexDefsModified());
}

TEST_F(IndexFileTest, DefinitionsThatCannotBeAddedGiveTheirErrors) {
    file->AddSecondaryIndex(Secondary("ByName", {1}));
    struct TCase {
        const char* what;
        uint16_t code;
        std::function<void()> run;
    };
    // The cases run in this order on one file. The last one sets a user primary index, which
    // succeeds the first time and is refused the second, and leaves it in place for the delete
    // after the loop.
    std::vector<TCase> cases = {
        {"same name, other case and blanks", ISAM_INDEXEXISTS,
         [&] { file->AddSecondaryIndex(Secondary(" byname ", {2})); }},
        {"empty name", ISAM_INDEXNAMEREQUIRED, [&] { file->AddSecondaryIndex(Secondary("", {2})); }},
        {"name starting with a digit", ISAM_INVALIDINDEXNAME,
         [&] { file->AddSecondaryIndex(Secondary("1st", {2})); }},
        {"BLOB key field", ISAM_SEARCHCOLREQD, [&] { file->AddSecondaryIndex(Secondary("ByPhoto", {3})); }},
        {"second user primary index", ISAM_PRIMARYKEYREDEFINE,
         [&] {
             TIndexDefinition byName = Secondary("", {1}, true);
             byName.SetKeySize(12);
             file->SetPrimaryIndex(byName);
             file->SetPrimaryIndex(byName);
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.code, CodeOf(c.run));
    }
    // Deleting the user primary index returns the default one.
    file->DeleteIndex(0, false);
    EXPECT_TRUE(file->IsPrimaryIndexDefault());
}

// The key size limit (without the RecordID tail) is (page size - 13) div 3,
// and never above 4106 bytes.
TEST_F(IndexFileTest, KeySizeLimitFollowsThePageSize) {
    struct TCase {
        int32_t pageSize;
        int32_t limit;
    };
    // (1024 - 13) / 3 = 337 and (4096 - 13) / 3 = 1361; for 16384 the division gives 5457, so the
    // upper limit of 4106 applies.
    for (TCase c : {TCase{1024, 337}, TCase{4096, 1361}, TCase{16384, 4106}}) {
        SCOPED_TRACE(c.pageSize);
        for (int32_t keySize : {c.limit, c.limit + 1}) {
            // A bytes field of keySize - 1 gives a key of keySize; over 512
            // bytes the key is made of several fields.
            TTableShape shape;
            shape.indexPageSize = c.pageSize;
            shape.fields.clear();
            std::vector<uint16_t> keyFields;
            int32_t left = keySize;
            for (int n = 1; left > 0; ++n) {
                // A part is a field of up to 512 bytes plus one more key byte. 1361 becomes 513 +
                // 513 + 335, and 4106 becomes eight parts of 513 and one of 2. A rest of 1 would
                // make a field of length 0, which none of these sizes does.
                int32_t part = std::min(left, 513);
                shape.fields.push_back(MakeField(n, "F" + std::to_string(n), dtBytes, uint16_t(part - 1)));
                keyFields.push_back(uint16_t(n));
                left -= part;
            }
            shape.secondary.push_back(Secondary("Big", keyFields, true, icFull));
            shape.secondary.back().SetKeySize(uint16_t(keySize));
            TDataTable* t = Create("limit", shape);
            EXPECT_EQ(keySize, t->IndexFile->ComputeKeySize(*t->IndexFile->GetIndexDef(1)));
            // Create accepts a key one byte too long; it is the header check that refuses it.
            EXPECT_EQ(keySize <= c.limit ? 0 : ISAM_HEADERCORRUPT, CodeOf([&] { t->CheckHeaders(); }));
            if (keySize == c.limit) {
                // The largest key still leaves room for a split: two branch
                // entries with their counts, and leaf entries likewise.
                TPage* page = t->IndexFile->TakeFreePage(nullptr, 1);
                page->SetPageKind(pkBranch);
                EXPECT_GE(page->MaxEntries(), 2);
                page->SetPageKind(pkLeaf);
                EXPECT_GE(page->MaxEntries(), 2);
                // Prefix and suffix counts stop at 254 however long the key.
                std::vector<uint8_t> zeros(size_t(keySize), 0);
                for (int32_t i = 0; i < 2; ++i) {
                    // InsertEntry takes the number of entries before the new one and changes at to
                    // the new entry's own number, counted from 1, which UpdateCompression then
                    // needs.
                    int32_t at = i;
                    page->InsertEntry(zeros.data(), at);
                    page->UpdateCompression(at, true);
                }
                // The second key repeats the first completely, so its prefix would be the whole
                // key without the cap. The first has nothing before it to share, so its zeros
                // count as suffix.
                EXPECT_EQ(254, page->GetPrefixCount(2));
                EXPECT_EQ(254, page->GetSuffixCount(1));
                std::vector<uint8_t> stored(size_t(c.pageSize));
                page->StoreImage(stored.data());
                page->LoadImage(stored.data());
                // The bytes beyond the capped counts are stored in full, so the long key must come
                // back whole.
                EXPECT_EQ(0, std::memcmp(zeros.data(), page->GetEntryKey(2), zeros.size()));
                page->Unpin();
            }
            // Each pass uses the same table name, so the table is closed and deleted before the
            // next.
            CloseTable(t);
            database->DeleteTable("limit");
        }
    }
}
