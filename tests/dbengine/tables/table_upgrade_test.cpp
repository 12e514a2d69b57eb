// Tables of the older versions, written from their layouts, converted into
// the current format.
#include <array>
#include <cstring>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/md5.h"
#include "dbengine/core/utils.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/table_upgrade.h"
#include "tables_fixture.h"
#include "word_index_check.h"

namespace {

// A field of an old table and the width of its value in the old record.
struct TOldField {
    std::string name;
    uint8_t type;
    uint8_t subtype = 0;
    uint8_t size = 0;
    uint8_t scale = 0;
    int32_t offset = 0;  // of its null flag, set by the writer
};

// Stores a string as a length byte followed by its characters, with no terminator, so "Name"
// becomes 4, N, a, m, e. Nothing checks the bounds here: the caller must pick an offset with room
// for size + 1 bytes.
void PutShort(std::vector<uint8_t>& b, size_t at, const std::string& text) {
    b[at] = uint8_t(text.size());
    std::memcpy(&b[at + 1], text.data(), text.size());
}

// Writes the three files of an old table "old" in a folder. The table:
// Name string 10, RecordID integer, Notes memo BLOB, Pic graphic BLOB, Price
// BCD of scale 2, Count autoincrement; slots 1 and 2 active, slot 3
// deleted; a secondary index ByName on Name, descending; two BLOB blocks of
// 100 bytes (slot 1's Notes and slot 2's Notes); code 5 adds one full-text
// parameter page.
class TOldTableWriter {
public:
    // Lays out the record for the chosen version. Versions up to 3 keep a 4-byte BLOB reference,
    // later ones add a 4-byte identifier; versions up to 4 keep a BCD value as an 8-byte currency,
    // version 5 reserves 34 bytes.
    explicit TOldTableWriter(uint8_t version) : version_(version) {
        const uint8_t blobWidth = version <= 3 ? 4 : 8;
        const uint8_t bcdWidth = version <= 4 ? 8 : 34;
        // The order matters: widths below runs parallel to this list, and WriteData picks fields
        // by their index, such as fields_[2] for Notes. Subtype 77 on Pic is deliberately one that
        // the upgrade does not know.
        fields_ = {{"Name", dtString, 0, 10}, {"RecordID", dtInteger},   {"Notes", dtBlob, dstMemo},
                   {"Pic", dtBlob, 77},       {"Price", dtBcd, 0, 0, 2}, {"Count", dtInteger, dstAutoInc}};
        const int32_t widths[] = {11, 4, blobWidth, blobWidth, bcdWidth, 4};
        // The first 9 bytes of a record are its status byte and two 4-byte numbers, so the first
        // null flag lies at offset 9.
        int32_t at = 9;
        for (size_t i = 0; i < fields_.size(); ++i) {
            fields_[i].offset = at;
            // The extra byte is the null flag in front of the value. For version 4 the flags fall
            // at 9, 21, 26, 35, 44 and 53, and the fields end at 58.
            at += 1 + widths[i];
        }
        // Rounds up to a multiple of 4: version 4 goes from 58 to 60, version 3 from 50 to 52, and
        // version 5 is already at 84.
        recordSize_ = (at + 3) / 4 * 4;
    }

    void Write(const std::string& base) {
        WriteData(base + ".dat");
        WriteIndex(base + ".idx");
        WriteBlobs(base + ".blb");
    }

    // An old BLOB reference of block n (1-based) as the version stores it.
    int32_t Reference(int32_t block) const { return version_ <= 4 ? 512 + (block - 1) * 100 : block; }

