// Every write or sync of a table's write-back fails (once, or from then on
// as a full disk does) or moves only part of its bytes. The write-back
// raises the engine's error or succeeds; the process goes on; the same
// table object writes everything once the fault clears; and files left by
// a failure open either sound or with a header check that reports them
// (for verification and repair to mend).
#include <cstring>
#include <filesystem>

#include "dbengine/tables/data_cursor.h"
#include "support/file_faults.h"
#include "tables_fixture.h"

namespace {

void PutName(TDataTable& t, TRecord* r, const std::string& name) {
    std::vector<uint8_t> fields(size_t(r->ImageSize - RecordHeaderSize), 0);
    fields[0] = 1;
    std::memcpy(&fields[1], name.data(), name.size());
    r->SetImage(fields.data());
}

}  // namespace

class TableFaultTest : public TablesFixture {
protected:
    void SetUp() override {
        TablesFixture::SetUp();
        faults.Watch(folder);
    }
    // A table of one record, reopened exclusively with its changes cached:
    // record 1 renamed, record 2 appended, an index page added.
    TDataTable* PrepareChanges() {
        TDataTable* t = Create("f");
        TRecord* r = t->DataFile->TakeFreeSlot(nullptr);
        PutName(*t, r, "one");
        r->Unpin();
        t->DataFile->IncRecordCount();
        CloseTable(t);
        t = static_cast<TDataTable*>(database->OpenTable("f", true, false, false, false));
        EXPECT_EQ(1, t->GetRecord(nullptr, 1, r));
        PutName(*t, r, "uno");
        r->Unpin();
        r = t->DataFile->TakeFreeSlot(nullptr);
        PutName(*t, r, "two");
        r->Unpin();
        t->DataFile->IncRecordCount();
        TPage* page = t->IndexFile->TakeFreePage(nullptr, 0);
        page->SetPageKind(pkRootLeaf);
        uint8_t key[5] = {1, 0, 0, 0, 2};
        int32_t at = 0;
        page->InsertEntry(key, at);
        page->SetEntryValue(at, 2);
        page->Unpin();
        t->IndexFile->SetRootPage(0, page->Number);
        return t;
    }
    // Both files, the data header's time stamp left out.
    std::vector<uint8_t> Files() {
        std::vector<uint8_t> bytes = FileBytes("f.dat");
        if (bytes.size() > 71) std::memset(&bytes[63], 0, 8);
        std::vector<uint8_t> index = FileBytes("f.idx");
        bytes.insert(bytes.end(), index.begin(), index.end());
        return bytes;
    }
    static bool Raised(const std::function<void()>& body) {
        try {
            body();
        } catch (const EIsamEngineError&) { return true; }
        return false;
    }
    TFaultyFileLayer faults;
};

TEST_F(TableFaultTest, AFailedWriteBackRaisesAndTheRetryWritesEverything) {
    TDataTable* t = PrepareChanges();
    t->WriteChanges(false, false, false, false, true);
    const std::vector<uint8_t> expected = Files();
    CloseTable(t);
    database->DeleteTable("f");

    ForEveryFault(faults, fcWrite | fcSync, [&](auto arm) {
        TDataTable* table = PrepareChanges();
        arm();
        bool raised = Raised([&] { table->WriteChanges(false, false, false, false, true); });
        faults.Disarm();
        if (!raised) { EXPECT_EQ(expected, Files()); }
        EXPECT_NO_THROW(table->WriteChanges(false, false, false, false, true));
        EXPECT_EQ(expected, Files());
        CloseTable(table);
        database->DeleteTable("f");
    });
}

TEST_F(TableFaultTest, FilesLeftByAFailedWriteBackOpenSoundOrFailTheHeaderCheck) {
    ForEveryFault(faults, fcWrite | fcSync, [&](auto arm) {
        TDataTable* table = PrepareChanges();
        arm();
        bool raised = Raised([&] { table->WriteChanges(false, false, false, false, true); });
        faults.Disarm();
        // What is on disk now, as another process would find it.
        session->FreeAllDatabases();
        database = session->OpenDataDirectory("", folder);
        TDataTable* reopened = nullptr;
        uint16_t code = uint16_t(CodeOf([&] {
            reopened = OpenShared("f");
            reopened->CheckHeaders();
        }));
        EXPECT_TRUE(code == 0 || code == ISAM_HEADERCORRUPT) << code;
        if (!raised) { EXPECT_EQ(0, code); }
        if (code == 0) {
            int32_t count = reopened->DataFile->GetRecordCount();
            EXPECT_TRUE(count == 1 || count == 2) << count;
        }
        session->FreeAllDatabases();
        database = session->OpenDataDirectory("", folder);
        database->DeleteTable("f");
    });
}

