/*
 * Checks the data file of a table from two sides: the bytes it writes, and the way it hands out
 * slots and judges headers. StoreRecord fills slots directly through the table's DataFile, so the
 * tests control the record bytes and the slot order. Several tests then close the table and reopen
 * it, which makes the next reads come from disk and not from cached buffers. Others patch bytes of
 * the closed or shared file, or alter the definitions in memory, and compare the resulting error
 * code or counter. Expected offsets and sizes are literal numbers, so a change of the file layout
 * has to be made here too.
 */
#include <algorithm>
#include <cstring>
#include <sstream>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/md5.h"
#include "tables_fixture.h"

namespace {

// Fills a taken record slot with a name and an age and counts it.
void StoreRecord(TDataTable& table, const std::string& name, int32_t age) {
    TRecord* r = table.DataFile->TakeFreeSlot(nullptr);
    std::vector<uint8_t> fields(size_t(r->ImageSize - RecordHeaderSize), 0);
    // The image after the record header is 17 bytes of fields: flag at 0, name at 1 to 11, flag at
    // 12, age at 13 to 16. A name longer than 11 characters would run into the second flag, which
    // is set afterwards.
    fields[0] = 1;
    std::memcpy(&fields[1], name.data(), name.size());
    fields[12] = 1;
    StoreLE<int32_t>(&fields[13], age);
    r->SetImage(fields.data());
    r->SetRecordID(table.DataFile->NextRecordID());
    uint8_t hash[16];
    // The hash covers the field bytes without the record header, so it has to be computed after
    // SetImage has put them in place.
    MD5OfBuffer(r->Image() + RecordHeaderSize, size_t(r->ImageSize - RecordHeaderSize), hash);
    r->SetRecordHash(hash);
    table.DataFile->IncRecordCount();
    // TakeFreeSlot hands the record over pinned; r is not used after this.
    r->Unpin();
}

// A sparse hex dump: "offset: bytes" lines of 16 bytes; rows not listed are
// zero.
std::vector<uint8_t> ReadHexFixture(const std::string& path, size_t size) {
    std::vector<uint8_t> bytes(size, 0);
    std::ifstream in(path);
    std::string line;
    // A file that cannot be opened yields no lines, so the result is all zeros and the comparison
    // in the caller fails at the first nonzero byte.
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream row(line);
        std::string offset;
        row >> offset;
        // stoul stops at the colon, so the offset token needs no trimming. Rows may come in any
        // order, since each one sets its own position.
        size_t at = std::stoul(offset, nullptr, 16);
        std::string hex;
        while (row >> hex && at < size) bytes[at++] = uint8_t(std::stoul(hex, nullptr, 16));
    }
    return bytes;
}

}  // namespace

class DataFileTest : public TablesFixture {};

TEST_F(DataFileTest, TwoFieldTableIsWrittenByteForByteAsTheLayoutSays) {
    TDataTable* t = Create("people");
    StoreRecord(*t, "Ann", 42);
    CloseTable(t);
    std::vector<uint8_t> disk = FileBytes("people.dat");
    // 512 bytes of header, 768 for each of the two field definitions and 48 for the single record
    // slot: 2096 in total.
    ASSERT_EQ(512u + 2 * 768 + 48, disk.size());
    std::memset(&disk[63], 0, 8);  // the last-updated stamp is the time of the write
    std::vector<uint8_t> expected = ReadHexFixture(
        std::string(ZID_SOURCE_DIR) + "/tests/dbengine/tables/fixtures/two_fields.hex", disk.size());
    for (size_t i = 0; i < disk.size(); ++i) ASSERT_EQ(int(expected[i]), int(disk[i])) << "offset " << i;
    // A new table's index and BLOB-less state.
    EXPECT_EQ(size_t(IndexDataStart), FileBytes("people.idx").size());
    EXPECT_TRUE(FileBytes("people.blb").empty());
}

