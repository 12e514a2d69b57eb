// Round-trip latency on loopback with 1 and 32 concurrent clients: a raw
// echo over the platform's TCP layer beside a cursor read (the next record,
// read ahead one at a time) and a record append served by the database
// server. Each reports its p50 and p99 in microseconds as counters; an
// iteration is a batch of requests from every client at once.
//
// MixedLoad: a hundred clients at once read, append, modify their own rows
// in transactions and count rows with SQL, each pausing between operations
// for a random time of the given mean (0: none); it reports the p50, p99,
// p99.9 and slowest single request of all, the same of the reads alone
// (read_*: the cursor reads and the SQL count's requests) and of the
// writes alone (write_*), the operations a second, and the process's peak
// resident memory over the run (server and clients share the process). The
// goal: the reads' p99 within twenty times their p50, and no request over
// 250 ms. Without pauses every writer of the database queues for the one
// transaction range (a transaction holds it from its start to its commit):
// there the writes' p99 is that queue's length times a transaction's time;
// readers take no part in that queue.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/server/configuration.h"
#include "dbengine/server/cursor_requests.h"
#include "dbengine/server/data_server.h"
#include "dbengine/server/parameter_block.h"
#include "dbengine/server/server_memory.h"
#include "dbengine/tables/data_file.h"
#include "dbengine/tables/index_file.h"
#include "platform/net/dispatcher.h"
#include "platform/net/tcp_server.h"
#include "support/people_table.h"
#include "support/wire_client.h"

namespace {

using TClock = std::chrono::steady_clock;
constexpr int kBatch = 64;  // requests of each client in one iteration

double Percentile(const std::vector<double>& sorted, size_t perMille) {
    return sorted[std::min(sorted.size() - 1, sorted.size() * perMille / 1000)];
}

void ReportPercentiles(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = Percentile(micros, 500);
    state.counters["p99_us"] = Percentile(micros, 990);
    state.SetItemsProcessed(int64_t(micros.size()));
}

// Runs `request` kBatch times on each of the clients at once, every
// iteration, while this thread pumps the dispatcher; the latencies of all.
void RunBatches(benchmark::State& state, int clients, const std::function<bool(int client)>& request) {
    std::vector<double> micros;
    std::mutex lock;
    std::atomic<bool> failed{false};
    for (auto _ : state) {
        std::atomic<int> done{0};
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([&, c] {
                std::vector<double> mine;
                for (int i = 0; i < kBatch; ++i) {
                    auto start = TClock::now();
                    if (!request(c)) failed = true;
                    mine.push_back(std::chrono::duration<double, std::micro>(TClock::now() - start).count());
                }
                std::lock_guard<std::mutex> guard(lock);
                micros.insert(micros.end(), mine.begin(), mine.end());
                ++done;
                MainDispatcher().Wake();
            });
        MainDispatcher().WaitUntil([&] { return done.load() == clients; }, 60000);
        for (auto& t : threads) t.join();
        if (failed) {
            state.SkipWithError("a request failed");
            break;
        }
    }
    ReportPercentiles(state, micros);
}

void RawEcho(benchmark::State& state) {
    const int clients = int(state.range(0));
    MainDispatcher().BindToCurrentThread();
    TTcpServer server;
    server.LocalHost = "127.0.0.1";
    server.OnAccept = [](TServerClientThread& thread) {
        TClientSocket& s = *thread.ClientSocket();
        char buffer[256];
        while (!thread.Terminated() && s.WaitForData(1000)) {
            int n = s.ReceiveBuf(buffer, sizeof buffer);
            if (n <= 0 || s.SendBuf(buffer, n) != n) return;
        }
    };
    server.SetActive(true);
    std::vector<std::unique_ptr<TClientSocket>> sockets;
    for (int c = 0; c < clients; ++c)
        sockets.push_back(TClientSocket::Connect("127.0.0.1", server.BoundPort(), 2000));
    RunBatches(state, clients, [&](int c) {
        TClientSocket& s = *sockets[size_t(c)];
        char message[64] = {}, back[64];
        if (s.SendBuf(message, sizeof message) != int(sizeof message)) return false;
        int got = 0;
        while (got < int(sizeof back) && s.WaitForData(2000)) {
            int n = s.ReceiveBuf(back + got, int(sizeof back) - got);
            if (n <= 0) return false;
            got += n;
        }
        return got == int(sizeof back);
    });
    sockets.clear();
    server.SetActive(false);
}
BENCHMARK(RawEcho)->Arg(1)->Arg(32)->UseRealTime();

// A server with People and one logged-in client per thread, each with a
// cursor on People. The process runs with the allocator settings of the
// server program.
class TBenchServer {
public:
    explicit TBenchServer(int clients) {
        servermemory::ConfigureProcess();
        MainDispatcher().BindToCurrentThread();
        engine_ = CreateEngineObject();
        engine_->ServerMode = true;
        engine_->SetSessionFactory(&DataSessionFactory());
        folder_ = (std::filesystem::temp_directory_path() / "zid_server_bench").string() + "/";
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ + "db");
        CreatePeopleTable(*engine_, folder_ + "db/");
        TServerSettings settings;
        settings.ConfigFileName = folder_ + "bench";
        settings.MainAddress = "127.0.0.1";
        settings.MainPort = 0;
        settings.AdminAddress = "127.0.0.1";
        settings.AdminPort = 0;
        server_ = std::make_unique<TDataServer>(*engine_, settings);
        TConfiguration& config = server_->Configuration();
        config.AddUser("bob", "pw1", "", false);
        bool failed;
        config.AddDatabase("Db", "", folder_ + "db", failed);
        config.AddDatabaseUser("Db", "bob", TConfiguration::AllDatabaseRights());
        server_->StartServer();
        Clients.resize(size_t(clients));
        std::atomic<int> done{0};
        std::vector<std::thread> openers;
        for (int c = 0; c < clients; ++c)
            openers.emplace_back([&, c] {
                Clients[size_t(c)] = Open();
                ++done;
                MainDispatcher().Wake();
            });
        MainDispatcher().WaitUntil([&] { return done.load() == clients; }, 20000);
        for (auto& t : openers) t.join();
        std::vector<TFieldDefinition> fields = PeopleFields();
        nameOffset_ = fields[0].GetOffset();
        ageOffset_ = fields[1].GetOffset();
    }
    ~TBenchServer() {
        Clients.clear();
        server_.reset();
        FreeEngineObject();
        std::filesystem::remove_all(folder_);
    }

