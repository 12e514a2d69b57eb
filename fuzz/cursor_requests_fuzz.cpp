// Fuzzes the server's database, cursor and table requests over loopback:
// one logged-in client sends each input as one request (its code chosen by
// the first byte, its items cut from the rest, live handles spliced in) to
// a server in this process. Every request must get a reply; a broken
// connection or a crash is a finding.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/data_types.h"
#include "dbengine/core/engine.h"
#include "dbengine/server/configuration.h"
#include "dbengine/server/cursor_requests.h"
#include "dbengine/server/data_server.h"
#include "dbengine/tables/data_table.h"
#include "dbengine/tables/index_file.h"
#include "platform/net/dispatcher.h"
#include "tests/support/people_table.h"
#include "tests/support/wire_client.h"

namespace {

constexpr uint8_t kCursorItem = 0xFE;    // an item byte that stands for the live cursor handle
constexpr uint8_t kDatabaseItem = 0xFD;  // ... and for the live database handle

// The server, its one client and the client's live handles.
struct TFuzzServer {
    TDataEngine* Engine = nullptr;
    std::unique_ptr<TDataServer> Server;
    std::unique_ptr<TWireTestClient> Client;
    std::vector<uint16_t> Codes;
    uint32_t Database = 0;
    uint32_t Cursor = 0;

    TFuzzServer() {
        MainDispatcher().BindToCurrentThread();
        Engine = CreateEngineObject();
        Engine->ServerMode = true;
        Engine->SetSessionFactory(&DataSessionFactory());
        InstallDataTableFactory();
        std::string folder = (std::filesystem::current_path() / "cursor_requests_fuzz.tmp").string() + "/";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder + "db");
        CreatePeopleTable(*Engine, folder + "db/");
        TServerSettings settings;
        settings.ConfigFileName = folder + "fuzz";
        settings.MainAddress = "127.0.0.1";
        settings.MainPort = 0;
        settings.AdminAddress = "127.0.0.1";
        settings.AdminPort = 0;
        Server = std::make_unique<TDataServer>(*Engine, settings);
        TConfiguration& c = Server->Configuration();
        c.AddUser("bob", "pw1", "", false);
        bool failed;
        c.AddDatabase("Db", "", folder + "db", failed);
        c.AddDatabaseUser("Db", "bob", TConfiguration::AllDatabaseRights());
        Server->StartServer();
        for (const auto& [code, handler] : Server->DataRequests)
            if ((code >= request::GetTableNames && code <= request::TextIndexParams) ||
                (code >= request::ReadNextRecordBlock && code <= request::ReadAbsoluteRecordBlock))
                Codes.push_back(code);
        // Connect and login run session events on this thread: pump it.
        std::atomic<bool> done{false};
        bool ok = false;
        std::thread t([&] {
            Client = std::make_unique<TWireTestClient>(*Engine, Server->MainPort());
            ok = Client->Connect(false) == 0 && Client->Login("bob", "pw1") == 0;
            done = true;
            MainDispatcher().Wake();
        });
        MainDispatcher().WaitUntil([&] { return done.load(); }, 10000);
        t.join();
        if (!ok) std::abort();
        Reopen();
    }

    int Exchange(uint16_t code, const std::function<void(TMessageWriter&)>& items) {
        int result = Client->Exchange(code, items);
        if (result < 0) std::abort();  // no reply: the server dropped the client
        return result;
    }
    // A live database and a cursor open on People.
    void Reopen() {
        if (Exchange(request::OpenDataDir, [](TMessageWriter& w) { w.WriteText("Db"); }) != 0) std::abort();
        Database = Client->Reply().ReadLong();
        if (Exchange(request::CreateCursor, [&](TMessageWriter& w) { w.WriteLong(Database); }) != 0)
            std::abort();
        Cursor = Client->Reply().ReadLong();
        Exchange(request::OpenCursor, [&](TMessageWriter& w) {
            w.WriteLong(Cursor);
            w.WriteText("People");
            w.WriteByte(0);
            w.WriteByte(0);
        });
    }
};

TFuzzServer& Fuzz() {
    static TFuzzServer* fuzz = new TFuzzServer;
    return *fuzz;
}

std::vector<uint8_t> Seed(uint8_t codeIndex, std::initializer_list<std::vector<uint8_t>> items) {
    std::vector<uint8_t> seed{codeIndex};
    for (const auto& item : items) {
        seed.push_back(uint8_t(item.size()));
        seed.insert(seed.end(), item.begin(), item.end());
    }
    return seed;
}

}  // namespace

std::vector<std::vector<uint8_t>> FuzzSeeds() {
    return {Seed(3, {{kCursorItem}, {0, 0, 0, 0}, {0}, {0}, {5, 0, 0, 0}}),
            Seed(9, {{kCursorItem}, {1, 0, 0, 0}, {0}, {1}, {'P', 'e', 'o'}, {1}, {0, 0, 0, 0}})};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096) return 0;
    TFuzzServer& f = Fuzz();
    uint16_t code = f.Codes[data[0] % f.Codes.size()];
    f.Exchange(code, [&](TMessageWriter& w) {
        size_t at = 1;
        while (at < size) {
            size_t length = data[at++];
            if (length == 1 && at < size && data[at] == kCursorItem) {
                w.WriteLong(f.Cursor);
            } else if (length == 1 && at < size && data[at] == kDatabaseItem) {
                w.WriteLong(f.Database);
            } else {
                length = std::min(length, size - at);
                w.WriteItem(data + at, uint32_t(length));
            }
            at += std::max<size_t>(length, 1);
        }
    });
    // Requests that end the live objects: open them again.
    if (code == request::FreeCursor || code == request::CloseCursor || code == request::CloseDataDir ||
        code == request::CreateTable || code == request::DeleteTable || code == request::RenameTable) {
        f.Client->Exchange(request::FreeCursor, [&](TMessageWriter& w) { w.WriteLong(f.Cursor); });
        f.Reopen();
    }
    return 0;
}
