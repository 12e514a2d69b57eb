// The server under load: a hundred clients on loopback append, modify,
// delete, lock and read rows of two shared tables at once, and run SQL
// queries on them. Each client keeps
// a ledger of the rows it was told were written; afterwards the tables hold
// exactly the rows of all ledgers, no request failed except for the lock
// conflicts the clients provoke, the process's memory stayed bounded, and
// every session, database and cursor object is gone after the logouts.
//
// By default each client makes a fixed number of requests (a second or two
// in all); ZID_SERVER_LOAD_SECONDS=60 keeps them going for that long.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "dbengine/core/data_types.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/safe_object.h"
#include "dbengine/server/cursor_requests.h"
#include "dbengine/server/parameter_block.h"
#include "dbengine/server/request_codes.h"
#include "dbengine/server/session_requests.h"
#include "dbengine/tables/data_file.h"
#include "dbengine/tables/data_table.h"
#include "dbengine/tables/index_file.h"
#include "server_fixture.h"
#include "support/people_table.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

constexpr int kClients = 100;
constexpr int kRequestsEach = 60;  // operations of a client in the short run
// A table's writers take their turns in the order they came (the lock
// waits up to some 98 s); the bound here only keeps a stuck server from
// hanging the test.
constexpr uint32_t kReplyWaitMs = 120000;
const char* const kTables[] = {"People", "Crowd"};

// The process's resident memory in bytes.
size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * size_t(sysconf(_SC_PAGESIZE));
}

// Where a cursor stands, as the replies tell it.
struct TPosition {
    uint32_t PhysicalRecNo = 0, TableCount = 0;
    std::vector<uint8_t> Key;
    bool BeforeFirst = true, AfterLast = false;
};

TPosition ReadPosition(TMessageReader& r) {
    TPosition p;
    r.ReadLong();
    p.PhysicalRecNo = r.ReadLong();
    r.ReadLong();
    r.ReadLong();
    r.ReadLong();
    r.ReadDouble();
    p.TableCount = r.ReadLong();
    std::vector<uint8_t> key(MaxKeyBytes);
    key.resize(r.ReadItem(key.data(), uint32_t(key.size())));
    p.Key = key;
    p.BeforeFirst = r.ReadByte() != 0;
    p.AfterLast = r.ReadByte() != 0;
    return p;
}

void WritePosition(TMessageWriter& w, const TPosition& p) {
    w.WriteItem(p.Key.data(), uint32_t(p.Key.size()));
    w.WriteByte(p.BeforeFirst);
    w.WriteByte(p.AfterLast);
}

// A row as the ledgers and the final read see it.
struct TRow {
    int Table = 0;
    std::string Name;
    int32_t Age = 0;
    bool operator<(const TRow& o) const {
        return std::tie(Table, Name, Age) < std::tie(o.Table, o.Name, o.Age);
    }
    bool operator==(const TRow& o) const { return Table == o.Table && Name == o.Name && Age == o.Age; }
};

// What went wrong, gathered from every client.
struct TFindings {
    std::mutex Lock;
    std::vector<std::string> Errors;
    std::atomic<int> LockConflicts{0};
    std::atomic<long> Requests{0};
    std::atomic<long> SlowestMicros{0};
    std::vector<long> Micros;  // every request's time, under Lock
    void Slowest(std::chrono::steady_clock::duration d) {
        long us = long(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
        for (long seen = SlowestMicros; us > seen && !SlowestMicros.compare_exchange_weak(seen, us);) {}
        std::lock_guard<std::mutex> guard(Lock);
        Micros.push_back(us);
    }
    // The request time below which the share `q` of the requests stayed, in ms.
    double Percentile(double q) {
        std::lock_guard<std::mutex> guard(Lock);
        if (Micros.empty()) return 0;
        std::vector<long> sorted = Micros;
        std::sort(sorted.begin(), sorted.end());
        return double(sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size())))]) / 1000;
    }
    void Add(const std::string& what) {
        std::lock_guard<std::mutex> guard(Lock);
        if (Errors.size() < 20) Errors.push_back(what);
    }
};

// One client: a session with a cursor on each shared table and the ledger
// of the rows it wrote. Only the owner of a row changes it; others lock it
// for a moment now and then, which is where lock conflicts come from.
class TLoadClient {
public:
    TLoadClient(TDataEngine& engine, int port, int number, TFindings& findings, uint16_t nameOffset,
                uint16_t ageOffset)
        : wire_(engine, port), number_(number), findings_(findings), random_(uint32_t(number) * 7919u + 1),
          nameOffset_(nameOffset), ageOffset_(ageOffset) {}

