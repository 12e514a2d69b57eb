#pragma once

// The command line of the host program zid-server:
//
//   zid-server [options]                        serves until SIGTERM or SIGINT
//   zid-server [options] add-user NAME [PASSWORD] [--admin]
//   zid-server [options] add-database NAME FOLDER
//   zid-server [options] grant DATABASE USER [RIGHT...]
//   zid-server [options] time-limit USER|* SECONDS
//   zid-server --help
//
// Passwords need not be on the command line (where the process list shows
// them): the configuration and encryption passwords come from
// --config-password-file and --encryption-password-file (the first line of
// the file; "-" reads standard input, without echo on a terminal), or from
// the environment variables ZID_CONFIG_PASSWORD and ZID_ENCRYPTION_PASSWORD;
// add-user takes its PASSWORD from --password-file, from ZID_USER_PASSWORD
// or, when none is given, as one line from standard input. An option given
// on the command line goes before its file, a file before the environment.
// Rights are read, insert, update, delete, create, alter, drop, rename,
// maintain, backup, restore or all (the default).

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/core/engine.h"

struct TServerHostOptions {
    TServerSettings Settings;
    std::string LogFile = "zid-server.log";
    std::string Command;  // empty: serve
    std::vector<std::string> Arguments;
    bool Administrator = false;
    bool Help = false;
    // Where the passwords come from (see above); empty: not given so.
    std::string ConfigPasswordFile;
    std::string EncryptionPasswordFile;
    std::string UserPasswordFile;
    // Which of the passwords were written on the command line.
    bool ConfigPasswordGiven = false;
    bool EncryptionPasswordGiven = false;
};

class EServerOptions : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raises EServerOptions for an unknown option or a missing value.
TServerHostOptions ParseServerOptions(const std::vector<std::string>& args);
// Fills the configuration and encryption passwords that were not given on
// the command line from their files or the environment; raises
// EServerOptions for a file that cannot be read.
void ResolveServerPasswords(TServerHostOptions& options);
std::string ServerUsage();
// The rights named (bit i for right i); EServerOptions for an unknown name.
uint32_t ParseRights(const std::vector<std::string>& names);
