#pragma once

// The engine side of zid-sql: one engine session, either logged in to a
// database server (its remote client) or local on a folder of tables, the
// database statements run in, and the shell's commands:
//   \l            the databases: those of the server the user may read (an
//                 administrator: every one), or the local folder
//   \dt           the tables of the current database
//   \d TABLE      the fields and indexes of a table
//   \c DATABASE   another database of the server (or another folder)
//   \?            this list
//   \q            the end
// A statement's result set goes to the printer; any other statement writes
// how many rows it changed. An engine error raises EIsamEngineError: the
// caller shows its code and message and decides whether to go on.

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/shell/result_printer.h"
#include "app/shell/server_trust.h"

class TDataEngine;
class TDataSession;
class TDataDirectory;
class TDataCursor;

struct TSqlShellSettings {
    // Remote: the server's data port and a user of its configuration.
    std::string Host = "127.0.0.1";
    int Port = 12005;
    std::string User;
    std::string Password;
    std::string Database;  // a database of the server's configuration
    // Enciphered connection, with the key the server was given.
    bool Encrypt = false;
    std::string EncryptionPassword;  // empty: the default key
    TServerTrust Trust = TServerTrust::Default();
    // Local: a folder of tables; set, it takes the place of the server.
    std::string Folder;
    // The code page the engine holds text in: statements go to it from
    // UTF-8, and values and names come back to UTF-8.
    int CodePage = 1252;
    TOutputFormat Format = TOutputFormat::Table;
    bool Header = true;
};

class ESqlShell : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TSqlShell {
public:
    // Logs in or opens the folder; raises the engine's error when that fails.
    explicit TSqlShell(const TSqlShellSettings& settings);
    ~TSqlShell();
    TSqlShell(const TSqlShell&) = delete;
    TSqlShell& operator=(const TSqlShell&) = delete;

    // Runs one statement and writes its result to out. While it runs, a
    // stop asked for (by Ctrl+C) ends it: ESqlShell, nothing printed.
    void RunStatement(const std::string& sql, std::FILE* out,
                      const std::function<bool()>& stopAsked = std::function<bool()>());
    // Runs a shell command ("\dt", ...); false for \q. ESqlShell for an
    // unknown command or a missing argument.
    bool RunCommand(const std::string& command, std::FILE* out);
    // The name shown in the prompt.
    std::string DatabaseName() const;
    static std::string CommandHelp();

private:
    void OpenDatabase(const std::string& name);
    void ListDatabases(std::FILE* out);
    void ListTables(std::FILE* out);
    void DescribeTable(const std::string& table, std::FILE* out);
    void Print(const TResultSet& result, std::FILE* out) const;

    TSqlShellSettings settings_;
    TDataEngine* engine_ = nullptr;
    std::unique_ptr<TDataSession> session_;
    TDataDirectory* database_ = nullptr;
};

// The columns of a cursor, and its rows from its first on, each value as
// UTF-8 text from the code page (none for NULL).
std::vector<TResultColumn> ResultColumns(TDataCursor& cursor, int codePage);
void ForEachRow(TDataCursor& cursor, int codePage, const std::function<void(const TResultRow&)>& each);
TResultSet ReadResult(TDataCursor& cursor, int codePage);
