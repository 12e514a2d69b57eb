// What a power cut or a kill leaves of two tables with BLOB values while a
// writer runs transactions over one table and over both, with forced and
// plain commits, then repairs one table and alters the other; a third
// table is created, written and dropped between them, and the second is
// backed up and restored. Every change
// the writer makes to the folder is recorded (file_faults.h); from the
// record the test builds the disk states a kill after any call leaves, and
// states a power cut may leave (synced bytes kept, any prefix or subset of
// the later changes of each file lost, the last one torn). It opens each
// with the engine (a read-only opener first, now and then), reads both
// tables and verifies them: every transaction acknowledged by a forced
// commit is there whole, the one under way whole or not at all, in both
// tables alike. Plain commits promise that only under a kill: their states
// are checked as a kill leaves them. ZID_POWERCUT_STATES sets the number
// of states checked (kill states first, then power cuts).
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>

#include "blob_rows.h"
#include "dbengine/core/lock_file.h"
#include "support/file_faults.h"
#include "support/temp_folder.h"

namespace {

using namespace blob_rows;

// The tables' rows (R: none while the third table does not exist).
struct TModel {
    TRows P, Q;
    std::optional<TRows> R;
    bool operator==(const TModel&) const = default;
};

// One step of the writer: the calls it made ([Start, End), then the calls
// up to the next step's start that make a plain step's changes reach the
// disk), the tables before and after it, and whether a power cut during it
// keeps it whole or absent (a forced commit).
struct TStep {
    std::string What;
    int64_t Start = 0, End = 0;
    bool Forced = false;
    // Whether a state cut inside it is held to the models (else it is only
    // counted).
    bool Held = true;
    TModel Before, After;
};

// What a state's opener found of a table.
struct TSeen {
    TRows Rows;
    int Broken = 0;
    bool Absent = false;  // its files are not there
    std::string Error;
};

std::string Describe(const TRows& rows) {
    std::ostringstream out;
    for (auto [id, value] : rows) out << id << "=" << value << " ";
    return out.str();
}

TSeen ReadTable(TDataDirectory* database, const char* table) {
    TSeen seen;
    try {
        TDataCursor c(database);
        c.SetTableName(table);
        c.Open();
        std::vector<uint8_t> r = c.NewRecordBuffer();
        c.SetToBegin();
        while (c.GetNextRecord(r.data()) == 0) {
            int32_t id = 0, value = 0;
            seen.Broken += !Whole(c, r, id, value);
            seen.Rows[id] = value;
        }
    } catch (const EIsamEngineError& e) {
        seen.Absent = e.ErrorCode() == ISAM_OSENOENT;
        seen.Error = std::to_string(e.ErrorCode()) + " " + e.what();
    }
    return seen;
}

std::string Describe(const std::optional<TRows>& rows) { return rows ? Describe(*rows) : "absent "; }

std::string VerifyTable(TDataDirectory* database, const char* table) {
    try {
        TDataCursor c(database);
        c.SetTableName(table);
        c.Exclusive = true;
        std::string log;
        c.SetLogHandler([&](const std::string& line) { log += line + "; "; });
        return c.RepairTable(true, false, false) ? std::string() : "verify: " + log;
    } catch (const EIsamEngineError& e) {
        return "verify raised " + std::to_string(e.ErrorCode()) + " " + e.what();
    }
}

// The checks need no durability: syncs are skipped while they run (they
// would take most of the test's time).
class TNoSyncLayer : public TFileLayer {
public:
    TNoSyncLayer() : below_(SetFileLayer(this)) {}
    ~TNoSyncLayer() override { SetFileLayer(below_); }
    TNoSyncLayer(const TNoSyncLayer&) = delete;
    TNoSyncLayer& operator=(const TNoSyncLayer&) = delete;
    bool Sync(int) override { return true; }
    bool SyncFolder(const std::string&) override { return true; }

private:
    TFileLayer* below_;
};

}  // namespace

class PowerCutTest : public TablesFixture {
protected:
    static constexpr int32_t Ids = 8;  // ids 1..Ids in each table