    bool Open() {
        if (int code = wire_.Connect(false); code != 0) return Fail("connect", code);
        if (int code = wire_.Login("bob", "pw1"); code != 0) return Fail("login", code);
        // A locked record is reported after a short wait, not after the
        // engine's default second and a half: the clients meet one another's
        // locks often.
        if (!Call("session parameters", request::SessionParams, [](TMessageWriter& w) {
                w.WriteByte(0);   // no forced flush
                w.WriteByte(0);   // no strict change detection
                w.WriteByte(2);   // lock retries
                w.WriteWord(10);  // ms between them
                w.WriteByte(0);   // pessimistic locking
                w.WriteWord(20);
            }))
            return false;
        if (!Call("open database", request::OpenDataDir, [](TMessageWriter& w) { w.WriteText("Stars"); }))
            return false;
        database_ = wire_.Reply().ReadLong();
        for (int t = 0; t < 2; ++t) {
            if (!Call("create cursor", request::CreateCursor,
                      [&](TMessageWriter& w) { w.WriteLong(database_); }))
                return false;
            cursor_[t] = wire_.Reply().ReadLong();
            if (!Call("open cursor", request::OpenCursor, [&](TMessageWriter& w) {
                    w.WriteLong(cursor_[t]);
                    w.WriteText(kTables[t]);
                    w.WriteByte(0);
                    w.WriteByte(0);
                }))
                return false;
            if (!Call("data header", request::GetDataHeader, [&](TMessageWriter& w) {
                    w.WriteLong(cursor_[t]);
                    w.WriteText(kTables[t]);
                }))
                return false;
            uint8_t header[512];
            wire_.Reply().ReadExact(header, sizeof header);
            recordSize_ =
                uint32_t(header[DataHeader::RecordSize]) | uint32_t(header[DataHeader::RecordSize + 1]) << 8;
            if (!Move(t, request::SetToBegin)) return false;
        }
        return true;
    }

    // One operation picked at random.
    void Step() {
        const int t = int(random_() % 2);
        const uint32_t pick = random_() % 100;
        if (pick < 35 || mine_[t].empty())
            Append(t);
        else if (pick < 55)
            Modify(t);
        else if (pick < 65)
            Delete(t);
        else if (pick < 75)
            ProbeLock(t);
        else if (pick < 85)
            Query(t);
        else
            Read(t);
    }

    void Logout() { wire_.Send(request::Logout); }
    std::string LastReply() {
        return "(reply " + std::to_string(wire_.Reply().Code()) + ", " +
               std::to_string(wire_.Reply().BodyLength()) + " bytes)";
    }

    // The rows this client was told are there.
    std::vector<TRow> Ledger() const {
        std::vector<TRow> rows;
        for (int t = 0; t < 2; ++t)
            for (const auto& [name, row] : mine_[t]) rows.push_back({t, name, row.Age});
        return rows;
    }

private:
    struct TOwnRow {
        int32_t Age = 0;
        std::vector<uint8_t> Key;
    };

    bool Fail(const std::string& what, int code) {
        findings_.Add("client " + std::to_string(number_) + ": " + what + " answered " +
                      std::to_string(code));
        return false;
    }
    // The conflicts a request may meet: none, a record locked by another
    // client, or (locking another client's row) also a row that changed
    // since it was read.
    enum class TConflicts { None, Locked, LockedOrChanged };
    static bool Expected(TConflicts allowed, int code) {
        if (allowed == TConflicts::None) return false;
        if (code == ISAM_RECLOCKFAILED || code == ISAM_LOCKED) return true;
        return allowed == TConflicts::LockedOrChanged && code == ISAM_KEYORRECDELETED;
    }
    // One exchange; false (and a finding) for anything but success and the
    // conflicts the caller allows.
    bool Call(const std::string& what, uint16_t code, const std::function<void(TMessageWriter&)>& items,
              TConflicts allowed = TConflicts::None) {
        ++findings_.Requests;
        const auto start = std::chrono::steady_clock::now();
        int result = -1;
        if (wire_.Send(code, items) && wire_.Receive(kReplyWaitMs) == TReceiveResult::Message)
            result = wire_.Reply().Code();
        findings_.Slowest(std::chrono::steady_clock::now() - start);
        if (result == 0) return true;
        if (Expected(allowed, result)) {
            ++findings_.LockConflicts;
            return false;
        }
        return Fail(what, result);
    }
    bool Move(int t, uint16_t code) {
        if (!Call("move", code, [&](TMessageWriter& w) { w.WriteLong(cursor_[t]); })) return false;
        position_[t] = ReadPosition(wire_.Reply());
        return true;
    }

