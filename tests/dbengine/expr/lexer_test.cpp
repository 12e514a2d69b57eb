// The scanner: token kinds and texts, comments, quotes, spans.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/core/errors.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/expr/expression_parser.h"

namespace {

// "kind:text" of every token up to the end.
std::string Scan(const std::string& text) {
    // The parser is local to each call, so no scan can inherit state from an earlier one.
    TExpressionParser parser;
    parser.ErrorCode = 10051;
    parser.Context = "filter expression";
    parser.SetText(text);
    std::string out;
    // The end token stops the loop before anything is added, so empty or blank text gives an empty
    // string.
    while (parser.NextToken() != elkEnd) {
        if (!out.empty()) out += ' ';
        const int kind = parser.TokenKind();
        // Single-character tokens have their own character as the kind and print as ".:."; kinds
        // below 32 are token classes and print as numbers.
        out += (kind < 32 ? std::to_string(kind) : std::string(1, static_cast<char>(kind))) + ":" +
               parser.GetTokenText();
    }
    return out;
}

struct ScanCase {
    const char* Text;
    const char* Tokens;
};

// A number stops where its form breaks: "1a" gives an integer and a name, and "12-3" three tokens,
// while "12e" remains one number. "1.5.2" is one token but ".5.5" is two. Double quotes collapse
// both "" and '' here, single quotes only ''. Brackets keep quotes as they stand, and comments
// separate tokens without producing any.
const ScanCase kScans[] = {
    {"a.b", "1:a .:. 1:b"},
    {"a1$@! _x", "1:a1$@! 1:_x"},
    {"1a", "6:1 1:a"},
    {"1.5e-3", "7:1.5e-3"},
    {"1.5.2", "7:1.5.2"},
    {".5", "7:.5"},
    {".5.5", "7:.5 7:.5"},
    {".", ".:."},
    {"12e", "7:12e"},
    {"12-3", "6:12 -:- 6:3"},
    {"1E+5", "7:1E+5"},
    {"'it''s'", "3:it's"},
    {"\"say \"\"hi\"\"\"", "4:say \"hi\""},
    {"\"a''b\"", "4:a'b"},
    {"'a\"\"b'", "3:a\"\"b"},
    {"[my col]", "2:my col"},
    {"['x']", "2:'x'"},
    {"'line\nbreak'", "3:line\nbreak"},
    {"/* one */ /* two */ x", "1:x"},
    {"a/*c*/b", "1:a 1:b"},
    {"a / b", "1:a /:/ 1:b"},
    {"#", "5:#"},
    {"#65x", "5:#65 1:x"},
    {"<>=||", "<:< >:> =:= |:| |:|"},
    {"\xC4rger", "1:\xC4rger"},
    {"   \t\r\n", ""},
};

}  // namespace

TEST(ExpressionLexer, TokenKindsAndTexts) {
    for (const ScanCase& c : kScans) EXPECT_EQ(Scan(c.Text), c.Tokens) << "text: " << c.Text;
}

// The explicit length 3 puts the NUL and the 'b' into the string; without it the literal itself
// would end after 'a'.
TEST(ExpressionLexer, TextEndsAtItsFirstNul) { EXPECT_EQ(Scan(std::string("a\0b", 3)), "1:a"); }

TEST(ExpressionLexer, EndStaysEnd) {
    TExpressionParser parser;
    parser.SetText("x");
    EXPECT_EQ(parser.NextToken(), elkIdentifier);
    EXPECT_EQ(parser.NextToken(), elkEnd);
    // Reading past the end is allowed and repeats the end token, with an empty text.
    EXPECT_EQ(parser.NextToken(), elkEnd);
    EXPECT_EQ(parser.GetTokenText(), "");
    parser.ClearText();
    EXPECT_EQ(parser.TextSize(), 0);
    EXPECT_EQ(parser.NextToken(), elkEnd);
}

TEST(ExpressionLexer, KeywordsMatchOnlyIdentifiers) {
    TExpressionParser parser;
    parser.SetText("select [select] \"select\" selects");
    parser.NextToken();
    // Keyword comparison ignores case, since the text has "select" in lower case.
    EXPECT_TRUE(parser.IsKeyword("SELECT"));
    EXPECT_TRUE(parser.IsNameToken());
    parser.NextToken();
    // Brackets make a word a plain name: it still counts as a name token but no longer as a
    // keyword, so a column may be called select.
    EXPECT_FALSE(parser.IsKeyword("SELECT"));
    EXPECT_TRUE(parser.IsNameToken());
    parser.NextToken();
    EXPECT_FALSE(parser.IsKeyword("SELECT"));
    EXPECT_TRUE(parser.IsTokenKind(elkQuotedName));
    parser.NextToken();
    // The whole word must match; "selects" merely begins with the keyword.
    EXPECT_FALSE(parser.IsKeyword("SELECT"));
    parser.SetText("'x'");
    parser.NextToken();
    EXPECT_TRUE(parser.IsStringToken());
    EXPECT_FALSE(parser.IsNameToken());
}

TEST(ExpressionLexer, ErrorsLeaveTheParserUsable) {
    TExpressionParser parser;
    parser.ErrorCode = 10051;
    parser.TableName = "orders";
    parser.Context = "filter expression";
    parser.SetText("a = 'abc");
    // These two calls consume "a" and "="; the third meets the open quote and throws.
    parser.NextToken();
    parser.NextToken();
    try {
        parser.NextToken();
        FAIL() << "no error";
    } catch (const EIsamEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), 10051);
        EXPECT_EQ(e.Context().Message, "Missing single quote after 'abc' in filter expression");
        EXPECT_EQ(e.Context().TableName, "orders");
    }
    // New text replaces the failed scan completely, so the parser can be used again after an
    // exception.
    parser.SetText("b");
    EXPECT_EQ(parser.NextToken(), elkIdentifier);
}

TEST(ExpressionLexer, SpanTextRunsFromTheMarkToTheLastConsumedToken) {
    TExpressionParser parser;
    parser.ErrorCode = 11949;
    parser.Context = "SQL statement";
    parser.SetText("a +\r\n b AS x");
    // A token must be current before MarkStart, which puts the start of the span at that token,
    // here "a".
    parser.NextToken();
    parser.MarkStart();
    TExpressionHolder tree(parser.ParseExpression(epoPredicates));  // a + b; AS is current
    EXPECT_TRUE(parser.IsKeyword("AS"));
    // The line break and blanks between '+' and 'b' come out as one blank. AS has been read ahead
    // but not consumed, so it stays outside the span.
    EXPECT_EQ(parser.GetSpanText(), "a + b");
}
