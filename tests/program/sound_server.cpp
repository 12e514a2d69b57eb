/*
 * Runs a private PulseAudio server with a silent sink and counts the playback streams opened on
 * it. The constructor points this process's environment at the server's socket, starts the server,
 * waits for it to answer and then starts a listener whose output file is the record all counting
 * reads. StreamsOpened adds a new sink as a mark and counts the stream events written before it,
 * so no fixed wait is needed. The destructor stops the listener before the server it is connected
 * to.
 */
#include "sound_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// How long the server may take to come up or to tell of an event.
constexpr auto Patience = std::chrono::seconds(20);

// Starts a program found on the PATH with its output going to `output`
// (appended); -1 when it cannot start.
pid_t Spawn(const std::vector<std::string>& command, const std::string& output) {
    // The pointers borrow the strings of `command`, which outlives the call; the list must end in
    // a null pointer.
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Must follow the opening of descriptor 1, so that errors land in the same file as the output.
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    return error == 0 ? pid : -1;
}

int Wait(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A pid of 0 or -1 would make kill signal a whole group of processes, hence the guard. Waiting
// reaps the child, and the reset to -1 makes a second call do nothing.
void Stop(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    Wait(pid);
    pid = -1;
}

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

}  // namespace

TSoundServer::TSoundServer(const std::string& folder)
    : folder_(folder), socket_(folder + "/native"), events_(folder + "/events.txt") {
    installed_ = OnPath("pulseaudio") && OnPath("pactl");
    if (!installed_) return;
    const std::string runtime = folder_ + "/run";
    std::filesystem::create_directories(runtime);
    chmod(runtime.c_str(), 0700);
    // Set before the first Spawn, because the children inherit this environment; both variables
    // stay set after the destructor.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
    // Kept in the foreground, so that the pid is the server's own and Stop reaches it; it also
    // stays up while no client is connected.
    server_ = Spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                     "--disable-shm=yes", "-L",
                     "module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1", "-L",
                     "module-null-sink sink_name=speaker"},
                    folder_ + "/server.log");
    if (server_ < 0) {
        problem_ = "pulseaudio did not start";
        return;
    }
    const auto end = Clock::now() + Patience;
    while (!Pactl("info") && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!Pactl("info")) {
        problem_ = "the server did not answer";
        return;
    }
    listener_ = Spawn({"pactl", "subscribe"}, events_);
    const int streams = listener_ > 0 ? StreamsOpened() : -1;
    // Only 0 will do: a -1 means that no listener started or no mark came through.
    running_ = streams == 0;
    if (!running_) problem_ = "the listener counted " + std::to_string(streams) + " streams at the start";
}

std::string TSoundServer::Problem() const {
    std::ifstream log(folder_ + "/server.log"), pactl(folder_ + "/pactl.log");
    std::stringstream text;
    text << problem_ << "\nserver:\n" << log.rdbuf() << "\npactl:\n" << pactl.rdbuf();
    return text.str();
}

TSoundServer::~TSoundServer() {
    Stop(listener_);
    Stop(server_);
}

bool TSoundServer::Pactl(const std::string& arguments, const std::string& output) const {
    std::vector<std::string> command = {"pactl"};
    std::stringstream words(arguments);
    for (std::string w; words >> w;) command.push_back(w);
    const pid_t pid = Spawn(command, output.empty() ? folder_ + "/pactl.log" : output);
    return pid > 0 && Wait(pid) == 0;
}

std::string TSoundServer::SinkIndex(const std::string& name) const {
    const std::string listing = folder_ + "/sinks.txt";
    // Spawn appends, so an old listing would be searched along with the new one.
    std::filesystem::remove(listing);
    if (!Pactl("list short sinks", listing)) return {};
    std::ifstream in(listing);
    for (std::string line; std::getline(in, line);) {
        std::stringstream fields(line);
        std::string index, sink;
        if (fields >> index >> sink && sink == name) return index;
    }
    return {};
}

// Counts from the start of the record: two new sink-input lines ahead of the mark give 2. The
// whole line must match, so sink #1 is not taken for sink #12. While the mark is not there the
// answer is -1, not 0.
int TSoundServer::StreamsBefore(const std::string& mark) const {
    std::ifstream in(events_);
    int streams = 0;
    for (std::string line; std::getline(in, line);) {
        if (line == mark) return streams;
        if (line.find("'new' on sink-input #") != std::string::npos) ++streams;
    }
    return -1;
}

int TSoundServer::StreamsOpened() {
    // A new sink is the mark: the listener writes the server's events in
    // order. A mark the listener missed (it subscribes a moment after it
    // starts) is followed by another.
    const auto end = Clock::now() + Patience;
    while (Clock::now() < end) {
        // The counter is not reset, so each mark has a name of its own.
        const std::string name = "mark" + std::to_string(++marks_);
        if (!Pactl("load-module module-null-sink sink_name=" + name)) return -1;
        const std::string mark = "Event 'new' on sink #" + SinkIndex(name);
        for (const auto retry = Clock::now() + std::chrono::seconds(2); Clock::now() < retry;) {
            if (const int streams = StreamsBefore(mark); streams >= 0) return streams;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return -1;
}