    std::string NewName() {
        // "c" + client number + the running number in base 36: at most 10 characters.
        std::string n;
        for (uint32_t v = serial_++; v || n.empty(); v /= 36)
            n.insert(n.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36]);
        return "c" + std::to_string(number_) + "-" + n;
    }
    std::vector<uint8_t> Person(const std::string& name, int32_t age) const {
        std::vector<uint8_t> record(recordSize_, 0);
        record[nameOffset_] = 1;
        std::memcpy(&record[nameOffset_ + 1u], name.data(), name.size());
        record[ageOffset_] = 1;
        std::memcpy(&record[ageOffset_ + 1u], &age, 4);
        return record;
    }
    std::string NameIn(const std::vector<uint8_t>& record) const {
        return std::string(reinterpret_cast<const char*>(&record[nameOffset_ + 1u]),
                           strnlen(reinterpret_cast<const char*>(&record[nameOffset_ + 1u]), 10));
    }
    int32_t AgeIn(const std::vector<uint8_t>& record) const {
        int32_t age;
        std::memcpy(&age, &record[ageOffset_ + 1u], 4);
        return age;
    }

    void Append(int t) {
        const std::string name = NewName();
        // An append takes a free slot, which another client may hold locked.
        if (!Call(
                "append", request::AppendRecord,
                [&](TMessageWriter& w) {
                    w.WriteLong(cursor_[t]);
                    WritePosition(w, position_[t]);
                    std::vector<uint8_t> record = Person(name, 0);
                    w.WriteItem(record.data(), uint32_t(record.size()));
                    w.WriteByte(1);
                    w.WriteLong(0);
                },
                TConflicts::Locked))
            return;
        position_[t] = ReadPosition(wire_.Reply());
        mine_[t][name] = {0, position_[t].Key};
    }

    // Goes to the row by its bookmark and reads it (locking it when asked);
    // the record, or empty when the row is not there or was not locked.
    std::vector<uint8_t> GoTo(int t, const std::string& name, const TOwnRow& row, bool lock) {
        if (!Call("go to own row", request::SetToBookmark, [&](TMessageWriter& w) {
                w.WriteLong(cursor_[t]);
                w.WriteItem(row.Key.data(), uint32_t(row.Key.size()));
                w.WriteByte(0);
                w.WriteByte(0);
            }))
            return {};
        if (wire_.Reply().ReadByte() != 1) {
            Fail("own row " + name + " lost (bookmark)", 0);
            return {};
        }
        position_[t] = ReadPosition(wire_.Reply());
        std::vector<uint8_t> record(recordSize_, 0);
        for (bool locking : {false, true}) {
            if (locking && !lock) break;
            if (!Call(
                    locking ? "lock own row" : "read own row", request::GetCurRecord,
                    [&](TMessageWriter& w) {
                        w.WriteLong(cursor_[t]);
                        WritePosition(w, position_[t]);
                        w.WriteItem(record.data(), recordSize_);
                        w.WriteByte(locking);
                    },
                    locking ? TConflicts::Locked : TConflicts::None))
                return {};
            uint16_t result = wire_.Reply().ReadWord();
            position_[t] = ReadPosition(wire_.Reply());
            wire_.Reply().ReadExact(record.data(), recordSize_);
            if (result != 0 || NameIn(record) != name || AgeIn(record) != row.Age) {
                Fail("own row " + name + " read back wrong (result " + std::to_string(result) + ")", 0);
                return {};
            }
        }
        return record;
    }

    std::map<std::string, TOwnRow>::iterator AnyOwnRow(int t) {
        auto it = mine_[t].begin();
        std::advance(it, std::ptrdiff_t(random_() % mine_[t].size()));
        return it;
    }

    void Modify(int t) {
        auto it = AnyOwnRow(t);
        std::vector<uint8_t> record = GoTo(t, it->first, it->second, true);
        if (record.empty()) return;
        const int32_t age = it->second.Age + 1;
        std::memcpy(&record[ageOffset_ + 1u], &age, 4);
        if (!Call("modify", request::ModifyRecord, [&](TMessageWriter& w) {
                w.WriteLong(cursor_[t]);
                WritePosition(w, position_[t]);
                w.WriteItem(record.data(), recordSize_);
                w.WriteByte(1);  // unlock
                w.WriteByte(1);
                w.WriteLong(0);
            }))
            return;
        position_[t] = ReadPosition(wire_.Reply());
        it->second.Age = age;
    }

    void Delete(int t) {
        auto it = AnyOwnRow(t);
        std::vector<uint8_t> record = GoTo(t, it->first, it->second, true);
        if (record.empty()) return;
        if (!Call("delete", request::DeleteRecord, [&](TMessageWriter& w) {
                w.WriteLong(cursor_[t]);
                WritePosition(w, position_[t]);
                w.WriteItem(record.data(), recordSize_);
                w.WriteByte(1);
            }))
            return;
        position_[t] = ReadPosition(wire_.Reply());
        mine_[t].erase(it);
    }

    // Locks any row for a moment and lets it go again.
    void ProbeLock(int t) {
        if (position_[t].TableCount == 0) return;
        const uint32_t n = 1 + random_() % position_[t].TableCount;
        if (!Call("set to record", request::SetToRecNo, [&](TMessageWriter& w) {
                w.WriteLong(cursor_[t]);
                w.WriteLong(n);
            }))
            return;
        position_[t] = ReadPosition(wire_.Reply());
        std::vector<uint8_t> record(recordSize_, 0);
        for (bool locking : {false, true}) {
            if (!Call(
                    "probe", request::GetCurRecord,
                    [&](TMessageWriter& w) {
                        w.WriteLong(cursor_[t]);
                        WritePosition(w, position_[t]);
                        w.WriteItem(record.data(), recordSize_);
                        w.WriteByte(locking);
                    },
                    TConflicts::LockedOrChanged))
                return;
            if (wire_.Reply().ReadWord() != 0) return;  // the row went meanwhile
            position_[t] = ReadPosition(wire_.Reply());
            wire_.Reply().ReadExact(record.data(), recordSize_);
        }
        Call("unlock", request::UnlockRecord, [&](TMessageWriter& w) {
            w.WriteLong(cursor_[t]);
            WritePosition(w, position_[t]);
            w.WriteLong(position_[t].PhysicalRecNo);
        });
    }

    // A statement of its own: created, prepared, run and freed.
    void Query(int t) {
        if (!Call("create statement", request::CreateStmt,
                  [&](TMessageWriter& w) { w.WriteLong(database_); }))
            return;
        const uint32_t statement = wire_.Reply().ReadLong();
        const std::string sql = std::string("SELECT COUNT(*) FROM ") + kTables[t] + " WHERE Age >= 0";
        if (Call("prepare", request::PrepareStmt, [&](TMessageWriter& w) {
                w.WriteLong(statement);
                w.WriteLong(uint32_t(sql.size()));
                w.WriteItem(sql.data(), uint32_t(sql.size()));
                w.WriteByte(0);  // a canned result
                w.WriteLong(uint32_t(-1));
            }))
            Call("execute", request::ExecuteStmt, [&](TMessageWriter& w) {
                w.WriteLong(statement);
                WriteParameterBlock(w, {});
                for (int f = 0; f < 3; ++f) w.WriteByte(0);
            });
        Call("free statement", request::FreeStmt, [&](TMessageWriter& w) { w.WriteLong(statement); });
    }

    void Read(int t) {
        switch (random_() % 3) {
        case 0:
            if (Call("read block", request::ReadFirstRecordBlock, [&](TMessageWriter& w) {
                    w.WriteLong(cursor_[t]);
                    w.WriteLong(16);
                })) {
                wire_.Reply().ReadWord();
                position_[t] = ReadPosition(wire_.Reply());
            }
            break;
        case 1:
            if (Call("read ahead", request::GetNextRecord, [&](TMessageWriter& w) {
                    w.WriteLong(cursor_[t]);
                    WritePosition(w, position_[t]);
                    w.WriteLong(8);
                })) {
                std::vector<uint8_t> record(recordSize_);
                for (int i = 0; i < 8; ++i) {
                    wire_.Reply().ReadWord();
                    position_[t] = ReadPosition(wire_.Reply());
                    wire_.Reply().ReadExact(record.data(), recordSize_);
                }
            }
            break;
        default: Move(t, request::SetToEnd);
        }
    }

    TWireTestClient wire_;
    int number_;
    TFindings& findings_;
    std::mt19937 random_;
    uint16_t nameOffset_, ageOffset_;
    uint32_t recordSize_ = 0;
    uint32_t serial_ = 0;
    uint32_t database_ = 0;
    uint32_t cursor_[2] = {};
    TPosition position_[2];
    std::map<std::string, TOwnRow> mine_[2];
};

