#include <algorithm>
#include <cstring>
#include <random>

#include "dbengine/core/byte_order.h"
#include "dbengine/tables/index_page.h"
#include "tables_fixture.h"

namespace {

TIndexDefinition KeyOn(const std::string& name, uint16_t field, bool unique, TIndexCompression compression) {
    TIndexDefinition d;
    d.SetName(name);
    d.SetUnique(unique);
    d.SetCompression(compression);
    d.SetFieldCount(1);
    d.SetFieldNumber(0, field);
    return d;
}

}  // namespace

// A table with secondary indexes 1..8: on Name (key 12 bytes unique, 16
// not), each compression unique and not; index 9 unique on Age (key 5) with
// duplicate-byte compression.
class IndexPageTest : public TablesFixture {
protected:
    void SetUp() override {
        TablesFixture::SetUp();
        TTableShape shape;
        int n = 0;
        for (int c = 0; c < 4; ++c)
            for (bool unique : {true, false}) {
                TIndexDefinition d = KeyOn("I" + std::to_string(++n), 1, unique, TIndexCompression(c));
                d.SetKeySize(uint16_t(unique ? 12 : 16));
                shape.secondary.push_back(d);
            }
        TIndexDefinition age = KeyOn("ByAge", 2, true, icDuplicateByte);
        age.SetKeySize(5);
        shape.secondary.push_back(age);
        table = Create("pages", shape);
    }
    void TearDown() override {
        CloseTable(table);
        TablesFixture::TearDown();
    }
    TPage* NewPage(int32_t index, uint8_t kind) {
        TPage* p = table->IndexFile->TakeFreePage(nullptr, index);
        p->SetPageKind(kind);
        return p;
    }
    void Insert(TPage* page, const std::vector<uint8_t>& key, int32_t value) {
        int32_t at = page->GetKeyCount();
        page->InsertEntry(key.data(), at);
        page->SetEntryValue(at, value);
        page->UpdateCompression(at, true);
    }
    // A fresh buffer loaded from the stored form.
    std::unique_ptr<TPage> Reload(int32_t index, const std::vector<uint8_t>& stored) {
        auto copy = std::make_unique<TPage>(table->IndexFile.get());
        copy->Clear(index);
        copy->LoadImage(stored.data());
        return copy;
    }
    std::vector<uint8_t> Stored(TPage* page) {
        std::vector<uint8_t> bytes(size_t(page->PageSize()));
        page->StoreImage(bytes.data());
        return bytes;
    }
    TDataTable* table = nullptr;
};

TEST_F(IndexPageTest, RandomPagesSurviveStoreAndLoadInEveryCompression) {
    std::mt19937 random(12035);
    for (int32_t index = 1; index <= 8; ++index) {
        TPage* page = NewPage(index, pkLeaf);
        const int32_t k = page->KeySize();
        // Keys from a small alphabet with zero runs, so that prefixes and
        // suffixes of every length occur; a non-unique key ends in a
        // RecordID that may hold zero bytes.
        std::vector<std::vector<uint8_t>> keys;
        for (int i = 0; i < 120; ++i) {
            std::vector<uint8_t> key(size_t(k), 0);
            int32_t body = int32_t(random() % uint32_t(k - (page->Unique() ? 0 : 4) + 1));
            for (int32_t b = 0; b < body; ++b) key[size_t(b)] = "\0ab"[random() % 3];
            if (!page->Unique()) StoreLE<int32_t>(&key[size_t(k - 4)], int32_t(random() % 3) << 8);
            keys.push_back(key);
        }
        std::sort(keys.begin(), keys.end());
        for (auto& key : keys) {
            Insert(page, key, int32_t(random()));
            if (page->IsOverfull()) {
                int32_t last = page->GetKeyCount();
                page->UpdateCompression(last, false);
                page->DeleteEntry(last);
                break;
            }
        }
        SCOPED_TRACE(index);
        std::vector<uint8_t> first = Stored(page);
        std::unique_ptr<TPage> copy = Reload(index, first);
        ASSERT_EQ(page->GetKeyCount(), copy->GetKeyCount());
        EXPECT_EQ(page->GetCompressedSize(), copy->GetCompressedSize());
        for (int32_t i = 1; i <= page->GetKeyCount(); ++i) {
            ASSERT_EQ(0, std::memcmp(page->GetEntryKey(i), copy->GetEntryKey(i), size_t(k))) << "entry " << i;
            EXPECT_EQ(page->GetEntryValue(i), copy->GetEntryValue(i));
        }
        EXPECT_EQ(first, Stored(copy.get()));
        if (page->Compression() != icNone) {
            EXPECT_GT(page->GetKeyCount(), page->MaxEntries());  // compression lets more keys in
            int32_t sum = 0;
            for (int32_t i = 1; i <= page->GetKeyCount(); ++i) sum += page->StoredEntrySize(i);
            EXPECT_EQ(sum, page->GetCompressedSize());
        }
        page->Unpin();
    }
}

