#pragma once

// The host program of the database server: it makes the engine object in
// server mode with the engine's data sessions, binds the log hooks to the
// program's log, creates the server object (which reads its configuration
// file), writes that file with the defaults when it is missing, opens the
// administration and data listeners and pumps the main dispatcher (where
// the session events run) until SIGTERM or SIGINT. Stopping frees the
// server: the listeners close, every session ends and the configuration is
// saved.
//
// The catalogue commands open the same configuration, change it (each
// change is saved at once) and end.

#include <atomic>
#include <string>
#include <vector>

#include "app/server/server_log.h"
#include "app/server/server_options.h"

class TDataServer;

class TServerHost {
public:
    explicit TServerHost(const TServerHostOptions& options);
    ~TServerHost();
    TServerHost(const TServerHost&) = delete;
    TServerHost& operator=(const TServerHost&) = delete;

    // Serves until Stop; the exit code of the program.
    int Serve();
    // Runs the options' catalogue command; the exit code of the program.
    int RunCommand();
    // Ends Serve (from any thread or a signal waiter).
    void Stop();
    // Has Serve reopen the log and read the configuration again (from any
    // thread or a signal waiter).
    void Reload();

private:
    // The loud warnings at the start: the administrator's default password,
    // passwords given on the command line.
    void WarnOfPublicPasswords(TDataServer& server);
    // The password files named that other users may read.
    std::vector<std::string> PublicPasswordFiles() const;
    // The password of add-user: the argument, the file, the environment or
    // standard input.
    std::string UserPassword() const;

    TServerHostOptions options_;
    TServerLog log_;
    TDataEngine* engine_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<bool> reload_{false};
};
