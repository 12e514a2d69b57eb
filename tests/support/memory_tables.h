#pragma once
// Tables held in memory behind the data layer's table calls: a store of named
// tables (names match without regard to case) with fields, a primary index,
// named indexes and rows of texts. Integer fields order and compare as
// numbers, the others as texts without regard to case. A store may ask for a
// table password: opening a table then needs it added to the database first.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "appdata/zid_table.h"

struct TMemoryTableData {
    std::vector<std::string> Fields;
    std::set<std::string> IntegerFields;                      // upper-cased names
    std::vector<std::string> Primary;                         // fields of the primary index
    std::map<std::string, std::vector<std::string>> Indexes;  // upper-cased name -> fields
    std::vector<std::vector<std::string>> Rows;
    int Opens = 0;
    // Changes with every change through the store or a table; sorted orders
    // are kept until it changes.
    int Version = 0;
};

class TMemoryStore : public TZidDataProvider {
public:
    // Fields "Name" or "Name:I" for an integer field; primary: ";"-separated.
    TMemoryTableData& AddTable(const std::string& name, const std::vector<std::string>& fields,
                               const std::string& primary);
    void AddIndex(const std::string& table, const std::string& indexName, const std::string& fields);
    void RemoveTable(const std::string& name);
    void AddRow(const std::string& table, const std::vector<std::string>& values);
    TMemoryTableData* Find(const std::string& name);
    TMemoryTableData& Table(const std::string& name);

    std::unique_ptr<TZidDatabase> CreateDatabase() override;
    std::unique_ptr<TZidTable> CreateTable() override;

    std::string RequiredPassword;
    std::vector<std::string> Passwords;
    int Connects = 0;
    std::string ConnectedDirectory;

private:
    std::map<std::string, TMemoryTableData> tables_;  // upper-cased names
};