    // Must be set before Write. It changes just the flag byte in the data header; the contents are
    // still written in plain form.
    bool encrypted = false;

private:
    static void Save(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // Builds the whole data file in memory: a 127-byte header, the field definitions, then three
    // record slots. For version 4 that is 127 + 6 * 768 + 3 * 60 = 4915 bytes. The buffer starts
    // zeroed, so whatever is not set below reads as zero, including Pic, which stays null.
    void WriteData(const std::string& name) {
        const size_t defSize = version_ >= 3 ? 768 : 265;
        const bool wide = version_ >= 3;
        std::vector<uint8_t> b(127 + defSize * fields_.size() + size_t(recordSize_) * 3, 0);
        StoreLE<int32_t>(&b[4], 100);  // BLOB block size
        b[8] = version_;
        // Has to agree with the slots written below: slot 3 is the deleted one, and slot 4 is the
        // first past the end.
        StoreLE<int32_t>(&b[9], 3);    // first free slot
        StoreLE<int32_t>(&b[13], 4);   // next slot
        StoreLE<int32_t>(&b[17], 42);  // last RecordID
        StoreLE<uint16_t>(&b[21], uint16_t(recordSize_));
        StoreLE<uint16_t>(&b[23], uint16_t(fields_.size()));
        StoreLE<uint16_t>(&b[25], 2);
        PutShort(b, 35, "old description");
        b[86] = encrypted;
        StoreLE<uint16_t>(&b[107], 3);
        StoreLE<uint16_t>(&b[109], 7);
        StoreLE<int32_t>(&b[112], 9);  // last BLOB identifier (codes 4, 5)
        for (size_t i = 0; i < fields_.size(); ++i) {
            const size_t d = 127 + i * defSize;
            const TOldField& f = fields_[i];
            StoreLE<uint16_t>(&b[d], uint16_t(i + 1));
            PutShort(b, d + 2, f.name);
            PutShort(b, d + 33, "about " + f.name);
            b[d + 84] = f.type;
            b[d + 85] = f.subtype;
            b[d + 86] = f.size;
            b[d + 87] = f.scale;
            // From version 3 on the definition has two more bytes ahead of the field offset, which
            // moves it from 88 to 90 and the default value from 194 to 196. The scale is then
            // stored at both 87 and 89.
            if (wide) b[d + 89] = f.scale;
            StoreLE<uint16_t>(&b[d + (wide ? 90 : 88)], uint16_t(f.offset));
            if (f.name == "Name") PutShort(b, d + (wide ? 196 : 194), "nobody");
        }
        const size_t records = 127 + defSize * fields_.size();
        for (int32_t slot = 1; slot <= 3; ++slot) {
            uint8_t* r = &b[records + size_t(slot - 1) * size_t(recordSize_)];
            r[0] = slot == 3;
            StoreLE<int32_t>(r + 1, slot == 3 ? 0 : slot);
            // The RecordIDs are 41, 42 and 43, kept apart from the user's own RecordID field,
            // which holds 101, 102 and 103, so that a mix-up of the two shows in the checks.
            StoreLE<int32_t>(r + 5, 40 + slot);
            uint8_t* name = r + fields_[0].offset;
            name[0] = 1;
            std::memcpy(name + 1, slot == 1 ? "Ann" : "Bob", 3);
            uint8_t* id = r + fields_[1].offset;
            id[0] = 1;
            StoreLE<int32_t>(id + 1, 100 + slot);
            uint8_t* notes = r + fields_[2].offset;
            notes[0] = 1;
            // Slot 3 refers to a third block that the BLOB file does not contain: 712 up to
            // version 4, which is exactly the end of that file, or 3 in version 5. The conversion
            // must still turn it into block number 3.
            StoreLE<int32_t>(notes + 1, Reference(slot));
            if (version_ >= 4) StoreLE<int32_t>(notes + 5, 20 + slot);
            uint8_t* price = r + fields_[4].offset;
            price[0] = 1;
            // For version 5 the flag is set but the 34 bytes stay zero, which is why the
            // conversion test compares the price just up to version 4.
            if (version_ <= 4) StoreLE<int64_t>(price + 1, 12345600);  // 1234.56 as currency
            // The value is written but its null flag is left at 0, so the test can see the upgrade
            // set the flag.
            uint8_t* count = r + fields_[5].offset;
            StoreLE<int32_t>(count + 1, slot);
        }
        Save(name, b);
    }

    // Writes the index file's header with the definitions of the primary index and ByName.
    // Versions below 3 use 76-byte definitions in a 2560-byte file, later ones 120-byte
    // definitions in 4096 bytes; version 5 appends one more page of 4096.
    void WriteIndex(const std::string& name) {
        const bool wide = version_ >= 3;
        std::vector<uint8_t> b(wide ? 4096 + (version_ == 5 ? 4096 : 0) : 2560, 0);
        b[13] = 1;
        const size_t defSize = wide ? 120 : 76;
        // The definitions start at byte 14 with the primary index, which is left zeroed, so ByName
        // begins at 134 in the wide layout and at 90 in the narrow one.
        const size_t secondary = 14 + defSize;
        PutShort(b, secondary, "ByName");
        if (wide) {
            StoreLE<uint16_t>(&b[secondary + 31], 12);
            b[secondary + 33] = 1;  // descending
            b[secondary + 37] = 1;
            StoreLE<uint16_t>(&b[secondary + 54], 1);
            b[3978] = 1;  // the primary index is the default one
        } else {
            // The same four values as in the wide layout, at the narrow offsets; the first of them
            // takes one byte here instead of two.
            b[secondary + 31] = 12;
            b[secondary + 32] = 1;
            b[secondary + 35] = 1;
            StoreLE<uint16_t>(&b[secondary + 36], 1);
        }
        if (version_ == 5) {
            // These three values give the full-text index its one field, Name, and make page 1 its
            // data root, as the conversion test reads them back. Page 1 starts at byte 4096, right
            // behind the header.
            b[3891] = 1;
            StoreLE<uint16_t>(&b[3908], 1);
            StoreLE<int32_t>(&b[3950], 1);
            std::memset(&b[4096 + 20], 0xAB, 100);  // page 1: the parameters
        }
        Save(name, b);
    }

    void WriteBlobs(const std::string& name) {
        std::vector<uint8_t> b(512 + 200, 0);
        // The first reference past the two blocks, equal to Reference(3): byte offset 512 + 2 *
        // 100 = 712 up to version 4, block number 3 in version 5.
        StoreLE<int32_t>(&b[13], version_ <= 4 ? 712 : 3);
        for (int32_t n = 1; n <= 2; ++n) {
            uint8_t* block = &b[512 + size_t(n - 1) * 100];
            StoreLE<uint16_t>(block + 8, 5);
            StoreLE<int32_t>(block + 10, n);
            StoreLE<int32_t>(block + 14, 5);
            // The content follows 18 bytes of block header, and both texts fit one block of 100
            // bytes.
            std::memcpy(block + 18, n == 1 ? "hello" : "world", 5);
        }
        Save(name, b);
    }

    uint8_t version_;
    std::vector<TOldField> fields_;
    int32_t recordSize_ = 0;
};

}  // namespace

class TableUpgradeTest : public TablesFixture {
protected:
    void SetUp() override {
        TablesFixture::SetUp();
        // Has to come after the base SetUp, which creates the session. With a private folder apart
        // from the table's folder, the tests can tell whether an upgrade left working files
        // behind.
        session->SetPrivateDirectory(privateFolder.Path());
    }
    // Runs the upgrade on "old" and returns its result; failures come out as exceptions. Log lines
    // are appended, so a test that calls this more than once clears the log in between.
    bool Upgrade() {
        return UpgradeTableFiles(
            *database, "old", [&](const std::string& line) { log.push_back(line); },
            [&](const std::string& step, int percent) {
                steps.push_back(step + " " + std::to_string(percent));
            });
    }
    std::vector<std::string> log, steps;
    TTempFolder privateFolder;
};

TEST_F(TableUpgradeTest, ConvertsEveryOldVersionIntoTheCurrentFormat) {
    for (uint8_t version : {1, 3, 4, 5}) {
        SCOPED_TRACE(int(version));
        log.clear();
        TOldTableWriter old(version);
        old.Write(folder + "old");
        const auto oldData = FileBytes("old.dat");
        ASSERT_TRUE(Upgrade());
        EXPECT_EQ(oldData, FileBytes("old.dup"));
        EXPECT_TRUE(std::filesystem::exists(folder + "old.iup"));
        EXPECT_TRUE(std::filesystem::exists(folder + "old.bup"));
        // Compared as prefixes, since the first line goes on with a time. The count is exact: the
        // closing "completed" line seen in the cursor test is not among them here.
        const std::vector<std::string> lines = {
            "Upgrade of table old to version 4.00 started at ",
            "Field name 'RecordID' is a reserved field name and has been changed to '_RecordID'",
            "Field definitions of old upgraded to latest table version 4.00",
            "3 records of old upgraded to latest table version 4.00",
            "Index definitions of old upgraded to latest table version 4.00",
            "BLOB header of old upgraded to latest table version 4.00",
            "2 BLOB blocks of old upgraded to latest table version 4.00"};
        ASSERT_EQ(lines.size(), log.size());
        for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(0u, log[i].find(lines[i])) << log[i];

        TDataTable* t = OpenShared("old");
        EXPECT_EQ("old description", t->GetDescription());
        // Blocks of 100 bytes become 104 in the current format, so byte offsets of the old file no
        // longer apply and references must become block numbers.
        EXPECT_EQ(104, t->GetBlobBlockSize());
        EXPECT_EQ(4096, t->GetIndexPageSize());
        // Two records are active, yet the count is 0 straight after the conversion; the cursor
        // test gets 2 once RepairTable has run. The root page of ByName, checked below, is
        // likewise 0 at this point.
        EXPECT_EQ(0, t->GetRecordCount());
        EXPECT_EQ(3, t->PhysicalRecordCount());
        EXPECT_EQ(42, t->GetLastRecordID());
        // Versions 4 and 5 bring their last identifier, 9, in the header. Older ones have none in
        // their records, so the upgrade hands out two per slot, one for each BLOB field: 3 * 2 =
        // 6.
        EXPECT_EQ(version >= 4 ? 9 : 6, t->DataFile->GetBlobRevision());
        EXPECT_EQ(3, t->GetUserMajorVersion());
        EXPECT_EQ(7, t->GetUserMinorVersion());
        ASSERT_EQ(6, t->GetFieldCount());
        EXPECT_EQ("_RecordID", t->GetFieldDef(2)->GetName());
        EXPECT_EQ("nobody", t->GetFieldDef(1)->GetDefault());
        EXPECT_EQ(0, t->GetFieldDef(4)->GetDataSubtype());  // an unknown BLOB subtype
        EXPECT_EQ(dstMemo, t->GetFieldDef(3)->GetDataSubtype());
        ASSERT_EQ(1, t->GetSecondaryIndexCount());
        const TIndexDefinition* byName = t->GetIndexDef(1);
        EXPECT_EQ("ByName", byName->GetName());
        EXPECT_EQ(1, byName->GetFieldNumber(0));
        EXPECT_TRUE(byName->GetFieldDescending(0));
        EXPECT_TRUE(byName->GetFieldDescending(127));
        EXPECT_TRUE(t->IsPrimaryIndexDefault());
        EXPECT_EQ(0, t->GetRootPage(1));
        EXPECT_EQ(version == 5 ? 1 : 0, t->GetIndexDef(TextIndexSlot)->GetFieldCount());
        EXPECT_EQ(version == 5 ? 1 : 0, t->GetDataRootPage(TextIndexSlot));

        for (int32_t slot = 1; slot <= 3; ++slot) {
            SCOPED_TRACE(slot);
            TRecord* r = nullptr;
            // Deleted slots are converted as well, so slot 3 is checked like the others. The
            // record is held until Unpin at the end of the loop body.
            ASSERT_EQ(1, t->GetRecord(nullptr, slot, r));
            const uint8_t* image = r->Image();
            EXPECT_EQ(slot == 3 ? 1 : 0, r->GetStatus());
            EXPECT_EQ(40 + slot, r->GetRecordID());
            // Gives the address of a field's null flag, with fields counted from 1; the value
            // starts one byte later.
            const auto field = [&](int n) { return image + t->GetFieldDef(n)->GetOffset(); };
            EXPECT_EQ(0, std::memcmp(field(1) + 1, slot == 1 ? "Ann" : "Bob", 3));
            EXPECT_EQ(100 + slot, LoadLE<int32_t>(field(2) + 1));
            // Notes: the block of its old reference, and its identifier.
            EXPECT_EQ(slot, LoadLE<int32_t>(field(3) + 1));
            // Up to version 3 the identifiers are numbered in slot and field order: slot 1 gets 1
            // for Notes and 2 for Pic, slot 2 gets 3 and 4, slot 3 gets 5 and 6. Later versions
            // keep the 21, 22 and 23 of the old record.
            EXPECT_EQ(version <= 3 ? (slot - 1) * 2 + 1 : 20 + slot, LoadLE<int32_t>(field(3) + 5));
            EXPECT_EQ(0, LoadLE<int32_t>(field(4) + 1));
            if (version <= 3) { EXPECT_EQ((slot - 1) * 2 + 2, LoadLE<int32_t>(field(4) + 5)); }
            if (version <= 4) {
                const TBcd expected = CurrencyToBcd(2, 12345600);
                EXPECT_EQ(0, std::memcmp(field(5) + 1, &expected, sizeof expected));
            }
            EXPECT_EQ(1, field(6)[0]);  // an autoincrement value is never null
            uint8_t hash[16];
            // The hash covers the record behind its header, so it must be computed from the
            // converted values, not carried over from the old layout.
            MD5OfBuffer(image + RecordHeaderSize, size_t(t->GetRecordSize() - RecordHeaderSize), hash);
            EXPECT_EQ(0, std::memcmp(hash, r->GetRecordHash(), 16));
            r->Unpin();
        }
        TBlock* b = nullptr;
        ASSERT_EQ(1, t->GetBlock(nullptr, 2, b));
        char text[5];
        b->ReadBytes(0, 5, text);
        EXPECT_EQ("world", std::string(text, 5));
        EXPECT_EQ(5, b->GetTotalSize());
        b->Unpin();
        EXPECT_EQ(2, t->BlockCount());
        CloseTable(t);
        // Removes the converted files and the backups, so that the next version starts in a clean
        // folder and its backup checks cannot be met by old files.
        for (const char* ext : {".dat", ".idx", ".blb", ".dup", ".iup", ".bup"})
            std::filesystem::remove(folder + "old" + ext);
    }
    EXPECT_TRUE(std::filesystem::is_empty(privateFolder.Path()) ||
                std::filesystem::exists(privateFolder.Path() + "isam.lck"));
}

TEST_F(TableUpgradeTest, CurrentNewerAndEncryptedTablesAreLeftAlone) {
    TDataTable* t = Create("old");
    CloseTable(t);
    const auto current = FileBytes("old.dat");
    EXPECT_FALSE(Upgrade());
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ("old is already at the highest table version of 4.00, upgrade aborted", log[0]);
    EXPECT_EQ(current, FileBytes("old.dat"));

    // Byte 8 holds the version number; 7 is above the current one.
    PatchFile("old.dat", 8, {7});
    log.clear();
    EXPECT_FALSE(Upgrade());
    EXPECT_EQ(
        (std::vector<std::string>{
            "old is already at a higher table version then the current engine version, upgrade aborted"}),
        log);

    TOldTableWriter encrypted(4);
    encrypted.encrypted = true;
    encrypted.Write(folder + "old");
    const auto old = FileBytes("old.dat");
    log.clear();
    // An encrypted table is refused with an exception, unlike the two cases above, which return
    // false. The checks below make sure that it happens before the data file is touched or a
    // backup made.
    EXPECT_EQ(ISAM_OLDVERSION, CodeOf([&] { Upgrade(); }));
    ASSERT_EQ(2u, log.size());
    EXPECT_NE(std::string::npos, log[1].find("encrypted")) << log[1];
    EXPECT_EQ(old, FileBytes("old.dat"));
    EXPECT_FALSE(std::filesystem::exists(folder + "old.dup"));
}

TEST_F(TableUpgradeTest, DamagedOldFilesAreRefusedAndLeaveTheTableAsItWas) {
    // The offsets follow the version 4 layout written below, so they must change along with
    // TOldTableWriter.
    const std::pair<const char*, std::function<void()>> damages[] = {
        {"record size",
         [&] {
             // Claims a record size of 65535 instead of 60.
             PatchFile("old.dat", 21, {0xFF, 0xFF});
         }},
        {"slots beyond the file",
         [&] {
             // Little-endian 65536 as the next slot, while the file holds three.
             PatchFile("old.dat", 13, {0, 0, 1, 0});
         }},
        {"field offset",
         [&] {
             // Gives the second field, RecordID, the offset 240, far outside the 60-byte record.
             PatchFile("old.dat", 127 + 768 + 90, {0xF0, 0});
         }},
        {"BLOB chain head",
         [&] {
             // Little-endian 0x01000000, or 16777216, in a file of 712 bytes.
             PatchFile("old.blb", 13, {0, 0, 0, 1});
         }},
        {"index count", [&] { PatchFile("old.idx", 13, {200}); }},
    };
    for (const auto& [what, damage] : damages) {
        SCOPED_TRACE(what);
        TOldTableWriter(4).Write(folder + "old");
        damage();
        // Taken after the damage, so the comparison shows that the refused upgrade itself changed
        // nothing.
        const auto before = FileBytes("old.dat");
        EXPECT_EQ(ISAM_FILECORRUPT, CodeOf([&] { Upgrade(); }));
        EXPECT_EQ(before, FileBytes("old.dat"));
        EXPECT_FALSE(std::filesystem::exists(folder + "old.dup"));
        // Apart from the lock file, no half-made copy may stay behind in the private folder.
        for (const auto& entry : std::filesystem::directory_iterator(privateFolder.Path()))
            EXPECT_EQ("isam.lck", entry.path().filename().string());
    }
}

TEST_F(TableUpgradeTest, ThroughACursorTheIndexesAreRebuiltAndBlobIdsTakenOver) {
    TOldTableWriter(4).Write(folder + "old");
    TDataCursor c(database);
    c.SetTableName("old");
    c.SetLogHandler([&](const std::string& line) { log.push_back(line); });
    c.UpgradeTable();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(0u, log.back().find("Upgrade of table old to version 4.00 completed at ")) << log.back();
    c.Exclusive = true;
    // The upgrade converts definitions and records; this repair then fills ByName and the record
    // count, which the reads below depend on.
    EXPECT_TRUE(c.RepairTable(true, false, false));
    c.Exclusive = false;
    c.Open();
    EXPECT_EQ(2, c.GetTableRecordCount());
    c.SetIndexName("ByName");
    std::vector<uint8_t> r = c.NewRecordBuffer();
    std::vector<std::string> names;
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == 0) {
        // Room for the 10 characters of Name and a terminator.
        char name[20] = {};
        c.GetFieldData(1, r.data(), name);
        names.push_back(name);
    }
    EXPECT_EQ((std::vector<std::string>{"Bob", "Ann"}), names);  // descending
    TBlock* b = nullptr;
    ASSERT_EQ(1, c.Table->GetBlock(nullptr, 1, b));
    EXPECT_EQ(21, b->GetRevision());  // the record's identifier, taken over
    b->Unpin();
    c.Close();
    // A second upgrade finds the current version and must log that one line and nothing else.
    log.clear();
    c.SetLogHandler([&](const std::string& line) { log.push_back(line); });
    c.UpgradeTable();
    EXPECT_EQ(
        (std::vector<std::string>{"old is already at the highest table version of 4.00, upgrade aborted"}),
        log);
}

