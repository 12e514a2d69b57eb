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
    // The stop signals are taken by one waiting thread; every other thread
    // (they inherit this mask) leaves them alone.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    try {
        TServerHost host(options);
        if (!options.Command.empty()) return host.RunCommand();
        std::atomic<bool> over{false};
        std::thread waiter([&] {
            const timespec tick{0, 200 * 1000 * 1000};
            while (!over) {
                if (sigtimedwait(&stopSignals, nullptr, &tick) > 0) {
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
