// Start-up time of the program: from process start to the main window idle
// (the program ends itself at its first idle moment when ZID_QUIT_WHEN_IDLE
// is set). It runs on the offscreen platform with what the program folder
// holds. Goal: under 1 s.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

void BM_StartupToIdle(benchmark::State& state) {
    const std::string dir = ZID_PROGRAM_DIR;
    const std::string program = dir + "/zid";
    const std::string config = "/tmp/zid-bench-config-" + std::to_string(getpid());
    for (auto _ : state) {
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(127);
            setenv("ZID_QUIT_WHEN_IDLE", "1", 1);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the program did not start and end cleanly");
            break;
        }
    }
    std::system(("rm -rf " + config).c_str());
}
BENCHMARK(BM_StartupToIdle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