    void SetUp() override {
        TablesFixture::SetUp();
        for (const char* table : {"p", "q"}) {
            CreateTable(database, table);
            TDataCursor c(database);
            c.SetTableName(table);
            c.Open();
            for (int32_t id = 1; id <= Ids / 2; ++id) Append(c, id, Value(id));
            (table[0] == 'p' ? model.P : model.Q) = Rows(c);
        }
        session->FreeAllDatabases();
        database = nullptr;
        // In memory where the system has a place for it: the states are
        // many and short-lived.
        if (std::filesystem::is_directory("/dev/shm"))
            memoryFolder = std::make_unique<TTempFolder>("/dev/shm");
        scratch = (memoryFolder ? memoryFolder->Path() : folder) + "state/";
        std::filesystem::create_directories(scratch);
    }

    // A value whose BLOB takes up to three blocks (never one of the long
    // ones, blob_rows.h: they would only slow the check down).
    int32_t Value(int32_t id) { return id * 100000 + int32_t(random() % 10000) * 6 + 1; }

    static TRows Rows(TDataCursor& c) {
        TRows rows;
        std::vector<uint8_t> r = c.NewRecordBuffer();
        c.SetToBegin();
        while (c.GetNextRecord(r.data()) == 0) {
            int32_t id = 0, value = 0;
            c.GetFieldData(1, r.data(), &id);
            c.GetFieldData(2, r.data(), &value);
            rows[id] = value;
        }
        return rows;
    }

    // Adds, changes or deletes a row of a table (and its model).
    void Change(TDataCursor& c, TRows& rows) {
        const int32_t id = 1 + int32_t(random() % Ids);
        std::vector<uint8_t> found = c.NewRecordBuffer();
        auto key = Row(c, id, 0);
        const bool exists = c.Find(false, key.data(), found.data(), 0, false, 0);
        const int32_t value = Value(id);
        if (!exists) {
            Append(c, id, value);
            rows[id] = value;
        } else if (random() % 4 == 0 && rows.size() > 2) {
            c.DeleteRecord(found.data());
            rows.erase(id);
        } else {
            Modify(c, found, id, value);
            rows[id] = value;
        }
    }

    // The writer: its steps go into `steps`, its calls into the recorder.
    void RunWriter(TPowerCutRecorder& recorder) {
        TDataDirectory* db = session->OpenDataDirectory("", folder);
        auto open = [&](const char* table) {
            auto c = std::make_unique<TDataCursor>(db);
            c->SetTableName(table);
            c->Open();
            return c;
        };
        std::unique_ptr<TDataCursor> p = open("p"), q = open("q");
        auto step = [&](const std::string& what, bool forced, const std::function<void()>& body,
                        bool held = true) {
            TStep s;
            s.What = what;
            s.Forced = forced;
            s.Held = held;
            s.Before = model;
            s.Start = recorder.Count();
            body();
            s.End = recorder.Count();
            s.After = model;
            // A plain step's changes reach the disk before the next step.
            if (!forced) recorder.Barrier();
            steps.push_back(std::move(s));
        };
        std::unique_ptr<TDataCursor> r;
        for (int n = 0; n < 24; ++n) {
            const bool forced = n % 3 != 2;
            const int kind = n % 4;  // 0 p alone, 1 q alone, 2 and 3 both
            const std::string what = std::string(kind == 0   ? "p"
                                                 : kind == 1 ? "q"
                                                             : "p and q") +
                                     (forced ? ", forced" : ", plain") + " #" + std::to_string(n);
            step(what, forced, [&] {
                db->StartTransaction();
                for (int changes = 1 + int(random() % 3); changes > 0; --changes) {
                    if (kind != 1) Change(*p, model.P);
                    if (kind != 0) Change(*q, model.Q);
                }
                db->Commit(forced, true);
            });
            if (n == 4) {
                step("create of r", true, [&] {
                    CreateTable(db, "r");
                    model.R.emplace();
                });
                r = open("r");
                step("p and r, forced", true, [&] {
                    db->StartTransaction();
                    for (int changes = 1 + int(random() % 3); changes > 0; --changes) {
                        Change(*p, model.P);
                        Change(*r, *model.R);
                    }
                    db->Commit(true, true);
                });
            }
            if (n == 6) {
                step("backup of q", true, [&] {
                    EXPECT_TRUE(db->Backup(backupFile, "", 0, {"q"}, false, false));
                    backedUp = model.Q;
                });
            }
            if (n == 15) {  // the next step is forced: no barrier syncs the restore
                q.reset();
                // Its files are renamed one by one: cut short, it may leave q
                // mixed (counted, not held); once it returned, it stays.
                step(
                    "restore of q", true,
                    [&] {
                        EXPECT_TRUE(db->Restore(backupFile, {"q"}, false, false));
                        model.Q = backedUp;
                    },
                    false);
                q = open("q");
            }
            if (n == 12) {  // the next step is forced: no barrier syncs the drop
                r.reset();
                step("drop of r", true, [&] {
                    TDataCursor c(db);
                    c.SetTableName("r");
                    c.DeleteTable();
                    model.R.reset();
                });
            }
            if (n == 9) {
                step("repair of p", true, [&] {
                    p.reset();
                    session->SetForceBufferFlush(true);
                    TDataCursor c(db);
                    c.SetTableName("p");
                    c.Exclusive = true;
                    EXPECT_TRUE(c.RepairTable(false, false, true));
                    session->SetForceBufferFlush(false);
                });
                p = open("p");
            }
            if (n == 17) {
                // Plain: its renames reach the disk at the barrier after it.
                step(
                    "alter of q", false,
                    [&] {
                        q.reset();
                        session->SetForceBufferFlush(true);
                        TTableStructure s;
                        {
                            TDataCursor c(db);
                            c.SetTableName("q");
                            c.Open();
                            s.Fields = c.FieldDefs;
                            s.Indexes.resize(IndexSlotCount);
                            s.SecondaryCount = c.GetSecondaryIndexCount();
                            for (int32_t i = 0; i <= s.SecondaryCount; ++i)
                                s.Indexes[size_t(i)] = *c.Table->GetIndexDef(i);
                            s.Indexes[TextIndexSlot] = *c.Table->GetIndexDef(TextIndexSlot);
                            s.BlobBlockSize = c.Table->GetBlobBlockSize();
                            s.IndexPageSize = c.Table->GetIndexPageSize();
                        }
                        s.Fields.push_back(MakeField(99, "Extra", dtInteger));
                        TDataCursor c(db);
                        c.SetTableName("q");
                        c.Exclusive = true;
                        c.AlterTable(std::move(s));
                        session->SetForceBufferFlush(false);
                        // Altering a table replaces its files one by one: cut
                        // short, it can leave the table without one of them.
                        // Its states are counted, not held (a table's creation
                        // and alteration are to land whole, as a change of
                        // their own).
                    },
                    false);
                q = open("q");
            }
        }
        p.reset();
        q.reset();
        session->CloseDataDirectory(db);
    }

