#pragma once

// Where the shell programs take a password from, so that none ever stands on
// a command line (where `ps` shows it to every user of the machine):
//   a file        its first line (the line end not included)
//   a variable    the value of an environment variable, when it is set
//   the terminal  a prompt on /dev/tty with echo off
// in that order of preference. A password file readable by others is taken,
// with a warning on standard error.

#include <stdexcept>
#include <string>

class EPasswordSource : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TPasswordSource {
    std::string File;      // empty: none
    std::string Variable;  // name of an environment variable; empty: none
    std::string Prompt = "Password: ";
};

// The password; EPasswordSource when the file cannot be read or no terminal
// is there to ask.
std::string ReadPassword(const TPasswordSource& source);
// The password from the file or the variable; empty when neither gives one
// (no prompt).
std::string ReadOptionalPassword(const TPasswordSource& source);
// Asks on the terminal with echo off; EPasswordSource without a terminal.
std::string PromptPassword(const std::string& prompt);
