// Delimited text: the lines and values the import reads, the text the
// export writes, and the value forms of every field type.
#include <cstring>
#include <fstream>

#include "dbengine/expr/import_formats.h"
#include "dbengine/tables/delimited_text.h"
#include "tables_fixture.h"

namespace {

// Every line as "col:text col:text", lines separated by " | "; a line with
// content but no value shows as "-", an empty line as "".
std::string Shown(const std::vector<TDelimitedLine>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += " | ";
        std::string line;
        // The column number is printed with each value, so a skipped value shows as a gap: a line
        // holding only columns 0 and 2 reads "0:a 2:b".
        for (const auto& [column, text] : lines[i].Values)
            line += (line.empty() ? "" : " ") + std::to_string(column) + ":" + text;
        // The && binds before the ?:, so "-" appears only for a line that has content but yielded
        // no value. An empty value still prints its column, as "0:", and is not mistaken for that.
        out += lines[i].HasContent && line.empty() ? "-" : line;
    }
    return out;
}

// A decimal field with four places, enough to hold the 12,3456 of the value test without rounding.
TFieldDefinition Money() {
    TFieldDefinition d = MakeField(1, "m", dtBcd);
    d.SetDeclaredDecimals(4);
    d.ComputePhysical();
    return d;
}

}  // namespace

// Tests go through real files in the fixture's folder: text is written to in.txt and read back by
// the reader, or exported to out.txt and then fed through the same path.
class DelimitedTextTest : public TablesFixture {
protected:
    std::string Write(const std::string& bytes) {
        // Binary mode keeps every CR, LF and NUL byte as given, and truncation lets each case
        // replace the file of the one before it.
        std::ofstream out(folder + "in.txt", std::ios::binary | std::ios::trunc);
        out << bytes;
        // The stream closes as the function returns, so the bytes are flushed before the caller
        // opens the path.
        return folder + "in.txt";
    }
    std::vector<TDelimitedLine> ReadAll(const std::string& bytes, char delimiter = ',') {
        TErrorContext context;
        // Named here so that ImportError can check that a raised error carries the reader's
        // context.
        context.TableName = "people";
        TDelimitedTextReader reader(Write(bytes), false, delimiter, context);
        std::vector<TDelimitedLine> lines;
        TDelimitedLine line;
        while (reader.ReadLine(line)) lines.push_back(line);
        return lines;
    }
    // The 11309 text reading raises ("" when none).
    std::string ImportError(const std::string& bytes, char delimiter = ',') {
        try {
            // The reader is both built and run in here, so an error from either step is caught.
            ReadAll(bytes, delimiter);
        } catch (const EIsamEngineError& e) {
            // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function
            // that returns a value.
            EXPECT_EQ(ISAM_IMPORTERROR, e.ErrorCode());
            EXPECT_EQ("people", e.Context().TableName);
            return e.Context().Message;
        }
        return "";
    }
};

