/*
 * Starts the running test binary again by fork and exec and steers it through two pipes. The child
 * writes one byte, y or n, on the first, then blocks reading the second until the parent closes
 * its end. Roles sit in a table filled during static initialisation, so the new process has the
 * same ones and finds its own by the name on its command line. Exit codes 94 to 98 come from this
 * code itself.
 */
#include "support/child_process.h"

#include <csignal>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

constexpr const char* ChildFlag = "--zid-child-role";

// A local static, because registrations run from static initialisers of other sources, possibly
// before a global map here would be constructed.
std::map<std::string, TChildRole>& Roles() {
    static std::map<std::string, TChildRole> roles;
    return roles;
}

int gReportFd = -1;
int gGoFd = -1;

}  // namespace

bool RegisterChildRole(const char* name, TChildRole role) {
    Roles()[name] = role;
    return true;
}

void ReportToParent(bool ok) {
    if (gReportFd < 0) return;
    char c = ok ? 'y' : 'n';
    if (write(gReportFd, &c, 1) != 1) _exit(97);
    close(gReportFd);
    gReportFd = -1;
    if (read(gGoFd, &c, 1) < 0) _exit(98);  // a byte or the parent's end
}

void RunChildRoleIfAsked(int argc, char** argv) {
    if (argc < 5 || std::strcmp(argv[1], ChildFlag) != 0) return;
    auto role = Roles().find(argv[2]);
    if (role == Roles().end()) {
        std::fprintf(stderr, "no child role %s\n", argv[2]);
        std::_Exit(96);
    }
    gReportFd = std::atoi(argv[3]);
    gGoFd = std::atoi(argv[4]);
    std::vector<std::string> args(argv + 5, argv + argc);
    int result = 95;
    try {
        result = role->second(args);
    } catch (...) {}
    // _Exit flushes no stdio buffers, so the role's output would be lost without this.
    std::fflush(nullptr);
    std::_Exit(result);
}

TChildProcess::TChildProcess(const std::string& role, const std::vector<std::string>& args) {
    int ready[2], go[2];
    // If the child kept go[1] across the exec, its read in ReportToParent would never see the end
    // of the pipe.
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0) std::abort();
    std::vector<std::string> words = {"/proc/self/exe", ChildFlag, role, std::to_string(ready[1]),
                                      std::to_string(go[0])};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // Only the child's two pipe ends survive the exec.
        fcntl(ready[1], F_SETFD, 0);
        fcntl(go[0], F_SETFD, 0);
        execv("/proc/self/exe", argv.data());
        _exit(94);
    }
    // With this end still open here, Ready would block forever on a child that died without a
    // report.
    close(ready[1]);
    close(go[0]);
    ready_ = ready[0];
    go_ = go[1];
    if (pid_ < 0) std::abort();
}

TChildProcess::~TChildProcess() { Finish(); }

bool TChildProcess::Ready() {
    char c = 0;
    return read(ready_, &c, 1) == 1 && c == 'y';
}

void TChildProcess::Go() {
    if (go_ >= 0) close(go_);  // the child's read ends
    go_ = -1;
}

void TChildProcess::Kill() {
    if (status_ == -2) kill(pid_, SIGKILL);
    Finish();
}

int TChildProcess::Finish() {
    // -2 means not reaped yet; later calls, the destructor's included, answer the stored code.
    if (status_ != -2) return status_;
    Go();
    close(ready_);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
}
