// Text → tree (as an S-expression) or the exact message, for the grammar and
// the scanner errors it passes on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/core/data_types.h"
#include "dbengine/core/errors.h"
#include "dbengine/expr/exp_tree.h"
#include "expr_test_util.h"

namespace {

// With this option alone LIKE, BETWEEN, IN and IS NULL parse, while aggregates, `*`, `?` and
// sub-selects each raise their own message. The cases that pass 0 instead show the predicates
// being refused too.
constexpr ExpParseOptions F = epoPredicates;  // a table filter
constexpr ExpParseOptions ALL = epoAggregates | epoAllColumns | epoPredicates | epoParameters | epoSubSelects;

// Inputs and expectation for one row of kTrees. The same rows drive two tests, the text comparison
// and the flat-form round trip, so a row added for one is also run through the other.
struct GrammarCase {
    const char* Text;
    ExpParseOptions Options;
    // Compared as a whole string with what ParseToDump returns, so blanks and upper or lower case
    // count. `_` stands for no tree at all, and ` | next =` after a tree names the token where the
    // parser stopped: `a = b = c` gives `(= a b) | next =` because a comparison does not chain.
    const char* Expected;
};

// Adds the fixed head and tail that an error has when parsed as a filter: Err("X") gives `ERROR
// 10051: X in filter expression`.
std::string Err(const std::string& message) { return "ERROR 10051: " + message + " in filter expression"; }
// The message must end with an opening quote, because the token and the closing quote are appended
// here. An empty token stands for the end of the text: for `(a` the result reads `instead found ''
// in filter expression`.
std::string Found(const std::string& message, const std::string& token) { return Err(message + token + "'"); }

// Cases whose expectation is a tree.
const GrammarCase kTrees[] = {
    {"Name = 'x' AND Age > 30 OR NOT Active", F, "(OR (AND (= Name 'x') (> Age 30)) (NOT Active))"},
    {"a = b = c", F, "(= a b) | next ="},
    {"a < b", F, "(< a b)"},
    {"a <> b", F, "(<> a b)"},
    {"a <= b", F, "(<= a b)"},
    {"a > b", F, "(> a b)"},
    {"a >= b", F, "(>= a b)"},
    {"NOT a = 1", F, "(NOT (= a 1))"},
    {"a OR b AND c", F, "(OR a (AND b c))"},
    {"-a * b", F, "(* (NEG a) b)"},
    {"+a", F, "(POS a)"},
    {"2 - 3 - 4", F, "(- (- 2 3) 4)"},
    {"1 + 2 * 3", F, "(+ 1 (* 2 3))"},
    {"(1 + 2) * 3", F, "(* (+ 1 2) 3)"},
    {"a / b MOD c", F, "(MOD (/ a b) c)"},
    {"a || b", F, "(+ a b)"},
    {"x IS NULL", F, "(= x NULL)"},
    {"x is not null", F, "(<> x NULL)"},
    {"x NOT IN (1, 2)", F, "(NOTIN x 1 2)"},
    {"x IN ('a')", F, "(IN x 'a')"},
    {"a BETWEEN 1 AND 2", F, "(BETWEEN a 1 2)"},
    {"a NOT BETWEEN 1 + 1 AND 2", F, "(NOTBETWEEN a (+ 1 1) 2)"},
    {"a LIKE 'b%'", F, "(LIKE a 'b%')"},
    {"a NOT LIKE 'x!%' ESCAPE '!'", F, "(NOTLIKE a 'x!%' '!')"},
    {"''", F, "''"},
    {"'it''s'", F, "'it's'"},
    {"#65", F, "'A'"},
    {"#0", F, "''"},
    {"2147483647", F, "2147483647"},
    {"2147483648", F, "2147483648L"},
    {"99999999999999999999", F, "1E20F"},
    {"1.5e-3", F, "0.0015F"},
    {".5", F, "0.5F"},
    {"TRUE", F, "B:1"},
    {"false", F, "B:0"},
    {"NULL", F, "NULL"},
    {"[TRUE]", F, "TRUE"},
    {"\"my col\" = 1", F, "(= my col 1)"},
    {"tbl.*", ALL, "tbl.*"},
    {"t.[a b]", F, "t.a b"},
    {"[c:\\data\\customers.dat].name", F, "customers.name"},
    {"*", ALL, "*"},
    {"? = a", ALL, "(= ? a)"},
    {"a /* one */ = /**/ 1", F, "(= a 1)"},
    {"", F, "_"},
    {"   ", F, "_"},
    {"/* only a comment */", F, "_"},
    // functions
    {"SUM(a) + COUNT(*)", ALL, "(+ (SUM a) (COUNT *))"},
    {"runsum(a)", ALL, "(RUNSUM a)"},
    {"MIN(a) - MAX(a) + AVG(a)", ALL, "(+ (- (MIN a) (MAX a)) (AVG a))"},
    {"UPPER((a = b))", F, "(UPPER (= a b))"},
    {"ucase(a) = lcase(b)", F, "(= (UPPER a) (LOWER b))"},
    {"LEFT(a FOR 2) + RIGHT(a, 2) + REPEAT(a, 3)", F, "(+ (+ (LEFT a 2) (RIGHT a 2)) (REPEAT a 3))"},
    {"CONCAT(a WITH b)", F, "(CONCAT a b)"},
    {"LENGTH(a)", F, "(LENGTH a)"},
    {"SUBSTRING(a FROM 2 FOR 3)", F, "(SUBSTRING a 2 3)"},
    {"SUBSTRING(a, 2)", F, "(SUBSTRING a 2)"},
    {"REPLACE('a' WITH 'b' IN c)", F, "(REPLACE 'a' 'b' c)"},
    {"POS('a' IN b) + POSITION('a', b)", F, "(+ (POS 'a' b) (POS 'a' b))"},
    {"OCCURS('a' IN b)", F, "(OCCURS 'a' b)"},
    {"CAST(x AS VARCHAR(10))", F, "(CAST:1/0 x 10)"},
    {"CAST(x, CHAR(5))", F, "(CAST:1/31 x 5)"},
    {"CAST(x AS DECIMAL(10))", F, "(CAST:8/0 x 10)"},
    {"CAST(x AS NUMERIC(10, 2))", F, "(CAST:8/0 x 10 2)"},
    {"CAST(x AS FLOAT)", F, "(CAST:7/0 x)"},
    {"CAST(x AS INTEGER IDENTITY)", F, "(CAST:6/29 x)"},
    {"CAST(x AS money)", F, "(CAST:7/21 x)"},
    {"CAST(x AS GUID)", F, "(CAST:1/50 x)"},
    {"CAST(x AS MEMO)", F, "(CAST:3/22 x)"},
    {"CAST(x AS VARBINARY(4))", F, "(CAST:9/0 x 4)"},
    {"CAST(x AS TIMESTAMP)", F, "(CAST:11/0 x)"},
    {"TRIM(BOTH ' ' FROM s)", F, "(ALLTRIM ' ' s)"},
    {"ALLTRIM(s)", F, "(ALLTRIM ' ' s)"},
    {"TRIM(LEADING 'x', s) + RTRIM(s)", F, "(+ (LTRIM 'x' s) (RTRIM ' ' s))"},
    {"EXTRACT(YEAR FROM d)", F, "(YEAR d)"},
    {"EXTRACT(msecond, d)", F, "(MSECOND d)"},
    {"YEARSFROMMSECS(a) + MSECSFROMMSECS(a)", F, "(+ (YEARSFROMMSECS a) (MSECSFROMMSECS a))"},
    {"ABS(a)", F, "(ABS a)"},
    {"ROUND(x TO 2) + ROUND(x)", F, "(+ (ROUND x 2) (ROUND x))"},
    {"TRUNC(x, 1)", F, "(TRUNCATE x 1)"},
    {"MOD(a, 3)", F, "(MOD a 3)"},
    {"ATAN2(a, b)", F, "(ATAN2 a b)"},
    {"SQRT(a) + log10(b)", F, "(+ (SQRT a) (LOG10 b))"},
    {"CEIL(a) + FLOOR(b)", F, "(+ (CEILING a) (FLOOR b))"},
    {"PI", F, "(PI)"},
    {"PI()", F, "(PI)"},
    {"POWER(2 TO 3)", F, "(POWER 2 3)"},
    {"RAND(10 RANGE 20)", F, "(RAND 10 20)"},
    {"SIGN(a)", F, "(SIGN a)"},
    {"IF(a IN (1) THEN 1 ELSE 2)", 0, "(IF (IN a 1) 1 2)"},
    {"IFNULL(a, 0, 1)", 0, "(IFNULL a 0 1)"},
    {"COALESCE(a, b, c)", F, "(COALESCE a b c)"},
    {"TEXTSEARCH('x' IN memo)", F, "(TEXTSEARCH 'x' memo)"},
    {"TEXTOCCURS('x', memo)", F, "(TEXTOCCURS 'x' memo)"},
    {"LASTAUTOINC(orders) + IDENT_CURRENT('orders')", F, "(+ (LASTAUTOINC orders) (IDENT_CURRENT 'orders'))"},
    {"CURRENT_DATE", F, "DATE"},
    {"current_time()", F, "TIME"},
    {"CURRENT_TIMESTAMP", F, "TIMESTAMP"},
};

// Expected is a std::string here, unlike in GrammarCase, because Err and Found return temporaries;
// a const char* into one would dangle once the table is built.
struct ErrorCase {
    const char* Text;
    ExpParseOptions Options;
    std::string Expected;
};

// Messages must match to the letter, including the two blanks before `in` after `is not a valid
// number`. Options matter as much as the text: with 0, `IFNULL(a IN (1), 0, 1)` is refused here,
// while kTrees accepts `IF(a IN (1) THEN 1 ELSE 2)`, so the IF condition allows predicates by
// itself and the IFNULL argument does not.
const ErrorCase kErrors[] = {
    // scanner
    {"'abc", F, Err("Missing single quote after 'abc'")},
    {"\"abc", F, Err("Missing double quote after 'abc'")},
    {"[abc", F, Err("Missing right bracket after 'abc'")},
    {"a /* x", F, Err("Missing ending comment slash and asterisk")},
    {"/*/", F, Err("Missing ending comment slash and asterisk")},
    {"* /* after a star", ALL, Err("Missing ending comment slash and asterisk")},
    // levels and primaries
    {"- -a", F, Err("Unknown or unexpected symbol '-' found")},
    {"a | b", F,
     Found("Second concatenation symbol '|' expected after first concatentation symbol, instead found '",
           "b")},
    {"x IS y", F, Err("Unknown or unexpected symbol 'y' found")},
    {"x IS NOT y", F, Err("Unknown or unexpected symbol 'y' found")},
    {"a NOT x", F, Err("Unknown or unexpected symbol 'x'")},
    {"x IN ()", F, Err("Unknown or unexpected symbol ')' found")},
    {"a LIKE 'b%'", 0,
     "ERROR 10051: Extended predicate operators (LIKE, BETWEEN, IN, IS NULL) are not allowed in filter "
     "expression"},
    {"a IS NULL", 0,
     "ERROR 10051: Extended predicate operators (LIKE, BETWEEN, IN, IS NULL) are not allowed in filter "
     "expression"},
    {"?", F, "ERROR 10051: Parameters are not allowed in filter expression"},
    {"*", F, "ERROR 10051: * (all columns) symbol is not allowed in filter expression"},
    {"tbl.*", F, "ERROR 10051: * (all columns) symbol is not allowed in filter expression"},
    {"\"*\" = 1", F, "ERROR 10051: * (all columns) symbol is not allowed in filter expression"},
    {"[*] = 1", F, "ERROR 10051: * (all columns) symbol is not allowed in filter expression"},
    {"tbl.\"*\" = 1", F, "ERROR 10051: * (all columns) symbol is not allowed in filter expression"},
    {"SUM(a)", F, "ERROR 10051: Aggregate functions are not allowed in filter expression"},
    {"a IN (SELECT b FROM t)", F, "ERROR 10051: Sub-select queries are not allowed in filter expression"},
    {"a.", F,
     Found("Symbol or string expression expected after table correlation name separator '.', instead found '",
           "")},
    {"a.+", F,
     Found("Symbol or string expression expected after table correlation name separator '.', instead found '",
           "+")},
    {"UPPER(a = b)", F, Err("Right parentheses expected after UPPER function, instead found '='")},
    {"lower(a", F, Err("Right parentheses expected after LOWER function, instead found ''")},
    {"#256", F, Err("Character constants (#) must be within the range of 0 to 255")},
    {"#", F, Err("Character constants (#) must be within the range of 0 to 255")},
    {"1.2.3", F, "ERROR 10051: Constant '1.2.3' is not a valid number  in filter expression"},
    {"12e", F, "ERROR 10051: Constant '12e' is not a valid number  in filter expression"},
    {"(a", F, Found("Right parentheses expected, instead found '", "")},
    {")", F, Err("Unknown or unexpected symbol ')' found")},
    {"a +", F, Err("Unknown or unexpected symbol '' found")},
    {"a BETWEEN 1, 2", F, Found("Expected AND operator in BETWEEN operator, instead found '", ",")},
    {"a NOT BETWEEN 1 OR 2", F,
     Found("Expected AND operator in NOT BETWEEN operator, instead found '", "OR")},
    {"a IN 1", F, Found("Expected left parentheses for IN operator, instead found '", "1")},
    {"a NOT IN 1", F, Found("Expected left parentheses for NOT IN operator, instead found '", "1")},
    {"a IN (1, 2", F, Found("Expected right parentheses after IN operator, instead found '", "")},
    {"a NOT IN (1 2)", F, Found("Expected right parentheses after NOT IN operator, instead found '", "2")},
    {"nofunc(1)", F, Err("Unknown or unexpected function 'nofunc' found")},
    {"IFNULL(a IN (1), 0, 1)", 0,
     "ERROR 10051: Extended predicate operators (LIKE, BETWEEN, IN, IS NULL) are not allowed in filter "
     "expression"},
    // separators of every function
    {"LEFT(a 2)", F,
     Found("FOR keyword or comma separator expected after first LEFT function argument, instead found '",
           "2")},
    {"RIGHT(a 2)", F,
     Found("FOR keyword or comma separator expected after first RIGHT function argument, instead found '",
           "2")},
    {"REPEAT(a 2)", F,
     Found("FOR keyword or comma separator expected after first REPEAT function argument, instead found '",
           "2")},
    {"CONCAT(a b)", F,
     Found("WITH keyword or comma separator expected after first CONCAT function argument, instead found '",
           "b")},
    {"SUBSTRING(a 2)", F,
     Found(
         "FROM keyword or comma separator expected after first SUBSTRING function argument, instead found '",
         "2")},
    {"REPLACE(a b)", F,
     Found("WITH keyword or comma separator expected after first REPLACE function argument, instead found '",
           "b")},
    {"REPLACE(a, b c)", F,
     Found("IN keyword or comma separator expected after second REPLACE function argument, instead found '",
           "c")},
    {"POS(a b)", F,
     Found("IN keyword or comma separator expected after first POS or POSITION function argument, instead "
           "found '",
           "b")},
    {"POSITION(a b)", F,
     Found("IN keyword or comma separator expected after first POS or POSITION function argument, instead "
           "found '",
           "b")},
    {"OCCURS(a b)", F,
     Found("IN keyword or comma separator expected after first OCCURS function argument, instead found '",
           "b")},
    {"CAST(a b)", F,
     Found("AS keyword or comma separator expected after first CAST function argument, instead found '",
           "b")},
    {"TRIM(a)", F,
     Found("LEADING, TRAILING, or BOTH keyword expected after TRIM keyword, instead found '", "a")},
    {"TRIM(BOTH ' ' s)", F,
     Found("FROM keyword or comma separator expected after second TRIM function argument, instead found '",
           "s")},
    {"EXTRACT(CENTURY FROM d)", F,
     Found("YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND keyword expected "
           "after EXTRACT keyword, instead found '",
           "CENTURY")},
    {"EXTRACT(DAY d)", F,
     Found("FROM keyword or comma separator expected after second EXTRACT function argument, instead found '",
           "d")},
    {"MOD(a TO b)", F,
     Found("Comma separator expected after first MOD function argument, instead found '", "TO")},
    {"ATAN2(a b)", F,
     Found("Comma separator expected after first ATAN2 function argument, instead found '", "b")},
    {"POWER(a b)", F,
     Found("TO keyword or comma separator expected after first POWER function argument, instead found '",
           "b")},
    {"IF(a b)", F,
     Found("THEN keyword or comma separator expected after first IF function argument, instead found '",
           "b")},
    {"IF(a, b c)", F,
     Found("ELSE keyword or comma separator expected after second IF function argument, instead found '",
           "c")},
    {"IFNULL(a b)", F,
     Found("THEN keyword or comma separator expected after first IFNULL function argument, instead found '",
           "b")},
    {"IFNULL(a, b c)", F,
     Found("ELSE keyword or comma separator expected after second IFNULL function argument, instead found '",
           "c")},
    {"TEXTSEARCH(a b)", F,
     Found("IN keyword or comma separator expected after first TEXTSEARCH function argument, instead found '",
           "b")},
    {"TEXTOCCURS(a b)", F,
     Found("IN keyword or comma separator expected after first TEXTOCCURS function argument, instead found '",
           "b")},
    // data types
    {"CAST(x AS 1)", F, Found("SQL data type keyword expected, instead found '", "1")},
    {"CAST(x AS CHAR 10)", F, Found("Left parentheses expected after CHAR data type, instead found '", "10")},
    {"CAST(x AS VARCHAR(10 x))", F,
     Found("Right parentheses expected after VARCHAR data type arguments, instead found '", "x")},
    {"CAST(x AS VARCHAR(10)", F, Err("Right parentheses expected after CAST function, instead found ''")},
    {"CAST(x AS BYTES(4 5))", F,
     Found("Right parentheses expected after BYTES data type arguments, instead found '", "5")},
    {"CAST(x AS DECIMAL(10 2))", F,
     Found("Comma expected after first DECIMAL argument, instead found '", "2")},
    {"CAST(x AS NUMERIC(10, 2 3))", F,
     Found("Right parentheses expected after NUMERIC data type arguments, instead found '", "3")},
    {"CAST(x AS FLOAT(10 2))", F, Found("Comma expected after first FLOAT argument, instead found '", "2")},
};

}  // namespace

