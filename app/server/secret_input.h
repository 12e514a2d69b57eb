#pragma once

// Where the host program takes its passwords from, so that none has to be
// written on the command line (where every user of the machine sees it in
// the process list): a file (its first line), an environment variable, or
// standard input (a prompt without echo when it is a terminal).

#include <string>

// The first line of the file, without its line end; "-" reads a line from
// standard input. Raises std::runtime_error when the file cannot be read.
std::string ReadSecretFile(const std::string& fileName, const std::string& prompt);
// Whether a password file (not "-") may be read by users other than its
// owner: its group or everyone.
bool ReadableByOthers(const std::string& fileName);
// The value of the environment variable, which is then removed from the
// environment (so that programs this one starts do not inherit it); false
// when it is not set.
bool TakeSecretFromEnvironment(const char* name, std::string& secret);
// One line from standard input; on a terminal the prompt goes to standard
// error and the typed characters are not shown.
std::string ReadSecretLine(const std::string& prompt);