TEST_F(TableFaultTest, AFailedCreationRaisesAndLeavesNoFilesBehind) {
    TTableShape shape;
    shape.fields.push_back(MakeField(3, "Notes", dtBlob, 0, dstMemo));
    ForEveryFault(faults, fcOpen | fcWrite | fcSync, [&](auto arm) {
        arm();
        bool raised = Raised([&] { Create("made", shape); });
        faults.Disarm();
        for (const char* extension : {".dat", ".idx", ".blb"})
            EXPECT_EQ(!raised, std::filesystem::exists(folder + "made" + extension)) << extension;
        session->FreeAllDatabases();
        database = session->OpenDataDirectory("", folder);
        if (!raised) {
            TDataTable* t = OpenShared("made");
            EXPECT_NO_THROW(t->CheckHeaders());
            CloseTable(t);
            database->DeleteTable("made");
        }
    });
}

// A rename moves the data, index and BLOB files one by one. When any move
// fails, the ones before it are moved back: the table is whole under its
// old name and nothing is left under the new one. Renaming onto an
// existing table is refused before any file moves.
class TableRenameTest : public TableFaultTest {
protected:
    // "r": Name, Age and a memo, so it has all three files; one record.
    void Make(const std::string& name) {
        TTableShape shape;
        shape.fields.push_back(MakeField(3, "Notes", dtBlob, 0, dstMemo));
        TDataTable* t = Create(name, shape);
        TRecord* r = t->DataFile->TakeFreeSlot(nullptr);
        PutName(*t, r, name);
        r->Unpin();
        t->DataFile->IncRecordCount();
        CloseTable(t);
    }
    // The table's three files, or which of them exist.
    std::string Files(const std::string& name) {
        std::string present;
        for (const char* extension : {".dat", ".idx", ".blb"})
            if (std::filesystem::exists(folder + name + extension)) present += extension;
        return present;
    }
    // Opens the table and reads its one record's name.
    std::string NameIn(const std::string& table) {
        TDataTable* t = OpenShared(table);
        t->CheckHeaders();
        TRecord* r = nullptr;
        EXPECT_EQ(1, t->GetRecord(nullptr, 1, r));
        std::string name(reinterpret_cast<const char*>(r->Image() + RecordHeaderSize + 1));
        r->Unpin();
        CloseTable(t);
        return name;
    }
    void Rename(const std::string& from, const std::string& to) {
        TDataCursor c(database);
        c.SetTableName(from);
        c.RenameTable(to);
    }
};

TEST_F(TableRenameTest, AFailedMoveLeavesTheTableWholeUnderItsOldName) {
    for (bool otherFileSystem : {false, true}) {
        SCOPED_TRACE(otherFileSystem ? "onto another file system" : "in the same file system");
        // Every rename fails as it does across file systems: moves copy.
        TFaultyFileLayer crossing(folder);
        if (otherFileSystem) crossing.Arm(fcRename, 1, fkFail, true, EXDEV);
        int64_t points = ForEachFaultPoint(faults, [&](int64_t n) {
            SCOPED_TRACE("call " + std::to_string(n));
            Make("r");
            faults.Arm(fcRename | fcOpen | fcWrite | fcSync | fcRemove, n, fkFail, false, EACCES);
            const bool raised = Raised([&] { Rename("r", "s"); });
            faults.Disarm();
            const std::string whole = ".dat.idx.blb", at = raised ? "r" : "s", gone = raised ? "s" : "r";
            EXPECT_EQ(whole, Files(at));
            EXPECT_EQ("", Files(gone));
            EXPECT_EQ("r", NameIn(at));
            database->DeleteTable(at);
        });
        EXPECT_GT(points, otherFileSystem ? 9 : 3);
    }
}

TEST_F(TableRenameTest, ATableOfTheNewNameIsLeftAloneAndTheRenameRefused) {
    Make("r");
    Make("s");
    const auto before = FileBytes("r.dat");
    EXPECT_EQ(ISAM_TABLEEXISTS, CodeOf([&] { Rename("r", "s"); }));
    EXPECT_EQ(ISAM_TABLEEXISTS, CodeOf([&] { Rename("r", "S.DAT"); }));
    EXPECT_EQ(before, FileBytes("r.dat"));
    EXPECT_EQ("r", NameIn("r"));
    EXPECT_EQ("s", NameIn("s"));
    Rename("r", "t");
    EXPECT_EQ("r", NameIn("t"));
    EXPECT_EQ("", Files("r"));
}