TEST(ExpressionGrammar, TextGivesTree) {
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports each
    // failing row, and the streamed text tells which row it was.
    for (const GrammarCase& c : kTrees)
        EXPECT_EQ(ParseToDump(c.Text, c.Options), c.Expected) << "text: " << c.Text;
}

// Parses each row of kTrees again, writes the tree to bytes, reads it back and compares both
// trees. ParseToDump is of no use here because it returns only text and the test needs the nodes.
TEST(ExpressionGrammar, EveryTreeTravelsInTheFlatForm) {
    // The flat-form reader accepts every shape the grammar builds (table names
    // do not travel).
    for (const GrammarCase& c : kTrees) {
        TExpressionParser parser;
        parser.ErrorCode = 10051;
        parser.Context = "filter expression";
        parser.SetText(c.Text);
        // SetText only supplies the text; the first token has to be fetched before a Parse method
        // is called, since those methods start from the current token.
        parser.NextToken();
        TExpressionHolder tree(parser.ParseExpression(c.Options));
        // The rows that expect `_` (empty, blanks, only a comment) yield a null tree, which leaves
        // nothing to serialize.
        if (!tree.get()) continue;
        // An explicit stack walks the tree in place of recursion. The order of the visits does not
        // matter, as each node is changed on its own.
        std::vector<TExpToken*> pending{tree.get()};
        while (!pending.empty()) {
            TExpToken* node = pending.back();
            pending.pop_back();
            // The name has to go before the comparison: the copy read back has none, so rows such
            // as `tbl.*` would otherwise be compared on something the flat form does not carry.
            node->TableName.clear();
            // Either side may be null, for instance the unused operand of a unary node, so both
            // are tested before being pushed. Entries of Arguments are pushed without a test and
            // must not be null.
            for (TExpToken* child : {node->Left, node->Right})
                if (child) pending.push_back(child);
            for (TExpToken* argument : node->Arguments) pending.push_back(argument);
        }
        std::vector<std::uint8_t> buffer;
        SerializeExpression(tree.get(), buffer);
        // Starts as null so that the holder below gets a defined value even if
        // DeserializeExpression throws before it sets the pointer. EXPECT_NO_THROW records the
        // failure and carries on, so that path is reachable.
        TExpToken* back = nullptr;
        EXPECT_NO_THROW(DeserializeExpression(buffer, back)) << c.Text;
        // Takes over the node read back, so it is released at the end of each pass whether or not
        // the trees are equal.
        TExpressionHolder holder(back);
        EXPECT_TRUE(ExpressionsEqual(tree.get(), back)) << c.Text;
    }
}