TEST_F(DelimitedTextTest, SplitsLinesAndValues) {
    // The fourth case fixes the blank rules: blanks before a value and after a closing quote are
    // dropped, while those ending a bare value stay, hence "c " with its blank.
    const std::pair<std::string, std::string> cases[] = {
        {"a,b\r\nc", "0:a 1:b | 0:c"},  // the last line needs no end
        {",,\r\n\r\nx\r\n", "- |  | 0:x"},
        {"'it''s',it''s,\"say \"\"hi\"\"\"\r\n", "0:it's 1:it's 2:say \"hi\""},
        {"  'a,b' , c \r\n", "0:a,b 1:c "},
        {"\"two\r\nlines\",2\r\n", "0:two\r\nlines 1:2"},
        {"one\ntwo\n", "0:one | 0:two"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(expected, Shown(ReadAll(text))) << text;
    // With a semicolon as delimiter the comma is ordinary text.
    EXPECT_EQ("0:a 1:b,c", Shown(ReadAll("a;b,c", ';')));
}

TEST_F(DelimitedTextTest, ReportsEveryFaultOfTheText) {
    // The first two inputs give their length, since a string built from a plain literal would end
    // at the NUL. For an unclosed quote the message repeats everything after the opening quote,
    // line end included.
    const std::pair<std::string, std::string> cases[] = {
        {std::string("a,b\0c\r\n", 7), "Embedded NULL (0x00) found in import data"},
        {std::string("a,'b\0c'\r\n", 9), "Embedded NULL (0x00) found in import data"},
        {"a\rb\r\n", "Missing line feed after carriage return in import data"},
        {"a,b\r", "Missing line feed after carriage return in import data"},
        {"x,'abc\r\n", "Missing single quote after 'abc\r\n' in import data"},
        {"\"ab", "Missing double quote after 'ab' in import data"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(message, ImportError(text)) << text;
    EXPECT_EQ("Invalid delimiter in import data", ImportError("a", '"'));
}

TEST_F(DelimitedTextTest, LinesLongerThanABlockAndQuotesAcrossBlocks) {
    // Quoted values with line ends, placed so that many cross a block border.
    std::string text;
    std::vector<std::string> values;
    for (int i = 0; text.size() < 3 * size_t(DelimitedBlockSize); ++i) {
        // Each value holds a line end and double quotes, so it survives only if quoting doubles
        // the quotes and reading undoes it.
        values.push_back("v" + std::to_string(i) + "\r\n\"x\"");
        text += std::to_string(i) + "," + QuoteDelimitedText(values.back()) + "\r\n";
    }
    const std::string longValue(200000, 'L');
    // The last line has no line end, so the reader must hand it over at the end of the file.
    text += "last," + longValue;
    const auto lines = ReadAll(text);
    ASSERT_EQ(values.size() + 1, lines.size());
    for (size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(2u, lines[i].Values.size());
        EXPECT_EQ(values[i], lines[i].Values[1].second);
    }
    EXPECT_EQ(longValue, lines.back().Values.at(1).second);

    // The line comes to MaxDelimitedLine + 2 characters, counting "a,", and so is just over the
    // limit.
    EXPECT_EQ("Line too long in import data", ImportError("a," + std::string(size_t(MaxDelimitedLine), 'x')));
}

TEST_F(DelimitedTextTest, ExportedAwkwardValuesReadBackUnchanged) {
    // The flag asks the writer to quote the value. The empty text appears both ways because only
    // the quoted one counts as a value when read.
    const std::vector<std::pair<std::string, bool>> values = {
        {"plain", true},      {"with \"quotes\"", true},
        {"a,b", true},        {"line\r\nbreak", true},
        {"it's", true},       {"", true},
        {"  lead", true},     {"", false},
        {"1,5", false},       {"x\"y", false},
        {"'q'", false},       {" 7", false},
        {"trailing  ", true},
    };
    {
        TDelimitedTextWriter writer(folder + "out.txt", false, ',');
        for (const auto& [text, quoted] : values) writer.AddValue(text, quoted);
        writer.EndLine();
        writer.AddValue("second", false);
        writer.EndLine();
        writer.Finish();
    }
    std::ifstream in(folder + "out.txt", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto lines = ReadAll(text);
    ASSERT_EQ(2u, lines.size());
    // Every value comes back in its column; the empty bare one is no value.
    std::vector<std::string> back(values.size(), "<unset>");
    // Columns the reader skipped keep "<unset>", which tells no value apart from an empty one;
    // at() throws on a column out of range.
    for (const auto& [column, value] : lines[0].Values) back.at(size_t(column)) = value;
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(values[i].second || !values[i].first.empty() ? values[i].first : "<unset>", back[i]) << i;
    EXPECT_EQ("0:second", Shown({lines[1]}));
}

TEST_F(DelimitedTextTest, AnUnfinishedExportLeavesNoFile) {
    {
        TDelimitedTextWriter writer(folder + "out.txt", false, ',');
        // Neither EndLine nor Finish follows, so the writer is destroyed unfinished before the
        // check for the file.
        writer.AddValue("x", true);
    }
    EXPECT_FALSE(std::filesystem::exists(folder + "out.txt"));
}

TEST_F(DelimitedTextTest, ValuesOfEveryTypeTakeTheFormatsAndReadBack) {
    struct TCase {
        TFieldDefinition field;
        std::string text;      // as imported
        std::string exported;  // as written back ("" : the same)
    };
    TDelimitedFormat f;
    f.DateFormat = "dd.mm.yy";
    f.TimeFormat = "hh:nn:ss";
    f.DecimalChar = ',';
    const TCase cases[] = {
        {MakeField(1, "s", dtString, 10), "Zo\xEB & \"co\"", ""},
        {MakeField(1, "d", dtDate), "03.02.01", ""},
        {MakeField(1, "t", dtTime), "13:04:05", ""},
        {MakeField(1, "ts", dtTimestamp), "31.12.99 23:59:58", ""},
        {MakeField(1, "b", dtBoolean), "true", "True"},
        {MakeField(1, "si", dtSmallInt), "-32768", ""},
        {MakeField(1, "i", dtInteger), "2147483647", ""},
        {MakeField(1, "w", dtWord), "65535", ""},
        {MakeField(1, "l", dtLargeInt), "-9000000000000", ""},
        {MakeField(1, "f", dtFloat), "2,5", ""},
        {Money(), "12,3456", ""},
        {MakeField(1, "by", dtBytes, 4), "abcd", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.field.GetName());
        uint8_t buffer[ValueBufferSize];
        // Fatal on failure, because the export below reads the buffer this call fills.
        ASSERT_TRUE(ImportValueBytes(c.field, c.text, f, buffer)) << c.text;
        std::string text;
        ASSERT_TRUE(ExportValueText(c.field, buffer, f, text));
        EXPECT_EQ(c.exported.empty() ? c.text : c.exported, text);
    }
    // Two-digit years fall within 50 years before and 49 after this year.
    uint8_t buffer[ValueBufferSize];
    const int year = CurrentYear();
    // In 2024, for example, year + 49 is 2073, so "01.01.73" must be read as 2073 and not 1973.
    ASSERT_TRUE(
        ImportValueBytes(MakeField(1, "d", dtDate), "01.01." + std::to_string((year + 49) % 100), f, buffer));
    // The default format writes the year in full, which shows the century the import chose.
    TDelimitedFormat full;
    std::string text;
    ExportValueText(MakeField(1, "d", dtDate), buffer, full, text);
    EXPECT_EQ(std::to_string(year + 49) + "-01-01", text);

    // Each value just breaks its field: one character or byte too many, a stray letter, 32768
    // where a small integer ends at 32767, and a 31 February whose form is otherwise right.
    const std::pair<TFieldDefinition, std::string> refused[] = {
        {MakeField(1, "s", dtString, 5), "abcdef"}, {MakeField(1, "s", dtString, 512), std::string(513, 'a')},
        {MakeField(1, "i", dtInteger), "12x"},      {MakeField(1, "si", dtSmallInt), "32768"},
        {MakeField(1, "d", dtDate), "31.02.01"},    {MakeField(1, "by", dtBytes, 2), "abc"},
    };
    for (const auto& [field, value] : refused)
        EXPECT_FALSE(ImportValueBytes(field, value, f, buffer)) << field.GetName() << " " << value;
}
