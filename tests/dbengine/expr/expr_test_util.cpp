/*
 * Turns expression trees into short prefix text so that tests can compare a whole tree with one
 * string, and supplies a fake SQL statement for parsing sub-selects. ParseToDump parses a text,
 * dumps the tree or the error it raised, and checks that all nodes went back to the pool. When the
 * text holds a sub-select, the parser calls the fake statement, which creates a numbered query and
 * skips the tokens up to the closing parenthesis. The fake reads through its Parser pointer, so
 * that must be set before parsing starts.
 */
#include "expr_test_util.h"

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "dbengine/core/data_types.h"
#include "dbengine/core/errors.h"
#include "dbengine/expr/canonical_text.h"
#include "dbengine/expr/exp_tree.h"

// The fake statement creates and deletes these objects, which requires a complete type here; Id
// records the order of creation, starting at 1.
class TDataQuery {
public:
    int Id = 0;
};

namespace {

const char* OperatorName(std::uint8_t op) {
    // Indexed by operator code, so the order must follow the codes exactly; entries such as ?12
    // hold the place of codes without a name, and dropping one would shift all later names. Codes
    // 16 and 39 both print as POS, the first for a unary node and the second for a function.
    static const char* const names[] = {"?0",
                                        "ISNULL",
                                        "ISNOTNULL",
                                        "=",
                                        "<>",
                                        ">",
                                        "<",
                                        ">=",
                                        "<=",
                                        "NOT",
                                        "AND",
                                        "OR",
                                        "?12",
                                        "?13",
                                        "?14",
                                        "NEG",
                                        "POS",
                                        "+",
                                        "-",
                                        "*",
                                        "/",
                                        "SUM",
                                        "RUNSUM",
                                        "COUNT",
                                        "MIN",
                                        "MAX",
                                        "AVG",
                                        "LIKE",
                                        "IN",
                                        "INSELECT",
                                        "UPPER",
                                        "LOWER",
                                        "BETWEEN",
                                        "NOTBETWEEN",
                                        "NOTLIKE",
                                        "NOTIN",
                                        "NOTINSELECT",
                                        "SUBSTRING",
                                        "REPLACE",
                                        "POS",
                                        "OCCURS",
                                        "LTRIM",
                                        "RTRIM",
                                        "ALLTRIM",
                                        "LENGTH",
                                        "LEFT",
                                        "RIGHT",
                                        "REPEAT",
                                        "CONCAT",
                                        "CAST",
                                        "YEAR",
                                        "MONTH",
                                        "WEEK",
                                        "DAY",
                                        "DAYOFWEEK",
                                        "DAYOFYEAR",
                                        "HOUR",
                                        "MINUTE",
                                        "SECOND",
                                        "MSECOND",
                                        "YEARSFROMMSECS",
                                        "DAYSFROMMSECS",
                                        "HOURSFROMMSECS",
                                        "MINSFROMMSECS",
                                        "SECSFROMMSECS",
                                        "MSECSFROMMSECS",
                                        "IF",
                                        "COALESCE",
                                        "IFNULL",
                                        "ABS",
                                        "ROUND",
                                        "MOD",
                                        "ACOS",
                                        "ASIN",
                                        "ATAN",
                                        "ATAN2",
                                        "CEILING",
                                        "COS",
                                        "COT",
                                        "DEGREES",
                                        "EXP",
                                        "FLOOR",
                                        "LOG",
                                        "LOG10",
                                        "PI",
                                        "POWER",
                                        "RADIANS",
                                        "RAND",
                                        "SIGN",
                                        "SIN",
                                        "SQRT",
                                        "TAN",
                                        "TRUNCATE",
                                        "TEXTSEARCH",
                                        "TEXTOCCURS",
                                        "LASTAUTOINC",
                                        "IDENT_CURRENT",
                                        "CUSTOM"};
    // A code beyond the table gives "?" instead of reading past its end, so a dump works even for
    // a damaged node.
    return op < sizeof names / sizeof names[0] ? names[op] : "?";
}

// Copies the bytes out because the value buffer is raw storage with no promise of alignment for T.
// The caller must pick T to match DataType and make sure that the node has a value.
template <typename T>
T ValueAs(const TExpToken* t) {
    T v;
    std::memcpy(&v, t->Value(), sizeof v);
    return v;
}

std::string DumpConstant(const TExpToken* t) {
    // Comes before the null and type tests, so a parameter prints as ? whatever value or type it
    // carries at that moment.
    if (t->Text == "?") return "?";
    // A null string prints like an empty one, so a dump cannot tell the two apart.
    if (t->IsNull) return t->DataType == dtString ? "''" : "NULL";
    switch (t->DataType) {
    // Reads up to the terminating zero, so the text must be zero-terminated in the buffer and
    // anything after an embedded zero is not shown.
    case dtString: return "'" + std::string(reinterpret_cast<const char*>(t->Value())) + "'";
    case dtInteger: return std::to_string(ValueAs<std::int32_t>(t));
    // The suffixes keep types apart that would otherwise print alike: 5 is an integer, 5L a large
    // integer, and a float ends in F.
    case dtLargeInt: return std::to_string(ValueAs<std::int64_t>(t)) + "L";
    case dtFloat: return FormatCanonicalFloat(ValueAs<double>(t)) + "F";
    // Booleans are stored as 16-bit values, and anything other than zero counts as true.
    case dtBoolean: return ValueAs<std::uint16_t>(t) ? "B:1" : "B:0";
    // Dates and times show just their type, so two different dates dump the same; a test that
    // cares about the value has to read it itself.
    case dtDate: return "DATE";
    case dtTime: return "TIME";
    case dtTimestamp: return "TIMESTAMP";
    default: return "CONST?" + std::to_string(t->DataType);
    }
}

}  // namespace

