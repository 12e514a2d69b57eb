// The clause objects of a statement tree: one small record per item of a
// clause, created by the grammar and owned by the tree's clause lists. Each
// owns only the expression trees it names; strings hold at most 255
// characters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/tables/index_file.h"

class TDataQuery;
class TExpToken;
class TSourceTable;

// Aggregate of a select item.
enum TAggregateKind : std::uint8_t {
    agNone = 0,
    agSum = 1,
    agRunSum = 2,
    agMin = 3,
    agMax = 4,
    agAvg = 5,
    agCount = 6,
};

// One item of the select list.
class TResultField {
public:
    explicit TResultField(TDataQuery* query) : Query(query) {}
    virtual ~TResultField();
    TResultField(const TResultField&) = delete;
    TResultField& operator=(const TResultField&) = delete;

    TDataQuery* Query;
    TSourceTable* SourceTable = nullptr;  // set by the planner
    std::string ColumnName;
    std::uint16_t FieldNumber = 0;
    std::string CorrelationName;
    std::uint8_t SourceType = 0;
    std::uint8_t SourceSubtype = 0;
    std::uint16_t SourceSize = 0;
    std::uint8_t SourceScale = 0;
    std::string ResultColumnName;
    bool NameIsDerived = true;  // cleared by an explicit result column name
    std::uint16_t ResultColumnNumber = 0;
    std::uint8_t ResultType = 0;
    std::uint8_t ResultSubtype = 0;
    std::uint16_t ResultSize = 0;
    std::uint8_t ResultScale = 0;
    bool IsExpression = false;
    std::uint8_t AggregateKind = agNone;
    std::uint16_t AverageCountColumn = 0;  // AVG: the hidden count column of the result table
    std::string ExpressionText;            // the item's source text, line breaks removed
    TExpToken* Expression = nullptr;

    // Stores a new column name; an empty result column name takes it too,
    // unless it is "*".
    void SetColumnName(const std::string& name);
};

// One target column of INSERT or UPDATE.
class TUpdateField {
public:
    explicit TUpdateField(TDataQuery* query) : Query(query) {}
    virtual ~TUpdateField();
    TUpdateField(const TUpdateField&) = delete;
    TUpdateField& operator=(const TUpdateField&) = delete;

    TDataQuery* Query;
    TSourceTable* SourceTable = nullptr;
    std::string ColumnName;  // "*" when INSERT takes every column
    std::uint16_t FieldNumber = 0;
    std::string CorrelationName;
    std::uint8_t DataType = 0;
    std::uint8_t Subtype = 0;
    std::uint16_t Size = 0;
    std::uint8_t Scale = 0;
    std::string ColumnText;
    TExpToken* Column = nullptr;  // a single column node
};

// One value of INSERT ... VALUES or UPDATE ... SET.
class TUpdateValue {
public:
    explicit TUpdateValue(TDataQuery* query) : Query(query) {}
    virtual ~TUpdateValue();
    TUpdateValue(const TUpdateValue&) = delete;
    TUpdateValue& operator=(const TUpdateValue&) = delete;

    TDataQuery* Query;
    std::string ValueText;
    TExpToken* Value = nullptr;
};

// Character case of a column definition.
enum TCharCase : std::uint8_t { ccNoChange = 0, ccLower = 1, ccUpper = 2 };

// One column definition of CREATE TABLE or ALTER TABLE.
class TCreateField {
public:
    explicit TCreateField(TDataQuery* query) : Query(query) {}
    virtual ~TCreateField();
    TCreateField(const TCreateField&) = delete;
    TCreateField& operator=(const TCreateField&) = delete;

    TDataQuery* Query;
    std::string Name;  // of the column definition
    std::string Description;
    std::string NewName;  // REDEFINE with a second name
    std::uint16_t FieldNumber = 0;
    std::uint8_t DataType = 0;
    std::uint8_t Subtype = 0;
    std::uint16_t Size = 0;
    std::uint8_t Scale = 0;
    bool DescriptionGiven = false;
    bool NotNull = false;
    bool NotNullGiven = false;
    std::uint8_t CharCase = ccNoChange;
    bool CharCaseGiven = false;
    std::uint8_t Compression = 0;
    bool CompressionGiven = false;
    std::string MinimumText;
    bool MinimumGiven = false;
    std::string MaximumText;
    bool MaximumGiven = false;
    std::string DefaultText;
    bool DefaultGiven = false;
    bool Add = false;
    bool Redefine = false;
    bool Drop = false;
    std::uint16_t Position = 0;  // AT n
    std::string DefinitionText;
    // The column node with its data type; when REDEFINE names two columns it
    // is the new one and PreviousColumn the existing one.
    TExpToken* Column = nullptr;
    TExpToken* PreviousColumn = nullptr;

    // Fills the definition from the column node for the executors: name,
    // field number, type and subtype; a string's size is the node's size
    // less 1, BCD takes the scale, bytes the size. A REDEFINE of two columns
    // keeps the existing name and takes the new one as NewName.
    void FillDefinition(std::uint16_t fieldNumber);
};

// Index compression.
// Index compression: TIndexCompression of the index file.

struct TIndexColumnName {
    std::string Name;
    bool Descending = false;
};

// One index definition: a primary key clause or CREATE INDEX, or the text
// index of a table.
class TCreateIndex {
public:
    explicit TCreateIndex(TDataQuery* query) : Query(query) {}
    virtual ~TCreateIndex();
    TCreateIndex(const TCreateIndex&) = delete;
    TCreateIndex& operator=(const TCreateIndex&) = delete;

    TDataQuery* Query;
    std::string Name;
    std::vector<TIndexColumnName> ColumnNames;
    bool Unique = false;
    bool NoCase = false;
    std::uint8_t Compression = icNone;
    bool Add = false;
    bool Redefine = false;
    bool Drop = false;
    std::string ColumnsText;
    std::vector<TExpToken*> Columns;  // column nodes, each with its descending flag

    // Rebuilds ColumnNames from the column nodes, in order.
    void BuildColumnList();
};

class TOrderByField {
public:
    std::string ColumnName;
    std::string CorrelationName;
    std::uint16_t ColumnNumber = 0;  // when the item is a number
    std::uint8_t Descending = 0;
};

class TGroupByField {
public:
    std::string ColumnName;
    std::string CorrelationName;
    std::uint16_t ColumnNumber = 0;
};

// Join kind of a JOIN clause.
enum TJoinKind : std::uint8_t { jkInner = 1, jkLeftOuter = 2, jkRightOuter = 3 };

// One JOIN clause.
class TJoinExpression {
public:
    TJoinExpression() = default;
    virtual ~TJoinExpression();
    TJoinExpression(const TJoinExpression&) = delete;
    TJoinExpression& operator=(const TJoinExpression&) = delete;

    std::uint8_t Kind = jkInner;
    TSourceTable* Table = nullptr;   // the joined table, owned by the tree
    TExpToken* Condition = nullptr;  // the planner takes it over
};