// Runs the failing texts through the same helper as the trees; it turns the raised error into an
// `ERROR code: message` string, so both tables can be checked by plain string comparison.
TEST(ExpressionGrammar, TextGivesMessage) {
    for (const ErrorCase& c : kErrors)
        EXPECT_EQ(ParseToDump(c.Text, c.Options), c.Expected) << "text: " << c.Text;
}

namespace {

// Parses in its constructor and keeps the tree, for tests that look at node fields which the dump
// does not show. A syntax error leaves the constructor as an exception, so a ParsedTree that
// exists has been parsed without error.
struct ParsedTree {
    explicit ParsedTree(const std::string& text, ExpParseOptions options = ALL,
                        TSqlStatementLink* statement = nullptr)
        : Parser(nullptr, statement) {
        // The same value as ISAM_SQLPARSE, as SqlErrorsCarryTheirCodeAndContext confirms. Code and
        // context must be set before parsing because they are used when an error is raised.
        Parser.ErrorCode = 11949;
        Parser.Context = "SQL statement";
        Parser.SetText(text);
        Parser.NextToken();
        Tree.reset(Parser.ParseExpression(options));
    }
    TExpressionParser Parser;
    // Declared after Parser and therefore destroyed first, so the nodes are gone before the parser
    // that built them.
    TExpressionHolder Tree;
};

}  // namespace

