// zid-sql and zid-admin as an administrator and a user run them: processes
// of their own against a real zid-server on loopback, through files, pipes
// and a pseudo-terminal.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using TEnvironment = std::map<std::string, std::string>;

const std::string kProgramDir = ZID_PROGRAM_DIR;
constexpr const char* kAdminPassword = "KVXopur";  // the default configuration's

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
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// This process's environment with the additions (an empty value removes).
std::vector<std::string> Environment(const TEnvironment& additions) {
    std::vector<std::string> all;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (additions.count(entry.substr(0, entry.find('='))) == 0) all.push_back(entry);
    }
    for (const auto& [name, value] : additions)
        if (!value.empty()) all.push_back(name + "=" + value);
    return all;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> p;
    for (auto& t : texts) p.push_back(t.data());
    p.push_back(nullptr);
    return p;
}

// Waits for a child; its exit code, -1 when it did not exit within the limit
// (it is killed then).
int WaitFor(pid_t pid, std::chrono::seconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(20ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

// The processor time a process has used, in clock ticks.
long CpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));  // past the name
    std::string field;
    long user = 0, system = 0;
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14) user = std::stol(field);
        if (n == 15) system = std::stol(field);
    }
    return user + system;
}

// Waits until the process has worked for the given processor time: a
// statement it runs is under way then.
bool WorkedFor(pid_t pid, long from, std::chrono::milliseconds work) {
    const long ticks = long(work.count()) * ::sysconf(_SC_CLK_TCK) / 1000;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (CpuTicks(pid) - from < ticks)
        if (std::chrono::steady_clock::now() > end)
            return false;
        else
            std::this_thread::sleep_for(10ms);
    return true;
}

struct TRun {
    int Code = -1;
    std::string Out, Err;
};

// A program of the program folder run to its end: standard input from a
// text, standard output and error caught.
TRun RunProgram(const std::string& program, std::vector<std::string> args, const std::string& input,
                const TEnvironment& env, const std::string& scratch) {
    const std::string in = scratch + "in.txt", out = scratch + "out.txt", err = scratch + "err.txt";
    std::ofstream(in, std::ios::binary) << input;
    args.insert(args.begin(), kProgramDir + "/" + program);
    std::vector<std::string> envText = Environment(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // No controlling terminal: a password must come from a file or variable.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    TRun run;
    if (posix_spawn(&pid, args[0].c_str(), &actions, &attributes, Pointers(args).data(),
                    Pointers(envText).data()) == 0)
        run.Code = WaitFor(pid);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    run.Out = ReadFile(out);
    run.Err = ReadFile(err);
    return run;
}

// A program on a pseudo-terminal, as a person at a terminal runs it.
class TTerminal {
public:
    TTerminal(const std::string& program, std::vector<std::string> args, const TEnvironment& env) {
        args.insert(args.begin(), kProgramDir + "/" + program);
        std::vector<std::string> envText = Environment(env);
        std::vector<char*> argv = Pointers(args), envp = Pointers(envText);
        pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
    }
    ~TTerminal() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }
    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    void Type(const std::string& keys) {
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), ssize_t(keys.size()));
    }
    // Reads the screen until the text shows after the last match; false
    // when it does not within the limit.
    bool Expect(const std::string& text, std::chrono::seconds limit = 30s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (true) {
            const size_t at = screen_.find(text, seen_);
            if (at != std::string::npos) {
                seen_ = at + text.size();
                return true;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) return screen_.find(text, seen_) != std::string::npos;
            screen_.append(buffer, size_t(n));
        }
    }
    // The screen after the last match.
    std::string Rest() const { return screen_.substr(seen_); }
    const std::string& Screen() const { return screen_; }
    int Wait() {
        // Drain the terminal so the program never blocks on its output.
        Expect("\x01never\x01", 0s);
        exited_ = true;
        return WaitFor(pid_);
    }

private:
    pid_t pid_ = -1;
    int master_ = -1;
    bool exited_ = false;
    std::string screen_;
    size_t seen_ = 0;
};

