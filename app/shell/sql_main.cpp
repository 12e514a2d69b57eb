// zid-sql: the shell client of the database engine (see sql_options.h for
// its command line and sql_shell.h for its commands).

#include <poll.h>
#include <readline/history.h>
#include <readline/readline.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

#include "app/shell/sql_options.h"
#include "app/shell/sql_shell.h"
#include "app/shell/statement_splitter.h"
#include "dbengine/core/errors.h"

namespace {

// Ctrl+C in the interactive shell: set by the signal, taken by the statement
// running (which stops) or by the line being typed (which is dropped).
volatile std::sig_atomic_t gInterrupted = 0;

void OnInterrupt(int) { gInterrupted = 1; }

bool StopAsked() { return gInterrupted != 0; }

// Readline's key reader, so that Ctrl+C at the prompt ends the line being
// typed: the line is emptied and given back as entered. The wait for a key
// lets Ctrl+C in only while it waits (it is held back between the check
// and the wait), so none that comes as the prompt is written goes unseen.
int ReadKey(FILE* stream) {
    sigset_t interrupt, others;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    while (true) {
        ::sigprocmask(SIG_BLOCK, &interrupt, &others);
        pollfd key{fileno(stream), POLLIN, 0};
        const int ready = gInterrupted ? -1 : ::ppoll(&key, 1, nullptr, &others);
        const int error = errno;
        ::sigprocmask(SIG_SETMASK, &others, nullptr);
        if (gInterrupted) {
            rl_replace_line("", 0);
            return '\n';
        }
        if (ready < 0 && error == EINTR) continue;
        unsigned char c = 0;
        const ssize_t n = ::read(fileno(stream), &c, 1);
        if (n == 1) return c;
        if (n == 0 || errno != EINTR) return EOF;
    }
}

void ShowError(const std::exception& e) {
    if (const auto* engine = dynamic_cast<const EIsamEngineError*>(&e))
        std::fprintf(stderr, "ERROR %u: %s\n", unsigned(engine->ErrorCode()),
                     EngineErrorText(*engine).c_str());
    else
        std::fprintf(stderr, "ERROR: %s\n", e.what());
    std::fflush(stderr);
}

// Runs one input; false when it failed (the error shown) or asked to quit
// (quit set).
bool Run(TSqlShell& shell, const TShellInput& input, bool& quit, bool interactive = false) {
    try {
        if (input.Kind == TShellInput::Command) {
            quit = !shell.RunCommand(input.Text, stdout);
        } else {
            // A Ctrl+C since the line was taken stops the statement too.
            shell.RunStatement(input.Text, stdout, interactive ? StopAsked : std::function<bool()>());
        }
        return true;
    } catch (const std::exception& e) {
        ShowError(e);
        return false;
    }
}

// A script: stops at the first error; the exit status.
int RunScript(TSqlShell& shell, std::istream& in, const std::string& name) {
    TStatementSplitter splitter;
    std::string line;
    int number = 0;
    bool quit = false;
    while (!quit && std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        for (const TShellInput& input : splitter.AddLine(line)) {
            if (!Run(shell, input, quit)) {
                std::fprintf(stderr, "%s:%d: the script stops here\n", name.c_str(), number);
                return 1;
            }
            if (quit) break;
        }
    }
    const std::string rest = splitter.Finish();
    if (!quit && !rest.empty() && !Run(shell, {TShellInput::Statement, rest}, quit)) return 1;
    return 0;
}

int RunInteractive(TSqlShell& shell, const std::string& historyFile) {
    std::printf("zid-sql: statements end with \";\", \\? lists the commands, \\q quits.\n");
    using_history();
    if (!historyFile.empty()) read_history(historyFile.c_str());
    struct sigaction interrupt {};
    interrupt.sa_handler = OnInterrupt;
    sigemptyset(&interrupt.sa_mask);
    interrupt.sa_flags = 0;  // no restart: a waiting read returns
    sigaction(SIGINT, &interrupt, nullptr);
    rl_catch_signals = 0;
    rl_getc_function = ReadKey;
    TStatementSplitter splitter;
    bool quit = false;
    while (!quit) {
        const std::string name = shell.DatabaseName().empty() ? "zid" : shell.DatabaseName();
        const std::string prompt = name + (splitter.Pending() ? "-> " : "=> ");
        gInterrupted = 0;  // a Ctrl+C before the prompt is spent
        char* raw = readline(prompt.c_str());
        if (!raw) {
            std::printf("\n");
            break;
        }
        const std::string line = raw;
        std::free(raw);
        if (gInterrupted) {  // the line and any statement open are dropped
            gInterrupted = 0;
            splitter.Finish();
            continue;
        }
        if (line.find_first_not_of(" \t") != std::string::npos) add_history(line.c_str());
        // Ctrl+C stops what runs and drops what the line still holds.
        for (const TShellInput& input : splitter.AddLine(line)) {
            if (gInterrupted) break;
            Run(shell, input, quit, true);
            if (quit) break;
        }
    }
    if (!historyFile.empty()) {
        write_history(historyFile.c_str());
        history_truncate_file(historyFile.c_str(), 1000);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    TSqlOptions options;
    try {
        options = ParseSqlOptions(argc, argv);
    } catch (const ESqlOptions& e) {
        std::fprintf(stderr, "zid-sql: %s\n\n%s", e.what(), SqlUsage().c_str());
        return 2;
    }
    if (options.Help) {
        std::fputs(SqlUsage().c_str(), stdout);
        return 0;
    }
    try {
        if (options.Shell.Folder.empty()) {
            options.Password.Prompt = "Password for " + options.Shell.User + ": ";
            options.Shell.Password = ReadPassword(options.Password);
            options.Shell.EncryptionPassword = ReadOptionalPassword(options.EncryptionPassword);
        }
        TSqlShell shell(options.Shell);
        if (!options.Command.empty()) {
            std::istringstream in(options.Command);
            return RunScript(shell, in, "--command");
        }
        if (!options.ScriptFile.empty() && options.ScriptFile != "-") {
            std::ifstream in(options.ScriptFile);
            if (!in) {
                std::fprintf(stderr, "zid-sql: cannot read %s\n", options.ScriptFile.c_str());
                return 2;
            }
            return RunScript(shell, in, options.ScriptFile);
        }
        if (options.ScriptFile.empty() && ::isatty(0)) return RunInteractive(shell, options.HistoryFile);
        return RunScript(shell, std::cin, "standard input");
    } catch (const std::exception& e) {
        ShowError(e);
        return 1;
    }
}