// Checks what the parser stores in a node before any later stage has looked at columns: the source
// text, the kind, and the types and sizes that follow from the syntax alone.
TEST(ExpressionGrammar, NodesCarryTextsAndPresetTypes) {
    ParsedTree concat("a || b");
    // Text keeps the operator as written, although the dump shows the same node as `(+ a b)`. Code
    // that needs to know the operation cannot go by the text.
    EXPECT_EQ(concat.Tree->Text, "||");
    EXPECT_EQ(concat.Tree->Kind, etkBinary);

    ParsedTree notEqual("a <> 1");
    // The two characters of the operator are stored with a blank between them, so a comparison of
    // Text with `<>` would fail.
    EXPECT_EQ(notEqual.Tree->Text, "< >");
    EXPECT_EQ(notEqual.Tree->DataType, dtBoolean);

    ParsedTree isNull("x Is Not Null");
    // A predicate of several words keeps all of them with the typed letter case. IS NOT NULL is
    // built as a `<>` node whose right side is a NULL constant without a type.
    EXPECT_EQ(isNull.Tree->Text, "Is Not Null");
    EXPECT_EQ(isNull.Tree->Right->Text, "NULL");
    EXPECT_EQ(isNull.Tree->Right->DataType, dtUntyped);

    ParsedTree notLike("a not like 'x'");
    EXPECT_EQ(notLike.Tree->Text, "not like");
    EXPECT_EQ(notLike.Tree->Kind, etkPredicate);

    ParsedTree length("length(a)");
    EXPECT_EQ(length.Tree->Text, "length");
    // LENGTH yields an integer whatever its argument is, so type and size are set although nothing
    // here says what column `a` is.
    EXPECT_EQ(length.Tree->DataType, dtInteger);
    EXPECT_EQ(length.Tree->Size, 4);

    ParsedTree sum("-SUM(a)");
    // The minus is the root and the aggregate lies below it, so code looking for aggregates has to
    // search the tree and not just its top node.
    EXPECT_EQ(sum.Tree->Kind, etkUnary);

    ParsedTree character("#65");
    // Text holds the digits from the source, while the value is the character itself, dumped as
    // `'A'` in kTrees. Size is one more than the number of characters: 1 + 1 = 2.
    EXPECT_EQ(character.Tree->Text, "65");
    EXPECT_EQ(character.Tree->Size, 2);

    ParsedTree empty("''");
    // An empty string literal is flagged as null but keeps the string type, unlike the NULL
    // keyword, which has no type. Its size is 0 + 1 = 1.
    EXPECT_EQ(empty.Tree->IsNull, 1);
    EXPECT_EQ(empty.Tree->DataType, dtString);
    EXPECT_EQ(empty.Tree->Size, 1);

    ParsedTree guid("CURRENT_GUID");
    EXPECT_EQ(guid.Tree->DataType, dtString);
    // A GUID in braces has 36 + 2 = 38 characters, and string sizes count one more, which makes
    // 39.
    EXPECT_EQ(guid.Tree->Size, 39);
    EXPECT_EQ(guid.Tree->Value()[0], '{');

    ParsedTree upper("UPPER(name)");
    EXPECT_TRUE(upper.Tree->IsUpperFunction());
    // True for UPPER or LOWER applied to a column. The checks below separate the two conditions:
    // LOWER(name) passes although it is not UPPER, and LOWER('x') fails because its argument is a
    // constant.
    EXPECT_TRUE(upper.Tree->IsCaseFunctionOfColumn());
    ParsedTree lower("LOWER(name)");
    EXPECT_FALSE(lower.Tree->IsUpperFunction());
    EXPECT_TRUE(lower.Tree->IsCaseFunctionOfColumn());
    ParsedTree lowerConst("LOWER('x')");
    EXPECT_FALSE(lowerConst.Tree->IsCaseFunctionOfColumn());
    ParsedTree search("TEXTSEARCH('x' IN memo)");
    EXPECT_TRUE(search.Tree->IsTextSearchFunction());
}

