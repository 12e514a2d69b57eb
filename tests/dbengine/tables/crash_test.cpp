// A writer process killed at random moments: after each kill, verification
// and, when needed, repair bring the table back to the state its writer had
// committed. ZID_CRASH_ROUNDS sets the number of kills (25 by default).
//
// What a kill can cost: an operation outside a transaction is there whole
// or not at all; a transaction is absent until its commit begins and
// complete once the commit returned; a commit cut short by the kill may
// leave part of its records written (a commit is not atomic without a
// journal), each of them whole, and repair leaves the indexes agreeing with
// whatever records are there.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "dbengine/tables/data_cursor.h"
#include "tables_fixture.h"

namespace {

constexpr int32_t IdRange = 60;

std::vector<uint8_t> Row(TDataCursor& c, int32_t id, int32_t value) {
    std::vector<uint8_t> r = c.NewRecordBuffer();
    c.InitRecord(r.data());
    c.PutFieldData(1, r.data(), &id);
    c.PutFieldData(2, r.data(), &value);
    const std::string name = "v" + std::to_string(value);
    c.PutFieldData(3, r.data(), name.c_str());
    return r;
}

// The journal of the writer: lines written before and after each step, so
// that the parent knows what was surely done and what may have been.
//   B a|m|d id value   an operation starts      D   it is done
//   T                  a transaction starts     R   it was rolled back
//   C                  its commit starts        K   the commit returned
class TJournal {
public:
    explicit TJournal(const std::string& path)
        : fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644)) {}
    ~TJournal() { close(fd_); }
    void Line(const std::string& text) {
        const std::string line = text + "\n";
        if (write(fd_, line.data(), line.size()) != ssize_t(line.size())) std::abort();
    }

private:
    int fd_;
};

// args: folder, seed, journal. Writes until it is killed.
ZID_CHILD_ROLE(CrashWriter) {
    TChildEngine engine;
    InstallDataTableFactory();
    TDataSession* session = engine.engine->NewSession();
    session->SetLockRetryCount(2);
    session->SetLockWaitTime(1);
    TDataDirectory* database = session->OpenDataDirectory("", args.at(0));
    TDataCursor c(database);
    c.SetTableName("crash");
    c.Open();
    TJournal journal(args.at(2));
    std::mt19937 random(uint32_t(std::stoul(args.at(1))));
    std::vector<uint8_t> found = c.NewRecordBuffer();
    ReportToParent(true);
    for (;;) {
        const bool inTransaction = random() % 4 == 0;
        if (inTransaction) {
            database->StartTransaction();
            journal.Line("T");
        }
        const int steps = inTransaction ? 1 + int(random() % 6) : 1;
        for (int step = 0; step < steps; ++step) {
            const int32_t id = 1 + int32_t(random() % IdRange);
            const int32_t value = int32_t(random() % 100000);
            auto key = Row(c, id, 0);
            const bool exists = c.Find(false, key.data(), found.data(), 0, false, 0);
            const char op = !exists ? 'a' : random() % 3 == 0 ? 'd' : 'm';
            journal.Line(std::string("B ") + op + " " + std::to_string(id) + " " + std::to_string(value));
            if (op == 'a') {
                auto row = Row(c, id, value);
                c.AppendRecord(row.data());
            } else if (op == 'd') {
                c.DeleteRecord(found.data());
            } else {
                c.GetCurrentRecord(nullptr, true);
                c.PutFieldData(2, found.data(), &value);
                const std::string name = "v" + std::to_string(value);
                c.PutFieldData(3, found.data(), name.c_str());
                c.ModifyRecord(found.data());
            }
            journal.Line("D");
        }
        if (inTransaction) {
            if (random() % 5 == 0) {
                database->Rollback();
                journal.Line("R");
            } else {
                journal.Line("C");
                database->Commit(false, true);
                journal.Line("K");
            }
        }
    }
}

using TRows = std::map<int32_t, int32_t>;  // id -> value

struct TOp {
    char kind;
    int32_t id, value;
    void ApplyTo(TRows& rows) const {
        if (kind == 'd')
            rows.erase(id);
        else
            rows[id] = value;
    }
};

// What the journal says: the rows surely there, and the operations that may
// or may not have reached the table (the last one, or a commit cut short).
struct TExpectation {
    TRows Sure;
    std::vector<TOp> InDoubt;
};

TExpectation Replay(const TRows& start, const std::string& journal) {
    TExpectation e{start, {}};
    std::istringstream in(journal);
    std::string line;
    bool inTransaction = false, committing = false;
    std::vector<TOp> transaction;
    std::optional<TOp> pending;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        if (tag == "B") {
            TOp op{};
            words >> op.kind >> op.id >> op.value;
            pending = op;
        } else if (tag == "D") {
            if (inTransaction)
                transaction.push_back(*pending);
            else
                pending->ApplyTo(e.Sure);
            pending.reset();
        } else if (tag == "T") {
            inTransaction = true;
            transaction.clear();
        } else if (tag == "R") {
            inTransaction = false;
        } else if (tag == "C") {
            committing = true;
        } else if (tag == "K") {
            for (const TOp& op : transaction) op.ApplyTo(e.Sure);
            inTransaction = committing = false;
        }
    }
    if (committing)
        e.InDoubt = transaction;
    else if (pending && !inTransaction)
        e.InDoubt = {*pending};
    return e;
}

}  // namespace

