/*
 * Turns rows of texts into one tab-separated file per table. Begin copies the layout and writes
 * the field names, Row checks each value against that layout just before writing it, and End
 * closes the stream. Each table needs the calls in that order, since Row and End work on the
 * layout and stream that Begin set up.
 */
#include "tools/datagen/row_file_writer.h"

#include <charconv>

#include "tools/datagen/datagen_error.h"

std::string Escaped(const std::string& v) {
    std::string out;
    out.reserve(v.size());
    for (char c : v) {
        // Input is scanned once, so added backslashes are not escaped again: a backslash followed
        // by n comes out as \\n, distinct from a line break's \n.
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

namespace {

// The whole text must be a decimal number that fits in long long: "-12" passes, while "12a", "+5"
// and an empty text fail.
bool IsInteger(const std::string& v) {
    long long n = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    return ec == std::errc() && p == v.data() + v.size();
}

}  // namespace

size_t Utf8Length(const std::string& text) {
    size_t n = 0;
    // Continuation bytes (10xxxxxx) are not counted, so "Łódź" gives 4 from its 7 bytes.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

void TRowFileWriter::Begin(const TTableLayout& layout, int) {
    layout_ = layout;
    rows_ = 0;
    const std::string path = folder_ + "/" + layout.Name + ".tsv";
    out_.open(path, std::ios::binary | std::ios::trunc);
    if (!out_) throw EDataGenError("Cannot write " + path);
    for (size_t i = 0; i < layout.Columns.size(); ++i) out_ << (i ? "\t" : "") << layout.Columns[i].Name;
    out_ << '\n';
}

void TRowFileWriter::Row(const std::vector<std::string>& values) {
    if (values.size() != layout_.Columns.size())
        throw EDataGenError(layout_.Name + ": a row of " + std::to_string(values.size()) + " values for " +
                            std::to_string(layout_.Columns.size()) + " fields");
    for (size_t i = 0; i < values.size(); ++i) {
        const TColumnLayout& c = layout_.Columns[i];
        const std::string& v = values[i];
        const bool numeric = c.Type == TColumnType::Integer || c.Type == TColumnType::SmallInt ||
                             c.Type == TColumnType::Boolean;
        if (c.Type == TColumnType::String && Utf8Length(v) > size_t(c.Size))
            throw EDataGenError(layout_.Name + "." + c.Name + ": \"" + v + "\" is longer than " +
                                std::to_string(c.Size) + " characters");
        if (numeric && !v.empty() && !IsInteger(v))
            throw EDataGenError(layout_.Name + "." + c.Name + ": \"" + v + "\" is not a number");
        out_ << (i ? "\t" : "") << Escaped(v);
    }
    out_ << '\n';
    ++rows_;
}

void TRowFileWriter::End() {
    // Stream errors stick, so a write that failed during Row is still seen here, as is a failure
    // of the last flush in close.
    out_.close();
    if (!out_) throw EDataGenError("Cannot finish " + folder_ + "/" + layout_.Name + ".tsv");
}
