/*
 * Builds the settings of a shell run from the environment and the arguments, and holds the usage
 * text. ParseSqlOptions takes the environment's values first and then walks the arguments once, so
 * an option such as --user overrides its variable. Passwords are not read here; only the places to
 * find them are noted. A command line that cannot be used leaves as ESqlOptions, which main
 * answers with the usage text and status 2.
 */
#include "app/shell/sql_options.h"

#include <cstdlib>
#include <vector>

namespace {

int ParseNumber(const std::string& option, const std::string& value, int low, int high) {
    try {
        size_t used = 0;
        const int n = std::stoi(value, &used);
        // The whole text must be the number: for "12x" std::stoi reads 2 of 3 characters, so the
        // value is refused.
        if (used == value.size() && n >= low && n <= high) return n;
    } catch (const std::exception&) {}
    // std::stoi throws for a text without a number or one too large for an int. The empty catch
    // lets those cases arrive here too, so every bad value gets the same message.
    throw ESqlOptions(option + " needs a number from " + std::to_string(low) + " to " + std::to_string(high) +
                      ", not '" + value + "'");
}

int ParsePort(const std::string& option, const std::string& value) {
    return ParseNumber(option, value, 1, 65535);
}

}  // namespace

std::string SqlUsage() {
    return "usage: zid-sql [options] [DATABASE]\n"
           "\n"
           "Runs SQL on a database of a zid-server, or on a folder of tables with --folder.\n"
           "On a terminal it is interactive (line editing, history in ~/.zid_sql_history,\n"
           "Ctrl+C drops the statement typed or stops the one running);\n"
           "otherwise it runs the statements of its standard input or --file as a script,\n"
           "stops at the first error and exits with status 1.\n"
           "\n"
           "options:\n"
           "  --host HOST            server (default 127.0.0.1)\n"
           "  --port N               data port of the server (default 12005)\n"
           "  -U, --user NAME        user of the server's configuration (default: $ZID_USER)\n"
           "  --password-file FILE   the password is the first line of FILE\n"
           "                         (else $ZID_PASSWORD, else a prompt on the terminal)\n"
           "  -d, --database NAME    database of the server's configuration\n"
           "  --encrypt              encipher the connection with the server's key: the first\n"
           "                         line of --encryption-password-file FILE, else\n"
           "                         $ZID_ENCRYPTION_PASSWORD, else the default key\n"
           "  --folder DIR           work on the tables in DIR, without a server\n" +
           std::string(TServerTrust::Usage()) +
           "  -f, --file FILE        run the statements of FILE ('-': standard input)\n"
           "  -c, --command TEXT     run one statement or shell command and end\n"
           "  --csv                  result sets as CSV (RFC 4180)\n"
           "  --tsv                  result sets as tab-separated values\n"
           "  --no-header            result sets without their column names\n"
           "  --code-page N          code page of the tables' text: 1252 (western, default),\n"
           "                         1250 (Hungarian) or 1253 (Greek); the shell speaks UTF-8\n"
           "  -h, --help             this text\n"
           "\n"
           "Statements end with \";\". Shell commands (a line of their own):\n" +
           TSqlShell::CommandHelp() +
           "\n"
           "An error shows the engine's code and message:  ERROR 11010: ...\n";
}

TSqlOptions ParseSqlOptions(int argc, char** argv) {
    TSqlOptions o;
    o.Password.Variable = "ZID_PASSWORD";
    if (const char* user = std::getenv("ZID_USER")) o.Shell.User = user;
    if (const char* home = std::getenv("HOME")) o.HistoryFile = std::string(home) + "/.zid_sql_history";
    // Leaves out the program's name. The list does not change afterwards, so the references to its
    // elements used in the loop stay valid.
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Returns the argument after the option and moves i onto it, so the loop does not read a
        // value as an option. It is taken as it stands even when it starts with "-", which is how
        // "--file -" works.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw ESqlOptions(a + " needs a value");
            return args[++i];
        };
        // For an option that is not its own, TakeOption returns false without calling value, so i
        // has not moved and the tests below see the same argument.
        if (o.Shell.Trust.TakeOption(a, value)) continue;
        // The order matters at the end of this chain: --password must be met before the general
        // test for unknown options to get its own message, and only what is left can be the
        // database. The range of --code-page lets 1251 through; the constructor of TSqlShell makes
        // the closer check.
        if (a == "-h" || a == "--help")
            o.Help = true;
        else if (a == "--host")
            o.Shell.Host = value();
        else if (a == "--port")
            o.Shell.Port = ParsePort(a, value());
        else if (a == "--admin-port")  // once needed by \l, which now asks the data port
            ParsePort(a, value());
        else if (a == "-U" || a == "--user")
            o.Shell.User = value();
        else if (a == "--password-file")
            o.Password.File = value();
        else if (a == "-d" || a == "--database")
            o.Shell.Database = value();
        else if (a == "--encrypt")
            o.Shell.Encrypt = true;
        else if (a == "--encryption-password-file")
            o.EncryptionPassword.File = value();
        else if (a == "--code-page")
            o.Shell.CodePage = ParseNumber(a, value(), 1250, 1253);
        else if (a == "--folder")
            o.Shell.Folder = value();
        else if (a == "-f" || a == "--file")
            o.ScriptFile = value();
        else if (a == "-c" || a == "--command")
            o.Command = value();
        else if (a == "--csv")
            o.Shell.Format = TOutputFormat::Csv;
        else if (a == "--tsv")
            o.Shell.Format = TOutputFormat::Tsv;
        else if (a == "--no-header")
            o.Shell.Header = false;
        else if (a == "--password")
            throw ESqlOptions("a password is never given on the command line: use --password-file, "
                              "ZID_PASSWORD or the prompt");
        else if (a.size() > 1 && a[0] == '-')
            throw ESqlOptions("unknown option " + a);
        else if (o.Shell.Database.empty())
            o.Shell.Database = a;
        else
            throw ESqlOptions("one database only, not also '" + a + "'");
    }
    // Tested after the loop because --user and --folder may stand anywhere among the arguments. A
    // request for help needs neither.
    if (!o.Help && o.Shell.Folder.empty() && o.Shell.User.empty())
        throw ESqlOptions("name the user (--user NAME or ZID_USER), or a --folder");
    return o;
}