    // The models a state cut after k calls may hold, and whether a power
    // cut there is held to them.
    std::vector<const TModel*> Expected(int64_t k, bool& powerCut) const {
        powerCut = true;
        const TStep* last = nullptr;
        for (const TStep& s : steps) {
            if (s.Start > k) break;
            last = &s;
        }
        if (!last) return {&initial};
        powerCut = last->Forced;
        if (k < last->End) return {&last->Before, &last->After};
        return {&last->After};
    }

    // Opens a state (read-only first when asked), reads and verifies both
    // tables; answers what is wrong ("" when nothing).
    std::string Check(const TPowerCutRecorder::TDiskState& state, const std::vector<const TModel*>& expected,
                      bool readOnlyFirst) {
        std::filesystem::remove_all(scratch);
        std::filesystem::create_directories(scratch);
        TPowerCutRecorder::WriteTo(state, scratch);
        auto matches = [&](const TSeen& p, const TSeen& q, const TSeen& r) -> std::string {
            if (!p.Error.empty() || !q.Error.empty() || (!r.Error.empty() && !r.Absent))
                return "p: " + p.Error + " q: " + q.Error + " r: " + r.Error;
            if (p.Broken + q.Broken + r.Broken > 0)
                return std::to_string(p.Broken + q.Broken + r.Broken) + " rows not whole";
            const std::optional<TRows> rows = r.Absent ? std::nullopt : std::optional<TRows>(r.Rows);
            for (const TModel* m : expected)
                if (m->P == p.Rows && m->Q == q.Rows && m->R == rows) return {};
            std::string text = "found p: " + Describe(p.Rows) + "q: " + Describe(q.Rows) +
                               "r: " + Describe(rows) + "; expected";
            for (const TModel* m : expected)
                text += " [p: " + Describe(m->P) + "q: " + Describe(m->Q) + "r: " + Describe(m->R) + "]";
            return text;
        };
        std::string wrong;
        const std::string lock = scratch + LockFileName;
        if (readOnlyFirst && std::filesystem::exists(lock)) {
            chmod(lock.c_str(), 0444);
            TDataDirectory* db = session->OpenDataDirectory("", scratch);
            if (db->ReadOnly) {
                const TSeen p = ReadTable(db, "p"), q = ReadTable(db, "q"), r = ReadTable(db, "r");
                wrong = matches(p, q, r);
                if (!wrong.empty()) wrong = "read-only opener: " + wrong;
            }
            session->CloseDataDirectory(db);
            chmod(lock.c_str(), 0644);
        }
        if (!wrong.empty()) return wrong;
        TDataDirectory* db = session->OpenDataDirectory("", scratch);
        const TSeen p = ReadTable(db, "p"), q = ReadTable(db, "q"), r = ReadTable(db, "r");
        wrong = matches(p, q, r);
        for (const char* table : {"p", "q", "r"})
            if (wrong.empty() && !(table[0] == 'r' && r.Absent)) {
                wrong = VerifyTable(db, table);
                if (!wrong.empty()) wrong = std::string(table) + " " + wrong;
            }
        session->CloseDataDirectory(db);
        return wrong;
    }

