#pragma once

// Writes each table's rows as a text file "<folder>/<table>.tsv" (UTF-8):
// a line of the field names, then one line per row, values separated by
// tabs, with tab, line break and backslash written as \t, \n and \\.
// Values are checked against the layout: the value count, string lengths
// (in characters) and integer texts. A failed write raises EDataGenError
// and leaves the file partly written.

#include <fstream>
#include <string>

#include "tools/datagen/table_writer.h"

class TRowFileWriter : public TTableWriter {
public:
    explicit TRowFileWriter(std::string folder) : folder_(std::move(folder)) {}
    void Begin(const TTableLayout& layout, int codePage) override;
    void Row(const std::vector<std::string>& values) override;
    void End() override;
    int Rows() const { return rows_; }

private:
    std::string folder_;
    TTableLayout layout_;
    std::ofstream out_;
    int rows_ = 0;
};

// A value as a row file writes it: tab, line break and backslash escaped.
std::string Escaped(const std::string& value);

// Characters (code points) of a UTF-8 text.
size_t Utf8Length(const std::string& text);
