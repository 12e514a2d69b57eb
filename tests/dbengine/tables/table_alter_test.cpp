// A new structure for a table: headers only, an index rebuild or a full
// rebuild, with what cannot be carried over reported to the handler.
#include <cstring>

#include "dbengine/core/byte_order.h"
#include "dbengine/tables/data_cursor.h"
#include "platform/base/date_time.h"
#include "platform/os/locale.h"
#include "tables_fixture.h"

namespace {

// The fixture builds a small table "a" through the engine, and each test changes its structure or
// a record and checks what is left. The usual path is Current(), which copies the table's
// structure, then an edit of that copy, then Alter(), which applies it and collects each reported
// loss in `losses`, then Rows(), which verifies the table and reads it back. `losses` grows across
// calls, so a test that alters twice clears it or counts on it being empty. No cursor may hold the
// table open while Alter() or Rows() runs, since both take it exclusively.
struct TLoss {
    TDataLossCause cause;
    std::string context;
    bool operator==(const TLoss&) const = default;
};

}  // namespace

// A table "a": Id (primary), Name (string 10), Notes (BLOB of 64-byte
// blocks); four records, two with the name "twin", one with a BLOB.
class TableAlterTest : public TablesFixture {
protected:
    // Two tests call this again after TearDown() to start over with a fresh table. It does not
    // touch `losses`, so they clear that themselves.
    void SetUp() override {
        TablesFixture::SetUp();
        // The engine gets a folder of its own here so that a test can look for files a stopped
        // rebuild left behind.
        session->SetPrivateDirectory(privateFolder.Path());
        std::vector<TFieldDefinition> fields{MakeField(1, "Id", dtInteger),
                                             MakeField(2, "Name", dtString, 10),
                                             MakeField(3, "Notes", dtBlob, 0, dstMemo)};
        // Indexes are handed over as a full array of slots: 0 is the primary index, the secondary
        // ones follow from 1, and the text index sits in TextIndexSlot.
        std::vector<TIndexDefinition> defs(IndexSlotCount);
        defs[0].SetFieldNumber(0, 1);
        defs[0].SetUnique(true);
        defs[TextIndexSlot] = TextIndexDefinition();
        TDataCursor c(database);
        c.SetTableName("a");
        c.Exclusive = true;
        c.CreateTable(0, 1, defs.data(), 0, fields.data(), 3, true, -1, 64, 1024, "before", "", false, 0);
        c.Open();
        const char* names[] = {"twin", "solo", "twin", "other"};
        for (int32_t i = 0; i < 4; ++i) {
            std::vector<uint8_t> r = c.NewRecordBuffer();
            c.InitRecord(r.data());
            const int32_t id = i + 1;
            c.PutFieldData(1, r.data(), &id);
            c.PutFieldData(2, r.data(), names[i]);
            // Only Id 2 gets a BLOB. Its 150 bytes exceed two 64-byte blocks, so the value has to
            // span several.
            if (i == 1) {
                const std::string notes(150, 'b');
                // This has to come before AppendRecord: the call gets the field's place inside the
                // record buffer, and the append takes the buffer as it then stands.
                c.WriteBlobValue(r.data() + c.FieldDefByNumber(3)->GetOffset(),
                                 reinterpret_cast<const uint8_t*>(notes.data()), notes.size());
            }
            c.AppendRecord(r.data());
        }
    }
    // The table's present structure, to change.
    TTableStructure Current() {
        // The cursor is local, so the returned copy can be edited and given to Alter() without the
        // table staying open.
        TDataCursor c(database);
        c.SetTableName("a");
        c.Open();
        // LocaleId and NoBackup are not copied from the table; a test that cares about them sets
        // them on the result.
        TTableStructure s;
        s.Fields = c.FieldDefs;
        s.Indexes.resize(IndexSlotCount);
        s.SecondaryCount = c.GetSecondaryIndexCount();
        // The bound is inclusive because slot 0 is the primary index: with SecondaryCount 0 one
        // definition is still copied, with 1 it is slots 0 and 1.
        for (int32_t n = 0; n <= s.SecondaryCount; ++n) s.Indexes[size_t(n)] = *c.Table->GetIndexDef(n);
        s.Indexes[TextIndexSlot] = *c.Table->GetIndexDef(TextIndexSlot);
        s.Description = c.Table->GetDescription();
        s.BlobBlockSize = c.Table->GetBlobBlockSize();
        s.IndexPageSize = c.Table->GetIndexPageSize();
        s.UserMajorVersion = c.Table->GetUserMajorVersion();
        s.UserMinorVersion = c.Table->GetUserMinorVersion();
        return s;
    }
    // Alters with a handler that records each loss and answers as told.
    void Alter(TTableStructure s, bool goOn = true, bool stopAsking = false) {
        // The cursor is named but not opened, because AlterTable raises ISAM_TABLEOPEN on an open
        // one.
        TDataCursor c(database);
        c.SetTableName("a");
        c.Exclusive = true;
        c.SetDataLostHandler([&](TDataLossCause cause, const std::string& context, bool& go, bool& stop) {
            losses.push_back({cause, context});
            // With `go` false the alteration is given up at the first loss, so just one is
            // recorded. With `go` and `stop` both true it carries on without asking again.
            go = goOn;
            stop = stopAsking;
        });
        c.AlterTable(std::move(s));
    }
    // Id -> name and BLOB bytes, read through a cursor; the table verified.
    std::map<int32_t, std::pair<std::string, std::string>> Rows() {
        {
            // The verifying cursor is exclusive, so it lives in its own block and is gone before
            // the reading cursor opens the table.
            TDataCursor v(database);
            v.SetTableName("a");
            v.Exclusive = true;
            std::string log;
            v.SetLogHandler([&](const std::string& line) { log += line + "\n"; });
            EXPECT_TRUE(v.RepairTable(true, false, false)) << log;
        }
        TDataCursor c(database);
        c.SetTableName("a");
        c.Open();
        std::map<int32_t, std::pair<std::string, std::string>> rows;
        std::vector<uint8_t> r = c.NewRecordBuffer();
        c.SetToBegin();
        while (c.GetNextRecord(r.data()) == 0) {
            int32_t id = 0;
            // Id is looked up by name and dereferenced, so an altered table must keep a field
            // called "Id". Name and Notes are searched for in the loop below instead, and a
            // dropped or renamed one just reads as "".
            c.ReadFieldValue(*c.FieldDefByName("Id"), r.data(), &id);
            // Holds the widest Name declared here, 16 bytes, plus a terminating zero; a wider
            // field needs a larger buffer.
            char name[20] = {};
            std::string notes;
            for (const TFieldDefinition& d : c.FieldDefs) {
                if (d.GetName() == "Name") c.ReadFieldValue(d, r.data(), name);
                if (d.GetName() != "Notes") continue;
                auto bytes = c.ReadBlobValue(r.data() + d.GetOffset());
                notes.assign(bytes.begin(), bytes.end());
            }
            rows[id] = {name, notes};
        }
        return rows;
    }
    bool Exists(const std::string& name) { return std::filesystem::exists(folder + name); }