TEST_F(DataFileTest, DeletedSlotsChainAndAreTakenLastDeletedFirst) {
    TDataTable* t = Create("chain");
    for (int i = 1; i <= 3; ++i) StoreRecord(*t, "r" + std::to_string(i), i);
    TDataFile& f = *t->DataFile;
    EXPECT_EQ(4, f.GetFirstFreeRecord());  // empty chain: the next new slot
    // Freeing 1 and then 3 makes 3 the head of the chain with a link to 1. Slot 2 stays in use, so
    // it must not turn up among the taken slots below.
    for (int32_t n : {1, 3}) {
        TRecord* r = nullptr;
        ASSERT_EQ(1, t->GetRecord(nullptr, n, r));
        f.FreeSlot(r);
        r->Unpin();
    }
    TRecord* r3 = nullptr;
    ASSERT_EQ(1, t->GetRecord(nullptr, 3, r3));
    EXPECT_EQ(1, r3->GetStatus());
    EXPECT_EQ(1, r3->GetNextFree());
    r3->Unpin();
    t->WriteChanges(false, false, false, false, false);
    // The chain survives a reopen: 3, then 1, then a fresh slot 4.
    CloseTable(t);
    t = static_cast<TDataTable*>(database->OpenTable("chain", true, false, false, false));
    std::vector<int32_t> taken;
    for (int i = 0; i < 3; ++i) {
        TRecord* r = t->DataFile->TakeFreeSlot(nullptr);
        taken.push_back(r->Number);
        EXPECT_EQ(0, r->GetStatus());
        r->Unpin();
    }
    EXPECT_EQ((std::vector<int32_t>{3, 1, 4}), taken);
    // Slots 3 and 1 came from the chain and left the end of the file alone; only taking slot 4
    // moved the next new slot from 4 to 5.
    EXPECT_EQ(5, t->DataFile->GetNextSlot());
    CloseTable(t);
}

TEST_F(DataFileTest, AChainOfNeighboursIsTakenInItsOrderWithFewReads) {
    // Every other slot of 600 freed in an order; after a reopen (nothing
    // cached) the slots come back last freed first, then fresh ones. A
    // chain through neighbouring slots is read in blocks, not slot by slot.
    struct TCase {
        const char* name;
        bool descending, shuffled;
        // Upper limit for file reads while 302 slots are taken. Reading the 300 chained slots one
        // by one would far exceed 20, while the shuffled order gets a loose limit because its
        // neighbours in the chain lie apart.
        uint32_t maxReads;
    };
    const TCase cases[] = {
        {"ascending", false, false, 20}, {"descending", true, false, 20}, {"shuffled", false, true, 1000}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("chain_") + c.name;
        TDataTable* t = Create(name);
        for (int i = 1; i <= 600; ++i) StoreRecord(*t, "r", i);
        std::vector<int32_t> freed;
        for (int32_t n = 1; n <= 600; n += 2) freed.push_back(n);
        if (c.descending) std::reverse(freed.begin(), freed.end());
        // The swap partner is computed and not random, so the order is the same in each run. It
        // stays within 0 to i: for i = 299 it is 299 x 7919 mod 300 = 181.
        if (c.shuffled)
            for (size_t i = freed.size() - 1; i > 0; --i) std::swap(freed[i], freed[(i * 7919) % (i + 1)]);
        for (int32_t n : freed) {
            TRecord* r = nullptr;
            ASSERT_EQ(1, t->GetRecord(nullptr, n, r));
            t->DataFile->FreeSlot(r);
            t->DataFile->DecRecordCount();
            r->Unpin();
        }
        t->WriteChanges(false, false, false, false, false);
        CloseTable(t);
        t = static_cast<TDataTable*>(database->OpenTable(name, true, false, false, false));
        // Taken after the reopen, so that the reads made by opening the table do not count against
        // the limit.
        const uint32_t readsBefore = t->DataFile->Reads;
        std::vector<int32_t> taken;
        // Two takes more than there are freed slots: the chain runs dry after 300, and the last
        // two must extend the file with 601 and 602.
        for (size_t i = 0; i < freed.size() + 2; ++i) {
            TRecord* r = t->DataFile->TakeFreeSlot(nullptr);
            taken.push_back(r->Number);
            EXPECT_EQ(0, r->GetStatus());
            r->Unpin();
        }
        std::vector<int32_t> expected(freed.rbegin(), freed.rend());
        expected.push_back(601);
        expected.push_back(602);
        EXPECT_EQ(expected, taken);
        EXPECT_LE(t->DataFile->Reads - readsBefore, c.maxReads);
        CloseTable(t);
    }
}

