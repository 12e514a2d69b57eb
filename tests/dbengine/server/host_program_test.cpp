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
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/components/components_unit.h"
#include "dbengine/core/data_directory.h"
#include "dbengine/core/remote_client.h"
#include "dbengine/server/data_server.h"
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
    // `environment`: variables added to this process's own ("NAME=value").
    TProgram(const std::vector<std::string>& args, const std::string& input, const std::string& errors,
             const std::vector<std::string>& environment = {}) {
        std::vector<std::string> all{ZID_SERVER_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        std::vector<std::string> env = environment;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~TProgram() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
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
    int Run(std::vector<std::string> args, const std::vector<std::string>& environment = {}) {
        args.insert(args.begin(), {"--config", config});
        TProgram p(args, input, errors, environment);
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
    // The well-known administrator's password is shouted about, in the log
    // and on standard error.
    const std::string warning = "WARNING: the administrator Admin still has the default password";
    EXPECT_NE(ReadFile(log).find(warning), std::string::npos);
    EXPECT_NE(ReadFile(errors).find(warning), std::string::npos);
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

// Every configuration file of the folder (all but the test's own) with its
// bytes and mode.
std::map<std::string, std::pair<std::string, std::filesystem::perms>> FolderImage(const std::string& folder) {
    std::map<std::string, std::pair<std::string, std::filesystem::perms>> image;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() != ".txt")
            image[entry.path().filename().string()] = {ReadFile(entry.path().string()),
                                                       entry.status().permissions()};
    return image;
}

TEST_F(HostProgram, AWrongConfigurationPasswordStopsTheServerAndChangesNoFile) {
    ASSERT_EQ(Run({"--config-password", "right one", "add-user", "bob"}), 0) << ReadFile(errors);
    ASSERT_EQ(Run({"--config-password", "right one", "add-database", "Stars", folder}), 0)
        << ReadFile(errors);
    // The copy before the latest save: without Stars.
    ASSERT_TRUE(std::filesystem::exists(folder + "server.scb"));
    EXPECT_NE(ReadFile(folder + "server.scb"), ReadFile(config));
    for (const std::string& name : {config, folder + "server.scb"})
        EXPECT_EQ(std::filesystem::status(name).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << name;
    std::filesystem::remove(errors);
    const auto before = FolderImage(folder);
    const std::vector<std::string> serve{"--config-password",
                                         "wrong",
                                         "--log",
                                         "",
                                         "--address",
                                         "127.0.0.1",
                                         "--port",
                                         std::to_string(FreePort()),
                                         "--admin-port",
                                         std::to_string(FreePort())};
    for (const auto& args :
         {serve, std::vector<std::string>{"--config-password", "wrong", "add-user", "eve"}}) {
        std::vector<std::string> all{"--config", config};
        all.insert(all.end(), args.begin(), args.end());
        TProgram p(all, input, errors);
        ASSERT_TRUE(p.Started());
        const int code = p.Wait(std::chrono::seconds(30));
        EXPECT_NE(code, 0) << args.back();
        EXPECT_NE(code, -1) << "still running or killed: " << args.back();
        EXPECT_NE(ReadFile(errors).find("configuration file " + config + " cannot be read"),
                  std::string::npos)
            << ReadFile(errors);
        EXPECT_EQ(FolderImage(folder), before) << args.back();
    }
    // With the right password everything is still there.
    EXPECT_EQ(Run({"--config-password", "right one", "grant", "Stars", "bob"}), 0) << ReadFile(errors);
}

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

// A field of the process's /proc/<pid>/status in kB ("VmHWM", "VmRSS").
size_t ProcessStatusKb(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return size_t(std::stoull(line.substr(field.size() + 1)));
    return 0;
}

// The processor time the process has used, in seconds.
double ProcessCpuSeconds(pid_t pid) {
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::stod(field);  // utime and stime
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// Logs in and opens Stars; the database handle, 0 when a step is refused.
uint32_t OpenStars(TWireTestClient& c, const std::string& user) {
    if (c.Connect(false) != 0 || c.Login(user, "pw1") != 0) return 0;
    if (c.Exchange(request::OpenDataDir, [](TMessageWriter& w) { w.WriteText("Stars"); }) != 0) return 0;
    return c.Reply().ReadLong();
}

// Creates and prepares a statement; its handle, 0 when refused.
uint32_t PrepareSql(TWireTestClient& c, uint32_t database, const std::string& sql) {
    if (c.Exchange(request::CreateStmt, [&](TMessageWriter& w) { w.WriteLong(database); }) != 0) return 0;
    const uint32_t statement = c.Reply().ReadLong();
    const int code = c.Exchange(request::PrepareStmt, [&](TMessageWriter& w) {
        w.WriteLong(statement);
        w.WriteLong(uint32_t(sql.size()));
        w.WriteItem(sql.data(), uint32_t(sql.size()));
        w.WriteByte(0);
        w.WriteLong(uint32_t(-1));
    });
    return code == 0 ? statement : 0;
}

bool SendExecute(TWireTestClient& c, uint32_t statement) {
    return c.Send(request::ExecuteStmt, [&](TMessageWriter& w) {
        w.WriteLong(statement);
        w.WriteWord(0);  // no parameters
        for (int f = 0; f < 3; ++f) w.WriteByte(0);
    });
}

// A statement that keeps a core busy for hours: every combination of four
// rows of a table of 201 rows, none of which qualifies.
const char* const kCrossJoin =
    "SELECT COUNT(*) FROM People a, People b, People c, People d WHERE a.Age + b.Age + c.Age + d.Age < 0";

class HostProgramStars : public HostProgram {
protected:
    void SetUp() override {
        HostProgram::SetUp();
        engine = CreateEngineObject();
        engine->SetSessionFactory(&DataSessionFactory());
        CreateStarsDatabase(*engine, folder + "stars/");
        ASSERT_EQ(Run({"add-user", "bob"}), 0) << ReadFile(errors);
        ASSERT_EQ(Run({"add-database", "Stars", folder + "stars/"}), 0) << ReadFile(errors);
        ASSERT_EQ(Run({"grant", "Stars", "bob"}), 0) << ReadFile(errors);
    }
    void TearDown() override { FreeEngineObject(); }
    // 201 people, through the server on the port.
    void FillPeople(int port) {
        TWireTestClient c(*engine, port);
        const uint32_t database = OpenStars(c, "bob");
        ASSERT_NE(database, 0u);
        for (int i = 0; i < 201; ++i) {
            const uint32_t statement =
                PrepareSql(c, database,
                           "INSERT INTO People (Name, Age) VALUES ('P" + std::to_string(i) + "', " +
                               std::to_string(i % 90) + ")");
            ASSERT_NE(statement, 0u);
            ASSERT_TRUE(SendExecute(c, statement));
            ASSERT_EQ(c.Receive(), TReceiveResult::Message);
            ASSERT_EQ(c.Reply().Code(), 0);
            ASSERT_EQ(c.Exchange(request::FreeStmt, [&](TMessageWriter& w) { w.WriteLong(statement); }), 0);
        }
    }
    TDataEngine* engine = nullptr;
};

TEST_F(HostProgramStars, AStatementStopsWithItsClientAtItsTimeLimitAndWhenTheServerStops) {
    ASSERT_EQ(Run({"add-user", "carol"}), 0) << ReadFile(errors);
    ASSERT_EQ(Run({"grant", "Stars", "carol"}), 0) << ReadFile(errors);
    ASSERT_EQ(Run({"time-limit", "carol", "1"}), 0) << ReadFile(errors);
    const int port = FreePort();
    auto server = Serve(port);
    ASSERT_NE(ReadFile(log).find("zid-server ready"), std::string::npos) << ReadFile(errors);
    FillPeople(port);

    // The client goes while its statement runs: the server's processor
    // time stops growing within about two seconds.
    {
        TWireTestClient c(*engine, port);
        const uint32_t statement = PrepareSql(c, OpenStars(c, "bob"), kCrossJoin);
        ASSERT_NE(statement, 0u);
        ASSERT_TRUE(SendExecute(c, statement));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double settled = ProcessCpuSeconds(server->Pid());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_LT(ProcessCpuSeconds(server->Pid()) - settled, 0.5);

    // Carol's statements may run a second: the engine's SQL error says why
    // it ended.
    {
        TWireTestClient c(*engine, port);
        const uint32_t database = OpenStars(c, "carol");
        const uint32_t statement = PrepareSql(c, database, kCrossJoin);
        ASSERT_NE(statement, 0u);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(SendExecute(c, statement));
        ASSERT_EQ(c.Receive(), TReceiveResult::Message);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(c.Reply().Code(), ISAM_SQLPARSE);
        std::vector<std::string> texts;
        while (!c.Reply().AtEnd()) texts.push_back(c.Reply().ReadText());
        ASSERT_EQ(texts.size(), 8u);
        EXPECT_NE(texts[5].find("longer than the time limit of 1 seconds"), std::string::npos) << texts[5];
        // The session goes on.
        EXPECT_NE(PrepareSql(c, database, "SELECT * FROM People"), 0u);
    }

    // SIGTERM while a statement runs: the server stops within 10 seconds.
    TWireTestClient c(*engine, port);
    const uint32_t statement = PrepareSql(c, OpenStars(c, "bob"), kCrossJoin);
    ASSERT_NE(statement, 0u);
    ASSERT_TRUE(SendExecute(c, statement));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait(std::chrono::seconds(10)), 0);
    EXPECT_NE(ReadFile(log).find("zid-server stopped"), std::string::npos) << ReadFile(errors);
}

TEST_F(HostProgramStars, AHundredSessionsSendingHalfFramesKeepTheServerSmall) {
    constexpr int kSessions = 100;
    constexpr uint32_t kFrame = 16u << 20, kSent = kFrame / 2;
    const int port = FreePort();
    auto server = Serve(port);
    ASSERT_NE(ReadFile(log).find("zid-server ready"), std::string::npos) << ReadFile(errors);
    // A frame of kFrame bytes of which only the first half comes.
    std::vector<uint8_t> half(kSent, 0x42);
    std::memcpy(half.data(), engine->SignatureDigest().data(), 16);
    std::memcpy(half.data() + 16, &kFrame, 4);
    std::vector<std::unique_ptr<TWireTestClient>> clients;
    for (int i = 0; i < kSessions; ++i) {
        clients.push_back(std::make_unique<TWireTestClient>(*engine, port));
        ASSERT_EQ(clients.back()->Connect(false, "PC " + std::to_string(i)), 0) << i;
        ASSERT_EQ(clients.back()->Login("bob", "pw1"), 0) << i;
    }
    for (auto& c : clients) ASSERT_TRUE(c->SendRaw(half));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const size_t peakKb = ProcessStatusKb(server->Pid(), "VmHWM");
    EXPECT_GT(peakKb, 0u);
    // A server built with AddressSanitizer keeps freed memory in quarantine
    // and every TLS connection's buffers with their red zones: its size says
    // nothing there, so the bound holds for the plain build only.
    const size_t limitKb = 300u * 1024;
    if (!kAddressSanitizer)
        EXPECT_LT(peakKb, limitKb) << "VmRSS " << ProcessStatusKb(server->Pid(), "VmRSS") << " kB";
    // The last session's frame went beyond what the server holds: once it
    // is whole it is refused, and the session goes on.
    TWireTestClient& last = *clients.back();
    ASSERT_TRUE(last.SendRaw(std::vector<uint8_t>(kFrame - kSent, 0)));
    ASSERT_EQ(last.Receive(), TReceiveResult::Message);
    EXPECT_EQ(last.Reply().Code(), ISAM_OSENOMEM);
    EXPECT_EQ(last.Exchange(request::OpenDataDir, [](TMessageWriter& w) { w.WriteText("Stars"); }), 0);
    clients.clear();
    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait(std::chrono::seconds(10)), 0);
}

// Opens a cursor on People; its handle, 0 when a step is refused.
uint32_t OpenPeople(TWireTestClient& c, uint32_t database) {
    if (c.Exchange(request::CreateCursor, [&](TMessageWriter& w) { w.WriteLong(database); }) != 0) return 0;
    const uint32_t cursor = c.Reply().ReadLong();
    const int code = c.Exchange(request::OpenCursor, [&](TMessageWriter& w) {
        w.WriteLong(cursor);
        w.WriteText("People");
        w.WriteByte(0);
        w.WriteByte(0);
    });
    return code == 0 ? cursor : 0;
}

// Sets the session's lock retries and wait between them (request 40).
int SetLockRetries(TWireTestClient& c, uint8_t retries, uint16_t waitMs) {
    return c.Exchange(request::SessionParams, [&](TMessageWriter& w) {
        w.WriteByte(0);
        w.WriteByte(0);
        w.WriteByte(retries);
        w.WriteWord(waitMs);
        w.WriteByte(0);
        w.WriteWord(0);
    });
}

// Requests of one code whose items are a handle and a run of zeros, as
// frames of the engine's compressed form. The zeros are compressed once: each
// frame's zlib stream stores the handle item in a block of its own and goes
// on with the zeros' blocks.
class TPaddedRequests {
public:
    TPaddedRequests(TDataEngine& engine, uint16_t code, uint32_t zeros) : engine_(engine), code_(code) {
        std::vector<uint8_t> tail(4 + size_t(zeros), 0);
        std::memcpy(tail.data(), &zeros, 4);
        z_stream z{};
        deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        packedTail_.resize(deflateBound(&z, uLong(tail.size())));
        z.next_in = tail.data();
        z.avail_in = uInt(tail.size());
        z.next_out = packedTail_.data();
        z.avail_out = uInt(packedTail_.size());
        deflate(&z, Z_FINISH);
        packedTail_.resize(z.total_out);
        deflateEnd(&z);
        tailAdler_ = adler32(1, tail.data(), uInt(tail.size()));
        tailLength_ = tail.size();
    }
    std::vector<uint8_t> Frame(uint32_t handle, uint8_t level) const {
        uint8_t item[8] = {4, 0, 0, 0};
        std::memcpy(item + 4, &handle, 4);
        // zlib header, a stored block (not the last) of the 8 item bytes.
        std::vector<uint8_t> body{0x78, 0x01, 0x00, 8, 0, 0xF7, 0xFF};
        body.insert(body.end(), item, item + 8);
        body.insert(body.end(), packedTail_.begin(), packedTail_.end());
        const uLong adler = adler32_combine(adler32(1, item, 8), tailAdler_, z_off_t(tailLength_));
        for (int shift = 24; shift >= 0; shift -= 8) body.push_back(uint8_t(adler >> shift));
        TMessageHeader header;
        std::memcpy(header.Digest.data(), engine_.SignatureDigest().data(), 16);
        header.Code = code_;
        header.Level = level;
        header.BodyLength = uint32_t(body.size());
        header.TotalLength = wire::PaddedLength(wire::HeaderSize + header.BodyLength);
        std::vector<uint8_t> frame(header.TotalLength, 0);
        EncodeMessageHeader(header, frame.data());
        std::memcpy(frame.data() + wire::HeaderSize, body.data(), body.size());
        return frame;
    }

private:
    TDataEngine& engine_;
    uint16_t code_;
    std::vector<uint8_t> packedTail_;
    uLong tailAdler_ = 0;
    size_t tailLength_ = 0;
};

// Requests that wait on another session's lock hold their messages for the
// whole wait: twenty sessions, each sending a message of 60 MB - compressed
// to some 60 KB, or plain - while one session holds People locked, keep the
// server within its request memory. Two such messages fit in it: the others
// are refused with 11016 at once and go on, and once the table is unlocked
// the two waiting get their lock in turn.
TEST_F(HostProgramStars, SessionsWaitingWithLargeMessagesStayWithinTheRequestMemory) {
    constexpr size_t kSessions = 20;
    constexpr uint32_t kZeros = 60u << 20;
    const size_t admitted = size_t(TDataServer::TMemoryLimits{}.TotalBytes / kZeros);
    const int port = FreePort();
    auto server = Serve(port);
    ASSERT_NE(ReadFile(log).find("zid-server ready"), std::string::npos) << ReadFile(errors);
    TWireTestClient holder(*engine, port);
    const uint32_t held = OpenPeople(holder, OpenStars(holder, "bob"));
    ASSERT_NE(held, 0u);
    std::vector<std::unique_ptr<TWireTestClient>> clients;
    std::vector<uint32_t> databases, cursors;
    for (size_t i = 0; i < kSessions; ++i) {
        clients.push_back(std::make_unique<TWireTestClient>(*engine, port));
        databases.push_back(OpenStars(*clients.back(), "bob"));
        // A wait far longer than the test: the holder ends it.
        ASSERT_EQ(SetLockRetries(*clients.back(), 255, 200), 0) << i;
        cursors.push_back(OpenPeople(*clients.back(), databases.back()));
        ASSERT_NE(cursors.back(), 0u) << i;
    }
    auto tableCall = [](TWireTestClient& c, uint16_t code, uint32_t cursor) {
        return c.Exchange(code, [&](TMessageWriter& w) { w.WriteLong(cursor); });
    };
    // Compressed, all twenty at once; plain, five one after another (a
    // gigabyte through TLS would only make the test slow).
    for (const auto& [level, sessions] : {std::pair<uint8_t, size_t>{6, kSessions}, {0, 5}}) {
        SCOPED_TRACE("compression level " + std::to_string(level));
        ASSERT_EQ(tableCall(holder, request::LockTable, held), 0);
        // Each session's reply on a thread of its own (once its frame is
        // sent): a refusal comes at once, a waiting one gets the lock when
        // the table is free and unlocks it for the next.
        std::vector<int> codes(sessions, -1);
        std::atomic<size_t> refused{0};
        std::vector<std::thread> readers;
        auto read = [&](size_t i) {
            readers.emplace_back([&, i] {
                TWireTestClient& c = *clients[i];
                if (c.Receive(120000) != TReceiveResult::Message) return;
                codes[i] = c.Reply().Code();
                if (codes[i] == ISAM_OSENOMEM) ++refused;
                if (codes[i] == 0) tableCall(c, request::UnlockTable, cursors[i]);
            });
        };
        if (level != 0) {
            const TPaddedRequests compressed(*engine, request::LockTable, kZeros);
            std::vector<std::vector<uint8_t>> frames;
            for (size_t i = 0; i < sessions; ++i) frames.push_back(compressed.Frame(cursors[i], level));
            for (size_t i = 0; i < sessions; ++i) {
                ASSERT_TRUE(clients[i]->SendRaw(frames[i])) << i;
                read(i);
            }
        } else {
            // One frame, the cursor handle (the first item) set for each.
            TMessageWriter w;
            w.Begin(request::LockTable);
            w.WriteLong(0);
            w.WriteItem(std::vector<uint8_t>(kZeros, 0).data(), kZeros);
            w.Finish(*engine, engine->SignatureDigest().data(), 0, nullptr);
            std::vector<uint8_t> frame(w.Data(), w.Data() + w.TotalLength());
            w.Release();
            for (size_t i = 0; i < sessions; ++i) {
                std::memcpy(frame.data() + wire::HeaderSize + 4, &cursors[i], 4);
                ASSERT_TRUE(clients[i]->SendRaw(frame)) << i;
                read(i);
            }
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (refused.load() < sessions - admitted && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(refused.load(), sessions - admitted);
        EXPECT_EQ(tableCall(holder, request::UnlockTable, held), 0);
        for (auto& t : readers) t.join();
        EXPECT_EQ(size_t(std::count(codes.begin(), codes.end(), 0)), admitted);
        EXPECT_EQ(refused.load() + admitted, sessions);
        for (size_t i = 0; i < sessions; ++i)
            EXPECT_EQ(clients[i]->Exchange(request::GetTableNames,
                                           [&](TMessageWriter& w) { w.WriteLong(databases[i]); }),
                      0)
                << i;
    }
    const size_t peakKb = ProcessStatusKb(server->Pid(), "VmHWM");
    EXPECT_GT(peakKb, 0u);
    if (!kAddressSanitizer) {
        EXPECT_LT(peakKb, 400u * 1024) << "VmRSS " << ProcessStatusKb(server->Pid(), "VmRSS") << " kB";
    }
    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait(std::chrono::seconds(30)), 0);
}

// Twenty sessions with a thousand open cursors each (a session may hold
// 1,024), then every client goes without logging out: the sessions stay,
// dead, but their cursors and tables go at once, and the server's resident
// size comes back within seconds. A dead session that lost its cursors
// refuses a reconnect.
TEST_F(HostProgramStars, CursorsOfSessionsWhoseClientsWentAreFreedAtOnce) {
    constexpr int kSessions = 20, kCursors = 1000;
    const int port = FreePort();
    auto server = Serve(port);
    ASSERT_NE(ReadFile(log).find("zid-server ready"), std::string::npos) << ReadFile(errors);
    std::vector<std::unique_ptr<TWireTestClient>> clients(kSessions);
    std::vector<uint32_t> databases(kSessions, 0);
    std::vector<int> opened(kSessions, 0);
    {
        std::vector<std::thread> openers;
        for (int i = 0; i < kSessions; ++i)
            openers.emplace_back([&, i] {
                auto& c = clients[size_t(i)];
                c = std::make_unique<TWireTestClient>(*engine, port);
                const uint32_t database = databases[size_t(i)] = OpenStars(*c, "bob");
                if (database == 0) return;
                for (int k = 0; k < kCursors && OpenPeople(*c, database) != 0; ++k) ++opened[size_t(i)];
            });
        for (auto& t : openers) t.join();
    }
    for (int i = 0; i < kSessions; ++i) ASSERT_EQ(opened[size_t(i)], kCursors) << i;
    const size_t busyKb = ProcessStatusKb(server->Pid(), "VmRSS");
    // A session holds at most 1,024 cursors: the next one is refused, and
    // the session goes on.
    TWireTestClient& first = *clients.front();
    int more = 0;
    while (more < 100 && OpenPeople(first, databases.front()) != 0) ++more;
    EXPECT_EQ(kCursors + more, 1024);
    EXPECT_EQ(first.Reply().Code(), ISAM_REMOTEINVREQUEST);
    EXPECT_EQ(
        first.Exchange(request::GetTableNames, [&](TMessageWriter& w) { w.WriteLong(databases.front()); }),
        0);
    const TWireTestClient::TSessionSecret secret = clients.front()->SessionSecret();
    const uint32_t handle = clients.front()->Handle;
    clients.clear();

    const size_t limitKb = 150u * 1024;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    size_t settledKb = ProcessStatusKb(server->Pid(), "VmRSS");
    while (settledKb >= limitKb && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        settledKb = ProcessStatusKb(server->Pid(), "VmRSS");
    }
    if (!kAddressSanitizer) {
        EXPECT_GT(busyKb, limitKb) << "the cursors took less than the test assumes";
        EXPECT_LT(settledKb, limitKb) << "with the cursors open: " << busyKb << " kB";
    }
    TWireTestClient again(*engine, port);
    again.UseSessionSecret(secret);
    EXPECT_EQ(again.Reconnect(handle, false), ISAM_REMOTECONNECT);
    server->Signal(SIGTERM);
    // Under the address checker closing twenty thousand cursors takes minutes.
    EXPECT_EQ(server->Wait(std::chrono::seconds(kAddressSanitizer ? 400 : 30)), 0);
}

// The voluntary context switches of all the process's threads so far.
size_t ProcessWakeUps(pid_t pid) {
    size_t total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::istringstream status(ReadFile(task.path().string() + "/status"));
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stoull(line.substr(24));
    }
    return total;
}

// A server without clients sleeps, also after a client came and went (its
// thread cached, its session dead): its threads wake a few times in three
// seconds (the main loop once a second), not hundreds of times.
TEST_F(HostProgramStars, AnIdleServerSleeps) {
    const int port = FreePort();
    auto server = Serve(port);
    ASSERT_NE(ReadFile(log).find("zid-server ready"), std::string::npos) << ReadFile(errors);
    {
        TWireTestClient c(*engine, port);
        ASSERT_NE(OpenPeople(c, OpenStars(c, "bob")), 0u);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ReadFile(log).find("Connection closed, the client closed the connection") == std::string::npos &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const size_t before = ProcessWakeUps(server->Pid());
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_LT(ProcessWakeUps(server->Pid()) - before, 30u);
    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait(std::chrono::seconds(30)), 0);
}

TEST_F(HostProgram, PasswordsComeFromFilesTheEnvironmentOrStandardInput) {
    // The configuration password "cfg pw" and bob's "bob pw", in files.
    const std::string configFile = folder + "config-password", userFile = folder + "bob-password";
    std::ofstream(configFile) << "cfg pw\n";
    std::ofstream(userFile) << "bob pw\n";
    ASSERT_EQ(Run({"--config-password-file", configFile, "add-user", "bob", "--password-file", userFile}), 0)
        << ReadFile(errors);
    // Each source of the configuration password opens the file (the command
    // then finds no database Stars); a wrong one does not. The command line
    // goes before the environment.
    std::ofstream(input) << "cfg pw\n";
    const struct {
        std::vector<std::string> Args;
        std::vector<std::string> Environment;
        bool Opens;
    } cases[] = {
        {{"--config-password-file", configFile}, {}, true},
        {{}, {"ZID_CONFIG_PASSWORD=cfg pw"}, true},
        {{"--config-password-file", "-"}, {}, true},
        {{"--config-password", "cfg pw"}, {"ZID_CONFIG_PASSWORD=wrong"}, true},
        {{}, {"ZID_CONFIG_PASSWORD=wrong"}, false},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(errors);
        std::vector<std::string> args = c.Args;
        args.insert(args.end(), {"grant", "Stars", "bob"});
        EXPECT_EQ(Run(args, c.Environment), 1) << args[0];
        EXPECT_EQ(ReadFile(errors).find("there is no database Stars") != std::string::npos, c.Opens)
            << args[0] << ": " << ReadFile(errors);
    }
    EXPECT_EQ(Run({"--config-password-file", folder + "missing", "grant", "Stars", "bob"}), 2);
    // bob's password came from its file, and the environment gives another.
    EXPECT_EQ(
        Run({"--config-password-file", configFile, "add-user", "carol"}, {"ZID_USER_PASSWORD=carol pw"}), 0)
        << ReadFile(errors);
    const int port = FreePort();
    auto server = std::make_unique<TProgram>(
        std::vector<std::string>{"--config", config, "--log", log, "--address", "127.0.0.1", "--port",
                                 std::to_string(port), "--admin-port", std::to_string(FreePort())},
        input, errors, std::vector<std::string>{"ZID_CONFIG_PASSWORD=cfg pw"});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ReadFile(log).find("zid-server ready") == std::string::npos &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(ReadFile(log).find("zid-server ready"), std::string::npos) << ReadFile(errors);
    {
        TDataEngine* engine = CreateEngineObject();
        {
            TWireTestClient bob(*engine, port), carol(*engine, port);
            EXPECT_EQ(bob.Connect(false), 0);
            EXPECT_EQ(bob.Login("bob", "bob pw"), 0);
            EXPECT_EQ(carol.Connect(false, "PC 2"), 0);
            EXPECT_EQ(carol.Login("carol", "carol pw"), 0);
        }
        FreeEngineObject();
    }
    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait(std::chrono::seconds(10)), 0);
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
