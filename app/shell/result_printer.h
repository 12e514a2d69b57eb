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
// A NULL is empty in every form ("NULL" is a value a column may hold).

#include <cstdio>
#include <string>
#include <vector>

enum class TOutputFormat { Table, Csv, Tsv };

struct TResultColumn {
    std::string Name;
    bool Numeric = false;
};

struct TResultSet {
    std::vector<TResultColumn> Columns;
    std::vector<std::vector<std::string>> Rows;  // one text per column
};

class TResultPrinter {
public:
    TResultPrinter(TOutputFormat format, bool header) : format_(format), header_(header) {}

    std::string Format(const TResultSet& result) const;
    void Print(const TResultSet& result, std::FILE* out) const;

private:
    std::string Table(const TResultSet& result) const;
    std::string Delimited(const TResultSet& result, char delimiter) const;

    TOutputFormat format_;
    bool header_;
};

// How many characters a UTF-8 text takes on a terminal (one a code point).
size_t DisplayWidth(const std::string& text);
