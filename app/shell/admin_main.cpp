// zid-admin: administration of a running zid-server through its
// administration port (see admin_client.h). Changes take effect at once,
// without a restart; passwords come from files, variables or prompts, never
// from the command line.

#include <signal.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "app/shell/admin_client.h"
#include "app/shell/password_source.h"
#include "app/shell/result_printer.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"

namespace {

// Runs one administration command against a server and turns its outcome into an exit status. The
// command line is first parsed into TAdminOptions, whose Words hold the command and its arguments;
// main then reads the passwords, opens one TAdminClient and hands both to Run. Run either fills a
// result table, printed at its end, or sends a change and prints a line confirming it. Mistakes of
// the person typing travel as EUsage and end in status 2, an EUsage with an empty message being
// the request for help; other failures end in status 1.
class EUsage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text is put together from two literals with the options of TServerTrust between them, so
// those stay described where they are parsed. A new command has to be added here, in the argument
// table of Parse and in the chain of Run.
std::string Usage() {
    return "usage: zid-admin [options] COMMAND [ARGUMENT...]\n"
           "\n"
           "Administers a running zid-server through its administration port; every change\n"
           "takes effect at once and is saved in the server's configuration file.\n"
           "\n"
           "options:\n"
           "  --host HOST                 server (default 127.0.0.1)\n"
           "  --port N                    administration port (default 12006)\n"
           "  -U, --user NAME             an administrator of the configuration (default Admin)\n"
           "  --password-file FILE        its password: the first line of FILE\n"
           "                              (else $ZID_PASSWORD, else a prompt on the terminal)\n"
           "  --new-password-file FILE    the password of add-user and set-password\n"
           "                              (else $ZID_NEW_PASSWORD, else a prompt, twice)\n"
           "  --encryption-password-file FILE\n"
           "                              the server's --encryption-password, when it has one\n"
           "                              (else $ZID_ENCRYPTION_PASSWORD, else the default key)\n"
           "  --csv, --tsv                lists for scripts\n" +
           std::string(TServerTrust::Usage()) +
           "\n"
           "commands:\n"
           "  users                       list the users\n"
           "  add-user NAME [--admin]     add a user (--admin: an administrator)\n"
           "  set-password NAME           change a user's password\n"
           "  remove-user NAME\n"
           "  databases                   list the databases and their folders\n"
           "  add-database NAME FOLDER    the folder (a full path) must exist on the server\n"
           "  remove-database NAME        the folder and its tables stay\n"
           "  rights DATABASE             list the users of a database and their rights\n"
           "  grant DATABASE USER [RIGHT...]\n"
           "                              rights: read insert update delete create alter drop\n"
           "                              rename maintain backup restore all (default)\n"
           "  revoke DATABASE USER\n"
           "  sessions                    list the data sessions\n"
           "  end-session HANDLE          end a session: its transaction is rolled back\n"
           "  time-limit [USER [SECONDS]] show or set how long one statement of USER may run\n"
           "                              (USER '*': every user without a limit of its own;\n"
           "                              0 removes the limit); without USER: every limit\n"
           "  settings                    show the settings\n"
           "  set NAME VALUE              change a setting: MaxConnections, ConnectionTimeout,\n"
           "                              SweepInterval, DeadSessionExpiry, DeadSessionLimit\n"
           "                              (seconds), LoginsDisabled (yes or no)\n";
}

// The initial values are the defaults that stand when an option is absent. In each password source
// the first field is the file, which the options fill in, then come the variable and the prompt.
// The last two prompts are empty because NewPassword words its own with the user's name and the
// encryption password is never asked for.
struct TAdminOptions {
    std::string Host = "127.0.0.1";
    int Port = 12006;
    std::string User = "Admin";
    TPasswordSource Password{"", "ZID_PASSWORD", "Administrator's password: "};
    TPasswordSource NewPassword{"", "ZID_NEW_PASSWORD", ""};
    TPasswordSource EncryptionPassword{"", "ZID_ENCRYPTION_PASSWORD", ""};
    TOutputFormat Format = TOutputFormat::Table;
    bool Administrator = false;
    TServerTrust Trust = TServerTrust::Default();
    std::vector<std::string> Words;  // the command and its arguments
};

// Reads a whole decimal number within low and high, both included. Text without digits and numbers
// too large for int make std::stoi throw; the empty catch lets these fall through to the same
// message as a number out of range.
int Number(const std::string& text, int low, int high) {
    try {
        size_t used = 0;
        const int n = std::stoi(text, &used);
        // std::stoi stops at the first character that is no digit, so the count it used must cover
        // the text: for "12x" it is 2 of 3 and the text is refused.
        if (used == text.size() && n >= low && n <= high) return n;
    } catch (const std::exception&) {}
    throw EUsage("'" + text + "' is not a number from " + std::to_string(low) + " to " +
                 std::to_string(high));
}

// Session handles need the full unsigned 32-bit range, which Number, working in int, cannot give.
uint32_t Handle(const std::string& text) {
    // Digits alone rule out signs and blanks, and ten of them are at most 9999999999, so
    // std::stoull cannot overflow. A ten-digit value such as 4294967296 passes here and fails the
    // range test below.
    if (!text.empty() && text.size() <= 10 && text.find_first_not_of("0123456789") == std::string::npos) {
        const unsigned long long n = std::stoull(text);
        if (n >= 1 && n <= 0xFFFFFFFFull) return uint32_t(n);
    }
    throw EUsage("'" + text + "' is not a session handle (zid-admin sessions lists them)");
}

// Options and words may stand in any order, since whatever is not an option is collected in Words.
// When an option that takes a value is repeated, the last one wins.
TAdminOptions Parse(int argc, char** argv) {
    TAdminOptions o;
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the argument after the current option and moves i onto it, so the loop does not
        // read it again as an option or word. The value is taken as it stands, even when it begins
        // with a dash. The name a was bound before i moves, so the message still names the option.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw EUsage(a + " needs a value");
            return args[++i];
        };
        // The trust options get the first look at each argument; true means the argument has been
        // dealt with.
        if (o.Trust.TakeOption(a, value)) continue;
        // Thrown at once, so help works without a command and whatever follows it.
        if (a == "-h" || a == "--help")
            throw EUsage("");
        else if (a == "--host")
            o.Host = value();
        else if (a == "--port")
            o.Port = Number(value(), 1, 65535);
        else if (a == "-U" || a == "--user")
            o.User = value();
        else if (a == "--password-file")
            o.Password.File = value();
        else if (a == "--new-password-file")
            o.NewPassword.File = value();
        else if (a == "--encryption-password-file")
            o.EncryptionPassword.File = value();
        else if (a == "--csv")
            o.Format = TOutputFormat::Csv;
        else if (a == "--tsv")
            o.Format = TOutputFormat::Tsv;
        else if (a == "--admin")
            o.Administrator = true;
        else if (a.size() > 1 && a[0] == '-')
            throw EUsage("unknown option " + a);
        else
            o.Words.push_back(a);
    }
    if (o.Words.empty()) throw EUsage("no command");
    // The fewest and the most arguments each command takes, not counting the command itself. For
    // grant the most is 14: the database, the user and twelve words for rights, which are the
    // eleven names and "all". Run indexes its arguments without checking, relying on these bounds.
    static const std::map<std::string, std::pair<size_t, size_t>> kArguments = {
        {"users", {0, 0}},           {"add-user", {1, 1}},   {"set-password", {1, 1}},
        {"remove-user", {1, 1}},     {"databases", {0, 0}},  {"add-database", {2, 2}},
        {"remove-database", {1, 1}}, {"rights", {1, 1}},     {"grant", {2, 14}},
        {"revoke", {2, 2}},          {"sessions", {0, 0}},   {"end-session", {1, 1}},
        {"settings", {0, 0}},        {"time-limit", {0, 2}}, {"set", {2, 2}}};
    const auto it = kArguments.find(o.Words[0]);
    if (it == kArguments.end()) throw EUsage("unknown command " + o.Words[0]);
    // The command word is taken off the count: "grant sales" has two words, so n is 1, below the 2
    // that grant needs.
    const size_t n = o.Words.size() - 1;
    if (n < it->second.first || n > it->second.second)
        throw EUsage("wrong number of arguments for " + o.Words[0]);
    // The flag is parsed wherever it stands, so it is refused here for other commands instead of
    // being silently ignored.
    if (o.Administrator && o.Words[0] != "add-user") throw EUsage("--admin goes with add-user only");
    return o;
}

