#pragma once

// Writes a result set for a person or for a script.
//   Table  columns aligned to their widest value (numbers to the right), a
//          header, a rule of "-" and "+", and "(N rows)" below; a tab or
//          line end in a value is written as in Tsv, so a row keeps to a line
//   Csv    a header line and one line per row, separated by ",", a value in
//          double quotes (each quote doubled) when it holds a comma, quote
//          or line end; lines end with CR LF
//   Tsv    a header line and one line per row, separated by tabs; a tab,
//          line end or backslash in a value is written as \t, \n, \r or a
//          doubled backslash
// A NULL stands apart from every text: "(null)" in a table, an empty field
// in CSV (where an empty text is written "") and \N in TSV.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

enum class TOutputFormat { Table, Csv, Tsv };

struct TResultColumn {
    std::string Name;
    bool Numeric = false;
};

// A value of a result: its text, or none for NULL.
using TResultValue = std::optional<std::string>;
using TResultRow = std::vector<TResultValue>;

struct TResultSet {
    std::vector<TResultColumn> Columns;
    std::vector<TResultRow> Rows;  // one value per column
};

class TResultPrinter {
public:
    TResultPrinter(TOutputFormat format, bool header) : format_(format), header_(header) {}

    std::string Format(const TResultSet& result) const;
    void Print(const TResultSet& result, std::FILE* out) const;
    // CSV and TSV need no column widths: a result of any size is written as
    // it is read, its header line first (empty when left out), then the
    // line of each row.
    bool Streams() const { return format_ != TOutputFormat::Table; }
    std::string HeaderLine(const std::vector<TResultColumn>& columns) const;
    std::string RowLine(const TResultRow& row) const;

private:
    std::string Table(const TResultSet& result) const;
    std::string Line(const TResultRow& values) const;

    TOutputFormat format_;
    bool header_;
};

// How many characters a UTF-8 text takes on a terminal (one a code point).
size_t DisplayWidth(const std::string& text);

class EIsamEngineError;

// An engine error's text as a shell shows it: the message of its code, and
// the detail its context holds where the message does not already tell it
// (why a connection was refused, say).
std::string EngineErrorText(const EIsamEngineError& error);