// Works recursively and puts the operator first: a + UPPER(b) * 2 becomes (+ a (* (UPPER b) 2)).
// The parentheses show the grouping, so precedence can be read from the text. A missing operand
// prints as _ and stays visible instead of crashing the dump.
std::string DumpTree(const TExpToken* t) {
    if (!t) return "_";
    switch (t->Kind) {
    case etkColumn: return t->TableName.empty() ? t->ColumnName : t->TableName + "." + t->ColumnName;
    case etkConstant: return DumpConstant(t);
    // The query behind the node is not entered, so all sub-selects look the same.
    case etkSubSelect: return "SELECT";
    case etkUnary: return std::string("(") + OperatorName(t->Operator) + " " + DumpTree(t->Left) + ")";
    case etkBinary:
    case etkPartialCompare:
        return std::string("(") + OperatorName(t->Operator) + " " + DumpTree(t->Left) + " " +
               DumpTree(t->Right) + ")";
    case etkFunction:
    case etkPredicate: {
        std::string out = std::string("(") + OperatorName(t->Operator);
        // The target type of a cast is held in the node and not among its arguments, so it is
        // added after the name; without it, casts to different types would dump alike.
        if (t->Operator == eopCast)
            out += ":" + std::to_string(t->DataType) + "/" + std::to_string(t->Subtype);
        for (const TExpToken* a : t->Arguments) out += " " + DumpTree(a);
        return out + ")";
    }
    default: return "?KIND" + std::to_string(t->Kind);
    }
}

// Errors come back as text with code and message, so a test can compare success and failure in the
// same way. The inner block ends before the node count is checked, which ensures that the holder
// has already released the tree.
std::string ParseToDump(const std::string& text, ExpParseOptions options, TSqlStatementLink* statement) {
    const auto before = ExpTokenPool().OutstandingCount();
    std::string result;
    {
        TExpressionParser parser(nullptr, statement);
        parser.ErrorCode = 10051;
        parser.Context = "filter expression";
        // The cast yields null for a null statement or for another kind of link, and the step is
        // then skipped.
        if (auto* fake = dynamic_cast<TFakeStatement*>(statement)) fake->Parser = &parser;
        try {
            parser.SetText(text);
            parser.NextToken();
            TExpressionHolder tree(parser.ParseExpression(options));
            result = DumpTree(tree.get());
            // Input left over after a complete expression is not an error here; it is reported, so
            // a test can see where parsing stopped.
            if (!parser.IsTokenKind(elkEnd)) result += " | next " + parser.GetTokenText();
        } catch (const EIsamEngineError& e) {
            result = "ERROR " + std::to_string(e.ErrorCode()) + ": " + e.Context().Message;
        }
    }
    // Also reached after a parse error, which is where partly built nodes could be left behind.
    EXPECT_EQ(ExpTokenPool().OutstandingCount(), before) << "nodes leaked parsing " << text;
    return result;
}

TFakeStatement::~TFakeStatement() {
    // The statement owns its queries, so pointers to them are valid only as long as it exists.
    for (TDataQuery* q : Created) delete q;
}

TDataQuery* TFakeStatement::CreateSubSelect(TDataQuery* parent) {
    // The size is read before the new entry is added, so the first query gets Id 1 and the second
    // Id 2.
    Created.push_back(new TDataQuery{static_cast<int>(Created.size()) + 1});
    return Created.back();
}

// Skips the sub-select without building anything and stops on its closing parenthesis, which stays
// the current token for the caller. The end of the text also stops it, without an error.
void TFakeStatement::ParseSubSelect(TDataQuery* query, TDataQuery* parent) {
    // Records which query the parser held as current on entry, so tests can check the nesting.
    CurrentDuringParse.push_back(Parser->CurrentQuery);
    if (FailParse) Parser->RaiseError("SELECT expected in ");
    int depth = 0;
    while (!Parser->IsTokenKind(elkEnd)) {
        if (Parser->IsTokenKind('(')) ++depth;
        // The depth is compared before it is lowered. In "SELECT f(x) FROM t)" the first ) finds
        // depth 1 and brings it to 0; the last one finds 0 and ends the scan.
        if (Parser->IsTokenKind(')') && depth-- == 0) return;
        Parser->NextToken();
    }
}