// The new password of a user: from its file or variable, or asked twice.
std::string NewPassword(TPasswordSource source, const std::string& user) {
    // A variable that is set but empty counts as given, so an empty password is returned without a
    // prompt. ReadPassword would prompt just once, which is why the terminal case is handled here.
    if (!source.File.empty() || (!source.Variable.empty() && std::getenv(source.Variable.c_str())))
        return ReadPassword(source);
    // Nothing typed is shown, so a slip would go unnoticed; the second prompt catches it before
    // any request is sent.
    const std::string first = PromptPassword("New password for " + user + ": ");
    if (PromptPassword("Once more: ") != first) throw EUsage("the two passwords differ");
    return first;
}

// Names of the configuration are one name whatever their letter case.
bool SameName(const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) == 0; }

// Compares through SameName, so "ADMIN" is found in a list that holds "Admin".
bool HasName(const std::vector<std::string>& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameName(n, name); });
}

// The separator goes before a word once there is text, so none trails at the end; an empty list
// gives an empty string.
std::string Join(const std::vector<std::string>& words, const char* between) {
    std::string text;
    for (const auto& w : words) text += (text.empty() ? "" : between) + w;
    return text;
}

std::string TimeLimitText(uint32_t seconds) {
    return seconds ? std::to_string(seconds) + " seconds a statement" : "no time limit";
}

