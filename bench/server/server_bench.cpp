// Round-trip latency on loopback: a raw echo over the platform's TCP layer
// beside one cursor request served by the database server. Each reports
// its p50 and p99 in microseconds as counters.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/server/configuration.h"
#include "dbengine/server/cursor_requests.h"
#include "dbengine/server/data_server.h"
#include "platform/net/dispatcher.h"
#include "platform/net/tcp_server.h"
#include "support/people_table.h"
#include "support/wire_client.h"

namespace {

using TClock = std::chrono::steady_clock;

void ReportPercentiles(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void RawEcho(benchmark::State& state) {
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
    auto client = TClientSocket::Connect("127.0.0.1", server.BoundPort(), 2000);
    char message[64] = {}, back[64];
    std::vector<double> micros;
    for (auto _ : state) {
        auto start = TClock::now();
        client->SendBuf(message, sizeof message);
        int got = 0;
        while (got < int(sizeof back) && client->WaitForData(2000)) {
            int n = client->ReceiveBuf(back + got, int(sizeof back) - got);
            if (n <= 0) break;
            got += n;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(TClock::now() - start).count());
    }
    ReportPercentiles(state, micros);
    client.reset();
    server.SetActive(false);
}
BENCHMARK(RawEcho);

void CursorRequest(benchmark::State& state) {
    MainDispatcher().BindToCurrentThread();
    TDataEngine* engine = CreateEngineObject();
    engine->ServerMode = true;
    engine->SetSessionFactory(&DataSessionFactory());
    std::string folder = (std::filesystem::temp_directory_path() / "zid_server_bench").string() + "/";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "db");
    CreatePeopleTable(*engine, folder + "db/");
    TServerSettings settings;
    settings.ConfigFileName = folder + "bench";
    settings.MainAddress = "127.0.0.1";
    settings.MainPort = 0;
    settings.AdminAddress = "127.0.0.1";
    settings.AdminPort = 0;
    {
        TDataServer server(*engine, settings);
        server.Configuration().AddUser("bob", "pw1", "", false);
        bool failed;
        server.Configuration().AddDatabase("Db", "", folder + "db", failed);
        server.Configuration().AddDatabaseUser("Db", "bob", TConfiguration::AllDatabaseRights());
        server.StartServer();
        std::unique_ptr<TWireTestClient> client;
        uint32_t cursor = 0;
        std::atomic<bool> done{false};
        std::thread opener([&] {
            client = std::make_unique<TWireTestClient>(*engine, server.MainPort());
            client->Connect(false);
            client->Login("bob", "pw1");
            client->Exchange(request::OpenDataDir, [](TMessageWriter& w) { w.WriteText("Db"); });
            uint32_t database = client->Reply().ReadLong();
            client->Exchange(request::CreateCursor, [&](TMessageWriter& w) { w.WriteLong(database); });
            cursor = client->Reply().ReadLong();
            client->Exchange(request::OpenCursor, [&](TMessageWriter& w) {
                w.WriteLong(cursor);
                w.WriteText("People");
                w.WriteByte(0);
                w.WriteByte(0);
            });
            done = true;
            MainDispatcher().Wake();
        });
        MainDispatcher().WaitUntil([&] { return done.load(); }, 10000);
        opener.join();
        std::vector<double> micros;
        for (auto _ : state) {
            auto start = TClock::now();
            int code = client->Exchange(request::SetToBegin, [&](TMessageWriter& w) { w.WriteLong(cursor); });
            micros.push_back(std::chrono::duration<double, std::micro>(TClock::now() - start).count());
            if (code != 0) {
                state.SkipWithError("the request failed");
                break;
            }
        }
        ReportPercentiles(state, micros);
        client.reset();
    }
    FreeEngineObject();
    std::filesystem::remove_all(folder);
}
BENCHMARK(CursorRequest);

}  // namespace
