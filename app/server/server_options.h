#pragma once

// The command line of the host program zid-server:
//
//   zid-server [options]                        serves until SIGTERM or SIGINT
//   zid-server [options] add-user NAME [PASSWORD] [--admin]
//   zid-server [options] add-database NAME FOLDER
//   zid-server [options] grant DATABASE USER [RIGHT...]
//   zid-server --help
//
// A missing PASSWORD is read as one line from standard input. Rights are
// read, insert, update, delete, create, alter, drop, rename, maintain,
// backup, restore or all (the default).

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
};

class EServerOptions : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raises EServerOptions for an unknown option or a missing value.
TServerHostOptions ParseServerOptions(const std::vector<std::string>& args);
std::string ServerUsage();
// The rights named (bit i for right i); EServerOptions for an unknown name.
uint32_t ParseRights(const std::vector<std::string>& names);