    struct TClient {
        std::unique_ptr<TWireTestClient> Wire;
        uint32_t Database = 0;
        uint32_t Cursor = 0;
        uint32_t RecordSize = 0;
        std::vector<uint8_t> Key;  // where the client stands
        uint8_t BeforeFirst = 1, AfterLast = 0;
        int Serial = 0;
    };
    std::vector<TClient> Clients;
    int Port() const { return server_->MainPort(); }
    TDataEngine& Engine() const { return *engine_; }

    // A record appended at the end of People.
    bool Append(TClient& c) {
        std::vector<uint8_t> record(c.RecordSize, 0);
        record[nameOffset_] = 1;
        std::memcpy(&record[nameOffset_ + 1u], "Bench", 5);
        record[ageOffset_] = 1;
        std::memcpy(&record[ageOffset_ + 1u], &c.Serial, 4);
        ++c.Serial;
        if (c.Wire->Exchange(request::AppendRecord, [&](TMessageWriter& w) {
                w.WriteLong(c.Cursor);
                WritePosition(w, c);
                w.WriteItem(record.data(), c.RecordSize);
                w.WriteByte(1);
                w.WriteLong(0);
            }) != 0)
            return false;
        ReadPosition(c.Wire->Reply(), c);
        return true;
    }
    // The next record; past the end the client starts again at the front.
    bool ReadNext(TClient& c) {
        if (c.Wire->Exchange(request::GetNextRecord, [&](TMessageWriter& w) {
                w.WriteLong(c.Cursor);
                WritePosition(w, c);
                w.WriteLong(1);
            }) != 0)
            return false;
        uint16_t result = c.Wire->Reply().ReadWord();
        ReadPosition(c.Wire->Reply(), c);
        if (result == ISAM_EOF) {
            c.BeforeFirst = 1;
            c.AfterLast = 0;
        }
        return result == 0 || result == ISAM_EOF;
    }

