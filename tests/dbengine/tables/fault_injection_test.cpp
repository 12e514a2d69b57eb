// Every write or sync of a table's write-back fails (once, or from then on
// as a full disk does) or moves only part of its bytes. The write-back
// raises the engine's error or succeeds; the process goes on; the same
// table object writes everything once the fault clears; and files left by
// a failure open either sound or with a header check that reports them
// (for verification and repair to mend).
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "blob_rows.h"
#include "dbengine/core/byte_order.h"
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
    // Both files, the data header's time stamp and the change counters
    // left out (after a header write that failed, the retry writes a later
    // counter than a first write would).
    std::vector<uint8_t> Files() {
        std::vector<uint8_t> bytes = FileBytes("f.dat");
        if (bytes.size() > 71) std::memset(&bytes[63], 0, 8);
        std::vector<uint8_t> index = FileBytes("f.idx");
        for (std::vector<uint8_t>* file : {&bytes, &index})
            if (file->size() >= 4) std::memset(file->data(), 0, 4);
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

// A shared table with a BLOB field, written through a cursor: a write-back
// that fails leaves headers and buffers the disk does not have yet. The
// next lock must not take those for another process's change (reloading
// the older headers frees blocks a stored record still uses), and every
// value written before or after the failure must read back whole.
class SharedWriteFaultTest : public TableFaultTest {
protected:
    static std::vector<uint8_t> Pattern(int32_t size, int seed) {
        std::vector<uint8_t> v(static_cast<size_t>(size));
        for (int32_t i = 0; i < size; ++i) v[size_t(i)] = uint8_t(i * 7 + seed);
        return v;
    }
    // "s": 1 Id integer (unique primary key), 2 Memo BLOB in 64-byte blocks.
    void CreateTable() {
        std::vector<TFieldDefinition> fields{MakeField(1, "Id", dtInteger), MakeField(2, "Memo", dtBlob)};
        std::vector<TIndexDefinition> defs(IndexSlotCount);
        defs[0].SetFieldNumber(0, 1);
        defs[0].SetUnique(true);
        TDataCursor c(database);
        c.SetTableName("s");
        c.Exclusive = true;
        c.CreateTable(0, 1, defs.data(), 0, fields.data(), 2, true, -1, 64, 1024, "", "", false, 0);
    }
    std::unique_ptr<TDataCursor> OpenCursor() {
        auto c = std::make_unique<TDataCursor>(database);
        c->SetTableName("s");
        c->Open();
        return c;
    }
    static void Append(TDataCursor& c, int32_t id, const std::vector<uint8_t>& value) {
        std::vector<uint8_t> r = c.NewRecordBuffer();
        c.InitRecord(r.data());
        c.PutFieldData(1, r.data(), &id);
        int32_t size = 0;
        c.OpenBlob(2, r.data(), false, size, false, false, 2);
        c.PutBlob(2, r.data(), false, int32_t(value.size()), value.data(), 0);
        c.AppendRecord(r.data());
        c.FreeAllBlobs(true, true);
    }
    static bool Seek(TDataCursor& c, int32_t id, std::vector<uint8_t>& r) {
        r = c.NewRecordBuffer();
        c.SetToBegin();
        while (c.GetNextRecord(r.data()) == 0) {
            int32_t got = 0;
            c.GetFieldData(1, r.data(), &got);
            if (got == id) return true;
        }
        return false;
    }
    static void Rewrite(TDataCursor& c, int32_t id, const std::vector<uint8_t>& value) {
        std::vector<uint8_t> r;
        ASSERT_TRUE(Seek(c, id, r));
        int32_t size = 0;
        c.OpenBlob(2, r.data(), false, size, false, false, 2);
        c.TruncateBlob(2, r.data(), false, 0);
        c.PutBlob(2, r.data(), false, int32_t(value.size()), value.data(), 0);
        c.ModifyRecord(r.data());
        c.FreeAllBlobs(true, true);
    }
    static void Delete(TDataCursor& c, int32_t id) {
        std::vector<uint8_t> r;
        ASSERT_TRUE(Seek(c, id, r));
        c.DeleteRecord(nullptr);
    }
    std::vector<uint8_t> TableBytes() {
        std::vector<uint8_t> bytes;
        for (const char* name : {"s.dat", "s.idx", "s.blb"}) {
            const std::vector<uint8_t> file = FileBytes(name);
            bytes.insert(bytes.end(), file.begin(), file.end());
        }
        return bytes;
    }
    // Every record's id and value as stored, in the order read; each BLOB
    // chain and the free chain are walked, and no block may be met twice.
    std::map<int32_t, std::vector<uint8_t>> ReadAllAndCheckBlocks(TDataCursor& c) {
        std::map<int32_t, std::vector<uint8_t>> values;
        std::map<int32_t, std::string> owner;
        auto claim = [&](int32_t block, const std::string& who) {
            auto [at, fresh] = owner.emplace(block, who);
            EXPECT_TRUE(fresh) << "block " << block << " of " << who << " is also in " << at->second;
            return fresh;
        };
        auto walk = [&](int32_t first, const std::string& who) {
            for (int32_t n = first, steps = 0; n != 0 && steps <= c.GetBlobBlockCount(); ++steps) {
                if (!claim(n, who)) return;
                TBlock* b = nullptr;
                EXPECT_EQ(1, c.Table->GetBlock(&c, n, b));
                n = b->GetNextBlock();
                b->Unpin();
            }
        };
        std::vector<uint8_t> r = c.NewRecordBuffer();
        c.SetToBegin();
        while (c.GetNextRecord(r.data()) == 0) {
            int32_t id = 0;
            c.GetFieldData(1, r.data(), &id);
            EXPECT_EQ(0u, values.count(id)) << "record " << id << " twice";
            const int32_t first = LoadLE<int32_t>(r.data() + c.FieldDefs[1].GetOffset() + 1);
            walk(first, "record " + std::to_string(id));
            int32_t size = 0, got = 0;
            c.OpenBlob(2, r.data(), false, size, false, false, 1);
            std::vector<uint8_t> v(static_cast<size_t>(size));
            if (size > 0) c.GetBlob(2, r.data(), false, got, size, v.data(), 0);
            c.FreeBlob(2, r.data(), 0, false);
            values[id] = v;
        }
        const int32_t freeHead = c.Table->GetFirstFreeBlock();
        walk(freeHead == c.Table->BlobFile->GetNextBlock() ? 0 : freeHead, "the free chain");
        EXPECT_EQ(c.GetRecordCount(), int32_t(values.size()));
        return values;
    }
};

TEST_F(SharedWriteFaultTest, AFailedWriteInASharedTableLosesNothingAndSharesNoBlocks) {
    ForEveryFault(faults, fcWrite | fcSync, [&](auto arm) {
        CreateTable();
        bool failed[3] = {false, false, false};
        {
            auto c = OpenCursor();
            Append(*c, 1, Pattern(200, 1));
            Append(*c, 3, Pattern(150, 3));
            arm();
            const std::function<void()> steps[] = {[&] { Append(*c, 2, Pattern(300, 2)); },
                                                   [&] { Rewrite(*c, 1, Pattern(100, 4)); },
                                                   [&] { Delete(*c, 3); }};
            for (int i = 0; i < 3; ++i) {
                failed[i] = Raised(steps[i]);
                c->FreeAllBlobs(true, true);
            }
            faults.Disarm();
            // Writing goes on once the disk takes writes again.
            EXPECT_NO_THROW(Append(*c, 4, Pattern(250, 5)));
            EXPECT_NO_THROW(Append(*c, 5, Pattern(90, 6)));
            EXPECT_NO_THROW(Rewrite(*c, 1, Pattern(120, 7)));
        }
        // What is on disk, as a new session finds it.
        session->FreeAllDatabases();
        database = session->OpenDataDirectory("", folder);
        {
            auto c = OpenCursor();
            std::map<int32_t, std::vector<uint8_t>> values;
            EXPECT_NO_THROW(values = ReadAllAndCheckBlocks(*c));
            EXPECT_EQ(Pattern(120, 7), values[1]);
            EXPECT_EQ(Pattern(250, 5), values[4]);
            EXPECT_EQ(Pattern(90, 6), values[5]);
            if (!failed[0] || values.count(2)) { EXPECT_EQ(Pattern(300, 2), values[2]); }
            if (!failed[2] || !values.count(3)) {
                EXPECT_EQ(0u, values.count(3));
            } else {
                EXPECT_EQ(Pattern(150, 3), values[3]);
            }
        }
        session->FreeAllDatabases();
        database = session->OpenDataDirectory("", folder);
        database->DeleteTable("s");
    });
}

TEST_F(SharedWriteFaultTest, ACommitThatFailsKeepsItsTransactionOpenAndRollbackLeavesTheFilesAsBefore) {
    for (bool force : {false, true}) {
        SCOPED_TRACE(force ? "forced flush" : "plain commit");
        ForEveryFault(faults, fcWrite | fcSync | fcTruncate, [&](auto arm) {
            CreateTable();
            {
                auto c = OpenCursor();
                Append(*c, 1, Pattern(200, 1));
                Append(*c, 3, Pattern(150, 3));
                const std::vector<uint8_t> before = TableBytes();
                database->StartTransaction();
                Append(*c, 2, Pattern(300, 2));
                Rewrite(*c, 1, Pattern(100, 4));
                Delete(*c, 3);
                arm();
                const bool raised = Raised([&] { database->Commit(force, true); });
                faults.Disarm();
                if (raised) {
                    EXPECT_TRUE(database->InTransaction) << "a failed commit ended its transaction";
                    // Tried again while the disk still fails, past the
                    // journal: its old bytes are the files' before the
                    // first try, whatever that try wrote.
                    faults.Arm(fcWrite, 3, fkFail);
                    EXPECT_TRUE(Raised([&] { database->Commit(force, true); }));
                    faults.Disarm();
                    database->Rollback();
                    EXPECT_EQ(before, TableBytes()) << "the rolled back commit left changes in the files";
                }
                using TValues = std::map<int32_t, std::vector<uint8_t>>;
                const TValues expected = raised ? TValues{{1, Pattern(200, 1)}, {3, Pattern(150, 3)}}
                                                : TValues{{1, Pattern(100, 4)}, {2, Pattern(300, 2)}};
                EXPECT_EQ(expected, ReadAllAndCheckBlocks(*c));
                EXPECT_NO_THROW(Append(*c, 4, Pattern(250, 5)));
            }
            session->FreeAllDatabases();
            database = session->OpenDataDirectory("", folder);
            database->DeleteTable("s");
        });
    }
}

// An append whose reads start failing at any point (a disk that goes away)
// while the index pages no longer fit the cache: the append raises, and
// either it was taken back whole (the table verifies sound, the record in
// or out with all its keys) or taking it back failed as well, and then the
// table says so (8965) and takes no further change until it is repaired.
TEST_F(TableFaultTest, AnAppendThatCannotBeTakenBackMarksTheTableForRepair) {
    std::vector<TFieldDefinition> fields{MakeField(1, "Id", dtInteger), MakeField(2, "Name", dtString, 40)};
    std::vector<TIndexDefinition> defs(IndexSlotCount);
    defs[0].SetFieldNumber(0, 1);
    defs[0].SetUnique(true);
    defs[1].SetName("ByName");
    defs[1].SetFieldNumber(0, 2);
    defs[TextIndexSlot] = TextIndexDefinition();
    auto row = [](TDataCursor& c, int32_t id) {
        std::vector<uint8_t> r = c.NewRecordBuffer();
        c.InitRecord(r.data());
        c.PutFieldData(1, r.data(), &id);
        const std::string name = "name " + std::to_string(id * 7919 % 1000);
        c.PutFieldData(2, r.data(), name.c_str());
        return r;
    };
    {
        TDataCursor c(database);
        c.SetTableName("u");
        c.Exclusive = true;
        c.CreateTable(0, 1, defs.data(), 1, fields.data(), 2, true, -1, 512, 1024, "", "", false, 0);
        c.Open();
        for (int32_t id = 1; id <= 300; ++id) c.AppendRecord(row(c, id).data());
        c.Close();
    }
    const auto data = FileBytes("u.dat"), index = FileBytes("u.idx");
    engine->MaxTableIndexBufferSize = 2 * 1024;  // two pages: every descent reads
    int marked = 0, takenBack = 0;
    for (int64_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        for (const auto& [name, bytes] : {std::pair{"u.dat", &data}, std::pair{"u.idx", &index}}) {
            std::ofstream out(folder + name, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
        }
        TDataCursor c(database);
        c.SetTableName("u");
        c.Open();
        faults.Arm(fcRead, n, fkFail, true, EIO);
        const int code = EngineCodeOf([&] { c.AppendRecord(row(c, 1000).data()); });
        const bool fired = faults.Fired();
        faults.Disarm();
        if (!fired) {
            EXPECT_EQ(0, code);
            break;
        }
        EXPECT_NE(0, code);
        if (c.Table->NeedsRepair) {
            ++marked;
            EXPECT_EQ(ISAM_INDEXCORRUPT, code);
            EXPECT_EQ(ISAM_INDEXCORRUPT, EngineCodeOf([&] { c.AppendRecord(row(c, 1001).data()); }));
            c.Close();
            continue;
        }
        ++takenBack;
        c.Close();
        TDataCursor check(database);
        check.SetTableName("u");
        check.Exclusive = true;
        EXPECT_TRUE(check.RepairTable(true, false, false));
    }
    EXPECT_GT(takenBack, 0);
    EXPECT_GT(marked, 0);  // the run reaches a failure inside the taking back
}

// A commit over two tables whose write, sync, cut or removal fails (once,
// or from then on) at any point raises with its transaction open; rolled
// back, both tables' files are as before it; committed again once the disk
// works, it lands in both.
class TwoTableFaultTest : public TableFaultTest {
protected:
    using TRows = blob_rows::TRows;
    std::map<std::string, std::vector<uint8_t>> TableBytes() {
        std::map<std::string, std::vector<uint8_t>> bytes;
        for (const char* name : {"p.dat", "p.idx", "p.blb", "q.dat", "q.idx", "q.blb"})
            bytes[name] = FileBytes(name);
        return bytes;
    }
    TRows Read(const char* table) {
        TDataCursor c(database);
        c.SetTableName(table);
        c.Open();
        TRows rows;
        std::vector<uint8_t> r = c.NewRecordBuffer();
        c.SetToBegin();
        while (c.GetNextRecord(r.data()) == 0) {
            int32_t id = 0, value = 0;
            EXPECT_TRUE(blob_rows::Whole(c, r, id, value)) << table << " row " << id;
            rows[id] = value;
        }
        return rows;
    }
    bool Verify(const char* table) {
        TDataCursor c(database);
        c.SetTableName(table);
        c.Exclusive = true;
        return c.RepairTable(true, false, false);
    }
};

TEST_F(TwoTableFaultTest, AFailedCommitOverTwoTablesRollsBackBothOrLandsInBothWhenRetried) {
    const TRows before{{1, 11}, {2, 22}, {3, 33}}, after{{1, 11}, {2, 2002}, {3, 3003}};
    int failures = 0;
    faults.SkipSyncs(true);
    for (bool force : {false, true}) {
        SCOPED_TRACE(force ? "forced flush" : "plain commit");
        ForEveryFault(faults, fcWrite | fcSync | fcTruncate | fcRemove, [&](auto arm) {
            for (const char* table : {"p", "q"}) {
                blob_rows::CreateTable(database, table);
                TDataCursor c(database);
                c.SetTableName(table);
                c.Open();
                for (auto [id, value] : before) blob_rows::Append(c, id, value);
            }
            const auto bytes = TableBytes();
            {
                TDataCursor p(database), q(database);
                for (auto [c, name] : {std::pair{&p, "p"}, std::pair{&q, "q"}}) {
                    c->SetTableName(name);
                    c->Open();
                }
                database->StartTransaction();
                for (TDataCursor* c : {&p, &q}) {
                    std::vector<uint8_t> found = c->NewRecordBuffer();
                    for (int32_t id : {2, 3}) {
                        auto key = blob_rows::Row(*c, id, 0);
                        ASSERT_TRUE(c->Find(false, key.data(), found.data(), 0, false, 0));
                        blob_rows::Modify(*c, found, id, after.at(id));
                    }
                }
                arm();
                const bool raised = Raised([&] { database->Commit(force, true); });
                faults.Disarm();
                if (raised) {
                    EXPECT_TRUE(database->InTransaction) << "a failed commit ended its transaction";
                    if (++failures % 2 == 1) {
                        database->Rollback();
                        EXPECT_EQ(bytes, TableBytes()) << "the rolled back commit left changes in the files";
                    } else {
                        EXPECT_NO_THROW(database->Commit(force, true));
                    }
                }
            }
            const bool landed = !database->InTransaction && TableBytes() != bytes;
            session->FreeAllDatabases();
            database = session->OpenDataDirectory("", folder);
            EXPECT_EQ(landed ? after : before, Read("p"));
            EXPECT_EQ(landed ? after : before, Read("q"));
            EXPECT_TRUE(Verify("p"));
            EXPECT_TRUE(Verify("q"));
            // (A record whose removal failed stays, naming no journal, until
            // the next commit over several tables: harmless.)
            if (landed)
                for (const auto& entry : std::filesystem::directory_iterator(folder))
                    EXPECT_NE(".txj", entry.path().extension()) << "a transaction record was left behind";
            database->DeleteTable("p");
            database->DeleteTable("q");
        });
    }
    EXPECT_GT(failures, 10);
}