TEST(ExpressionGrammar, SqlErrorsCarryTheirCodeAndContext) {
    try {
        ParsedTree bad("a +");
        // Reached only if the constructor did not throw. Without it a parser that accepted `a +`
        // would pass this test silently.
        FAIL() << "no error";
    } catch (const EIsamEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), ISAM_SQLPARSE);
        // The context holds the bare message, and ErrorText wraps it in wording chosen by the
        // error code. The token between the quotes is empty because the text ends where an operand
        // is expected.
        EXPECT_EQ(e.Context().Message, "Unknown or unexpected symbol '' found in SQL statement");
        EXPECT_EQ(e.ErrorText(), "SQL error - 'Unknown or unexpected symbol '' found in SQL statement'");
    }
}

// With the filter code, the error text also names the table. That name comes from the parser's
// TableName, so it has to be set before parsing starts.
TEST(ExpressionGrammar, FilterErrorNamesTheTable) {
    TExpressionParser parser;
    parser.ErrorCode = ISAM_INVALIDFILTER;
    parser.TableName = "customers";
    parser.Context = "filter expression";
    parser.SetText("a = ");
    parser.NextToken();
    try {
        TExpressionHolder tree(parser.ParseExpression(epoPredicates));
        FAIL() << "no error";
    } catch (const EIsamEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), ISAM_INVALIDFILTER);
        EXPECT_EQ(e.Context().TableName, "customers");
        EXPECT_EQ(e.ErrorText(), "Filter error for the table 'customers' - 'Unknown or unexpected symbol '' "
                                 "found in filter expression'");
    }
}