TEST_F(IndexPageTest, BranchPagesStoreKeyChildAndCountUncompressed) {
    TPage* page = NewPage(8, pkRootBranch);  // full compression does not apply to branches
    for (int32_t i = 0; i < 5; ++i) {
        std::vector<uint8_t> key(16, uint8_t('a' + i));
        Insert(page, key, 40 + i);
        page->SetSubtreeCount(i + 1, 10 * (i + 1));
    }
    EXPECT_EQ(0, page->GetCompressedSize());
    EXPECT_EQ(150, page->TotalCount());
    EXPECT_EQ(30, page->CountBefore(3));
    std::vector<uint8_t> stored = Stored(page);
    EXPECT_EQ(0, LoadLE<uint16_t>(&stored[11]));  // no compressed size on a branch page
    const uint8_t* second = &stored[13 + 24];
    EXPECT_EQ('b', second[0]);
    EXPECT_EQ(41, LoadLE<int32_t>(second + 16));
    EXPECT_EQ(20, LoadLE<int32_t>(second + 20));
    std::unique_ptr<TPage> copy = Reload(8, stored);
    EXPECT_EQ(150, copy->TotalCount());
    page->Unpin();
}

TEST_F(IndexPageTest, DuplicateByteEntriesTakeTenSevenAndSixBytes) {
    TPage* page = NewPage(9, pkLeaf);
    Insert(page, {1, 2, 3, 4, 5}, 11);
    Insert(page, {1, 2, 3, 9, 9}, 12);
    Insert(page, {1, 2, 3, 9, 7}, 13);
    EXPECT_EQ(23, page->GetCompressedSize());
    std::vector<uint8_t> stored = Stored(page);
    const std::vector<uint8_t> entries = {0, 1, 2,  3,  4, 5, 11, 0, 0, 0,  // p 0, whole key
                                          3, 9, 9,  12, 0, 0, 0,            // p 3
                                          4, 7, 13, 0,  0, 0};              // p 4
    EXPECT_EQ(entries, std::vector<uint8_t>(stored.begin() + 13, stored.begin() + 13 + 23));
    EXPECT_EQ(23, LoadLE<uint16_t>(&stored[11]));
    // Removing the first entry leaves the new first one with no prefix.
    int32_t first = 1;
    page->UpdateCompression(first, false);
    page->DeleteEntry(first);
    EXPECT_EQ(0, page->GetPrefixCount(1));
    EXPECT_EQ(10 + 6, page->GetCompressedSize());
    page->Unpin();
}

TEST_F(IndexPageTest, TrailingZerosStopBeforeTheRecordIdTail) {
    TPage* page = NewPage(6, pkLeaf);  // trailing byte, not unique, K = 16
    std::vector<uint8_t> key(16, 0);
    key[0] = 1;
    key[1] = 'a';
    key[2] = 'b';
    key[13] = 1;  // RecordID 256: zero bytes at both ends of the tail
    Insert(page, key, 77);
    EXPECT_EQ(9, page->GetSuffixCount(1));
    std::vector<uint8_t> stored = Stored(page);
    const std::vector<uint8_t> entry = {9, 1, 'a', 'b', 0, 1, 0, 0, 77, 0, 0, 0};
    EXPECT_EQ(entry, std::vector<uint8_t>(stored.begin() + 13, stored.begin() + 13 + 12));
    std::unique_ptr<TPage> copy = Reload(6, stored);
    EXPECT_EQ(0, std::memcmp(key.data(), copy->GetEntryKey(1), 16));
    page->Unpin();
}

TEST_F(IndexPageTest, APageClearedForNoIndexHasNoKeyLayoutAndDamagedPagesAreRefused) {
    TPage page(table->IndexFile.get());
    page.Clear(NoIndex);
    EXPECT_EQ(0, page.KeySize());
    // An entry count whose entries do not fit the page is an index error.
    TPage* leaf = NewPage(1, pkLeaf);
    std::vector<uint8_t> stored = Stored(leaf);
    StoreLE<uint16_t>(&stored[1], 1000);
    EXPECT_EQ(ISAM_INDEXCORRUPT, CodeOf([&] { Reload(1, stored); }));
    leaf->Unpin();
}

// A place outside the page, an entry that is not there, one unpin too many:
// each would break the tree or hand a buffer in use to another, so the
// process stops before anything is written.
TEST_F(IndexPageTest, PlacesOutsideThePageAndUnpinsTooManyStopTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TPage* leaf = NewPage(1, pkLeaf);
    const std::vector<uint8_t> key(12, 0x41);
    Insert(leaf, key, 7);
    int32_t beyond = 2, before = -1, missing = 2, none = 0;
    EXPECT_DEATH(leaf->InsertEntry(key.data(), beyond), "position");
    EXPECT_DEATH(leaf->InsertEntry(key.data(), before), "position");
    EXPECT_DEATH(leaf->DeleteEntry(missing), "count_");
    EXPECT_DEATH(leaf->DeleteEntry(none), "count_");
    EXPECT_EQ(1, leaf->GetKeyCount());
    leaf->Unpin();
    EXPECT_DEATH(leaf->Unpin(), "UseCount");
}
