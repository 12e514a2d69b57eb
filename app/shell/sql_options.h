#pragma once

// The command line of zid-sql:
//
//   zid-sql [options] [DATABASE]
//
// connects to a server (--host, --port, --user; the password from
// --password-file, the variable ZID_PASSWORD or a prompt) and uses the
// database of its configuration, or with --folder works on a folder of
// tables directly. Statements come from --file, --command, or standard
// input: a terminal gets the interactive shell, anything else is a script.

#include <stdexcept>
#include <string>

#include "app/shell/password_source.h"
#include "app/shell/sql_shell.h"

struct TSqlOptions {
    TSqlShellSettings Shell;
    TPasswordSource Password;
    TPasswordSource EncryptionPassword{"", "ZID_ENCRYPTION_PASSWORD", ""};
    std::string ScriptFile;  // "-": standard input
    std::string Command;     // one statement or shell command to run
    std::string HistoryFile;
    bool Help = false;
};

class ESqlOptions : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

TSqlOptions ParseSqlOptions(int argc, char** argv);
std::string SqlUsage();
