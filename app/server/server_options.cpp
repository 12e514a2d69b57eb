/*
 * Turns the argument list into a TServerHostOptions in two stages. ParseServerOptions sets
 * defaults, lets options overwrite them, takes the first free word as the command and the others
 * as its arguments, and checks their number; it reads no files. ResolveServerPasswords then fills
 * in the configuration and encryption passwords, and may read standard input, so it is a separate
 * call made after help has been dealt with. Errors in both stages surface as EServerOptions.
 */
#include "app/server/server_options.h"

#include <map>

#include "app/server/secret_input.h"

namespace {

// The position of a name is its bit number: "delete" stands at index 3 and means 8. The
// administration client has the same list, and the two must keep the same order, or a right would
// change its meaning between them. Eleven names fill the mask 0x7FF.
constexpr const char* kRightNames[] = {"read", "insert", "update",   "delete", "create", "alter",
                                       "drop", "rename", "maintain", "backup", "restore"};

// stoi accepts a number followed by other text, so used must equal the whole length: "80a" gives
// 80 with used 2 of 3 and is refused. Text without a number or a value too large for int raises
// inside the try block; the empty handler lets these cases fall through to the same message.
int ParsePort(const std::string& option, const std::string& value) {
    try {
        size_t used = 0;
        const int port = std::stoi(value, &used);
        if (used == value.size() && port >= 0 && port <= 65535) return port;
    } catch (const std::exception&) {}
    throw EServerOptions(option + " needs a port number from 0 to 65535, not '" + value + "'");
}

}  // namespace

std::string ServerUsage() {
    return "usage: zid-server [options] [command]\n"
           "\n"
           "Without a command the server runs in the foreground until SIGTERM or SIGINT.\n"
           "\n"
           "options:\n"
           "  --config FILE               configuration file (default isamsrv.scf)\n"
           "  --config-password TEXT      password of the configuration file (shows in the process\n"
           "                              list: better --config-password-file or ZID_CONFIG_PASSWORD)\n"
           "  --config-password-file FILE the password from the file's first line ('-': standard input)\n"
           "  --address ADDRESS           address of the data listener (default: all)\n"
           "  --port N                    port of the data listener (default 12005)\n"
           "  --admin-address ADDRESS     address of the administration listener (default 127.0.0.1)\n"
           "  --admin-port N              port of the administration listener (default 12006)\n"
           "  --encryption-password TEXT  key of encrypted connections (clients use the same); also\n"
           "                              --encryption-password-file FILE or ZID_ENCRYPTION_PASSWORD\n"
           "  --encrypted-only            refuse data connections that are not encrypted\n"
           "  --legacy-login              also accept the older, replayable login form\n"
           "  --name TEXT                 server name\n"
           "  --log FILE                  log file (default zid-server.log; '' for none)\n"
           "\n"
           "commands (they change the configuration file and end):\n"
           "  add-user NAME [PASSWORD] [--admin]   the password from --password-file FILE, from\n"
           "                                       ZID_USER_PASSWORD, or typed on standard input\n"
           "  add-database NAME FOLDER\n"
           "  grant DATABASE USER [RIGHT...]       rights: read insert update delete create alter\n"
           "                                       drop rename maintain backup restore all (default)\n"
           "  time-limit USER|* SECONDS            how long one statement of the user (*: of every\n"
           "                                       user without a limit of its own) may run; 0: none\n";
}

// An empty list means every right, not none. Named rights are joined with OR, so repeating one
// changes nothing and "all" may stand beside others: "read delete" gives 1 + 8 = 9.
uint32_t ParseRights(const std::vector<std::string>& names) {
    if (names.empty()) return 0x7FF;
    uint32_t rights = 0;
    for (const std::string& name : names) {
        if (name == "all") {
            rights |= 0x7FF;
            continue;
        }
        bool known = false;
        for (uint32_t bit = 0; bit < std::size(kRightNames); ++bit)
            if (name == kRightNames[bit]) {
                rights |= 1u << bit;
                known = true;
            }
        if (!known) throw EServerOptions("unknown right '" + name + "'");
    }
    return rights;
}