TEST_F(DataFileTest, CountersWrapToOneAfterTheLargestValue) {
    TDataTable* t = Create("wrap");
    // One below the largest int32_t, so the first call reaches the limit and the second has to
    // wrap. It goes to 1, passing over zero and the negative numbers.
    t->DataFile->SetLastRecordID(2147483646);
    EXPECT_EQ(2147483647, t->DataFile->NextRecordID());
    EXPECT_EQ(1, t->DataFile->NextRecordID());
    // A new table's BLOB revision starts at 0, so three steps give 3.
    for (int i = 0; i < 3; ++i) t->DataFile->NextBlobRevision();
    EXPECT_EQ(3, t->DataFile->GetBlobRevision());
    CloseTable(t);
}

// Damaged or impossible headers and definitions, each with the engine error
// it gives.
TEST_F(DataFileTest, BadHeadersAndDefinitionsGiveTheirErrors) {
    struct TCase {
        const char* what;
        uint16_t code;
        std::function<void()> run;
    };
    // The table is closed before the patch so that its own writes cannot replace the patched
    // bytes, and the open afterwards has to read them from disk.
    auto openAfterPatch = [this](int64_t offset, std::vector<uint8_t> bytes) {
        TDataTable* t = Create("bad");
        CloseTable(t);
        PatchFile("bad.dat", offset, bytes);
        OpenShared("bad");
    };
    auto createWith = [this](std::vector<TFieldDefinition> fields) {
        TTableShape shape;
        shape.fields = std::move(fields);
        Create("big", shape);
    };
    std::vector<TCase> cases = {
        {"1025 fields", ISAM_HEADERCORRUPT,
         [&] {
             // Little-endian 0x0401 = 1025, in the field count at offset 47.
             openAfterPatch(47, {0x01, 0x04});
         }},
        {"record size below the record header", ISAM_HEADERCORRUPT,
         [&] {
             // The record header alone takes 25 bytes, so a record size of 8 cannot hold even
             // that.
             openAfterPatch(45, {8, 0});
         }},
        {"index page size 0", ISAM_HEADERCORRUPT,
         [&] {
             openAfterPatch(59, {0, 0, 0, 0});
         }},
        {"older version", ISAM_OLDVERSION, [&] { openAfterPatch(8, {5}); }},
        {"unknown version", ISAM_BADSIGNATURE, [&] { openAfterPatch(8, {9}); }},
        {"foreign signature", ISAM_BADSIGNATURE,
         [&] {
             openAfterPatch(9, {0xAB, 0xCD});
         }},
        {"record of 32769 bytes", ISAM_RECTOOBIG,
         [&] {
             // 25 + 63 x (511 + 1 + 1) + 424 + 1 = 32769.
             std::vector<TFieldDefinition> fields;
             for (int i = 1; i <= 63; ++i)
                 fields.push_back(MakeField(i, "S" + std::to_string(i), dtString, 511));
             fields.push_back(MakeField(64, "Tail", dtBytes, 424));
             createWith(fields);
         }},
        {"129 BLOB fields", ISAM_BLOBLIMIT,
         [&] {
             std::vector<TFieldDefinition> fields;
             // One more than the 128 that the next test shows to be accepted.
             for (int i = 1; i <= 129; ++i) fields.push_back(MakeField(i, "B" + std::to_string(i), dtBlob));
             createWith(fields);
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.code, CodeOf(c.run));
        // A case may stop halfway and leave a table behind. Dropping the databases gives the next
        // case a clean start, and the fixture's database pointer has to be set anew because the
        // old directory object is gone.
        session->FreeAllDatabases();
        database = session->OpenDataDirectory("", folder);
    }
}

TEST_F(DataFileTest, RecordSizeOfExactly32768AndA128thBlobFieldAreAccepted) {
    TTableShape shape;
    // A default shape already holds the two standard fields, which would add to the record size
    // worked out below.
    shape.fields.clear();
    for (int i = 1; i <= 63; ++i)
        shape.fields.push_back(MakeField(i, "S" + std::to_string(i), dtString, 511));
    // 25 + 63 x 513 = 32344; one bytes field of 423 (+1) gives 32768.
    shape.fields.push_back(MakeField(64, "Tail", dtBytes, 423));
    TDataTable* t = Create("exact", shape);
    EXPECT_EQ(32768, t->DataFile->GetRecordSize());
    CloseTable(t);

    TTableShape blobs;
    blobs.fields.clear();
    for (int i = 1; i <= 128; ++i) blobs.fields.push_back(MakeField(i, "B" + std::to_string(i), dtBlob));
    t = Create("blobs", blobs);
    EXPECT_EQ(128, t->DataFile->GetBlobFieldCount());
    CloseTable(t);
}

TEST_F(DataFileTest, AHeaderWhoseCounterIsUnchangedIsNotTakenOver) {
    TDataTable* t = Create("counter");
    CloseTable(t);
    t = OpenShared("counter");
    // Same counter, other record count: not re-read.
    PatchFile("counter.dat", 41, {7, 0, 0, 0});
    // HeaderChanged goes by the change counter in the first four bytes of the file. The patched
    // record count at offset 41 therefore stays unnoticed, and the cached 0 remains.
    EXPECT_FALSE(t->DataFile->HeaderChanged());
    EXPECT_EQ(0, t->DataFile->GetRecordCount());
    uint8_t counter[4];
    // Any value other than the cached counter would show a change; one higher is what a further
    // write would leave. The same call then takes over the whole header, including the 7 patched
    // in earlier.
    StoreLE<int32_t>(counter, t->DataFile->ChangeCounter() + 1);
    PatchFile("counter.dat", 0, {counter[0], counter[1], counter[2], counter[3]});
    EXPECT_TRUE(t->DataFile->HeaderChanged());
    EXPECT_EQ(7, t->DataFile->GetRecordCount());
    CloseTable(t);
}

TEST_F(DataFileTest, TheHeaderCheckRefusesDefinitionsThatDoNotHoldTogether) {
    struct TCase {
        const char* what;
        std::function<void(TFieldDefinition& name, TFieldDefinition& age)> damage;
    };
    // Each case breaks one rule in the definitions held in memory; the file is not touched. " NAME
    // " counts as a repeat of "Name" despite its case and blanks. The offset 38 is one past the
    // age field's flag byte, at 25 + 12 = 37.
    const std::vector<TCase> cases = {
        {"default that is no integer", [](auto&, auto& age) { age.SetDefault("abc"); }},
        {"same name twice", [](auto&, auto& age) { age.SetName(" NAME "); }},
        {"name starting with a digit", [](auto& name, auto&) { name.SetName("9lives"); }},
        {"offset off the running offset", [](auto&, auto& age) { age.SetOffset(38); }},
        {"decimals on a string", [](auto& name, auto&) { name.SetDeclaredDecimals(2); }},
        {"number not its position", [](auto&, auto& age) { age.SetNumber(5); }},
    };
    TDataTable* t = Create("check");
    EXPECT_NO_THROW(t->CheckHeaders());
    t->GetFieldDef(2)->SetMinimum("-5");  // a valid literal passes
    EXPECT_NO_THROW(t->CheckHeaders());
    // Copies taken after the valid minimum was set. Both definitions are put back after each case,
    // so that an error comes from that case's damage and not from an earlier one.
    const TFieldDefinition name = *t->GetFieldDef(1), age = *t->GetFieldDef(2);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage(*t->GetFieldDef(1), *t->GetFieldDef(2));
        EXPECT_EQ(ISAM_HEADERCORRUPT, CodeOf([&] { t->CheckHeaders(); }));
        *t->GetFieldDef(1) = name;
        *t->GetFieldDef(2) = age;
    }
    CloseTable(t);
}
