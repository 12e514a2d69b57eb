// zid-server: the database server as a program of its own (see
// server_host.h, and the README for running it).

#include <signal.h>

#include <cstdio>
#include <thread>

#include "app/server/server_host.h"
#include "dbengine/server/server_memory.h"

int main(int argc, char** argv) {
    TServerHostOptions options;
    try {
        options = ParseServerOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const EServerOptions& e) {
        std::fprintf(stderr, "zid-server: %s\n\n%s", e.what(), ServerUsage().c_str());
        return 2;
    }
    if (options.Help) {
        std::fputs(ServerUsage().c_str(), stdout);
        return 0;
    }
    try {
        ResolveServerPasswords(options);
    } catch (const EServerOptions& e) {
        std::fprintf(stderr, "zid-server: %s\n", e.what());
        return 2;
    }
    // The stop and reload signals are taken by one waiting thread; every
    // other thread (they inherit this mask) leaves them alone. A shell that
    // starts the program as a background job has it ignore SIGINT: the
    // default comes back, or the signal would never reach the waiter.
    sigset_t serverSignals;
    sigemptyset(&serverSignals);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) {
        signal(s, SIG_DFL);
        sigaddset(&serverSignals, s);
    }
    pthread_sigmask(SIG_BLOCK, &serverSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    servermemory::ConfigureProcess();
    try {
        TServerHost host(options);
        if (!options.Command.empty()) {
            pthread_sigmask(SIG_UNBLOCK, &serverSignals, nullptr);
            return host.RunCommand();
        }
        // The waiter sleeps until a signal comes; when the server ends by
        // itself, a stop signal sent to the waiter alone ends the wait.
        std::atomic<bool> over{false};
        std::thread waiter([&] {
            for (;;) {
                int s = 0;
                if (sigwait(&serverSignals, &s) != 0) continue;
                if (over) return;
                if (s != SIGHUP) {
                    host.Stop();
                    return;
                }
                host.Reload();
            }
        });
        const int code = host.Serve();
        over = true;
        pthread_kill(waiter.native_handle(), SIGTERM);
        waiter.join();
        return code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zid-server: %s\n", e.what());
        return 1;
    }
}