TServerHostOptions ParseServerOptions(const std::vector<std::string>& args) {
    TServerHostOptions o;
    TServerSettings& s = o.Settings;
    // The defaults are set before the loop, so an option that is given simply overwrites its
    // field, and the last one counts when it is repeated.
    s.ServerName = "ISAMSRV";
    s.ServerDescription = "ISAM Database Server";
    s.ConfigFileName = "isamsrv.scf";
    s.MainPort = 12005;
    s.MainThreadCacheSize = 10;
    s.AdminPort = 12006;
    s.AdminThreadCacheSize = 1;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i on to the next argument, so the loop does not see it as an option. Whatever
        // stands there is taken, even text that starts with "--". The reference a still names the
        // option afterwards, which keeps the messages right.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw EServerOptions(a + " needs a value");
            return args[++i];
        };
        if (a == "--help" || a == "-h")
            o.Help = true;
        else if (a == "--config")
            s.ConfigFileName = value();
        else if (a == "--config-password") {
            s.ConfigPassword = value();
            o.ConfigPasswordGiven = true;
        } else if (a == "--config-password-file")
            o.ConfigPasswordFile = value();
        else if (a == "--encryption-password-file")
            o.EncryptionPasswordFile = value();
        else if (a == "--password-file")
            o.UserPasswordFile = value();
        else if (a == "--address")
            s.MainAddress = value();
        else if (a == "--port")
            s.MainPort = ParsePort(a, value());
        else if (a == "--admin-address")
            s.AdminAddress = value();
        else if (a == "--admin-port")
            s.AdminPort = ParsePort(a, value());
        else if (a == "--encryption-password") {
            s.EncryptionPassword = value();
            o.EncryptionPasswordGiven = true;
        } else if (a == "--encrypted-only")
            s.EncryptedOnly = true;
        else if (a == "--legacy-login")
            s.LegacyLogin = true;
        else if (a == "--name")
            s.ServerName = value();
        else if (a == "--log")
            o.LogFile = value();
        else if (a == "--admin")
            o.Administrator = true;
        else if (a.rfind("--", 0) == 0)
            throw EServerOptions("unknown option " + a);
        else if (o.Command.empty())
            o.Command = a;
        else
            o.Arguments.push_back(a);
    }
    // The least and greatest number of arguments for each command. For grant the upper bound is 2
    // + 11 + 1 = 14: the database, the user, each right once and "all".
    static const std::map<std::string, std::pair<size_t, size_t>> kCommands = {
        {"add-user", {1, 2}},
        {"add-database", {2, 2}},
        {"grant", {2, 2 + std::size(kRightNames) + 1}},
        {"time-limit", {2, 2}}};
    // The count is checked after the loop because options may follow the command: in "add-user Ann
    // --admin" only Ann is an argument.
    if (!o.Command.empty()) {
        auto it = kCommands.find(o.Command);
        if (it == kCommands.end()) throw EServerOptions("unknown command " + o.Command);
        if (o.Arguments.size() < it->second.first || o.Arguments.size() > it->second.second)
            throw EServerOptions("wrong number of arguments for " + o.Command);
    }
    return o;
}

// The password of add-user is not handled here; the host asks for it when it runs that command.
void ResolveServerPasswords(TServerHostOptions& o) {
    // A password from the command line ends the search at once. A named file is used even if its
    // first line is empty, without falling back to the variable. If the variable is not set
    // either, the password keeps the value it had.
    auto resolve = [](bool given, const std::string& file, const char* variable, const char* prompt,
                      std::string& password) {
        if (given) return;
        try {
            if (!file.empty())
                password = ReadSecretFile(file, prompt);
            else
                TakeSecretFromEnvironment(variable, password);
        } catch (const std::exception& e) { throw EServerOptions(e.what()); }
    };
    // The order matters when both files are "-": the first line of standard input becomes the
    // configuration password and the second the encryption password.
    resolve(o.ConfigPasswordGiven, o.ConfigPasswordFile, "ZID_CONFIG_PASSWORD",
            "Configuration password: ", o.Settings.ConfigPassword);
    resolve(o.EncryptionPasswordGiven, o.EncryptionPasswordFile, "ZID_ENCRYPTION_PASSWORD",
            "Encryption password: ", o.Settings.EncryptionPassword);
}
