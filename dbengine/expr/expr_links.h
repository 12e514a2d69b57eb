// What the expression layer needs of the layers above it, installed by them:
// the SQL engine's queries (sub-selects, identity tables) and the table
// layer's full-text search. Without an installed link, sub-selects cannot be
// typed, LASTAUTOINC stays 0 and TEXTSEARCH finds nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class TDataQuery;
class TSourceTable;
class TExpToken;

class TExpressionQueryLink {
public:
    virtual ~TExpressionQueryLink() = default;
    // Number of columns of the sub-select's result.
    virtual int SubSelectColumnCount(TDataQuery* query) = 0;
    // Describes the sub-select's single column into node (number, name, type,
    // subtype, size, scale); false when it cannot.
    virtual bool ResolveSubSelectColumn(TDataQuery* query, TExpToken* node) = 0;
    // Sets or replaces the filter "value = sub-select column" on the
    // sub-select's result cursor and tells whether that cursor then holds a
    // record.
    virtual bool SubSelectHasMatch(TDataQuery* query, TExpToken* comparison) = 0;
    // Whether the sub-select's result holds the value in its column (the
    // node that names it), answered from the values it read once: true with
    // the answer in found; false when it cannot answer so (the caller then
    // asks SubSelectHasMatch).
    virtual bool SubSelectHoldsValue(TDataQuery*, const TExpToken& /*value*/, const TExpToken& /*column*/,
                                     bool& /*found*/) {
        return false;
    }
    // Adds the named table to the query as an identity source table.
    virtual TSourceTable* AddIdentityTable(TDataQuery* query, const std::string& tableName) = 0;
    // Last record id of the source table's open cursor.
    virtual std::int32_t LastRecordID(TSourceTable* table) = 0;
};

class TExpressionTextSearchLink {
public:
    virtual ~TExpressionTextSearchLink() = default;
    // Full-text search of the column's text on the cursor the column refers to
    // (its SQL source table, or the reader object of a table filter). False
    // when the column refers to no cursor; otherwise the answer in found or count.
    virtual bool TextSearch(void* readerObject, const TExpToken& column, std::string_view search,
                            std::string_view columnText, bool& found) = 0;
    virtual bool TextOccurs(void* readerObject, const TExpToken& column, std::string_view search,
                            std::string_view columnText, std::int32_t& count) = 0;
};

void SetExpressionQueryLink(TExpressionQueryLink* link);  // nullptr removes
TExpressionQueryLink* ExpressionQueryLink();
void SetExpressionTextSearchLink(TExpressionTextSearchLink* link);
TExpressionTextSearchLink* ExpressionTextSearchLink();