TEST(ExpressionGrammar, LongMessagesAreCutTo255Characters) {
    // One opening quote and 400 letters without a closing quote. The scanner error repeats the
    // letters, so the full message would be well over 255 characters.
    const std::string text = "'" + std::string(400, 'x');
    const std::string message = ParseToDump(text, F);
    // The limit applies to the message and not to the prefix added by ParseToDump: 13 + 255 = 268
    // characters. The cut also takes off the usual ` in filter expression` tail.
    EXPECT_EQ(message.size(), std::string("ERROR 10051: ").size() + 255);
}

TEST(ExpressionGrammar, ParametersReachTheStatementInOrder) {
    TFakeStatement statement;
    EXPECT_EQ(ParseToDump("? = a AND b BETWEEN ? AND ?", ALL, &statement), "(AND (= ? a) (BETWEEN b ? ?))");
    // Each `?` registers one parameter with the statement, whether it is an operand of a
    // comparison or a bound of BETWEEN.
    ASSERT_EQ(statement.Parameters.size(), 3u);
}

TEST(ExpressionGrammar, SubSelectsAreParsedByTheStatement) {
    TFakeStatement statement;
    // Parentheses inside the first sub-select check that IN closes on its own bracket and not on
    // the one after `c = 1`. What follows, `AND d NOT IN ...`, must still be parsed as part of the
    // outer expression.
    EXPECT_EQ(
        ParseToDump("a IN (SELECT b FROM t WHERE (c = 1)) AND d NOT IN (SELECT e FROM u)", ALL, &statement),
        "(AND (INSELECT a SELECT) (NOTINSELECT d SELECT))");
    // ASSERT is needed here: the lines below index both entries, and going on with fewer would
    // read past the end.
    ASSERT_EQ(statement.Created.size(), 2u);
    // While the statement parses, the sub-select is the parser's current query.
    EXPECT_EQ(statement.CurrentDuringParse[0], statement.Created[0]);
    EXPECT_EQ(statement.CurrentDuringParse[1], statement.Created[1]);

    // A sub-select without its closing bracket is reported `for IN operator`, while an unclosed
    // list of values in kErrors is reported `after IN operator`. The two wordings come from
    // different branches and both are fixed by tests.
    EXPECT_EQ(ParseToDump("a IN (SELECT b FROM t", ALL, &statement),
              Found("Expected right parentheses for IN operator, instead found '", ""));
    EXPECT_EQ(ParseToDump("a NOT IN (SELECT b FROM t", ALL, &statement),
              Found("Expected right parentheses for NOT IN operator, instead found '", ""));
    // A statement able to parse the sub-select is supplied, yet the text is refused because the
    // options lack epoSubSelects. The option decides, not the presence of a statement.
    EXPECT_EQ(ParseToDump("a IN (SELECT b)", F | epoParameters, &statement),
              "ERROR 10051: Sub-select queries are not allowed in filter expression");
}