// A server with the user bob (password pw1) who has every right on the empty
// database Stars, and the default administrator.
class ShellPrograms : public ::testing::Test {
protected:
    void SetUp() override {
        folder = temp.Path();
        stars = folder + "stars/";
        std::filesystem::create_directories(stars);
        config = folder + "isamsrv.scf";
        for (std::vector<std::string> command : {std::vector<std::string>{"add-user", "bob"},
                                                 {"add-database", "Stars", stars},
                                                 {"grant", "Stars", "bob"}}) {
            command.insert(command.begin(), {"--config", config});
            const TRun r = RunProgram("zid-server", command, "pw1\n", {}, folder);
            ASSERT_EQ(r.Code, 0) << r.Err;
        }
        port = FreePort();
        adminPort = FreePort();
        StartServer();
    }
    void TearDown() override { StopServer(); }

    // Starts the server on the configuration, with a log of this start's own.
    void StartServer() {
        log = folder + "server" + std::to_string(++starts) + ".log";
        std::vector<std::string> args{kProgramDir + "/zid-server",
                                      "--config",
                                      config,
                                      "--log",
                                      log,
                                      "--address",
                                      "127.0.0.1",
                                      "--port",
                                      std::to_string(port),
                                      "--admin-port",
                                      std::to_string(adminPort)};
        const std::string err = folder + "server.err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_EQ(posix_spawn(&server, args[0].c_str(), &actions, nullptr, Pointers(args).data(), environ),
                  0);
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_TRUE(LogShows("zid-server ready")) << ReadFile(err);
    }
    void StopServer() {
        if (server <= 0) return;
        ::kill(server, SIGTERM);
        EXPECT_EQ(WaitFor(server), 0);
        server = -1;
    }
    // Whether the server's log shows the text within half a minute.
    bool LogShows(const std::string& text) const {
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (ReadFile(log).find(text) == std::string::npos && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(20ms);
        return ReadFile(log).find(text) != std::string::npos;
    }

    std::vector<std::string> Connection(const std::string& user) const {
        return {"--port", std::to_string(port), "--admin-port", std::to_string(adminPort), "-U", user};
    }
    TRun Sql(const std::string& user, const std::string& password, std::vector<std::string> args,
             const std::string& input = "") {
        std::vector<std::string> all = Connection(user);
        all.insert(all.end(), args.begin(), args.end());
        return RunProgram("zid-sql", all, input, {{"ZID_PASSWORD", password}, {"HOME", folder}}, folder);
    }
    TRun Admin(std::vector<std::string> args, const TEnvironment& more = {}) {
        args.insert(args.begin(), {"--port", std::to_string(adminPort)});
        TEnvironment env{{"ZID_PASSWORD", kAdminPassword}, {"HOME", folder}};
        for (const auto& [name, value] : more) env[name] = value;
        return RunProgram("zid-admin", args, "", env, folder);
    }
    void Script(const std::string& text) { std::ofstream(folder + "script.sql") << text; }
    // The table V of 225 rows, for a statement that runs a while: kLongCount.
    void CreateManyRows() {
        std::string rows = "CREATE TABLE U (A INTEGER);\n";
        for (int i = 1; i <= 15; ++i) rows += "INSERT INTO U (A) VALUES (" + std::to_string(i) + ");\n";
        rows += "CREATE TABLE V (A INTEGER);\nINSERT INTO V (A) SELECT a.A FROM U a, U b;\n";
        ASSERT_EQ(Sql("bob", "pw1", {"-d", "Stars"}, rows).Code, 0);
    }
    // Some seconds of work: 11 million rows.
    static constexpr const char* kLongCount = "SELECT COUNT(*) AS N FROM V a, V b, V c;";

    TTempFolder temp;
    std::string folder, stars, config, log;
    int port = 0, adminPort = 0, starts = 0;
    pid_t server = -1;
};