    // Modifies the client's own row (where `mark` stands) in a transaction:
    // start, go to the row, read it locked, write it back, commit; `timed`
    // runs each request.
    bool ModifyInTransaction(TClient& c, const std::vector<uint8_t>& mark,
                             const std::function<bool(const std::function<bool()>&)>& timed) {
        TWireTestClient& wire = *c.Wire;
        auto exchange = [&](uint16_t code, const std::function<void(TMessageWriter&)>& items) {
            return timed([&] { return wire.Exchange(code, items) == 0; });
        };
        if (!exchange(request::StartTrans, [&](TMessageWriter& w) { w.WriteLong(c.Database); })) return false;
        bool ok = exchange(request::SetToBookmark, [&](TMessageWriter& w) {
            w.WriteLong(c.Cursor);
            w.WriteItem(mark.data(), uint32_t(mark.size()));
            w.WriteByte(0);
            w.WriteByte(0);
        });
        ok = ok && wire.Reply().ReadByte() == 1;
        if (ok) ReadPosition(wire.Reply(), c);
        // Read, then read again locked: the lock checks the row is the one read.
        std::vector<uint8_t> record(c.RecordSize, 0);
        for (uint8_t lock : {0, 1}) {
            ok = ok && exchange(request::GetCurRecord, [&](TMessageWriter& w) {
                     w.WriteLong(c.Cursor);
                     WritePosition(w, c);
                     w.WriteItem(record.data(), c.RecordSize);
                     w.WriteByte(lock);
                 });
            ok = ok && wire.Reply().ReadWord() == 0;
            if (ok) {
                ReadPosition(wire.Reply(), c);
                wire.Reply().ReadExact(record.data(), c.RecordSize);
            }
        }
        ++record[ageOffset_ + 1u];
        ok = ok && exchange(request::ModifyRecord, [&](TMessageWriter& w) {
                 w.WriteLong(c.Cursor);
                 WritePosition(w, c);
                 w.WriteItem(record.data(), c.RecordSize);
                 w.WriteByte(1);
                 w.WriteByte(1);
                 w.WriteLong(0);
             });
        if (ok) ReadPosition(wire.Reply(), c);
        const uint16_t end = ok ? request::CommitTrans : request::RollbackTrans;
        return exchange(end,
                        [&](TMessageWriter& w) {
                            w.WriteLong(c.Database);
                            w.WriteByte(1);
                            w.WriteByte(0);
                        }) &&
               ok;
    }
    // SELECT COUNT(*) on People, as a statement of its own.
    bool Count(TClient& c, const std::function<bool(const std::function<bool()>&)>& timed) {
        TWireTestClient& wire = *c.Wire;
        if (!timed([&] {
                return wire.Exchange(request::CreateStmt,
                                     [&](TMessageWriter& w) { w.WriteLong(c.Database); }) == 0;
            }))
            return false;
        const uint32_t statement = wire.Reply().ReadLong();
        const std::string sql = "SELECT COUNT(*) FROM People WHERE Age >= 0";
        bool ok = timed([&] {
            return wire.Exchange(request::PrepareStmt, [&](TMessageWriter& w) {
                w.WriteLong(statement);
                w.WriteLong(uint32_t(sql.size()));
                w.WriteItem(sql.data(), uint32_t(sql.size()));
                w.WriteByte(0);
                w.WriteLong(uint32_t(-1));
            }) == 0;
        });
        ok = ok && timed([&] {
                 return wire.Exchange(request::ExecuteStmt, [&](TMessageWriter& w) {
                     w.WriteLong(statement);
                     WriteParameterBlock(w, {});
                     for (int f = 0; f < 3; ++f) w.WriteByte(0);
                 }) == 0;
             });
        return timed([&] {
                   return wire.Exchange(request::FreeStmt,
                                        [&](TMessageWriter& w) { w.WriteLong(statement); }) == 0;
               }) &&
               ok;
    }

private:
    TClient Open() {
        TClient c;
        c.Wire = std::make_unique<TWireTestClient>(*engine_, server_->MainPort());
        c.Wire->Connect(false);
        c.Wire->Login("bob", "pw1");
        // A record lock held by another client is reported after a short wait.
        c.Wire->Exchange(request::SessionParams, [](TMessageWriter& w) {
            w.WriteByte(0);
            w.WriteByte(0);
            w.WriteByte(2);
            w.WriteWord(10);
            w.WriteByte(0);
            w.WriteWord(20);
        });
        c.Wire->Exchange(request::OpenDataDir, [](TMessageWriter& w) { w.WriteText("Db"); });
        c.Database = c.Wire->Reply().ReadLong();
        c.Wire->Exchange(request::CreateCursor, [&](TMessageWriter& w) { w.WriteLong(c.Database); });
        c.Cursor = c.Wire->Reply().ReadLong();
        c.Wire->Exchange(request::OpenCursor, [&](TMessageWriter& w) {
            w.WriteLong(c.Cursor);
            w.WriteText("People");
            w.WriteByte(0);
            w.WriteByte(0);
        });
        c.Wire->Exchange(request::GetDataHeader, [&](TMessageWriter& w) {
            w.WriteLong(c.Cursor);
            w.WriteText("People");
        });
        uint8_t header[512] = {};
        c.Wire->Reply().ReadExact(header, sizeof header);
        c.RecordSize = uint32_t(header[DataHeader::RecordSize]) | uint32_t(header[DataHeader::RecordSize + 1])
                                                                      << 8;
        c.Wire->Exchange(request::SetToBegin, [&](TMessageWriter& w) { w.WriteLong(c.Cursor); });
        ReadPosition(c.Wire->Reply(), c);
        return c;
    }

public:
    static void WritePosition(TMessageWriter& w, const TClient& c) {
        w.WriteItem(c.Key.data(), uint32_t(c.Key.size()));
        w.WriteByte(c.BeforeFirst);
        w.WriteByte(c.AfterLast);
    }
    static void ReadPosition(TMessageReader& r, TClient& c) {
        for (int i = 0; i < 5; ++i) r.ReadLong();
        r.ReadDouble();
        r.ReadLong();
        c.Key.resize(MaxKeyBytes);
        c.Key.resize(r.ReadItem(c.Key.data(), uint32_t(c.Key.size())));
        c.BeforeFirst = r.ReadByte();
        c.AfterLast = r.ReadByte();
    }

private:
    TDataEngine* engine_ = nullptr;
    std::unique_ptr<TDataServer> server_;
    std::string folder_;
    uint16_t nameOffset_ = 0, ageOffset_ = 0;
};

