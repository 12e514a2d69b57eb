/*
 * Finds a password in a file, an environment variable or on the terminal, the first one configured
 * and present winning. ReadPassword decides whether a prompt is needed and otherwise leaves the
 * work to ReadOptionalPassword, which never asks. An unreadable file is an error and does not fall
 * back to the next source.
 */
#include "app/shell/password_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

std::string FirstLine(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw EPasswordSource("cannot read the password file " + file);
    struct stat st {};
    // Any permission bit for group or others triggers the warning: 0640 does, 0600 does not.
    if (::stat(file.c_str(), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        std::fprintf(stderr, "warning: the password file %s can be read by others (chmod 600 it)\n",
                     file.c_str());
    std::string line;
    std::getline(in, line);
    // Drops the carriage return left by a Windows line end.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

std::string PromptPassword(const std::string& prompt) {
    // Opened directly so that prompting works with standard input redirected.
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw EPasswordSource("no terminal to ask for the password: give a password file or variable");
    termios saved{};
    const bool isTerminal = ::tcgetattr(fd, &saved) == 0;
    if (isTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // Still echoes the newline, so later output starts on a fresh line.
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    [[maybe_unused]] ssize_t written = ::write(fd, prompt.data(), prompt.size());
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
    if (isTerminal) ::tcsetattr(fd, TCSAFLUSH, &saved);
    ::close(fd);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::string ReadOptionalPassword(const TPasswordSource& source) {
    if (!source.File.empty()) return FirstLine(source.File);
    if (!source.Variable.empty())
        if (const char* value = std::getenv(source.Variable.c_str())) return value;
    return std::string();
}

std::string ReadPassword(const TPasswordSource& source) {
    // A variable set to nothing counts as given.
    if (source.File.empty() && !source.Variable.empty() && std::getenv(source.Variable.c_str()) == nullptr)
        return PromptPassword(source.Prompt);
    if (source.File.empty() && source.Variable.empty()) return PromptPassword(source.Prompt);
    return ReadOptionalPassword(source);
}
