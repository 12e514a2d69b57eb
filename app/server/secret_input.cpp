/*
 * Takes a secret as one line of text from standard input, a file or an environment variable. The
 * file name "-" leads the file reader to the standard input reader, and both drop CR and LF from
 * the end of the line.
 */
#include "app/server/secret_input.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace {

void DropLineEnd(std::string& line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
}

}  // namespace

std::string ReadSecretLine(const std::string& prompt) {
    const bool terminal = ::isatty(STDIN_FILENO) != 0;
    termios saved{};
    // Echo is turned off only when the present terminal state could be saved, since that state is
    // what gets restored afterwards.
    const bool quiet = terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        std::fprintf(stderr, "%s", prompt.c_str());
        std::fflush(stderr);
    }
    if (quiet) {
        termios silent = saved;
        silent.c_lflag &= tcflag_t(~ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    std::string line;
    std::getline(std::cin, line);
    if (quiet) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The Enter key was not echoed either, so the cursor still stands behind the prompt.
        std::fputc('\n', stderr);
    }
    DropLineEnd(line);
    return line;
}

std::string ReadSecretFile(const std::string& fileName, const std::string& prompt) {
    if (fileName == "-") return ReadSecretLine(prompt);
    std::ifstream in(fileName);
    if (!in) throw std::runtime_error("cannot read the password file " + fileName);
    std::string line;
    std::getline(in, line);
    DropLineEnd(line);
    return line;
}

bool ReadableByOthers(const std::string& fileName) {
    struct stat st {};
    return fileName != "-" && ::stat(fileName.c_str(), &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

bool TakeSecretFromEnvironment(const char* name, std::string& secret) {
    const char* value = std::getenv(name);
    if (!value) return false;
    // Copied first: the pointer leads into the environment, which the next call changes.
    secret = value;
    ::unsetenv(name);
    return true;
}