class LoadFixture : public ServerFixture {
protected:
    void SetUp() override {
        ServerFixture::SetUp();
        standInHandlers = false;
        InstallDataTableFactory();
        stars = folder + "stars/";
        std::filesystem::create_directories(stars);
        for (const char* table : kTables) CreatePeopleTable(*engine, stars, table);
        std::vector<TFieldDefinition> fields = PeopleFields();
        nameOffset = fields[0].GetOffset();
        ageOffset = fields[1].GetOffset();
        Start([&](TConfiguration& c) {
            c.AddUser("bob", "pw1", "", false);
            bool failed;
            c.AddDatabase("Stars", "", stars, failed);
            c.AddDatabaseUser("Stars", "bob", TConfiguration::AllDatabaseRights());
            TConfigSettings s = c.GetSettings();
            s.MaxConnections = kClients + 10;
            c.SetSettings(s);
            // A hundred logins at once are slow in a checked build on a busy
            // machine; the login deadline guards against idle sockets, which
            // this test is not about.
            server->PendingLimits.LoginDeadlineMs = kReplyWaitMs;
        });
    }

    // Every row of both tables, read in blocks by a client of its own.
    std::vector<TRow> ReadAllRows() {
        std::vector<TRow> rows;
        RunClient([&] {
            TWireTestClient c(*engine, Port());
            ASSERT_EQ(c.Connect(false), 0);
            ASSERT_EQ(c.Login("bob", "pw1"), 0);
            ASSERT_EQ(c.Exchange(request::OpenDataDir, [](TMessageWriter& w) { w.WriteText("Stars"); }), 0);
            uint32_t database = c.Reply().ReadLong();
            for (int t = 0; t < 2; ++t) {
                ASSERT_EQ(
                    c.Exchange(request::CreateCursor, [&](TMessageWriter& w) { w.WriteLong(database); }), 0);
                uint32_t cursor = c.Reply().ReadLong();
                ASSERT_EQ(c.Exchange(request::OpenCursor,
                                     [&](TMessageWriter& w) {
                                         w.WriteLong(cursor);
                                         w.WriteText(kTables[t]);
                                         w.WriteByte(0);
                                         w.WriteByte(0);
                                     }),
                          0);
                ASSERT_EQ(c.Exchange(request::GetDataHeader,
                                     [&](TMessageWriter& w) {
                                         w.WriteLong(cursor);
                                         w.WriteText(kTables[t]);
                                     }),
                          0);
                uint8_t header[512];
                c.Reply().ReadExact(header, sizeof header);
                const uint32_t size = uint32_t(header[DataHeader::RecordSize]) |
                                      uint32_t(header[DataHeader::RecordSize + 1]) << 8;
                for (uint16_t code = request::ReadFirstRecordBlock;;) {
                    ASSERT_EQ(c.Exchange(code,
                                         [&](TMessageWriter& w) {
                                             w.WriteLong(cursor);
                                             w.WriteLong(MaxReadAheadCount);
                                         }),
                              0);
                    c.Reply().ReadWord();
                    ReadPosition(c.Reply());
                    const uint32_t n = c.Reply().ReadLong();
                    std::vector<uint8_t> block(size_t(n) * size + 1);
                    c.Reply().ReadItem(block.data(), uint32_t(block.size()));
                    for (uint32_t i = 0; i < n; ++i) {
                        const uint8_t* r = block.data() + size_t(i) * size;
                        TRow row;
                        row.Table = t;
                        row.Name.assign(reinterpret_cast<const char*>(r + nameOffset + 1),
                                        strnlen(reinterpret_cast<const char*>(r + nameOffset + 1), 10));
                        std::memcpy(&row.Age, r + ageOffset + 1, 4);
                        rows.push_back(row);
                    }
                    if (n < MaxReadAheadCount) break;
                    code = request::ReadNextRecordBlock;
                }
            }
            c.Send(request::Logout);
        });
        return rows;
    }

