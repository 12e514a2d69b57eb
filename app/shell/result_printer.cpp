/*
 * Turns a result set into text. Table has to see the whole result first, since each column's width
 * comes from measuring all its values, while the CSV and TSV paths build every line from its own
 * row alone. Format joins the text in memory and Print writes it; a caller that streams takes
 * HeaderLine and RowLine one by one instead. Column names travel as a row of values, so they are
 * escaped and padded by the same code as the data.
 */
#include "app/shell/result_printer.h"

#include <algorithm>

#include "dbengine/core/errors.h"

namespace {

std::string CsvValue(const TResultValue& value) {
    if (!value) return std::string();
    // The empty() test sends an empty text on to the quoting below, which keeps it apart from the
    // empty field of a NULL. A text a"b leaves as "a""b".
    if (!value->empty() && value->find_first_of(",\"\r\n") == std::string::npos) return *value;
    std::string quoted = "\"";
    for (char c : *value) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string TsvText(const std::string& value) {
    std::string out;
    for (char c : value) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        // Doubling the backslash keeps a text \N, written \\N, apart from the mark for NULL.
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out;
}

std::string TsvValue(const TResultValue& value) { return value ? TsvText(*value) : "\\N"; }

// A value on one line of a table: tabs and line ends written as in TSV.
std::string TableValue(const TResultValue& value) {
    if (!value) return "(null)";
    return value->find_first_of("\t\r\n") == std::string::npos ? *value : TsvText(*value);
}

std::string Padded(const std::string& value, size_t width, bool right) {
    const size_t used = DisplayWidth(value);
    // A value wider than the column gets no padding; without the test the unsigned difference
    // would wrap to a huge count.
    const std::string pad(width > used ? width - used : 0, ' ');
    return right ? pad + value : value + pad;
}

}  // namespace

size_t DisplayWidth(const std::string& text) {
    // Bytes of the form 10xxxxxx continue a code point and are not counted, so the two bytes C3 A9
    // count as 1.
    return size_t(std::count_if(text.begin(), text.end(),
                                [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string TResultPrinter::Format(const TResultSet& result) const {
    if (format_ == TOutputFormat::Table) return Table(result);
    std::string out = HeaderLine(result.Columns);
    for (const auto& row : result.Rows) out += RowLine(row);
    return out;
}

void TResultPrinter::Print(const TResultSet& result, std::FILE* out) const {
    const std::string text = Format(result);
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
}

std::string TResultPrinter::Table(const TResultSet& result) const {
    const size_t n = result.Columns.size();
    std::vector<size_t> widths(n, 0);
    for (size_t c = 0; c < n; ++c) {
        if (header_) widths[c] = DisplayWidth(result.Columns[c].Name);
        // Measures the text as it will be written, with escapes and "(null)" included. Each row
        // must hold a value for every column, as row[c] is not checked.
        for (const auto& row : result.Rows) widths[c] = std::max(widths[c], DisplayWidth(TableValue(row[c])));
    }
    auto line = [&](const TResultRow& values, bool header) {
        std::string text;
        for (size_t c = 0; c < n; ++c) {
            text += c == 0 ? " " : " | ";
            const bool right = !header && result.Columns[c].Numeric;
            text += Padded(TableValue(values[c]), widths[c], right);
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text + '\n';
    };
    std::string out;
    if (header_) {
        TResultRow names;
        for (const auto& column : result.Columns) names.push_back(column.Name);
        out += line(names, true);
        // Widths 2 and 3 give "----+-----", with the "+" right below the "|" of the header line.
        for (size_t c = 0; c < n; ++c) out += (c == 0 ? "-" : "-+-") + std::string(widths[c], '-');
        out += "-\n";
    }
    for (const auto& row : result.Rows) out += line(row, false);
    const size_t count = result.Rows.size();
    out += "(" + std::to_string(count) + (count == 1 ? " row)\n" : " rows)\n");
    return out;
}

std::string TResultPrinter::Line(const TResultRow& values) const {
    const bool csv = format_ == TOutputFormat::Csv;
    std::string line;
    for (size_t c = 0; c < values.size(); ++c) {
        if (c) line += csv ? ',' : '\t';
        line += csv ? CsvValue(values[c]) : TsvValue(values[c]);
    }
    return line + (csv ? "\r\n" : "\n");
}

std::string TResultPrinter::HeaderLine(const std::vector<TResultColumn>& columns) const {
    if (!header_) return std::string();
    TResultRow names;
    for (const auto& column : columns) names.push_back(column.Name);
    return Line(names);
}

std::string TResultPrinter::RowLine(const TResultRow& row) const { return Line(row); }

std::string EngineErrorText(const EIsamEngineError& error) {
    std::string text = error.ErrorText();
    const std::string& detail = error.Context().Message;
    if (!detail.empty() && text.find(detail) == std::string::npos) text += ": " + detail;
    return text;
}