    TTempFolder privateFolder;
    std::vector<TLoss> losses;
};

TEST_F(TableAlterTest, NamesAndDescriptionsChangeOnlyTheHeaders) {
    const auto records = [&] {
        auto bytes = FileBytes("a.dat");
        // Skips the first 512 + 3 * 768 = 2816 bytes, where the names and descriptions are kept,
        // and compares what follows. The 3 is the table's field count, and the file must be at
        // least that long.
        return std::vector<uint8_t>(bytes.begin() + 512 + 3 * 768, bytes.end());
    };
    const auto before = records();
    const auto rows = Rows();
    TTableStructure s = Current();
    s.Description = "after";
    s.Fields[1].SetName("Label");
    s.Fields[1].SetDescription("a new name");
    Alter(s);
    EXPECT_EQ(before, records());
    // A change of headers alone makes no backup of the data file, unlike the rebuild in the next
    // test.
    EXPECT_FALSE(Exists("a.dbk"));
    TDataCursor c(database);
    c.SetTableName("a");
    c.Open();
    EXPECT_EQ("after", c.Table->GetDescription());
    EXPECT_NE(nullptr, c.FieldDefByName("Label"));
    c.Close();
    EXPECT_TRUE(losses.empty());
}

TEST_F(TableAlterTest, AChangedDefaultOrBlockSizeRewritesTheWholeTable) {
    const auto rows = Rows();
    TTableStructure s = Current();
    s.Fields[1].SetDefault("none");
    s.BlobBlockSize = 128;
    Alter(s);
    EXPECT_EQ(rows, Rows());
    // A full rebuild keeps the former data, index and BLOB files under these names unless NoBackup
    // is set.
    for (const char* name : {"a.dbk", "a.ibk", "a.bbk"}) EXPECT_TRUE(Exists(name)) << name;
    TDataCursor c(database);
    c.SetTableName("a");
    c.Open();
    EXPECT_EQ(128, c.Table->GetBlobBlockSize());
    EXPECT_EQ("none", c.FieldDefByName("Name")->GetDefault());
    EXPECT_EQ(2, c.Table->BlockCount());  // 150 bytes in blocks of 110
    c.Close();

    // `s` still carries the default "none" from the first alteration, so the block size is the
    // only difference from the table as it now stands.
    s.BlobBlockSize = 64;
    s.NoBackup = true;
    // The backups of the first alteration must go, or the check below would find them whatever
    // NoBackup does.
    std::filesystem::remove(folder + "a.dbk");
    std::filesystem::remove(folder + "a.ibk");
    std::filesystem::remove(folder + "a.bbk");
    Alter(s);
    EXPECT_EQ(rows, Rows());
    for (const char* name : {"a.dbk", "a.ibk", "a.bbk"}) EXPECT_FALSE(Exists(name)) << name;
}