constexpr const char* kPeopleScript = "-- two people\n"
                                      "CREATE TABLE People (Name VARCHAR(20), Age INTEGER);\n"
                                      "INSERT INTO People (Name, Age) VALUES ('Bea', 25);\n"
                                      "INSERT INTO People (Name, Age)\n"
                                      "  VALUES ('Ada', 41);\n"
                                      "SELECT Name, Age FROM People ORDER BY Name;\n";

TEST_F(ShellPrograms, ScriptCreatesInsertsAndSelectsAsATableAndAsCsv) {
    Script(kPeopleScript);
    TRun r = Sql("bob", "pw1", {"-d", "Stars", "-f", folder + "script.sql"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out, "OK, 0 rows\nOK, 1 row\nOK, 1 row\n"
                     " Name | Age\n"
                     "------+-----\n"
                     " Ada  |  41\n"
                     " Bea  |  25\n"
                     "(2 rows)\n");

    // From standard input, for a script: CSV, and nothing but the rows.
    r = Sql("bob", "pw1", {"Stars", "--csv"},
            "SELECT Name, Age FROM People WHERE Age > 30;\n"
            "UPDATE People SET Age = 26 WHERE Name = 'Bea';\n"
            "SELECT Name, Age FROM People ORDER BY Age DESC;");
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out, "Name,Age\r\nAda,41\r\nName,Age\r\nAda,41\r\nBea,26\r\n");

    r = Sql("bob", "pw1", {"-d", "Stars", "--tsv", "--no-header", "-c", "\\dt"});
    EXPECT_EQ(r.Out, "People\n") << r.Err;
    r = Sql("bob", "pw1", {"-d", "Stars", "--csv", "-c", "\\d People"});
    EXPECT_NE(r.Out.find("Name,VARCHAR(20),no,\r\nAge,INTEGER,no,\r\n"), std::string::npos) << r.Out << r.Err;

    // A memo's text (a BLOB of the server's) comes with its row.
    r = Sql(
        "bob", "pw1",
        {"-d", "Stars", "--csv", "-c",
         "CREATE TABLE N (Name VARCHAR(10), Note MEMO); INSERT INTO N (Name, Note) VALUES ('Ada', 'a note; "
         "long'); SELECT Name, Note FROM N;"});
    EXPECT_EQ(r.Out, "Name,Note\r\nAda,a note; long\r\n") << r.Err;

    // The same folder opened directly, without the server.
    r = RunProgram("zid-sql", {"--folder", stars, "--tsv", "-c", "SELECT Name FROM People WHERE Age = 26;"},
                   "", {{"ZID_USER", ""}}, folder);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out, "Name\nBea\n");

    // Text typed in UTF-8 is stored in the tables' code page and comes back.
    r = RunProgram(
        "zid-sql",
        {"--folder", stars, "--tsv", "-c",
         "INSERT INTO People (Name, Age) VALUES ('Zoë', 7); SELECT Name FROM People WHERE Age = 7;"},
        "", {{"ZID_USER", ""}}, folder);
    EXPECT_EQ(r.Out, "Name\nZoë\n") << r.Err;
    std::string tables;
    for (const auto& file : std::filesystem::directory_iterator(stars)) tables += ReadFile(file.path());
    EXPECT_NE(tables.find("Zo\xEB"), std::string::npos);

    // An enciphered connection.
    r = Sql("bob", "pw1",
            {"-d", "Stars", "--encrypt", "--csv", "-c", "SELECT Name FROM People WHERE Age = 7;"});
    EXPECT_EQ(r.Out, "Name\r\nZoë\r\n") << r.Err;
}