    bool AllSessionsGone(size_t liveObjects) {
        return WaitFor(
            [&] { return server->GetSessionCount() == 0 && TSafeObject::LiveCount() == liveObjects; }, 10000);
    }

    std::string stars;
    uint16_t nameOffset = 0, ageOffset = 0;
};

TEST_F(LoadFixture, AHundredClientsReadAndWriteSharedTablesAndNoRowIsLost) {
    const char* env = std::getenv("ZID_SERVER_LOAD_SECONDS");
    const int seconds = env ? std::max(0, std::atoi(env)) : 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    const size_t liveBefore = TSafeObject::LiveCount();

    TFindings findings;
    std::vector<std::unique_ptr<TLoadClient>> clients(kClients);
    std::atomic<int> opened{0};
    std::atomic<size_t> warmRss{0}, peakRss{0};
    std::atomic<bool> running{true};
    std::thread sampler([&] {
        while (running) {
            if (opened == kClients && warmRss == 0) warmRss = ResidentBytes();
            peakRss = std::max(peakRss.load(), ResidentBytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    RunClient(
        [&] {
            std::vector<std::thread> threads;
            for (int k = 0; k < kClients; ++k)
                threads.emplace_back([&, k] {
                    clients[size_t(k)] = std::make_unique<TLoadClient>(*engine, Port(), k + 1, findings,
                                                                       nameOffset, ageOffset);
                    TLoadClient& client = *clients[size_t(k)];
                    const bool ok = client.Open();
                    ++opened;
                    if (!ok) return;
                    // Everyone opens before anyone starts: all hundred are there at once.
                    while (opened < kClients) std::this_thread::yield();
                    try {
                        for (int i = 0; i < kRequestsEach || std::chrono::steady_clock::now() < until; ++i)
                            client.Step();
                    } catch (const std::exception& e) {
                        findings.Add("client " + std::to_string(k + 1) +
                                     ": a reply did not read: " + e.what() + " " + client.LastReply());
                    }
                    client.Logout();
                });
            for (auto& t : threads) t.join();
        },
        kReplyWaitMs * 2 + uint32_t(seconds) * 1000u);
    running = false;
    sampler.join();

    {
        std::lock_guard<std::mutex> guard(findings.Lock);
        for (const auto& e : findings.Errors) ADD_FAILURE() << e;
    }
    // Every session, database and cursor object goes with the logouts.
    EXPECT_TRUE(AllSessionsGone(liveBefore)) << server->GetSessionCount() << " sessions, "
                                             << TSafeObject::LiveCount() << " objects left of " << liveBefore;
    EXPECT_EQ(server->PendingConnections(), 0);

    std::vector<TRow> expected;
    for (const auto& c : clients)
        for (const TRow& row : c->Ledger()) expected.push_back(row);
    std::vector<TRow> actual = ReadAllRows();
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    EXPECT_EQ(actual.size(), expected.size());
    std::vector<TRow> missing, extra;
    std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(),
                        std::back_inserter(missing));
    std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(),
                        std::back_inserter(extra));
    for (size_t i = 0; i < std::min<size_t>(missing.size(), 5); ++i)
        ADD_FAILURE() << "lost: " << kTables[missing[i].Table] << " " << missing[i].Name << " age "
                      << missing[i].Age;
    for (size_t i = 0; i < std::min<size_t>(extra.size(), 5); ++i)
        ADD_FAILURE() << "not in any ledger: " << kTables[extra[i].Table] << " " << extra[i].Name << " age "
                      << extra[i].Age;
    EXPECT_TRUE(AllSessionsGone(liveBefore));

    // Memory: what the load added beyond the hundred open sessions stays
    // within a bound that a per-request leak would pass in a long run.
    const double grownMb = double(peakRss.load() - std::min(peakRss.load(), warmRss.load())) / (1 << 20);
    std::printf(
        "%ld requests: p50 %.2f ms, p99 %.2f ms, p99.9 %.2f ms, max %.0f ms; %d lock conflicts, %zu rows; "
        "resident memory %.1f MB with all sessions open, peak %.1f MB\n",
        findings.Requests.load(), findings.Percentile(0.5), findings.Percentile(0.99),
        findings.Percentile(0.999), double(findings.SlowestMicros.load()) / 1000,
        findings.LockConflicts.load(), actual.size(), double(warmRss.load()) / (1 << 20),
        double(peakRss.load()) / (1 << 20));
    // AddressSanitizer holds freed memory back (a quarantine of 256 MB): there
    // the figure is printed only.
    if (!kAddressSanitizer) { EXPECT_LT(grownMb, 256.0); }
}

}  // namespace
