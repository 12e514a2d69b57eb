// One table a statement reads or changes, as the statement names it: FROM and
// JOIN tables, the target of INSERT, UPDATE and DELETE, and the tables that
// LASTAUTOINC() and IDENT_CURRENT() name. The grammar fills the names; the
// planner and the executors open the table and link it into the join tree.
#pragma once

#include <cstdint>
#include <string>

class TDataQuery;

class TSourceTable {
public:
    explicit TSourceTable(TDataQuery* query);
    virtual ~TSourceTable() = default;
    TSourceTable(const TSourceTable&) = delete;
    TSourceTable& operator=(const TSourceTable&) = delete;

    TDataQuery* Query;
    std::uint16_t Level = 0;
    std::uint16_t FromPosition = 0;  // 1, 2, ... in order of appearance
    std::string DatabaseName;        // a directory, a server database name, or "Memory"
    std::string TableName;           // without directory and data file extension
    std::string CorrelationName;     // defaults to the table name

    // Every "/" becomes "\"; the last component without the data file
    // extension is the table name, the directory part (or the statement's
    // database) the database name; an empty correlation name becomes the
    // table name.
    void SetTableName(const std::string& name);
    void SetCorrelationName(const std::string& name);

private:
    std::string givenName_;  // the name as last given, after "/" became "\"
};
