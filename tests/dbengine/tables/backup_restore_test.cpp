// Backup files of a database: round trips, selective restores, damaged
// files, tables in use, and faults of the disk at every call.
#include <cstring>
#include <filesystem>
#include <map>

#include "dbengine/core/backup_image.h"
#include "dbengine/core/byte_order.h"
#include "dbengine/core/lock_file.h"
#include "platform/os/system.h"
#include "support/file_faults.h"
#include "tables_fixture.h"

namespace {

// Backs up two tables and restores them, comparing the bytes of whole table files rather than
// single records. The fixture fills and closes both tables and hooks the database's log into a
// vector, reached through the untyped userData pointer. A typical test takes a snapshot with
// TableFiles, calls Backup, spoils the files with Disturb and then restores. The folder must then
// equal the snapshot from before the damage on success, or the one from after it on refusal or
// failure. Messages stay in the shared log until a test clears it, so a check may otherwise match
// an older line.
void CollectLog(void* userData, TDataDirectory*, const std::string& text) {
    static_cast<std::vector<std::string>*>(userData)->push_back(text);
}

// Maps each step's text to its latest percentage. A step that never reported reads as 0 through
// operator[], so a check for 100 fails for it too.
struct TProgressSeen {
    std::map<std::string, int> last;
};

// Overwrites the entry at each call, so what remains is the percentage a step ended on, not the
// way it got there.
void CollectProgress(void* userData, TDataDirectory*, const std::string& step, int percent) {
    static_cast<TProgressSeen*>(userData)->last[step] = percent;
}

using TFiles = std::map<std::string, std::vector<uint8_t>>;

// The names of the files, those whose bytes differ from `other` marked.
std::string Describe(const TFiles& files, const TFiles& other) {
    // The text serves failure messages only. With people.dat changed and docs.dat equal it reads
    // "docs.dat people.dat(differs) ", in the map's name order. A file found only in `files` is
    // listed unmarked, and one found only in `other` is not listed.
    std::string out;
    for (const auto& [name, bytes] : files) {
        auto it = other.find(name);
        out += name + (it != other.end() && it->second != bytes ? "(differs) " : " ");
    }
    return out;
}

// Matches a part of a line, so callers can look for an error code or the start of a message
// without knowing the rest. An empty log gives false.
bool Contains(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

// args: folder, table. Holds the table open until the parent lets go.
ZID_CHILD_ROLE(HoldTableOpen) {
    TChildEngine engine;
    InstallDataTableFactory();
    TDataSession* session = engine.engine->NewSession();
    TDataDirectory* database = session->OpenDataDirectory("", args.at(0));
    TDirectoryTable* t = database->OpenTable(args.at(1), false, false, false, false);
    // The table has to stay open while the parent tries its restore, so this report comes between
    // the open and the close. It also tells the parent whether the open worked, which the parent
    // checks through Ready().
    ReportToParent(t != nullptr);
    database->CloseTable(t, false, false, false);
    session->FreeAllDatabases();
    engine.engine->FreeSession(session);
    FreeEngineObject();
    return 0;
}

}  // namespace

// Two tables: "people" (no BLOB field, over 64 KB of records) and "docs"
// (a BLOB field and a few blocks), both closed.
class BackupTest : public TablesFixture {
protected:
    // The base SetUp must run first, as the database and the folder used here come from it. The
    // log hook is set before the tables are made and holds the address of the member `log`.
    void SetUp() override {
        TablesFixture::SetUp();
        database->SetLogHook(&log, CollectLog);
        TTableShape wide;
        wide.fields = {MakeField(1, "Name", dtString, 200), MakeField(2, "Age", dtInteger)};
        // Fill also closes the table it is given, so neither table is open when a test begins. A
        // table left open would make Restore refuse it.
        Fill(Create("people", wide), 400, 0);
        TTableShape docs;
        docs.fields.push_back(MakeField(3, "Notes", dtBlob, 0, dstMemo));
        docs.blobBlockSize = 64;
        Fill(Create("docs", docs), 5, 3);
        backupFile = folder + "save.bak";
    }

