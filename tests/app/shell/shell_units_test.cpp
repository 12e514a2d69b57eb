// The statement splitter and the result printer of the shell programs.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/shell/result_printer.h"
#include "app/shell/statement_splitter.h"

namespace {

// The inputs completed by the lines, as "S:text" and "C:text".
std::vector<std::string> Split(const std::vector<std::string>& lines, std::string* rest = nullptr) {
    // One splitter takes all the lines in turn, so a statement, quote or comment left open on one
    // line goes on in the next.
    TStatementSplitter splitter;
    std::vector<std::string> out;
    for (const auto& line : lines)
        for (const auto& input : splitter.AddLine(line))
            out.push_back((input.Kind == TShellInput::Command ? "C:" : "S:") + input.Text);
    // Finish hands over the text still waiting for its semicolon; the completed inputs are already
    // in the list by then.
    if (rest) *rest = splitter.Finish();
    return out;
}

TEST(StatementSplitter, EndsStatementsAtSemicolonsOutsideQuotesAndComments) {
    struct TCase {
        std::vector<std::string> Lines;
        std::vector<std::string> Inputs;
        std::string Rest;
    };
    const TCase cases[] = {
        {{"SELECT 1; SELECT 2;"}, {"S:SELECT 1", "S:SELECT 2"}, ""},
        {{"SELECT Name", "FROM People;"}, {"S:SELECT Name\nFROM People"}, ""},
        {{"INSERT INTO T VALUES ('a;b', \"c;d\");"}, {"S:INSERT INTO T VALUES ('a;b', \"c;d\")"}, ""},
        {{"INSERT INTO T VALUES ('it''s;', 1);"}, {"S:INSERT INTO T VALUES ('it''s;', 1)"}, ""},
        {{"SELECT 1 -- the end; not yet", ";"}, {"S:SELECT 1"}, ""},
        {{"SELECT /* ; */ 1;"}, {"S:SELECT  1"}, ""},
        {{"/* a comment", "over ; lines */ SELECT 2;"}, {"S:SELECT 2"}, ""},
        {{"INSERT INTO T VALUES ('line", "two');"}, {"S:INSERT INTO T VALUES ('line\ntwo')"}, ""},
        {{"\\dt", "  \\d People", ";;", "SELECT 3"}, {"C:\\dt", "C:\\d People"}, "SELECT 3"},
        // a backslash inside an open statement is SQL text, not a command
        {{"SELECT", "\\q"}, {}, "SELECT\n\\q"},
    };
    for (const TCase& c : cases) {
        std::string rest;
        // The first line labels a failed case, so each case needs at least one line.
        EXPECT_EQ(Split(c.Lines, &rest), c.Inputs) << c.Lines[0];
        EXPECT_EQ(rest, c.Rest) << c.Lines[0];
    }
}

TEST(StatementSplitter, PendingWhileAStatementOrQuoteIsOpen) {
    TStatementSplitter s;
    EXPECT_FALSE(s.Pending());
    s.AddLine("   ");
    EXPECT_FALSE(s.Pending());
    s.AddLine("SELECT 'x");
    EXPECT_TRUE(s.Pending());
    // The first semicolon still belongs to the quote opened on the line before; the quote then
    // closes and the second semicolon ends the statement.
    s.AddLine(";';");
    EXPECT_FALSE(s.Pending());
}

TResultSet People() {
    TResultSet r;
    // The flag goes with the alignment in the table: Age alone has it set and is padded on the
    // left.
    r.Columns = {{"Name", false}, {"Age", true}, {"Note", false}};
    // Zoë's note is empty, Cy's age and note are NULL.
    r.Rows = {{"Ada", "41", "says \"hi\", twice"},
              {"Zoë", "7", ""},
              {"Bo", "100", "tab\there\nnext"},
              {"Cy", std::nullopt, std::nullopt}};
    return r;
}

// Widths come from the printed text and count characters, not bytes. Age is six wide because of
// "(null)", though its longest number has three digits, and Zoë is padded as three characters. The
// last column gets no trailing blanks.
TEST(ResultPrinter, WritesEachFormatWithNullApartFromEmptyText) {
    EXPECT_EQ(TResultPrinter(TOutputFormat::Table, true).Format(People()),
              " Name | Age    | Note\n"
              "------+--------+------------------\n"
              " Ada  |     41 | says \"hi\", twice\n"
              " Zoë  |      7 |\n"
              " Bo   |    100 | tab\\there\\nnext\n"
              " Cy   | (null) | (null)\n"
              "(4 rows)\n");
    // Empty text is a quoted pair and NULL is nothing at all, which keeps the two apart. A raw tab
    // or newline stays as it is inside quotes, and rows end in CR LF.
    EXPECT_EQ(
        TResultPrinter(TOutputFormat::Csv, true).Format(People()),
        "Name,Age,Note\r\nAda,41,\"says \"\"hi\"\", twice\"\r\nZoë,7,\"\"\r\nBo,100,\"tab\there\nnext\"\r\n"
        "Cy,,\r\n");
    // With the second argument false the header row is left out. Tab and newline must be escaped
    // here, since they separate fields and rows; NULL becomes \N and empty text stays empty.
    EXPECT_EQ(TResultPrinter(TOutputFormat::Tsv, false).Format(People()),
              "Ada\t41\tsays \"hi\", twice\nZoë\t7\t\nBo\t100\ttab\\there\\nnext\nCy\t\\N\t\\N\n");
}

}  // namespace