// The configuration keeps folders with "\" (its Windows form); the server
// turns them back, and so do we, for the person reading.
std::string FolderText(std::string folder) {
    std::replace(folder.begin(), folder.end(), '\\', '/');
    return folder;
}

// For example 25570.5 is one and a half days after day 25569, which is 1 January 1970: the
// difference is 129600 seconds, shown as 1970-01-02 12:00:00. Rounding to the nearest second keeps
// a fraction just below a whole second from showing one second too few.
std::string DateTimeText(double days) {
    // Days since 30 December 1899 to a calendar date and time of day.
    const long long seconds = std::llround(days * 86400.0) - 25569LL * 86400;
    const time_t t = time_t(seconds);
    std::tm tm{};
    // The value is already in the server's time, so it is broken down without applying the time
    // zone of this machine.
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// Expects the words as Parse checked them. It returns 1 when end-session finds no session; other
// failures leave as exceptions for main to report.
int Run(TAdminClient& admin, const TAdminOptions& o) {
    const std::string& command = o.Words[0];
    const std::vector<std::string> a(o.Words.begin() + 1, o.Words.end());
    const TResultPrinter printer(o.Format, true);
    // Commands that list something set its columns; the others leave it empty, which is how the
    // end of the function knows whether to print.
    TResultSet table;
    if (command == "users") {
        table.Columns = {{"User", false}};
        for (const auto& name : admin.UserNames()) table.Rows.push_back({name});
    } else if (command == "add-user") {
        // The password is obtained before the request goes out, so a failed or mismatched prompt
        // leaves the server unchanged.
        admin.AddUser(a[0], NewPassword(o.NewPassword, a[0]), o.Administrator);
        std::printf("added user %s\n", a[0].c_str());
    } else if (command == "set-password") {
        admin.SetPassword(a[0], NewPassword(o.NewPassword, a[0]));
        std::printf("changed the password of %s\n", a[0].c_str());
    } else if (command == "remove-user") {
        admin.DeleteUser(a[0]);
        std::printf("removed user %s\n", a[0].c_str());
    } else if (command == "databases") {
        table.Columns = {{"Database", false}, {"Folder", false}};
        // The list carries names alone, so each folder takes a further call.
        for (const auto& name : admin.DatabaseNames())
            table.Rows.push_back({name, FolderText(admin.DatabaseFolder(name))});
    } else if (command == "add-database") {
        // The folder lies on the server and cannot be looked up here; what can be checked is that
        // it does not depend on a current directory. "data/sales" is refused, "/data/sales" goes
        // on.
        if (a[1].empty() || a[1][0] != '/') throw EUsage("give the folder as the server sees it, from / on");
        admin.AddDatabase(a[0], a[1]);
        std::printf("added database %s\n", a[0].c_str());
    } else if (command == "remove-database") {
        admin.DeleteDatabase(a[0]);
        std::printf("removed database %s\n", a[0].c_str());
    } else if (command == "rights") {
        table.Columns = {{"User", false}, {"Rights", false}};
        for (const auto& [user, rights] : admin.DatabaseUsers(a[0]))
            table.Rows.push_back({user, Join(RightNames(rights), " ")});
    } else if (command == "grant") {
        uint32_t rights = 0;
        try {
            // Words from the third on are the rights; with none, the empty list stands for all of
            // them. The error for an unknown name is turned into EUsage so that it ends in status
            // 2 like other typing mistakes.
            rights = ParseRightNames({a.begin() + 2, a.end()});
        } catch (const std::invalid_argument& e) { throw EUsage(e.what()); }
        // A pattern (with * or ?) stands for users now or later; a plain
        // name must be a user, or the rights would wait for whoever takes
        // that name.
        if (a[1].find_first_of("*?") == std::string::npos && !HasName(admin.UserNames(), a[1]))
            throw std::runtime_error("there is no user " + a[1] + " (zid-admin users lists them)");
        admin.Grant(a[0], a[1], rights);
        // Printed from the parsed bits, not from the words typed, so a grant without rights shows
        // the full list it stood for.
        std::printf("%s may %s in %s\n", a[1].c_str(), Join(RightNames(rights), ", ").c_str(), a[0].c_str());
    } else if (command == "revoke") {
        // A pattern is compared as text here, not matched: revoking from "a*" needs an entry "a*",
        // and a user who has rights through that pattern alone is not listed under their own name.
        bool listed = false;
        for (const auto& [pattern, rights] : admin.DatabaseUsers(a[0]))
            listed = listed || SameName(pattern, a[1]);
        if (!listed) throw std::runtime_error(a[1] + " has no rights in " + a[0] + " to revoke");
        admin.Revoke(a[0], a[1]);
        std::printf("revoked the rights of %s in %s\n", a[1].c_str(), a[0].c_str());
    } else if (command == "sessions") {
        table.Columns = {{"Handle", true},     {"User", false},  {"Address", false},
                         {"Encrypted", false}, {"Since", false}, {"Last request", false}};
        // An empty Address marks a session without a connection at present; its last address is
        // shown in its place.
        for (const TAdminSession& s : admin.Sessions())
            table.Rows.push_back(
                {std::to_string(s.Handle), s.UserName,
                 s.Address.empty() ? "(disconnected, last " + s.LastAddress + ")" : s.Address,
                 s.Encrypted ? "yes" : "no", DateTimeText(s.Created), DateTimeText(s.LastActivity)});
    } else if (command == "end-session") {
        const uint32_t handle = Handle(a[0]);
        // False is an answer and not an error of the engine, so it is reported here and gives
        // status 1.
        if (!admin.EndSession(handle)) {
            std::fprintf(stderr, "zid-admin: no session %s\n", a[0].c_str());
            return 1;
        }
        std::printf("ended session %s\n", a[0].c_str());
    } else if (command == "time-limit" && a.empty()) {
        table.Columns = {{"User", false}, {"Time limit", false}};
        std::vector<std::string> users = admin.UserNames();
        // The entry for users without a limit of their own goes first, ahead of the names.
        users.insert(users.begin(), "*");
        for (const std::string& user : users)
            table.Rows.push_back({user, TimeLimitText(admin.StatementTimeLimit(user))});
    } else if (command == "time-limit") {
        // The upper bound is the largest int, as Number works in int. With one argument nothing is
        // set; in both cases the limit is then asked of the server, so the line printed shows what
        // it holds.
        if (a.size() == 2) admin.SetStatementTimeLimit(a[0], uint32_t(Number(a[1], 0, 0x7FFFFFFF)));
        std::printf("%s: %s\n", a[0].c_str(), TimeLimitText(admin.StatementTimeLimit(a[0])).c_str());
    } else if (command == "settings") {
        const TAdminSettings s = admin.GetSettings();
        table.Columns = {{"Setting", false}, {"Value", false}};
        table.Rows = {{"LoginsDisabled", s.LoginsDisabled ? "yes" : "no"},
                      {"MaxConnections", std::to_string(s.MaxConnections)},
                      {"ConnectionTimeout", std::to_string(s.ConnectionTimeout)},
                      {"SweepInterval", std::to_string(s.SweepInterval)},
                      {"DeadSessionExpiry", std::to_string(s.DeadSessionExpiry)},
                      {"DeadSessionLimit", std::to_string(s.DeadSessionLimit)},
                      {"TempDirectory", s.TempDirectory},
                      {"AllowedAddresses", Join(s.AllowedAddresses, " ")},
                      {"BlockedAddresses", Join(s.BlockedAddresses, " ")}};
    } else if (command == "set") {
        // SetSettings takes the whole record, so the present values are fetched first and one is
        // changed; starting from an empty TAdminSettings would send zeros and empty lists for the
        // rest.
        TAdminSettings s = admin.GetSettings();
        const std::string& name = a[0];
        // Setting names are matched exactly, letter case included, unlike the names of users.
        if (name == "LoginsDisabled") {
            if (a[1] != "yes" && a[1] != "no") throw EUsage("LoginsDisabled is yes or no");
            s.LoginsDisabled = a[1] == "yes";
        } else {
            // Each name leads to the field of s it changes, so one assignment serves all five. The
            // range 0 to 65535 is that of uint16_t, so the conversion loses nothing.
            const std::map<std::string, uint16_t*> words = {{"MaxConnections", &s.MaxConnections},
                                                            {"ConnectionTimeout", &s.ConnectionTimeout},
                                                            {"SweepInterval", &s.SweepInterval},
                                                            {"DeadSessionExpiry", &s.DeadSessionExpiry},
                                                            {"DeadSessionLimit", &s.DeadSessionLimit}};
            const auto it = words.find(name);
            if (it == words.end()) throw EUsage("unknown setting " + name);
            *it->second = uint16_t(Number(a[1], 0, 65535));
        }
        // Reached after the name and value have passed their checks; a mistake in either sends no
        // change.
        admin.SetSettings(s);
        std::printf("%s set to %s\n", name.c_str(), a[1].c_str());
    }
    if (!table.Columns.empty()) printer.Print(table, stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Writing to a connection the other side has closed would otherwise kill the process by
    // signal; ignored, the write fails with an error that can be reported.
    signal(SIGPIPE, SIG_IGN);
    TAdminOptions options;
    try {
        // Done before the engine exists, so a mistake on the command line can return without
        // freeing anything.
        options = Parse(argc, argv);
    } catch (const EUsage& e) {
        // Help that was asked for goes to standard output with status 0; after a mistake the same
        // text goes to standard error with status 2.
        if (*e.what() == '\0') {
            std::fputs(Usage().c_str(), stdout);
            return 0;
        }
        std::fprintf(stderr, "zid-admin: %s\n\n%s", e.what(), Usage().c_str());
        return 2;
    }
    TDataEngine* engine = CreateEngineObject();
    // Set before the client is made, so the engine has its factory by the time a connection is
    // opened.
    engine->SetSessionFactory(&DataSessionFactory());
    // Stays 1 unless Run returns or a usage error sets another status, so the handlers for other
    // errors need not touch it.
    int code = 1;
    try {
        const std::string password = ReadPassword(options.Password);
        // The client lives inside the try block and is therefore destroyed, on success or error,
        // before the engine it was given is freed below.
        TAdminClient admin(*engine, options.Host, options.Port, options.User, password,
                           ReadOptionalPassword(options.EncryptionPassword), options.Trust);
        code = Run(admin, options);
    } catch (const EIsamEngineError& e) {
        std::fprintf(stderr, "zid-admin: ERROR %u: %s\n", unsigned(e.ErrorCode()),
                     EngineErrorText(e).c_str());
    } catch (const EUsage& e) {
        std::fprintf(stderr, "zid-admin: %s\n", e.what());
        // EUsage derives from std::exception, so its handler must stand before the general one or
        // this status would be lost. A password source that fails is caught by the general one and
        // gives 1.
        code = 2;
    } catch (const std::exception& e) { std::fprintf(stderr, "zid-admin: %s\n", e.what()); }
    FreeEngineObject();
    return code;
}