    // Records whose bytes tell their number, and BLOB blocks likewise.
    void Fill(TDataTable* t, int records, int blocks) {
        for (int i = 1; i <= records; ++i) {
            TRecord* r = t->DataFile->TakeFreeSlot(nullptr);
            // The buffer covers the fields without the record header, hence the subtraction. The
            // fill byte is the record number modulo 256: record 7 holds 7, record 256 holds 0 and
            // record 257 holds 1 again.
            std::vector<uint8_t> fields(size_t(r->ImageSize - RecordHeaderSize), uint8_t(i));
            r->SetImage(fields.data());
            // The slot comes back pinned and must be let go once its image is set. The record
            // count is raised separately, by the call that follows.
            r->Unpin();
            t->DataFile->IncRecordCount();
        }
        for (int i = 1; i <= blocks; ++i) {
            TBlock* b = t->BlobFile->AllocateBlock(nullptr);
            // Block 1 is filled with 0xB1, block 2 with 0xB2 and block 3 with 0xB3, each over its
            // whole payload, so a block restored to the wrong place changes the file's bytes.
            std::vector<uint8_t> bytes(size_t(b->PayloadSize()), uint8_t(0xB0 + i));
            b->WriteBytes(0, int32_t(bytes.size()), bytes.data());
            b->SetTotalSize(int32_t(bytes.size()));
            b->Unpin();
        }
        t->WriteChanges(false, true, true, true, true);
        CloseTable(t);
    }

    // Every table file of the folder with its bytes (the lock file and the
    // backup left out).
    TFiles TableFiles() {
        TFiles files;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::string name = entry.path().filename().string();
            if (name == LockFileName || name == "save.bak") continue;
            // Whatever else lies in the folder becomes an entry, so comparing two of these maps
            // also catches files that have appeared or vanished, not just changed bytes.
            files[name] = FileBytes(name);
        }
        return files;
    }

    // Changes one byte of each table's data file and drops its index file.
    void Disturb(const std::string& table) {
        PatchFile(table + ".dat", 600, {0x5A});
        std::filesystem::remove(folder + table + ".idx");
    }

    // Keeps the file name and description fixed. The description's length matters: the byte
    // offsets in the damage test are worked out for "nightly".
    bool Backup(int level, const std::vector<std::string>& tables = {"people", "docs"}) {
        return database->Backup(backupFile, "nightly", level, tables, false, false);
    }

    std::vector<std::string> log;
    std::string backupFile;
};

TEST_F(BackupTest, RoundTripsAtEveryLevelGiveIdenticalFiles) {
    const auto before = TableFiles();
    for (int level : {0, 6}) {
        SCOPED_TRACE(level);
        // Both levels write to the same path, so the file of the level 0 pass is removed before
        // the level 6 pass begins.
        std::filesystem::remove(backupFile);
        log.clear();
        ASSERT_TRUE(Backup(level)) << (log.empty() ? "" : log.back());
        std::string description;
        double when = 0;
        std::vector<std::string> names;
        ASSERT_TRUE(database->GetBackupInfo(backupFile, description, when, names));
        EXPECT_EQ("nightly", description);
        // The extra parentheses keep the commas of the braced list from splitting the macro's
        // arguments.
        EXPECT_EQ((std::vector<std::string>{"people", "docs"}), names);
        EXPECT_NEAR(LocalNow(), when, 1.0 / 24);
        // The people section has two parts, the docs section three.
        EXPECT_TRUE(Contains(log, "Backing up table people (index) "));
        EXPECT_FALSE(Contains(log, "Backing up table people (BLOBs)"));
        EXPECT_TRUE(Contains(log, "Backing up table docs (BLOBs) " +
                                      std::to_string(before.at("docs.blb").size()) + " bytes"));
        // At level 0 the file holds the people data unpacked and so must be larger than
        // people.dat. At level 6 the long runs of equal bytes in its records must shrink the whole
        // backup below a quarter of that size.
        const size_t plainSize = FileBytes("save.bak").size();
        if (level == 0) {
            EXPECT_GT(plainSize, before.at("people.dat").size());
        } else {
            EXPECT_LT(plainSize, before.at("people.dat").size() / 4);
        }

        // Without this damage a restore that did nothing would pass the comparison below. Each
        // table now has a changed data file and no index file.
        Disturb("people");
        Disturb("docs");
        TProgressSeen progress;
        database->SetProgressHook(&progress, CollectProgress);
        log.clear();
        // The name " PEOPLE " has blanks around it and another case than the table, and must still
        // select "people".
        ASSERT_TRUE(database->Restore(backupFile, {" PEOPLE ", "docs"}, false, false))
            << (log.empty() ? "" : log.back());
        // The hook points at `progress`, which ends with this pass of the loop, so it is taken off
        // before that.
        database->SetProgressHook(nullptr, nullptr);
        const TFiles now = TableFiles();
        EXPECT_TRUE(before == now) << Describe(now, before);
        EXPECT_EQ(100, progress.last["people (data)"]);
        EXPECT_EQ(100, progress.last["docs (BLOBs)"]);
        const std::vector<std::string> expected = {
            "Restore of database ",
            "Backup file " + backupFile + " read",
            "Starting restore of table people",
            "Restoring table people (data) " + std::to_string(before.at("people.dat").size()) + " bytes",
            "Restoring table people (indexes) ",
            "Restore of table people completed",
            "Starting restore of table docs",
            "Restoring table docs (data) ",
            "Restoring table docs (indexes) ",
            "Restoring table docs (BLOBs) ",
            "Restore of table docs completed",
            "Restore of database "};
        // The sizes must agree before the loop runs, since it uses one index for both lists. Each
        // line then has to begin with its expected text, which fixes the order of the steps as
        // well: data, indexes, then BLOBs, one table after the other.
        ASSERT_EQ(expected.size(), log.size());
        for (size_t i = 0; i < log.size(); ++i) EXPECT_EQ(0u, log[i].find(expected[i])) << log[i];
        EXPECT_NE(std::string::npos, log.back().find(" completed at "));
    }
}