// When the nested parse throws, two things must be undone: CurrentQuery goes back to the outer
// query, and nodes already built return to the pool.
TEST(ExpressionGrammar, FailedSubSelectRestoresTheCurrentQueryAndLeaksNothing) {
    TFakeStatement statement;
    statement.FailParse = true;
    TExpressionParser parser(nullptr, &statement);
    // Links the fake back to this parser, which is built by hand here rather than by ParseToDump.
    statement.Parser = &parser;
    parser.ErrorCode = 11949;
    parser.Context = "WHERE clause";
    // The pointer serves only to be compared afterwards. It does not point to a TDataQuery and
    // must not be dereferenced.
    TDataQuery* outer = reinterpret_cast<TDataQuery*>(&statement);  // any marker value
    parser.CurrentQuery = outer;
    // Taken before parsing, so the final comparison counts only the nodes of this parse and is not
    // upset by nodes held elsewhere.
    const auto before = ExpTokenPool().OutstandingCount();
    // `x = 1 AND a` comes first on purpose: finished nodes then exist when the sub-select fails,
    // and a parser that dropped them would show up in the pool count.
    parser.SetText("x = 1 AND a IN (SELECT");
    parser.NextToken();
    EXPECT_THROW(parser.ParseExpression(ALL), EIsamEngineError);
    EXPECT_EQ(parser.CurrentQuery, outer);
    EXPECT_EQ(ExpTokenPool().OutstandingCount(), before);
}

// Too much nesting must end in an ordinary engine error instead of exhausting the call stack.
// Brackets, function calls and data-type arguments are tried separately, as each can recurse by
// its own route.
TEST(ExpressionGrammar, NestingIsBounded) {
    // Ten levels over the limit, so the test does not depend on whether a given construct counts
    // one level more or less.
    const int deep = kMaxExpressionDepth + 10;
    const std::string parens = std::string(deep, '(') + "a" + std::string(deep, ')');
    EXPECT_EQ(ParseToDump(parens, F), "ERROR 10051: Expression nested too deeply in filter expression");

    std::string functions;
    for (int i = 0; i < deep; ++i) functions += "ABS(";
    functions += "a" + std::string(deep, ')');
    EXPECT_EQ(ParseToDump(functions, F), "ERROR 10051: Expression nested too deeply in filter expression");

    // Parenthesised data-type arguments of nested CASTs add up.
    const std::string casts = std::string(deep / 2, '(') + "CAST(b AS DECIMAL(" + std::string(deep / 2, '(') +
                              "1" + std::string(deep / 2, ')') + "))" + std::string(deep / 2, ')');
    // Each half is below the limit, so the error appears only if the depth is carried on into the
    // type arguments. With a limit of 500, for example, deep is 510 and each side adds 255
    // brackets.
    EXPECT_EQ(ParseToDump(casts, F), "ERROR 10051: Expression nested too deeply in filter expression");

    std::string fine = "a";
    for (int i = 0; i < 200; ++i) fine += "+a";
    // rfind with position 0 can match only at the start, which makes this a prefix test. A chain
    // of 200 additions is long but not nested in the text, and has to parse.
    EXPECT_EQ(ParseToDump(fine, F).rfind("(+ ", 0), 0u);
    const std::string fineParens = std::string(200, '(') + "a" + std::string(200, ')');
    // Brackets leave no node behind, so 200 pairs around `a` dump as plain `a`. A depth limit
    // lowered below 200 would break this check.
    EXPECT_EQ(ParseToDump(fineParens, F), "a");
}

