// The program as a process of its own: the built program "zid" under the
// offscreen platform, with its tip of the day (a modal dialog) open and no
// input, sleeps; and File > Exit ends the process with windows still open.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "program_harness.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Nanoseconds the process has run on a processor so far (-1: gone).
long long CpuNanoseconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/schedstat");
    long long ns = -1;
    if (!(stat >> ns)) return -1;
    return ns;
}

class TProgramProcess {
public:
    explicit TProgramProcess(const TTempFolder& folder) {
        fs::copy(ZID_PROGRAM_DIR, folder.Path("program"), fs::copy_options::recursive);
        fs::create_directories(folder.Path("home"));
        const std::string program = folder.Path("program/zid");
        const std::string home = folder.Path("home");
        pid_ = fork();
        if (pid_ == 0) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
            unsetenv("ZID_QUIT_WHEN_IDLE");
            execl(program.c_str(), program.c_str(), nullptr);
            _exit(127);
        }
    }
    ~TProgramProcess() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

TEST(ProgramProcess, WithTheTipOfTheDayOpenAndNoInputTheProgramUsesNoProcessor) {
    TTempFolder folder;
    TProgramProcess program(folder);
    ASSERT_GT(program.Pid(), 0);
    // The start is over once the process has used nothing for half a second.
    const auto limit = Clock::now() + std::chrono::seconds(30);
    long long before = CpuNanoseconds(program.Pid());
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const long long now = CpuNanoseconds(program.Pid());
        ASSERT_GE(now, 0) << "the program ended during its start";
        if (now - before < 2'000'000) break;
        before = now;
        ASSERT_LT(Clock::now(), limit) << "the program still works 30 s after its start: it spins";
    }
    const long long start = CpuNanoseconds(program.Pid());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long long used = CpuNanoseconds(program.Pid()) - start;
    EXPECT_LT(used, 20'000'000) << "ns of processor time in 2 s (1 % is 20 ms)";
}

// The child: the real program with a user who opens windows and quits by
// File > Exit while they are open. The harness fails the child when the
// program does not end.
class ExitScenario : public ProgramScenario {
public:
    void TestBody() override {}
    int Go() {
        SetUp();
        const int result = Run([](TUser& user) {
            user.Menu({"View", "Name List"});
            user.Menu({"View", "Interpretation Window"});
            user.Pause(TUser::Seconds(0.5));
            user.Menu({"File", "Exit"});
        });
        TearDown();
        return result;
    }
};

ZID_CHILD_ROLE(ProgramWithWindowsOpenExits) {
    ExitScenario scenario;
    return scenario.Go() == 0 && !::testing::Test::HasFailure() ? 0 : 1;
}

TEST(ProgramProcess, DISABLED_FileExitEndsTheProcessWithWindowsOpen) {
    TChildProcess child("ProgramWithWindowsOpenExits", {});
    const auto start = Clock::now();
    EXPECT_EQ(child.Finish(), 0);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(90));
}

}  // namespace