TEST_F(TableAlterTest, DroppedFieldsAreReportedPerRecordUntilTheHandlerStopsAsking) {
    TTableStructure s = Current();
    s.Fields.erase(s.Fields.begin() + 1);  // Name
    Alter(s);
    // The loss is reported once for each of the four records, not once for the dropped field.
    EXPECT_EQ(4u, losses.size());
    EXPECT_EQ((TLoss{dlFieldDeletion, "Name"}), losses.front());
    auto rows = Rows();
    EXPECT_EQ(4u, rows.size());
    EXPECT_EQ(std::string(150, 'b'), rows[2].second);

    TearDown();
    SetUp();
    losses.clear();
    s = Current();
    s.Fields.erase(s.Fields.begin() + 1);
    // The handler answers "go on, but stop asking" at the first record, so the other three losses
    // go unreported.
    Alter(s, true, true);
    EXPECT_EQ(1u, losses.size());
}

TEST_F(TableAlterTest, AStoppedRebuildLeavesTheTableUntouched) {
    const auto data = FileBytes("a.dat"), index = FileBytes("a.idx");
    TTableStructure s = Current();
    s.Fields.erase(s.Fields.begin() + 1);
    Alter(s, false);
    EXPECT_EQ(1u, losses.size());
    EXPECT_EQ(data, FileBytes("a.dat"));
    EXPECT_EQ(index, FileBytes("a.idx"));
    EXPECT_FALSE(Exists("a.dbk"));
    // A working file left by the abandoned rebuild would show up here; the lock file alone may
    // remain.
    for (const auto& entry : std::filesystem::directory_iterator(privateFolder.Path()))
        EXPECT_EQ("isam.lck", entry.path().filename().string());
}

TEST_F(TableAlterTest, ANewUniqueIndexDropsTheDuplicatesTheHandlerLetsGo) {
    TTableStructure s = Current();
    // Slot 1 is the first secondary index, and the count has to be raised with it; field number 2
    // is Name.
    s.SecondaryCount = 1;
    s.Indexes[1].SetName("ByName");
    s.Indexes[1].SetFieldNumber(0, 2);
    s.Indexes[1].SetUnique(true);
    // Stopped: the index file comes back as it was.
    const auto index = FileBytes("a.idx");
    Alter(s, false);
    // Records 1 and 3 share "twin" while "solo" and "other" are unique, so there is a single
    // violation.
    EXPECT_EQ((std::vector<TLoss>{{dlKeyViolation, "ByName"}}), losses);
    EXPECT_EQ(index, FileBytes("a.idx"));
    EXPECT_EQ(4u, Rows().size());
    // Let go: the later twin is removed.
    losses.clear();
    // Alter() takes its structure by value, so `s` is unchanged by the stopped attempt and can be
    // used again.
    Alter(s);
    EXPECT_EQ((std::vector<TLoss>{{dlKeyViolation, "ByName"}}), losses);
    const auto rows = Rows();
    EXPECT_EQ(3u, rows.size());
    EXPECT_EQ(0u, rows.count(3));
    EXPECT_TRUE(Exists("a.ibk"));
}

TEST_F(TableAlterTest, ValuesThatDoNotConvertOrFitAreReportedByKind) {
    TTableStructure s = Current();
    // Keeping field number 2 makes this a change of type, reported as a failed conversion, rather
    // than a field dropped and another added.
    s.Fields[1] = MakeField(2, "Name", dtInteger);  // no name is a number
    Alter(s);
    EXPECT_EQ((std::vector<TLoss>(4, {dlFieldConversion, "Name"})), losses);
    // A value that does not convert is lost alone: its record stays.
    EXPECT_EQ(4u, Rows().size());

    TearDown();
    SetUp();
    losses.clear();
    s = Current();
    s.Fields[1].SetMaximum("p");  // "twin", "solo" and "twin" are above
    Alter(s);
    EXPECT_EQ((std::vector<TLoss>(3, {dlValidityCheckFail, "Name"})), losses);
    // A value that fails the validity check costs the whole record. "other" sorts below "p", so Id
    // 4 is the one left.
    EXPECT_EQ((std::map<int32_t, std::pair<std::string, std::string>>{{4, {"other", ""}}}), Rows());
}