// A null result means that the text had ended, and nothing else. Callers can thus tell a left-out
// expression from a wrong one, which throws.
TEST(ExpressionGrammar, EntryLevelsReturnNothingOnlyAtTheEnd) {
    TExpressionParser parser;
    parser.ErrorCode = 11949;
    parser.Context = "SQL statement";
    parser.SetText("  ");
    parser.NextToken();
    // Four calls in a row work on the same text because the end token stays current after a null
    // result.
    EXPECT_EQ(parser.ParsePrimary(ALL), nullptr);
    EXPECT_EQ(parser.ParseUnary(ALL), nullptr);
    EXPECT_EQ(parser.ParseAdditive(ALL), nullptr);
    EXPECT_EQ(parser.ParseExpression(ALL), nullptr);

    parser.SetText("a + b = c");
    parser.NextToken();
    TExpressionHolder additive(parser.ParseAdditive(ALL));
    EXPECT_EQ(DumpTree(additive.get()), "(+ a b)");
    // ParseAdditive stops in front of the comparison and leaves `=` as the current token for its
    // caller. Were it consumed, the caller could not see that a comparison follows.
    EXPECT_TRUE(parser.IsTokenKind('='));

    parser.SetText(", x");
    parser.NextToken();
    // A comma cannot start an operand, but it is not the end of the text either, so this must
    // throw and not return null.
    EXPECT_THROW(parser.ParsePrimary(ALL), EIsamEngineError);
}

TEST(ExpressionGrammar, DataTypeMayBeOptional) {
    TExpressionParser parser;
    parser.ErrorCode = 11949;
    parser.Context = "SQL statement";
    TExpressionHolder target(AcquireExpToken());
    parser.SetText("NOT NULL");
    parser.NextToken();
    // The last argument makes the type optional: `NOT` is no type name, so the node stays untyped
    // and the word remains current for the caller. In CAST a type is required, and `CAST(x AS 1)`
    // in kErrors raises a message.
    parser.ParseDataType(target.get(), ALL, true);
    EXPECT_EQ(target->DataType, dtUntyped);
    EXPECT_TRUE(parser.IsKeyword("NOT"));

    parser.SetText("largeint");
    parser.NextToken();
    parser.ParseDataType(target.get(), ALL, true);
    EXPECT_EQ(target->DataType, dtLargeInt);
    // A type without arguments takes only its keyword, so the text is used up afterwards.
    EXPECT_TRUE(parser.IsTokenKind(elkEnd));
}

TEST(ExpressionGrammar, RandomTextsFailCleanly) {
    // Pieces of the language thrown together: every text either parses or
    // raises the engine error, and no node is left behind (ParseToDump checks).
    const char* pieces[] = {
        "a",    "1",        "2.5",   "'s'",  "#65",  "(",        ")",          ",",    "+",      "-",
        "*",    "/",        "=",     "<",    ">",    "|",        ".",          "?",    "[x]",    "\"y\"",
        "NOT",  "AND",      "OR",    "IN",   "LIKE", "BETWEEN",  "IS",         "NULL", "UPPER(", "CAST(",
        "AS",   "VARCHAR(", "TRIM(", "BOTH", "FROM", "EXTRACT(", "YEAR",       "IF(",  "THEN",   "ELSE",
        "SUM(", "*",        "/*",    "*/",   "'",    "t.",       "SUBSTRING(", "FOR"};
    // A fixed seed gives the same 3000 texts on each run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    // Advances the seed and returns the new value. The arithmetic is unsigned and wraps at 32
    // bits, which is well defined in C++ and part of how the sequence is made.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        const int count = 1 + static_cast<int>(next() % 12);
        for (int k = 0; k < count; ++k)
            text += std::string(pieces[next() % (sizeof pieces / sizeof pieces[0])]) + " ";
        // Options are drawn from 0 to 31, so the same kinds of text are tried with features both
        // allowed and refused.
        const std::string result = ParseToDump(text, static_cast<ExpParseOptions>(next() % 32));
        // Success and failure both give some text, since even a missing tree dumps as `_`. An
        // exception of another type would escape ParseToDump or be reported by it, not pass as an
        // empty string.
        EXPECT_FALSE(result.empty()) << text;
    }
}