class CrashTest : public TablesFixture {
protected:
    void SetUp() override {
        TablesFixture::SetUp();
        std::vector<TFieldDefinition> fields{MakeField(1, "Id", dtInteger), MakeField(2, "Val", dtInteger),
                                             MakeField(3, "Name", dtString, 12)};
        std::vector<TIndexDefinition> defs(IndexSlotCount);
        defs[0].SetFieldNumber(0, 1);
        defs[0].SetUnique(true);
        defs[1].SetName("ByVal");
        defs[1].SetFieldNumber(0, 2);
        defs[2].SetName("ByName");
        defs[2].SetFieldNumber(0, 3);
        defs[2].SetUnique(false);
        defs[TextIndexSlot] = TextIndexDefinition();
        TDataCursor c(database);
        c.SetTableName("crash");
        c.Exclusive = true;
        c.CreateTable(0, 1, defs.data(), 2, fields.data(), 3, true, -1, 512, 1024, "", "", false, 0);
    }

    // Verifies, repairs when needed, and reads the rows; fails the test
    // when repair does not leave a sound table or a row is not whole.
    TRows Recover(int& repairs) {
        auto run = [&](bool verifyOnly, std::vector<std::string>& log) {
            TDataCursor c(database);
            c.SetTableName("crash");
            c.Exclusive = true;
            c.SetLogHandler([&](const std::string& line) { log.push_back(line); });
            return c.RepairTable(verifyOnly, false, false);
        };
        std::vector<std::string> log;
        if (!run(true, log)) {
            ++repairs;
            run(false, log);
            std::vector<std::string> after;
            EXPECT_TRUE(run(true, after)) << (after.size() > 1 ? after[1] : "");
        }
        TRows rows;
        TDataCursor c(database);
        c.SetTableName("crash");
        c.Open();
        std::vector<uint8_t> r = c.NewRecordBuffer();
        c.SetToBegin();
        while (c.GetNextRecord(r.data()) == 0) {
            int32_t id = 0, value = 0;
            char name[20] = {};
            c.GetFieldData(1, r.data(), &id);
            c.GetFieldData(2, r.data(), &value);
            c.GetFieldData(3, r.data(), name);
            EXPECT_EQ("v" + std::to_string(value), name) << "a row that is not whole, id " << id;
            rows[id] = value;
        }
        for (int32_t n = 0; n <= 2; ++n) {
            c.SelectIndex(n);
            int64_t keys = 0;
            EXPECT_EQ("", c.CheckIndexTree(keys)) << "index " << n;
            EXPECT_EQ(int64_t(rows.size()), keys) << "index " << n;
        }
        return rows;
    }
};

TEST_F(CrashTest, KilledWritersLoseNothingCommittedAndRepairRestoresConsistency) {
    const char* setting = std::getenv("ZID_CRASH_ROUNDS");
    const int rounds = setting ? std::max(1, std::atoi(setting)) : 25;
    std::mt19937 random(20261212);
    TRows rows;
    int kills = 0, repairs = 0, doubtful = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string journal = folder + "journal.txt";
        std::remove(journal.c_str());
        {
            TChildProcess child("CrashWriter", {folder, std::to_string(random()), journal});
            ASSERT_TRUE(child.Ready());
            child.Go();
            std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 40000));
            child.Kill();
            ++kills;
        }
        std::ifstream in(journal);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        const TExpectation expected = Replay(rows, text);
        const TRows actual = Recover(repairs);
        // Every id is as surely written, or as one of the doubtful steps left it.
        TRows withDoubt = expected.Sure;
        for (const TOp& op : expected.InDoubt) op.ApplyTo(withDoubt);
        doubtful += !expected.InDoubt.empty();
        for (int32_t id = 1; id <= IdRange; ++id) {
            auto state = [&](const TRows& r) {
                auto it = r.find(id);
                return it == r.end() ? -1 : it->second;
            };
            const int32_t got = state(actual);
            EXPECT_TRUE(got == state(expected.Sure) || got == state(withDoubt))
                << "id " << id << ": " << got << ", expected " << state(expected.Sure) << " or "
                << state(withDoubt);
        }
        if (HasFailure()) break;
        rows = actual;
    }
    RecordProperty("kills", kills);
    std::cout << "[ crash    ] " << kills << " kills survived, " << repairs << " repairs, " << doubtful
              << " with a step in doubt\n";
}