// A new locale carries every text and memo into its code page: western
// bytes read the same as UTF-8 under the Unicode locale, and back; a text
// the new code page cannot hold is reported, never narrowed to "?".
TEST_F(TableAlterTest, ALocaleChangeCarriesTextsAndMemosIntoTheNewCodePage) {
    {
        TDataCursor c(database);
        c.SetTableName("a");
        c.Open();
        std::vector<uint8_t> r = c.NewRecordBuffer();
        c.InitRecord(r.data());
        const int32_t id = 5;
        c.PutFieldData(1, r.data(), &id);
        // A hex escape takes in every hex digit after it; these end in time because "s" and "l"
        // are not hex digits.
        c.PutFieldData(2, r.data(), "\xC5se M\xFCll");  // "Åse Müll" in the western code page
        const std::string notes = "Caf\xE9";
        c.WriteBlobValue(r.data() + c.FieldDefByNumber(3)->GetOffset(),
                         reinterpret_cast<const uint8_t*>(notes.data()), notes.size());
        c.AppendRecord(r.data());
    }
    TTableStructure s = Current();
    s.LocaleId = int32_t(UnicodeLocaleId);
    // In UTF-8 the letters Å and ü take two bytes each, so the 8 bytes stored for record 5 become
    // 10; 16 leaves room to spare.
    s.Fields[1].SetDeclaredSize(16);
    Alter(s);
    EXPECT_TRUE(losses.empty());
    auto rows = Rows();
    EXPECT_EQ(rows[5], (std::pair<std::string, std::string>{"Åse Müll", "Café"}));
    EXPECT_EQ(rows[1].first, "twin");

    // "Νίκος" has no place in the western code page: reported, the rest kept.
    {
        TDataCursor c(database);
        c.SetTableName("a");
        c.Open();
        std::vector<uint8_t> r = c.NewRecordBuffer();
        c.InitRecord(r.data());
        const int32_t id = 6;
        c.PutFieldData(1, r.data(), &id);
        // The table is under the Unicode locale by now, so the UTF-8 bytes of the literal go in as
        // they are.
        c.PutFieldData(2, r.data(), "Νίκος");
        c.AppendRecord(r.data());
    }
    // Taken afresh, so that only the locale differs from the altered table.
    s = Current();
    s.LocaleId = 0x0409;
    Alter(s);
    EXPECT_EQ((std::vector<TLoss>{{dlFieldConversion, "Name"}}), losses);
    rows = Rows();
    EXPECT_EQ(rows[5], (std::pair<std::string, std::string>{"\xC5se M\xFCll", "Caf\xE9"}));
    EXPECT_EQ(rows[6].first, "");
}

TEST_F(TableAlterTest, PurgingARecordTakesItOutOfEverything) {
    TDataCursor c(database);
    c.SetTableName("a");
    c.Exclusive = true;
    c.Open();
    const int32_t blocks = c.GetBlobBlockCount();
    std::vector<uint8_t> r = c.NewRecordBuffer();
    c.SetToBegin();
    ASSERT_EQ(0, c.GetNextRecord(r.data()));
    // The record must really have been read, since the buffer tells PurgeRecord which one to
    // remove.
    ASSERT_EQ(0, c.GetNextRecord(r.data()));  // Id 2, with the BLOB
    c.PurgeRecord(r.data(), -1);
    EXPECT_EQ(3, c.GetTableRecordCount());
    // The purged record no longer counts as a row, but its place in the data file stays, and so do
    // its BLOB blocks in the check below.
    EXPECT_EQ(4, c.GetPhysicalRecordCount());
    EXPECT_EQ(blocks, c.GetBlobBlockCount());
    c.FlushBuffers(true, false, true, true, true);
    // Rows() needs the table to itself, so the cursor lets go first; the properties below are then
    // asked of the closed cursor.
    c.Close();
    EXPECT_EQ("before", c.GetDescription());
    EXPECT_FALSE(c.GetEncrypted());
    EXPECT_EQ("", c.GetPassword());
    EXPECT_NEAR(Now(), c.GetLastUpdated(), 1.0);
    const auto rows = Rows();
    EXPECT_EQ(3u, rows.size());
    EXPECT_EQ(0u, rows.count(2));
}

TEST_F(TableAlterTest, TheTableMustBeClosed) {
    // Read before `c` opens the table exclusively, because Current() opens it through a cursor of
    // its own.
    const TTableStructure s = Current();
    TDataCursor c(database);
    c.SetTableName("a");
    c.Exclusive = true;
    c.Open();
    EXPECT_EQ(ISAM_TABLEOPEN, CodeOf([&] { c.AlterTable(s); }));
}
