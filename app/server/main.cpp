// zid-server: the database server as a program of its own (see
// server_host.h, and the README for running it).

#include <signal.h>

#include <cstdio>
#include <thread>

#include "app/server/server_host.h"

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
    try {
        TServerHost host(options);
        if (!options.Command.empty()) {
            pthread_sigmask(SIG_UNBLOCK, &serverSignals, nullptr);
            return host.RunCommand();
        }
        std::atomic<bool> over{false};
        std::thread waiter([&] {
            const timespec tick{0, 200 * 1000 * 1000};
            while (!over) {
                const int s = sigtimedwait(&serverSignals, nullptr, &tick);
                if (s == SIGHUP) {
                    host.Reload();
                } else if (s > 0) {
                    host.Stop();
                    return;
                }
            }
        });
        const int code = host.Serve();
        over = true;
        waiter.join();
        return code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zid-server: %s\n", e.what());
        return 1;
    }
}