TEST_F(ShellPrograms, AnErrorStopsAScriptWithTheEnginesCodeAndANonZeroStatus) {
    Script(kPeopleScript);
    ASSERT_EQ(Sql("bob", "pw1", {"-d", "Stars", "-f", folder + "script.sql"}).Code, 0);
    Script("INSERT INTO People (Name, Age) VALUES ('Cy', 30);\n"
           "SELECT * FROM Nowhere;\n"
           "INSERT INTO People (Name, Age) VALUES ('Dan', 50);\n");
    TRun r = Sql("bob", "pw1", {"-d", "Stars", "-f", folder + "script.sql"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("ERROR 11010: "), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("script.sql:2:"), std::string::npos) << r.Err;
    r = Sql("bob", "pw1",
            {"-d", "Stars", "--csv", "--no-header", "-c", "SELECT Name FROM People ORDER BY Name;"});
    EXPECT_EQ(r.Out, "Ada\r\nBea\r\nCy\r\n");  // Dan's insert never ran

    r = Sql("bob", "pw1", {"-d", "Stars", "-c", "SELEC Name FROM People;"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("ERROR 11949: "), std::string::npos) << r.Err;
    r = Sql("bob", "wrong", {"-d", "Stars", "-c", "\\dt"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("ERROR 11287: "), std::string::npos) << r.Err;
    // The password from a file (its first line) instead.
    std::ofstream(folder + "password") << "pw1\nnot this\n";
    std::filesystem::permissions(folder + "password", std::filesystem::perms::owner_read);
    r = Sql("bob", "", {"-d", "Stars", "--password-file", folder + "password", "-c", "\\dt"});
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    // The server's certificate: recorded at the first connection, and one
    // with another fingerprint than the one named is refused.
    std::ifstream known(folder + ".zid_known_hosts");
    std::string host, fingerprint;
    known >> host >> fingerprint;
    EXPECT_EQ(host, "127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(fingerprint.size(), 95u) << fingerprint;
    std::string other = fingerprint;
    other[0] = other[0] == 'A' ? 'B' : 'A';
    r = Sql("bob", "pw1", {"-d", "Stars", "--fingerprint", other, "-c", "\\dt"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("not the one expected"), std::string::npos) << r.Err;
    r = Sql("bob", "pw1", {"-d", "Stars", "--fingerprint", fingerprint, "-c", "\\dt"});
    EXPECT_EQ(r.Code, 0) << r.Err;
}

TEST_F(ShellPrograms, InteractiveAtATerminalWithAPromptedPasswordAndHistory) {
    CreateManyRows();

    TTerminal t("zid-sql", Connection("bob"), {{"ZID_PASSWORD", ""}, {"HOME", folder}, {"TERM", "dumb"}});
    ASSERT_TRUE(t.Started());
    ASSERT_TRUE(t.Expect("Password for bob: ")) << t.Screen();
    t.Type("pw1\r");
    ASSERT_TRUE(t.Expect("zid=> ")) << t.Screen();
    EXPECT_EQ(t.Screen().find("pw1"), std::string::npos) << "the password was echoed";
    t.Type("\\c Stars\r");
    ASSERT_TRUE(t.Expect("Stars=> ")) << t.Screen();
    t.Type("CREATE TABLE T (A INTEGER);\r");
    ASSERT_TRUE(t.Expect("OK, 0 rows")) << t.Screen();
    t.Type("INSERT INTO T (A)\r");
    ASSERT_TRUE(t.Expect("Stars-> ")) << t.Screen();
    t.Type("VALUES (7);\r");
    ASSERT_TRUE(t.Expect("OK, 1 row")) << t.Screen();
    t.Type("SELECT A FROM T;\r");
    ASSERT_TRUE(t.Expect(" A\r\n---\r\n 7\r\n(1 row)")) << t.Screen();
    // An error leaves the shell running.
    t.Type("SELECT * FROM Nowhere;\r");
    ASSERT_TRUE(t.Expect("ERROR 11010: ")) << t.Screen();
    ASSERT_TRUE(t.Expect("Stars=> ")) << t.Screen();
    // Ctrl+C drops the statement being typed ...
    t.Type("SELECT A\r");
    ASSERT_TRUE(t.Expect("Stars-> ")) << t.Screen();
    t.Type("\x03");
    ASSERT_TRUE(t.Expect("Stars=> ")) << t.Screen();
    // ... and stops the one running.
    t.Type(std::string(kLongCount) + "\r");
    std::this_thread::sleep_for(500ms);
    t.Type("\x03");
    ASSERT_TRUE(t.Expect("ERROR: the statement was stopped", 10s)) << t.Screen();
    ASSERT_TRUE(t.Expect("Stars=> ")) << t.Screen();
    t.Type("SELECT A FROM T;\r");  // the connection goes on
    ASSERT_TRUE(t.Expect("(1 row)")) << t.Screen();
    t.Type("\\q\r");
    EXPECT_EQ(t.Wait(), 0) << t.Screen();
    const std::string history = ReadFile(folder + ".zid_sql_history");
    EXPECT_NE(history.find("INSERT INTO T (A)"), std::string::npos) << history;
}

TEST_F(ShellPrograms, CtrlCStopsALongJoinAtOnceOnTheServerAndOnAFolder) {
    CreateManyRows();
    // A four-way join of 225 rows each runs for many minutes; between two of
    // its progress steps lie tens of seconds.
    const std::string join = "SELECT COUNT(*) AS N FROM V a, V b, V c, V d;";
    struct TCase {
        std::vector<std::string> Args;
        std::string Prompt;
        bool OnServer;
    };
    const TCase cases[] = {{Connection("bob"), "Stars=> ", true}, {{"--folder", stars}, "/=> ", false}};
    for (const TCase& c : cases) {
        std::vector<std::string> args = c.Args;
        if (c.OnServer) args.insert(args.end(), {"-d", "Stars"});
        TTerminal t("zid-sql", args,
                    {{"ZID_PASSWORD", "pw1"},
                     {"ZID_USER", ""},
                     {"HOME", folder},
                     {"TERM", "dumb"},
                     {"COLUMNS", "1000"}});  // the long prompt of a folder on one line
        ASSERT_TRUE(t.Expect(c.Prompt)) << t.Screen();
        const pid_t worker = c.OnServer ? server : t.Pid();
        const long before = CpuTicks(worker);
        t.Type(join + "\r");
        ASSERT_TRUE(t.Expect("\n")) << t.Screen();  // the line is taken
        ASSERT_TRUE(WorkedFor(worker, before, 500ms));
        t.Type("\x03");
        // The old shell waited for the next progress step: 20 seconds and more.
        ASSERT_TRUE(t.Expect("ERROR: the statement was stopped", 15s)) << t.Screen();
        ASSERT_TRUE(t.Expect(c.Prompt)) << t.Screen();
        t.Type("SELECT COUNT(*) AS N FROM U;\r");  // the shell goes on
        EXPECT_TRUE(t.Expect(" 15\r\n(1 row)")) << t.Screen();
        t.Type("\\q\r");
        EXPECT_EQ(t.Wait(), 0) << t.Screen();
    }
}

TEST_F(ShellPrograms, TransactionsThroughTheServerCommitAndRollBack) {
    ASSERT_EQ(
        Sql("bob", "pw1", {"-d", "Stars", "-c", "CREATE TABLE T (A INTEGER); CREATE TABLE S (A INTEGER);"})
            .Code,
        0);
    // Read back by another connection each time.
    auto rows = [&](const std::string& table) {
        const TRun r =
            Sql("bob", "pw1",
                {"-d", "Stars", "--csv", "--no-header", "-c", "SELECT A FROM " + table + " ORDER BY A;"});
        EXPECT_EQ(r.Code, 0) << r.Err;
        return r.Out;
    };
    TRun r =
        Sql("bob", "pw1", {"-d", "Stars", "-c", "START TRANSACTION; INSERT INTO T (A) VALUES (1); COMMIT;"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out, "OK, 0 rows\nOK, 1 row\nOK, 0 rows\n");
    EXPECT_EQ(rows("T"), "1\r\n");

    r = Sql("bob", "pw1",
            {"-d", "Stars", "-c",
             "START TRANSACTION; INSERT INTO T (A) VALUES (2); UPDATE T SET A = 10 WHERE A = 1; ROLLBACK;"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(rows("T"), "1\r\n");

    // Two tables committed together, flushed.
    r = Sql("bob", "pw1",
            {"-d", "Stars", "-c",
             "START TRANSACTION; INSERT INTO T (A) VALUES (3); INSERT INTO S (A) VALUES (3); COMMIT FLUSH;"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(rows("T"), "1\r\n3\r\n");
    EXPECT_EQ(rows("S"), "3\r\n");

    // A transaction its client leaves open is rolled back.
    r = Sql("bob", "pw1", {"-d", "Stars", "-c", "START TRANSACTION; INSERT INTO S (A) VALUES (4);"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(rows("S"), "3\r\n");

    struct TCase {
        const char* Script;
        const char* Error;
    };
    const TCase misuses[] = {
        {"COMMIT;", "Transaction not in progress for database"},
        {"ROLLBACK;", "Transaction not in progress for database"},
        {"START TRANSACTION; START TRANSACTION;", "Transaction already in progress for database"},
    };
    for (const TCase& c : misuses) {
        r = Sql("bob", "pw1", {"-d", "Stars", "-c", c.Script});
        EXPECT_EQ(r.Code, 1) << c.Script;
        EXPECT_NE(r.Err.find(c.Error), std::string::npos) << c.Script << ": " << r.Err;
    }
}

TEST_F(ShellPrograms, AdminAddsAUserWhoLogsInAtOnceAndEndsASession) {
    TRun r = Admin({"add-user", "carol"}, {{"ZID_NEW_PASSWORD", "pw2"}});
    ASSERT_EQ(r.Code, 0) << r.Err;
    ASSERT_EQ(Admin({"grant", "Stars", "carol", "read"}).Code, 0);
    r = Admin({"--csv", "users"});
    EXPECT_NE(r.Out.find("carol\r\n"), std::string::npos) << r.Out << r.Err;
    r = Admin({"--csv", "rights", "Stars"});
    EXPECT_NE(r.Out.find("carol,read\r\n"), std::string::npos) << r.Out << r.Err;

    // carol logs in without a restart, and may read but not write.
    ASSERT_EQ(Sql("bob", "pw1", {"-d", "Stars", "-c", "CREATE TABLE T (A INTEGER);"}).Code, 0);
    r = Sql("carol", "pw2", {"-d", "Stars", "--csv", "-c", "SELECT A FROM T;"});
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out, "A\r\n");
    r = Sql("carol", "pw2", {"-d", "Stars", "-c", "INSERT INTO T (A) VALUES (1);"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("ERROR "), std::string::npos) << r.Err;
    // A new password holds at once; the old one no longer does.
    ASSERT_EQ(Admin({"set-password", "carol"}, {{"ZID_NEW_PASSWORD", "pw3"}}).Code, 0);
    EXPECT_EQ(Sql("carol", "pw2", {"-d", "Stars", "-c", "\\dt"}).Code, 1);
    EXPECT_EQ(Sql("carol", "pw3", {"-d", "Stars", "-c", "\\dt"}).Code, 0);

    // bob's interactive session is listed and ended.
    TTerminal t("zid-sql", Connection("bob"), {{"ZID_PASSWORD", "pw1"}, {"HOME", folder}, {"TERM", "dumb"}});
    ASSERT_TRUE(t.Expect("zid=> ")) << t.Screen();
    r = Admin({"--csv", "sessions"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const size_t at = r.Out.find(",bob,127.0.0.1,");
    ASSERT_NE(at, std::string::npos) << r.Out;
    const std::string handle = r.Out.substr(r.Out.rfind('\n', at) + 1, at - r.Out.rfind('\n', at) - 1);
    r = Admin({"end-session", handle});
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(Admin({"--csv", "sessions"}).Out.find(",bob,"), std::string::npos);
    EXPECT_EQ(Admin({"end-session", handle}).Code, 1);
    // bob learns it at his next request, and the shell goes on.
    t.Type("\\c Stars\r");
    EXPECT_TRUE(t.Expect("ERROR ", 20s)) << t.Screen();
    EXPECT_TRUE(t.Expect("zid=> ")) << t.Screen();

    // An administrator's zid-sql lists the databases through the administration port.
    ASSERT_EQ(Admin({"add-user", "dana", "--admin"}, {{"ZID_NEW_PASSWORD", "pw4"}}).Code, 0);
    r = Sql("dana", "pw4", {"--csv", "--no-header", "-c", "\\l"});
    EXPECT_EQ(r.Out, "Stars\r\n") << r.Err;

    // Rights revoked and a user removed hold at once as well.
    ASSERT_EQ(Admin({"revoke", "Stars", "carol"}).Code, 0);
    EXPECT_EQ(Sql("carol", "pw3", {"-d", "Stars", "-c", "SELECT A FROM T;"}).Code, 1);
    ASSERT_EQ(Admin({"remove-user", "carol"}).Code, 0);
    r = Sql("carol", "pw3", {"-c", "\\dt"});
    EXPECT_NE(r.Err.find("ERROR 11287: "), std::string::npos) << r.Err;

    // A statement time limit holds for the next statement.
    CreateManyRows();
    ASSERT_EQ(Admin({"time-limit", "bob", "1"}).Code, 0);
    EXPECT_EQ(Admin({"time-limit", "bob"}).Out, "bob: 1 seconds a statement\n");
    r = Sql("bob", "pw1", {"-d", "Stars", "-c", kLongCount});
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("ERROR 11949: "), std::string::npos) << r.Err;
    EXPECT_EQ(Admin({"time-limit", "nobody", "5"}).Code, 1);

    // A setting changes in the running server.
    ASSERT_EQ(Admin({"set", "MaxConnections", "7"}).Code, 0);
    EXPECT_NE(Admin({"--csv", "settings"}).Out.find("MaxConnections,7\r\n"), std::string::npos);

    r = Admin({"users"}, {{"ZID_PASSWORD", "wrong"}});
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("ERROR 11287: "), std::string::npos) << r.Err;
}

TEST_F(ShellPrograms, AdminRefusesUnknownUsersAndShowsWhatTheServerHolds) {
    // Rights for a user that does not exist, or revoked from one without
    // any, are refused; a pattern stands for users to come.
    struct TCase {
        std::vector<std::string> Args;
        int Code;
        std::string Err;
    };
    const TCase cases[] = {
        {{"grant", "Stars", "nobody"}, 1, "there is no user nobody"},
        {{"grant", "Stars", "nobody", "read"}, 1, "there is no user nobody"},
        {{"revoke", "Stars", "nobody"}, 1, "nobody has no rights in Stars"},
        {{"grant", "Stars", "guest*", "read"}, 0, ""},
        {{"grant", "Stars", "BOB", "read"}, 0, ""},
        {{"revoke", "Stars", "guest*"}, 0, ""},
    };
    for (const TCase& c : cases) {
        const TRun r = Admin(c.Args);
        EXPECT_EQ(r.Code, c.Code) << c.Args[2] << ": " << r.Err;
        EXPECT_NE(r.Err.find(c.Err), std::string::npos) << r.Err;
    }
    EXPECT_EQ(Admin({"--csv", "rights", "Stars"}).Out, "User,Rights\r\nbob,read\r\n");

    // Every time limit at once; folders as the server's system writes them.
    ASSERT_EQ(Admin({"time-limit", "bob", "30"}).Code, 0);
    TRun r = Admin({"--csv", "time-limit"});
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out,
              "User,Time limit\r\n*,no time limit\r\nAdmin,no time limit\r\nbob,30 seconds a statement\r\n");
    r = Admin({"--csv", "databases"});
    EXPECT_EQ(r.Out, "Database,Folder\r\nStars," + stars + "\r\n") << r.Err;

    // An ordinary user lists the databases it may read; a user with none, none.
    r = Sql("bob", "pw1", {"--csv", "--no-header", "-c", "\\l"});
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out, "Stars\r\n");
    ASSERT_EQ(Admin({"add-user", "carol"}, {{"ZID_NEW_PASSWORD", "pw2"}}).Code, 0);
    r = Sql("carol", "pw2", {"--csv", "--no-header", "-c", "\\l"});
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out, "");

    // A refused login names the server.
    for (const TRun& refused :
         {Sql("bob", "wrong", {"-c", "\\l"}), Admin({"users"}, {{"ZID_PASSWORD", "wrong"}})}) {
        EXPECT_EQ(refused.Code, 1);
        EXPECT_NE(refused.Err.find("database server at '127.0.0.1'"), std::string::npos) << refused.Err;
    }
    // The administrator's password from a file, as zid-sql takes it: no prompt.
    std::ofstream(folder + "admin-password") << kAdminPassword << "\n";
    std::filesystem::permissions(folder + "admin-password", std::filesystem::perms::owner_read);
    r = Admin({"--password-file", folder + "admin-password", "--csv", "users"}, {{"ZID_PASSWORD", ""}});
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    // The start-up warning names the command the README gives.
    EXPECT_NE(ReadFile(log).find("change it (zid-admin set-password Admin)"), std::string::npos)
        << ReadFile(log);
}

TEST_F(ShellPrograms, NullStandsApartFromAnEmptyText) {
    const TRun r = Sql("bob", "pw1",
                       {"-d", "Stars", "--csv", "-c",
                        "CREATE TABLE N (Id INTEGER, S VARCHAR(5)); INSERT INTO N (Id, S) VALUES (1, 'a');"
                        "INSERT INTO N (Id) VALUES (2); SELECT Id, S FROM N ORDER BY Id;"});
    EXPECT_EQ(r.Out, "Id,S\r\n1,a\r\n2,\r\n") << r.Err;
    EXPECT_EQ(Sql("bob", "pw1", {"-d", "Stars", "-c", "SELECT Id, S FROM N WHERE Id = 2;"}).Out,
              " Id | S\n----+--------\n  2 | (null)\n(1 row)\n");
}

// What an offline command of the server program changes beside the running
// server stays: the server's own changes and its last save take it in.
TEST_F(ShellPrograms, AnOfflineChangeBesideTheRunningServerIsKept) {
    auto offline = [&](std::vector<std::string> command, const std::string& input = "") {
        command.insert(command.begin(), {"--config", config});
        const TRun r = RunProgram("zid-server", command, input, {}, folder);
        EXPECT_EQ(r.Code, 0) << r.Err;
    };
    offline({"add-user", "erin"}, "pw5\n");
    ASSERT_EQ(Admin({"set", "MaxConnections", "120"}).Code, 0);
    EXPECT_TRUE(LogShows("was changed by another program")) << ReadFile(log);
    ::kill(server, SIGHUP);
    ASSERT_TRUE(LogShows("Configuration reloaded")) << ReadFile(log);
    TRun r = Admin({"--csv", "users"});
    EXPECT_NE(r.Out.find("erin\r\n"), std::string::npos) << r.Out;
    EXPECT_NE(Admin({"--csv", "settings"}).Out.find("MaxConnections,120\r\n"), std::string::npos);
    r = Sql("erin", "pw5", {"--csv", "--no-header", "-c", "\\l"});
    EXPECT_EQ(r.Code, 0) << r.Err;

    // Granted offline, then the server stops: its last save keeps the grant.
    offline({"grant", "Stars", "erin", "read"});
    StopServer();
    StartServer();
    EXPECT_NE(Admin({"--csv", "rights", "Stars"}).Out.find("erin,read\r\n"), std::string::npos);
    EXPECT_NE(Admin({"--csv", "settings"}).Out.find("MaxConnections,120\r\n"), std::string::npos);
}

TEST_F(ShellPrograms, APasswordFileOthersMayReadIsTakenWithAWarning) {
    const std::string file = folder + "config-password";
    std::ofstream(file) << "secret\n";
    std::filesystem::permissions(file,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::others_read);
    const TRun r = RunProgram(
        "zid-server", {"--config", folder + "other.scf", "--config-password-file", file, "add-user", "dan"},
        "pw\n", {}, folder);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_NE(r.Err.find("the password file " + file + " can be read by other users"), std::string::npos)
        << r.Err;
}

}  // namespace