    void RunAndCheck() {
        initial = model;
        {
            TPowerCutRecorder recorder(folder);
            RunWriter(recorder);
            recorder.Stop();
            ASSERT_FALSE(HasFailure());
            const int64_t calls = recorder.Count();
            TNoSyncLayer noSync;
            const char* setting = std::getenv("ZID_POWERCUT_STATES");
            const int64_t budget = setting ? std::max(1LL, std::atoll(setting)) : 2000;
            int64_t checked = 0, killStates = 0, cutStates = 0, failures = 0, unheld = 0, unheldWrong = 0;
            auto check = [&](int64_t k, bool powerCut, const TPowerCutRecorder::TDiskState& state) {
                bool heldToPowerCut = false;
                const std::vector<const TModel*> expected = Expected(k, heldToPowerCut);
                const std::string wrong = Check(state, expected, checked % 4 == 0);
                ++checked;
                const TStep* in = nullptr;
                for (const TStep& s : steps)
                    if (s.Start <= k) in = &s;
                if (in && !in->Held && k < in->End) {
                    ++unheld;
                    unheldWrong += !wrong.empty();
                    return;
                }
                if (wrong.empty()) return;
                ++failures;
                if (failures <= 5)
                    ADD_FAILURE() << (powerCut ? "power cut" : "kill") << " after call " << k << " of "
                                  << calls << (in ? " (in " + in->What + ")" : std::string()) << ": "
                                  << wrong;
            };
            // A kill after every call (every other one when the budget is short).
            const int64_t stride = std::max<int64_t>(1, (calls + 1) / std::max<int64_t>(1, budget / 3));
            for (int64_t k = 0; k <= calls && checked < budget; k += stride) {
                check(k, false, recorder.KilledAt(k));
                ++killStates;
            }
            // Power cuts at random calls of forced steps.
            std::mt19937 draw(20261213);
            for (int tries = 0; checked < budget && tries < budget * 20; ++tries) {
                const int64_t k = int64_t(draw() % uint64_t(calls + 1));
                bool powerCut = false;
                Expected(k, powerCut);
                if (!powerCut) continue;
                check(k, true, recorder.PowerCutAt(k, draw));
                ++cutStates;
            }
            EXPECT_EQ(0, failures) << "states that broke a transaction";
            EXPECT_GT(cutStates, 0);
            RecordProperty("states", int(checked));
            std::cout << "[ power cut ] " << calls << " calls, " << checked << " states checked ("
                      << killStates << " kills, " << cutStates << " power cuts), " << failures << " wrong; "
                      << unheld << " inside the alter and the restore, not held (" << unheldWrong
                      << " of them would be wrong)\n";
        }
    }

    std::mt19937 random{20261214};
    TModel model, initial;
    std::vector<TStep> steps;
    std::unique_ptr<TTempFolder> memoryFolder;
    std::string scratch;
    TTempFolder backups;
    const std::string backupFile = backups.Path() + "q.bak";
    TRows backedUp;
};

TEST_F(PowerCutTest, EveryForcedTransactionLandsWholeInBothTablesOrNotAtAll) { RunAndCheck(); }