TEST_F(TableUpgradeTest, AnUpgradeRebuildsTheWordIndex) {
    TOldTableWriter(5).Write(folder + "old");  // the word index over Name
    TDataCursor c(database);
    c.SetTableName("old");
    c.UpgradeTable();
    c.Exclusive = true;
    EXPECT_TRUE(c.RepairTable(true, false, false));
    c.Open();
    const TWordKeys words = IndexedWords(c);
    // Words are in upper case and keyed by field number, word and RecordID, with the slot as the
    // value. Slot 3 also holds "Bob" but is deleted, so it adds no entry.
    EXPECT_EQ((TWordKeys{{{1, "ANN", 41}, 1}, {{1, "BOB", 42}, 2}}), words);
    EXPECT_EQ(ExpectedWords(c), words);
}

// A closed table of an old version shows its header in the current layout,
// and so can be deleted; an encrypted one stays refused.
TEST_F(TableUpgradeTest, AClosedOldTableGivesItsHeaderInTheCurrentLayout) {
    // Versions 0 and 2 are written in the same narrow layout as version 1. The files are not
    // removed between rounds; Write replaces them.
    for (uint8_t version : {0, 2, 3, 5}) {
        SCOPED_TRACE(int(version));
        TOldTableWriter old(version);
        old.Write(folder + "old");
        TDataCursor closed(database);
        closed.SetTableName("old");
        std::array<uint8_t, TableHeaderSize> h{};
        std::string password;
        closed.GetDataHeader(h.data(), password);
        const auto oldData = FileBytes("old.dat");
        // The version stays the old one although the layout around it is the current one, so a
        // caller can still tell that the table needs an upgrade.
        EXPECT_EQ(version, h[HeaderVersionOffset]);
        EXPECT_EQ(0, std::memcmp(&h[HeaderSignatureOffset], engine->SignatureDigest().data(), 16));
        EXPECT_EQ(3, LoadLE<int32_t>(&h[DataHeader::FirstFree]));
        EXPECT_EQ(4, LoadLE<int32_t>(&h[DataHeader::NextSlot]));
        EXPECT_EQ(42, LoadLE<int32_t>(&h[DataHeader::LastRecordID]));
        // The writer stores no autoincrement value in the header; the last RecordID, 42, stands in
        // for it.
        EXPECT_EQ(42, LoadLE<int32_t>(&h[DataHeader::LastAutoInc]));
        EXPECT_EQ(0, LoadLE<int32_t>(&h[DataHeader::RecordCount]));
        EXPECT_EQ(LoadLE<uint16_t>(&oldData[21]), LoadLE<uint16_t>(&h[DataHeader::RecordSize]));
        EXPECT_EQ(6, LoadLE<uint16_t>(&h[DataHeader::FieldCount]));
        EXPECT_EQ(2, LoadLE<uint16_t>(&h[DataHeader::BlobFieldCount]));
        // The header reports the old file as it is: blocks of 100 bytes, not the 104 of an
        // upgraded table, and the stored identifier 9 even for versions below 4.
        EXPECT_EQ(100, LoadLE<int32_t>(&h[DataHeader::BlobBlockSize]));
        EXPECT_EQ(9, LoadLE<int32_t>(&h[DataHeader::BlobRevision]));
        EXPECT_EQ(4096, LoadLE<int32_t>(&h[DataHeader::IndexPageSize]));
        EXPECT_EQ("old description", GetShortString(&h[DataHeader::Description], 100));
        EXPECT_EQ(0, h[DataHeader::Encrypted]);
        EXPECT_EQ(3, LoadLE<uint16_t>(&h[DataHeader::UserMajor]));
        EXPECT_EQ(7, LoadLE<uint16_t>(&h[DataHeader::UserMinor]));
        EXPECT_EQ(oldData, FileBytes("old.dat"));
    }
    TDataCursor closed(database);
    closed.SetTableName("old");
    // Works on the version 5 table left by the last round of the loop.
    closed.DeleteTable();
    EXPECT_FALSE(database->TableExists("old"));

    TOldTableWriter encrypted(4);
    encrypted.encrypted = true;
    encrypted.Write(folder + "old");
    std::array<uint8_t, TableHeaderSize> h{};
    std::string password;
    EXPECT_EQ(ISAM_OLDVERSION, CodeOf([&] { closed.GetDataHeader(h.data(), password); }));
    EXPECT_EQ(ISAM_OLDVERSION, CodeOf([&] { closed.DeleteTable(); }));
    EXPECT_TRUE(database->TableExists("old"));
}
