// An in-memory table for expression tests: named columns of any engine type,
// rows of values, a column resolver and a column reader over them, and
// helpers that parse, type-check, prepare and evaluate a filter text and
// show values as short texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/expr/exp_token.h"

struct TStubColumn {
    std::string Name;
    std::uint8_t Type = 0;
    std::uint8_t Subtype = 0;
    std::int32_t Size = 0;
    std::uint8_t Scale = 0;
};

struct TStubValue {
    bool Null = true;
    std::vector<std::uint8_t> Bytes;
};

class TStubTable {
public:
    TStubTable();  // the standard columns below
    explicit TStubTable(std::vector<TStubColumn> columns) : Columns(std::move(columns)) {}

    std::vector<TStubColumn> Columns;
    std::vector<std::vector<TStubValue>> Rows;
    int Reads = 0;  // column reads since the last reset

    // A new row of NULLs; returns its index.
    std::size_t AddRow();
    void SetString(std::size_t row, const std::string& column, const std::string& text);
    void SetInt(std::size_t row, const std::string& column, std::int64_t value);  // by the column's type
    void SetFloat(std::size_t row, const std::string& column,
                  double value);  // float, BCD (currency), timestamp
    void SetDate(std::size_t row, const std::string& column, int year, int month, int day);
    void SetNull(std::size_t row, const std::string& column);
    int ColumnIndex(const std::string& name) const;

    static bool Resolve(void* table, TExpToken* column);
    static void Read(void* table, void* row, TExpToken* result);
};

// Parses text as a filter, type-checks it against the table (code 10051,
// "filter expression", both flags set) and returns the tree, or raises.
TExpToken* ParseAndCheck(const std::string& text, TStubTable& table, bool wrapBooleans = true,
                         bool allowUntyped = true);

// "ERROR: message" of an engine error, or the root's type as
// "<type>,<size>[,s<scale>][,t<subtype>]".
std::string CheckResult(const std::string& text, TStubTable& table, bool allowUntyped = true);

// A value node as a short text: NULL, TRUE, FALSE, 12, 1.5, 'ab', dates
// yyyy-mm-dd, times hh:mm:ss.zzz, BCD as "12.50#2" (value#scale).
std::string ValueText(const TExpToken* value);

// Evaluates text for one row with EvaluateExpression (pooled nodes).
std::string EvaluateText(const std::string& text, TStubTable& table, std::size_t row = 0);
// The same for an SQL value expression, where aggregates may stand.
std::string EvaluateSqlText(const std::string& text, TStubTable& table, std::size_t row = 0);

// Day number of a calendar date.
std::int32_t DayNumber(int year, int month, int day);