TEST_F(BackupTest, RestoresOnlyTheTablesAskedFor) {
    ASSERT_TRUE(Backup(6));
    const auto before = TableFiles();
    Disturb("people");
    Disturb("docs");
    // Holds the damaged state, so that a table left out of a restore can be shown to have stayed
    // damaged instead of being repaired along with the others.
    const auto disturbed = TableFiles();
    // A name that is not in the backup restores nothing, and succeeds.
    ASSERT_TRUE(database->Restore(backupFile, {"nobody"}, false, false));
    EXPECT_TRUE(disturbed == TableFiles());
    ASSERT_TRUE(database->Restore(backupFile, {"docs"}, false, false));
    auto now = TableFiles();
    EXPECT_EQ(before.at("docs.dat"), now.at("docs.dat"));
    EXPECT_EQ(before.at("docs.idx"), now.at("docs.idx"));
    EXPECT_EQ(disturbed.at("people.dat"), now.at("people.dat"));
    // Disturb deleted people.idx, and a restore of "docs" alone must not bring it back.
    EXPECT_EQ(0u, now.count("people.idx"));
}

TEST_F(BackupTest, WritesTheCachedChangesAndExactlyTheRecordedLength) {
    // Bytes beyond the data file's logical end are not part of the table.
    {
        // The inner block closes the stream, so the added bytes are in the file before it is read
        // below.
        std::ofstream tail(folder + "docs.dat", std::ios::binary | std::ios::app);
        tail << "garbage beyond the last record";
    }
    const std::vector<uint8_t> sound = [&] {
        auto bytes = FileBytes("docs.dat");
        // The text added above is 30 bytes long. Cutting it off again gives the data file as the
        // backup should record it.
        bytes.resize(bytes.size() - 30);
        return bytes;
    }();
    // A change this process holds in its cache only.
    TDataTable* t = OpenShared("people");
    TRecord* r = nullptr;
    ASSERT_EQ(1, t->GetRecord(nullptr, 7, r));
    r->MarkChanged();
    r->Image()[RecordHeaderSize + 3] = 0x77;
    r->Unpin();
    // Position in people.dat of the byte just changed: record 7 has six records before it, and the
    // changed byte is the fourth after its header.
    const size_t at = size_t(t->DataFile->DataStart() + 6 * t->GetRecordSize() + RecordHeaderSize + 3);
    ASSERT_TRUE(Backup(0)) << log.back();
    CloseTable(t);
    const auto people = FileBytes("people.dat");
    ASSERT_EQ(0x77, people.at(at));

    // Restoring into an empty folder leaves no old files that could hide a part the backup lacks.
    TTempFolder other;
    TDataDirectory* copy = session->OpenDataDirectory("", other.Path());
    ASSERT_TRUE(copy->Restore(backupFile, {"people", "docs"}, false, false));
    auto read = [&](const std::string& name) {
        std::ifstream in(other.Path() + name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    // The changed byte was set only in the cache before the backup, so equality here shows that
    // Backup stored the change. For docs.dat the match with `sound` shows that the 30 extra bytes
    // were left out.
    EXPECT_EQ(people, read("people.dat"));
    EXPECT_EQ(sound, read("docs.dat"));
}

// Each refused backup is followed by a check that no file exists at the target path, so a failure
// found after the file was begun must remove it too.
TEST_F(BackupTest, FailuresLeaveNoBackupFile) {
    // An unknown table, a table in a transaction, a level zlib has not.
    EXPECT_FALSE(Backup(0, {"people", "missing"}));
    EXPECT_TRUE(Contains(log, "Error during backup of database " + database->GetNameOrPath() + " - "));
    EXPECT_FALSE(std::filesystem::exists(backupFile));

    TDataTable* t = OpenShared("people");
    database->StartTransaction();
    log.clear();
    EXPECT_FALSE(Backup(0));
    EXPECT_TRUE(Contains(log, "11314"));
    // The transaction must end before the table is closed and the next case starts, so that the
    // level 10 backup fails for its level alone; zlib's levels end at 9.
    database->Rollback();
    CloseTable(t);
    EXPECT_FALSE(std::filesystem::exists(backupFile));

    EXPECT_FALSE(Backup(10));
    EXPECT_FALSE(std::filesystem::exists(backupFile));
}

TEST_F(BackupTest, DamagedFilesAreRefusedAndChangeNothing) {
    ASSERT_TRUE(Backup(0));
    const std::vector<uint8_t> good = FileBytes("save.bak");
    // With people.idx gone and people.dat changed, a restore that got as far as writing the people
    // table before it noticed the damage would show up as a difference from `disturbed`.
    Disturb("people");
    const auto disturbed = TableFiles();
    // Offsets: description "nightly" ends at 40, the count at 44, the names
    // "people" and "docs" at 51 and 56; the people section starts there.
    const size_t section = 56;
    struct TDamage {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> apply;
        const char* code;
    };
    const TDamage damages[] = {
        {"signature", [](auto& b) { b[3] ^= 1; }, "12036"},
        {"too short for a signature", [](auto& b) { b.resize(10); }, "12036"},
        {"table count", [](auto& b) { StoreLE<int32_t>(&b[40], 1000000); }, "11315"},
        {"negative table count", [](auto& b) { StoreLE<int32_t>(&b[40], -1); }, "11315"},
        {"file name with a folder", [](auto& b) { std::memcpy(&b[section + 1], "../ple", 6); }, "11315"},
        {"file name of another kind", [](auto& b) { std::memcpy(&b[section + 8], "idx", 3); }, "11315"},
        {"negative BLOB count", [](auto& b) { StoreLE<int32_t>(&b[section + 11], -2); }, "11315"},
        {"negative size", [](auto& b) { StoreLE<int64_t>(&b[section + 15], -5); }, "11315"},
        {"size beyond the file", [](auto& b) { StoreLE<int64_t>(&b[section + 15], int64_t(1) << 40); },
         "9217"},
        {"cut in the index image", [](auto& b) { b.resize(b.size() - 3000); }, "9217"},
    };
    for (const TDamage& d : damages) {
        SCOPED_TRACE(d.what);
        // Every case starts from a fresh copy of the sound file, so exactly one kind of damage is
        // present at a time.
        std::vector<uint8_t> bytes = good;
        d.apply(bytes);
        {
            std::ofstream out(backupFile, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        log.clear();
        EXPECT_FALSE(database->Restore(backupFile, {"people", "docs"}, false, false));
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(0u, log.back().find("Error during restore of database ")) << log.back();
        EXPECT_NE(std::string::npos, log.back().find(d.code)) << log.back();
        const TFiles now = TableFiles();
        EXPECT_TRUE(disturbed == now) << Describe(now, disturbed);
        // Overwriting "people" with "../ple" turns the stored name into "../ple.dat", which would
        // land in the parent folder, where TableFiles does not look.
        EXPECT_FALSE(std::filesystem::exists(folder + "../ple.dat"));
        std::string description;
        double when = 0;
        std::vector<std::string> names;
        // GetBackupInfo needs only the signature, description and names. It must therefore fail
        // for a bad signature or table count, yet succeed when the damage lies in a table's
        // section, even though Restore refuses both.
        EXPECT_EQ(std::string(d.code) != "12036" && std::string(d.what) != "table count" &&
                      std::string(d.what) != "negative table count",
                  database->GetBackupInfo(backupFile, description, when, names));
    }
}

TEST_F(BackupTest, RestoreRefusesTablesInUseAndReadOnlyDatabases) {
    ASSERT_TRUE(Backup(0));
    const auto unchanged = TableFiles();
    {
        TDataTable* t = OpenShared("docs");
        EXPECT_FALSE(database->Restore(backupFile, {"docs"}, false, false));
        EXPECT_TRUE(Contains(log, "10031"));
        CloseTable(t);
    }
    {
        TChildProcess child("HoldTableOpen", {folder, "docs"});
        ASSERT_TRUE(child.Ready());
        // The first refusal left a line with the same code in the log, which would satisfy the
        // check below by itself.
        log.clear();
        EXPECT_FALSE(database->Restore(backupFile, {"docs"}, false, false));
        EXPECT_TRUE(Contains(log, "10031"));
        EXPECT_EQ(0, child.Finish());
    }
    EXPECT_TRUE(unchanged == TableFiles());

    database->ReadOnly = true;
    log.clear();
    // The path names no file on purpose. The only line logged must carry the read-only code, so
    // the refusal has to come before any complaint about the file.
    EXPECT_FALSE(database->Restore(folder + "no such file", {"docs"}, false, false));
    ASSERT_EQ(1u, log.size());
    EXPECT_NE(std::string::npos, log[0].find("11013")) << log[0];
    database->ReadOnly = false;
}

class BackupFaultTest : public BackupTest {
protected:
    void SetUp() override {
        BackupTest::SetUp();
        // Watching starts after the base SetUp, so the making of the tables is not among the
        // watched calls.
        faults.Watch(folder);
    }
    TFaultyFileLayer faults;
};

TEST_F(BackupFaultTest, AFailedBackupLeavesNoFileAndASuccessfulOneRestores) {
    ASSERT_TRUE(Backup(6));
    const std::vector<uint8_t> good = FileBytes("save.bak");
    ForEveryFault(faults, fcWrite | fcSync | fcRead | fcOpen, [&](auto arm) {
        // The old file goes before the fault is armed. Otherwise the removal itself could be hit,
        // or a file left from the last round could be taken for one that the failed backup left
        // behind.
        std::filesystem::remove(backupFile);
        arm();
        const bool ok = Backup(6);
        faults.Disarm();
        if (!ok) {
            EXPECT_FALSE(std::filesystem::exists(backupFile));
            return;
        }
        // Only the date may differ.
        std::vector<uint8_t> bytes = FileBytes("save.bak");
        ASSERT_EQ(good.size(), bytes.size());
        // Bytes 24 to 31 hold the date, which changes from run to run, so they are zeroed in both
        // copies before the comparison.
        std::memset(&bytes[24], 0, 8);
        std::vector<uint8_t> expected = good;
        std::memset(&expected[24], 0, 8);
        EXPECT_EQ(expected, bytes);
    });
}

TEST_F(BackupFaultTest, AFailedRestoreLeavesTheTablesAsTheyWere) {
    ASSERT_TRUE(Backup(6));
    const auto before = TableFiles();
    Disturb("people");
    Disturb("docs");
    const auto disturbed = TableFiles();
    // Any one call fails or moves part of its bytes; or the disk fills up.
    struct TMode {
        const char* name;
        unsigned calls;
        TFaultKind kind;
        bool sticky;
    };
    // A sticky fault goes on failing from the chosen call, as a full disk does, so any cleanup
    // after the first failure must manage without successful writes. The other two modes hit a
    // single call.
    const TMode modes[] = {{"any call fails once", fcAll, fkFail, false},
                           {"any transfer moves part", fcAll, fkShort, false},
                           {"the disk is full", fcWrite | fcSync, fkFail, true}};
    for (const TMode& mode : modes) {
        SCOPED_TRACE(mode.name);
        int64_t points = ForEachFaultPoint(faults, [&](int64_t n) {
            SCOPED_TRACE("call " + std::to_string(n));
            faults.Arm(mode.calls, n, mode.kind, mode.sticky);
            const bool ok = database->Restore(backupFile, {"people", "docs"}, false, false);
            faults.Disarm();
            // Leftover .rso copies are ignored only when the restore succeeded. After a failure
            // they stay in the map and break the equality, so a failed restore has to clear them
            // away as well.
            auto now = TableFiles();
            // A failed delete of an old copy leaves it beside the tables.
            for (auto it = now.begin(); it != now.end();)
                it = ok && it->first.ends_with(".rso") ? now.erase(it) : std::next(it);
            const TFiles& expected = ok ? before : disturbed;
            EXPECT_TRUE(expected == now) << "ok " << ok << ": " << Describe(now, expected);
            // A successful restore repaired the tables, so the damaged state is rebuilt for the
            // next fault point. `disturbed` holds no index files, which is why they are deleted by
            // name. After a failure nothing needs doing, as the state was just shown to be
            // unchanged.
            if (ok) {
                for (const auto& entry : std::filesystem::directory_iterator(folder))
                    if (entry.path().extension() == ".rso") std::filesystem::remove(entry.path());
                for (const auto& [name, bytes] : disturbed) {
                    std::ofstream out(folder + name, std::ios::binary | std::ios::trunc);
                    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
                }
                for (const char* name : {"people.idx", "docs.idx"}) std::filesystem::remove(folder + name);
            }
        });
        // Guards against a loop that hardly ran: with too few fault points the checks above would
        // prove little.
        EXPECT_GT(points, 3);
    }
}