void CursorRead(benchmark::State& state) {
    const int clients = int(state.range(0));
    TBenchServer server(clients);
    // A thousand rows to read through.
    for (int i = 0; i < 1000; ++i) server.Append(server.Clients[0]);
    RunBatches(state, clients, [&](int c) { return server.ReadNext(server.Clients[size_t(c)]); });
}
BENCHMARK(CursorRead)->Arg(1)->Arg(32)->UseRealTime();

void RecordAppend(benchmark::State& state) {
    const int clients = int(state.range(0));
    TBenchServer server(clients);
    RunBatches(state, clients, [&](int c) { return server.Append(server.Clients[size_t(c)]); });
}
BENCHMARK(RecordAppend)->Arg(1)->Arg(32)->UseRealTime();

// The process's peak resident memory in MB since the last reset.
double PeakResidentMb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    return 0;
}
void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

void MixedLoad(benchmark::State& state) {
    constexpr int kOperations = 40;  // of each client in an iteration
    const int clients = int(state.range(0));
    const int pauseMs = int(state.range(1));  // a client's mean pause between operations
    TBenchServer server(clients);
    std::vector<std::vector<uint8_t>> own(static_cast<size_t>(clients));
    for (int c = 0; c < clients; ++c) {
        auto& client = server.Clients[size_t(c)];
        server.Append(client);
        own[size_t(c)] = client.Key;
    }
    ResetPeakResident();
    std::vector<double> micros, readMicros, writeMicros;
    std::mutex lock;
    int64_t operations = 0;
    double seconds = 0;
    std::atomic<bool> failed{false};
    std::string failure;
    for (auto _ : state) {
        std::atomic<int> done{0};
        std::vector<std::thread> threads;
        const auto began = TClock::now();
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([&, c] {
                auto& client = server.Clients[size_t(c)];
                std::mt19937 random(uint32_t(c) * 7919u + 1);
                std::vector<double> mine[2];  // reads, writes
                bool reading = false;
                auto timed = [&](const std::function<bool()>& request) {
                    const auto start = TClock::now();
                    const bool ok = request();
                    mine[reading ? 0 : 1].push_back(
                        std::chrono::duration<double, std::micro>(TClock::now() - start).count());
                    return ok;
                };
                std::exponential_distribution<double> pause(pauseMs > 0 ? 1.0 / pauseMs : 1.0);
                for (int i = 0; i < kOperations && !failed; ++i) {
                    if (pauseMs > 0)
                        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(pause(random)));
                    const uint32_t pick = random() % 100;
                    reading = pick < 50 || pick >= 90;
                    bool ok;
                    if (pick < 50)
                        ok = timed([&] { return server.ReadNext(client); });
                    else if (pick < 70)
                        ok = timed([&] { return server.Append(client); });
                    else if (pick < 90)
                        ok = server.ModifyInTransaction(client, own[size_t(c)], timed);
                    else
                        ok = server.Count(client, timed);
                    if (!ok && !failed.exchange(true)) {
                        std::lock_guard<std::mutex> guard(lock);
                        failure = "operation " + std::to_string(pick) + " answered " +
                                  std::to_string(client.Wire->Reply().Code());
                    }
                }
                std::lock_guard<std::mutex> guard(lock);
                readMicros.insert(readMicros.end(), mine[0].begin(), mine[0].end());
                writeMicros.insert(writeMicros.end(), mine[1].begin(), mine[1].end());
                operations += kOperations;
                ++done;
                MainDispatcher().Wake();
            });
        MainDispatcher().WaitUntil([&] { return done.load() == clients; }, 600000);
        for (auto& t : threads) t.join();
        seconds += std::chrono::duration<double>(TClock::now() - began).count();
        if (failed) {
            state.SkipWithError(failure.c_str());
            break;
        }
    }
    micros = readMicros;
    micros.insert(micros.end(), writeMicros.begin(), writeMicros.end());
    ReportPercentiles(state, micros);
    if (!micros.empty()) {
        state.counters["p999_us"] = Percentile(micros, 999);
        state.counters["max_us"] = micros.back();
    }
    for (auto [name, kind] : {std::pair{"read_", &readMicros}, std::pair{"write_", &writeMicros}}) {
        if (kind->empty()) continue;
        std::sort(kind->begin(), kind->end());
        const std::string prefix = name;
        state.counters[prefix + "p50_us"] = Percentile(*kind, 500);
        state.counters[prefix + "p99_us"] = Percentile(*kind, 990);
        state.counters[prefix + "max_us"] = kind->back();
    }
    if (seconds > 0) state.counters["ops_per_s"] = double(operations) / seconds;
    state.counters["peak_rss_mb"] = PeakResidentMb();
}
BENCHMARK(MixedLoad)->Args({100, 0})->Args({100, 20})->Args({100, 50})->Iterations(3)->UseRealTime()->Unit(
    benchmark::kMillisecond);

// A login as a client program makes it on loopback: the TCP open, the TLS
// handshake (the server's self-signed certificate), the connect and the
// two steps of the verifier login; then the connection closes.
void LoginOverTls(benchmark::State& state) {
    TBenchServer server(0);
    RunBatches(state, 1, [&](int) {
        TWireTestClient c(server.Engine(), server.Port());
        return c.ServerFingerprint.size() == 95 && c.Connect(false) == 0 && c.Login("bob", "pw1") == 0 &&
               c.ServerVerified;
    });
}
BENCHMARK(LoginOverTls)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
