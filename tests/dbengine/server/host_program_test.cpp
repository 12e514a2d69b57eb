// The host program zid-server as a process of its own: its catalogue
// commands set up a user and a database, it serves a client program's
// remote components, and it stops cleanly on a stop signal with its log
// and configuration file on disk.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/components/components_unit.h"
#include "dbengine/core/data_directory.h"
#include "dbengine/core/remote_client.h"
#include "dbengine/server/request_codes.h"
#include "dbengine/sql/query_statement.h"
#include "platform/gui/dialog_form.h"
#include "platform/net/dispatcher.h"
#include "remote_components_client.h"
#include "stars_database.h"
#include "support/temp_folder.h"
#include "support/wire_client.h"

extern char** environ;

namespace {

// A loopback port that nothing listens on now.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

std::string ReadFile(const std::string& name) {
    std::ifstream in(name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The program, started with its standard input from `input` and its
// standard error into `errors`.
class TProgram {
public:
    TProgram(const std::vector<std::string>& args, const std::string& input, const std::string& errors) {
        std::vector<std::string> all{ZID_SERVER_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~TProgram() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool Started() const { return pid_ > 0; }
    void Signal(int signal) { ::kill(pid_, signal); }
    // The exit code, -1 when it did not exit normally within the wait.
    int Wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
};

// A TCP relay on loopback to a port, recording every byte it passes in
// either direction, as a listener on the network would see them.
class TRecordingRelay {
public:
    explicit TRecordingRelay(int target) : target_(target) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 8);
        socklen_t n = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        accepter_ = std::thread([this] { Accept(); });
    }
    ~TRecordingRelay() {
        stop_ = true;
        accepter_.join();
        for (auto& t : pumps_) t.join();
        ::close(listener_);
    }
    int Port() const { return port_; }
    std::string Bytes() {
        std::lock_guard<std::mutex> guard(lock_);
        return bytes_;
    }

private:
    void Accept() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1) continue;
            const int client = ::accept(listener_, nullptr, nullptr);
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(uint16_t(target_));
            if (client < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            pumps_.emplace_back([this, client, server] { Pump(client, server); });
        }
    }
    void Pump(int client, int server) {
        pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        char buffer[65536];
        bool open = true;
        while (open && !stop_) {
            if (::poll(p, 2, 50) <= 0) continue;
            for (int i = 0; i < 2 && open; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = ::recv(p[i].fd, buffer, sizeof buffer, 0);
                if (n <= 0 || ::send(p[1 - i].fd, buffer, size_t(n), MSG_NOSIGNAL) != n) {
                    open = false;
                    break;
                }
                std::lock_guard<std::mutex> guard(lock_);
                bytes_.append(buffer, size_t(n));
            }
        }
        ::close(client);
        ::close(server);
    }

    int target_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread accepter_;
    std::vector<std::thread> pumps_;
    std::mutex lock_;
    std::string bytes_;
};

class HostProgram : public ::testing::Test {
protected:
    void SetUp() override {
        MainDispatcher().BindToCurrentThread();
        folder = temp.Path();
        config = folder + "server.scf";
        log = folder + "server.log";
        errors = folder + "stderr.txt";
        input = folder + "stdin.txt";
        std::ofstream(input) << "pw1\n";
    }
    // A catalogue command or a refused command line, run to its end.
    int Run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--config", config});
        TProgram p(args, input, errors);
        return p.Started() ? p.Wait() : -1;
    }
    std::unique_ptr<TProgram> Serve(int port) {
        auto p = std::make_unique<TProgram>(
            std::vector<std::string>{"--config", config, "--log", log, "--address", "127.0.0.1", "--port",
                                     std::to_string(port), "--admin-port", std::to_string(FreePort())},
            input, errors);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (ReadFile(log).find("zid-server ready") == std::string::npos &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return p;
    }

    TTempFolder temp;
    std::string folder, config, log, errors, input;
};

TEST_F(HostProgram, ServesAClientProgramAndStopsCleanlyOnSigterm) {
    const std::string stars = folder + "stars/";
    {
        TDataEngine* engine = CreateEngineObject();
        engine->SetSessionFactory(&DataSessionFactory());
        CreateStarsDatabase(*engine, stars);
        FreeEngineObject();
    }
    ASSERT_EQ(Run({"add-user", "bob"}), 0) << ReadFile(errors);  // the password from standard input
    ASSERT_EQ(Run({"add-database", "Stars", stars}), 0) << ReadFile(errors);
    ASSERT_EQ(Run({"grant", "Stars", "bob"}), 0) << ReadFile(errors);

    const int port = FreePort();
    auto server = Serve(port);
    ASSERT_NE(ReadFile(log).find("zid-server ready"), std::string::npos) << ReadFile(errors);

    DatabaseComponentsStart();
    BrowseAndEditRemotely(port);
    LogInThroughTheDialogWithTrace(port);
    ClearModalScripts();
    DatabaseComponentsEnd();

    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait(), 0);
    const std::string text = ReadFile(log);
    EXPECT_NE(text.find("] Login (user=bob"), std::string::npos) << text;
    EXPECT_NE(text.find("zid-server stopped"), std::string::npos) << text;
    // Standard error carries the same lines.
    EXPECT_NE(ReadFile(errors).find("] Login (user=bob"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(config));
}

// Logs bob in, opens Stars and starts a transaction on a port; false
// when a step is refused.
bool StartTransactionOnStars(TWireTestClient& c, uint32_t waitMs = TWireTestClient::kDefaultWaitMs) {
    if (c.Connect(false) != 0 || c.Login("bob", "pw1") != 0) return false;
    if (c.Exchange(request::OpenDataDir, [](TMessageWriter& w) { w.WriteText("Stars"); }) != 0) return false;
    const uint32_t database = c.Reply().ReadLong();
    if (!c.Send(request::StartTrans, [&](TMessageWriter& w) { w.WriteLong(database); })) return false;
    return c.Receive(waitMs) == TReceiveResult::Message && c.Reply().Code() == 0;
}

// The client process of the test below: holds a transaction on Stars and
// says so on standard output, then waits to be killed. Runs only when that
// test starts it.
TEST(HostProgramClient, HoldsATransactionUntilKilled) {
    const char* port = std::getenv("ZID_TEST_TRANSACTION_PORT");
    if (!port) GTEST_SKIP() << "started by AClientKilledInsideATransactionBlocksNoWriter";
    TDataEngine* engine = CreateEngineObject();
    TWireTestClient c(*engine, std::atoi(port));
    ASSERT_TRUE(StartTransactionOnStars(c));
    std::printf("in transaction\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(120));
}

TEST_F(HostProgram, AClientKilledInsideATransactionBlocksNoWriter) {
    const std::string stars = folder + "stars/";
    TDataEngine* engine = CreateEngineObject();
    engine->SetSessionFactory(&DataSessionFactory());
    CreateStarsDatabase(*engine, stars);
    ASSERT_EQ(Run({"add-user", "bob"}), 0) << ReadFile(errors);
    ASSERT_EQ(Run({"add-database", "Stars", stars}), 0) << ReadFile(errors);
    ASSERT_EQ(Run({"grant", "Stars", "bob"}), 0) << ReadFile(errors);
    const int port = FreePort();
    auto server = Serve(port);
    ASSERT_NE(ReadFile(log).find("zid-server ready"), std::string::npos) << ReadFile(errors);

    // Another process of this test binary holds the transaction.
    const std::string output = folder + "client.txt";
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=HostProgramClient.HoldsATransactionUntilKilled";
    std::vector<char*> argv{self.data(), filter.data(), nullptr};
    std::vector<std::string> env{"ZID_TEST_TRANSACTION_PORT=" + std::to_string(port)};
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t client = -1;
    ASSERT_EQ(posix_spawn(&client, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ReadFile(output).find("in transaction") == std::string::npos &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(client, SIGKILL);
    ::waitpid(client, nullptr, 0);
    ASSERT_NE(ReadFile(output).find("in transaction"), std::string::npos) << ReadFile(output);

    // The dead client's transaction is gone: another one starts at once.
    TWireTestClient::TSessionSecret secret;
    uint32_t handle = 0;
    {
        TWireTestClient c(*engine, port);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(StartTransactionOnStars(c, 5000));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        secret = c.SessionSecret();
        handle = c.Handle;
    }
    {
        // That transaction went with its connection too: its session refuses
        // a reconnect rather than let a commit through as if it were there.
        TWireTestClient again(*engine, port);
        again.UseSessionSecret(secret);
        EXPECT_EQ(again.Reconnect(handle, false), ISAM_REMOTECONNECT);
    }
    FreeEngineObject();
}

// A default installation seen from the network: a client logs in, writes
// and reads a row by SQL, and the bytes on the wire show none of it.
TEST_F(HostProgram, ACaptureOfTheTrafficShowsNoSqlRowOrLogin) {
    const std::string password = "Zodiac-Secret-77";
    std::ofstream(input) << password << "\n";
    const std::string stars = folder + "stars/";
    TDataEngine* engine = CreateEngineObject();
    engine->SetSessionFactory(&DataSessionFactory());
    CreateStarsDatabase(*engine, stars);
    ASSERT_EQ(Run({"add-user", "bob"}), 0) << ReadFile(errors);
    ASSERT_EQ(Run({"add-database", "Stars", stars}), 0) << ReadFile(errors);
    ASSERT_EQ(Run({"grant", "Stars", "bob"}), 0) << ReadFile(errors);
    const int port = FreePort();
    auto server = Serve(port);
    const std::string text = ReadFile(log);
    const size_t at = text.find("SHA-256 fingerprint ");
    ASSERT_NE(at, std::string::npos) << text;
    const std::string fingerprint = text.substr(at + 20, 95);
    EXPECT_NE(ReadFile(folder + "zid-server.crt").find("BEGIN CERTIFICATE"), std::string::npos);
    EXPECT_EQ(std::filesystem::status(folder + "zid-server.key").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    const std::string name = "Qx7Zorbuln";  // as long as the field
    const int32_t age = 987654321;
    TRecordingRelay relay(port);
    {
        auto session = std::make_unique<TDataSession>(engine);
        TRemoteClient& client = session->MakeRemote();
        client.Settings.RemotePort = relay.Port();
        client.Settings.RemoteUser = "bob";
        client.Settings.RemotePassword = password;
        client.Settings.RemoteCertificateFingerprint = fingerprint;
        session->Connect();
        session->Login();
        TDataDirectory* database = session->OpenDataDirectory("Stars", "");
        auto query = [&] {
            TQueryStatement insert(database);
            insert.Prepare("INSERT INTO People (Name, Age) VALUES ('" + name + "', " + std::to_string(age) +
                           ")");
            insert.Execute();
            TQueryStatement select(database);
            select.Prepare("SELECT Name, Age FROM People WHERE Age > 1000");
            TDataCursor* result = select.Execute();
            ASSERT_NE(result, nullptr);
            std::vector<uint8_t> record = result->NewRecordBuffer();
            result->SetToBegin();
            ASSERT_EQ(result->GetNextRecord(record.data()), 0);
            char got[16] = {};
            int32_t gotAge = 0;
            result->GetFieldData(1, record.data(), got);
            result->GetFieldData(2, record.data(), &gotAge);
            EXPECT_EQ(std::string(got), name);
            EXPECT_EQ(gotAge, age);
        };
        query();
        session.reset();
    }
    const std::string wire = relay.Bytes();
    ASSERT_GT(wire.size(), 1000u);
    EXPECT_EQ(wire[0], 0x16) << "the client opens with a TLS handshake";
    char ageBytes[4];
    std::memcpy(ageBytes, &age, 4);
    for (const std::string& secret :
         {name, std::string("INSERT"), std::string("SELECT"), std::string("People"), std::string(ageBytes, 4),
          password, std::string("n=bob"), std::string("c=biws"), std::string(",i=4096")})
        EXPECT_EQ(wire.find(secret), std::string::npos) << "seen on the wire: " << secret;

    // A client that expects another certificate refuses this server.
    {
        auto session = std::make_unique<TDataSession>(engine);
        TRemoteClient& client = session->MakeRemote();
        client.Settings.RemotePort = port;
        client.Settings.RemoteUser = "bob";
        client.Settings.RemotePassword = password;
        client.Settings.RemoteCertificateFingerprint = std::string(95, 'A');
        try {
            session->Connect();
            ADD_FAILURE() << "connected to a server with another certificate";
        } catch (const EIsamEngineError& e) { EXPECT_EQ(e.ErrorCode(), ISAM_REMOTECONNECT); }
    }
    FreeEngineObject();
    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait(), 0);
}

TEST_F(HostProgram, CreatesTheDefaultConfigurationAndStopsOnSigint) {
    auto server = Serve(FreePort());
    ASSERT_NE(ReadFile(log).find("zid-server ready"), std::string::npos) << ReadFile(errors);
    EXPECT_TRUE(std::filesystem::exists(config));
    server->Signal(SIGINT);
    EXPECT_EQ(server->Wait(), 0);
    EXPECT_NE(ReadFile(log).find("zid-server stopped"), std::string::npos);
}

TEST_F(HostProgram, SighupReloadsAndReopensTheLogAndSigintStopsABackgroundJob) {
    // A shell starts a background job with SIGINT ignored.
    struct sigaction ignore {
    }, saved{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ignore, &saved);
    const int port = FreePort();
    auto server = Serve(port);
    ::sigaction(SIGINT, &saved, nullptr);
    ASSERT_NE(ReadFile(log).find("zid-server ready"), std::string::npos) << ReadFile(errors);

    // A user added beside the running server logs in after SIGHUP, and the
    // log moved away for rotation is written anew.
    ASSERT_EQ(Run({"add-user", "carol"}), 0) << ReadFile(errors);
    std::filesystem::rename(log, log + ".1");
    server->Signal(SIGHUP);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ReadFile(log).find("Configuration reloaded") == std::string::npos &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(ReadFile(log).find("Configuration reloaded"), std::string::npos) << ReadFile(errors);
    {
        TDataEngine* engine = CreateEngineObject();
        {
            TWireTestClient c(*engine, port);
            EXPECT_EQ(c.Connect(false), 0);
            EXPECT_EQ(c.Login("carol", "pw1"), 0);
        }
        FreeEngineObject();
    }

    server->Signal(SIGINT);
    EXPECT_EQ(server->Wait(std::chrono::seconds(10)), 0);
    EXPECT_NE(ReadFile(log).find("zid-server stopped"), std::string::npos) << ReadFile(errors);
}

TEST_F(HostProgram, RefusesABadCommandLine) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--port", "70000"}, {"--frobnicate"}, {"grant", "Stars"}, {"launch"}})
        EXPECT_EQ(Run(args), 2) << args[0];
    EXPECT_EQ(Run({"grant", "Nowhere", "bob", "fly"}), 1);  // an unknown right
}

TEST_F(HostProgram, CatalogueCommandsRefuseWhatDoesNotExist) {
    ASSERT_EQ(Run({"add-user", "bob"}), 0) << ReadFile(errors);
    ASSERT_EQ(Run({"add-database", "Stars", folder}), 0) << ReadFile(errors);
    // They start no listener, so they stop none either.
    EXPECT_EQ(ReadFile(errors).find("Stopping"), std::string::npos) << ReadFile(errors);
    const std::string before = ReadFile(config);
    const struct {
        std::vector<std::string> Args;
        std::string Message;
    } refused[] = {
        {{"grant", "Stars", "nobody"}, "there is no user nobody"},
        {{"grant", "Nowhere", "bob"}, "there is no database Nowhere"},
        {{"add-database", "Bad", folder + "missing"}, "the folder " + folder + "missing does not exist"},
    };
    for (const auto& c : refused) {
        std::filesystem::remove(errors);
        EXPECT_EQ(Run(c.Args), 1) << c.Args[0];
        EXPECT_NE(ReadFile(errors).find(c.Message), std::string::npos) << ReadFile(errors);
    }
    EXPECT_EQ(ReadFile(config), before);
    EXPECT_FALSE(std::filesystem::exists(folder + "missing"));
    // A pattern grants to users to come.
    EXPECT_EQ(Run({"grant", "Stars", "guest*"}), 0) << ReadFile(errors);
}

}  // namespace
