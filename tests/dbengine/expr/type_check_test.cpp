// Type rules and type checking: results and messages by operator and
// operand types, where booleans are wrapped, date literals, sizes.
#include <gtest/gtest.h>

#include "dbengine/core/data_types.h"
#include "dbengine/core/errors.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/expr/type_check.h"
#include "dbengine/expr/type_rules.h"
#include "eval_fixture.h"
#include "expr_test_util.h"

namespace {

// Expected is the text CheckResult produces: type and size, then "s" with the scale and "t" with
// the subtype where they apply, or "ERROR: " and the message. "bcd,34,s2" is a 34-byte decimal
// with scale 2.
struct TTypeCase {
    const char* Text;
    const char* Expected;
};

// Added to the expected errors in the loops below, so the tables can leave out the context that
// ends almost every message.
const char* const kIn = " in filter expression";

}  // namespace

// Differences of two dates are whole days as integer, but a timestamp minus a date is a float.
// Adding a number works from either side, while subtracting a date from a number is refused.
// Booleans and bytes can only be tested for equality. BLOBs cannot even be compared with each
// other, though B = NULL is allowed. NULL is accepted only as the right operand.
TEST(TypeCheck, OperatorsByOperandTypes) {
    TStubTable table;
    // The wider operand decides the result: float wins over decimal, decimal over integers, and
    // the larger scale is kept, so BC + BC3 has scale 3. Division of two integers gives a float.
    // The money subtype survives multiplication from either side, but is lost in 1 - MO. String
    // sizes include the terminator: 'abc' + 'ab' needs 3 + 2 + 1 = 6 bytes.
    const TTypeCase cases[] = {
        // Numeric promotion.
        {"SI + 1", "integer,4"},
        {"SI + SI", "integer,4"},
        {"W * W", "integer,4"},
        {"L + I", "largeint,8"},
        {"F + L", "float,8"},
        {"BC * I", "bcd,34,s2"},
        {"BC + BC3", "bcd,34,s3"},
        {"1 / 2", "float,8"},
        {"I / BC", "bcd,34,s2"},
        {"F / BC", "float,8"},
        {"I MOD SI", "integer,4"},
        {"L MOD 2", "largeint,8"},
        {"F MOD 2", "ERROR: Type mismatch between column 'F' and constant '2'"},
        // Money subtypes.
        {"MO * 2", "float,8,t21"},
        {"2 * MO", "float,8,t21"},
        {"MO - 1", "float,8,t21"},
        {"1 - MO", "float,8"},
        // Strings.
        {"'abc' + 'ab'", "string,6"},
        {"CONCAT('abc' WITH 'ab')", "string,6"},
        {"S + M", "blob,28,t22"},
        {"S > 5", "ERROR: Type mismatch between column 'S' and constant '5'"},
        // Dates and times.
        {"D - 1", "date,4"},
        {"1 - D", "ERROR: Type mismatch between constant '1' and column 'D'"},
        {"1 + D", "date,4"},
        {"D + D", "ERROR: Type mismatch between column 'D' and column 'D'"},
        {"D - D", "integer,4"},
        {"T - T", "integer,4"},
        {"T + 5", "time,4"},
        {"5 + TS", "timestamp,8"},
        {"TS - D", "float,8"},
        {"TS - T", "float,8"},
        {"D = TS", "boolean,2"},
        {"D = T", "ERROR: Type mismatch between column 'D' and column 'T'"},
        {"D = '1970-01-02'", "boolean,2"},
        {"D = 'yesterday'", "ERROR: Date, time, or timestamp expression expected, instead found 'yesterday'"},
        {"'10:30' < T", "boolean,2"},
        // Booleans, bytes, BLOBs.
        {"BO = BO", "boolean,2"},
        {"BO > BO", "ERROR: Type mismatch between column 'BO' and column 'BO'"},
        {"BO <= BO", "ERROR: Type mismatch between column 'BO' and column 'BO'"},
        {"BY = BY", "boolean,2"},
        {"BY < BY", "ERROR: Type mismatch between column 'BY' and column 'BY'"},
        {"VB = VB", "ERROR: Type mismatch between column 'VB' and column 'VB'"},
        {"B = B", "ERROR: Type mismatch between column 'B' and column 'B'"},
        {"B = NULL", "boolean,2"},
        {"M = 'x'", "boolean,2"},
        // NULL and unary operators.
        {"S = NULL", "boolean,2"},
        {"NULL = S", "ERROR: Type mismatch between constant 'NULL' and column 'S'"},
        {"-W", "ERROR: Type mismatch between '-' operator and 'W'"},
        {"+W", "word,2"},
        {"-BC", "bcd,34,s2"},
        {"-S", "ERROR: Type mismatch between '-' operator and 'S'"},
        {"NOT I", "ERROR: Type mismatch between 'NOT' operator and 'I'"},
        {"Nosuch = 1", "ERROR: Invalid column name 'Nosuch' or table correlation name '' specified"},
    };
    for (const TTypeCase& c : cases) {
        std::string expected = c.Expected;
        // A search limited to position 0 is a prefix test, so only error rows get the context
        // suffix.
        if (expected.rfind("ERROR", 0) == 0) expected += kIn;
        EXPECT_EQ(CheckResult(c.Text, table), expected) << c.Text;
    }
}

TEST(TypeCheck, UntypedOperandsOnlyWhenAllowed) {
    TStubTable table;
    // With the last argument false a bare NULL operand is an error, although the same text passes
    // in the table above.
    EXPECT_EQ(CheckResult("S = NULL", table, false),
              "ERROR: Type mismatch between column 'S' and constant 'NULL' in filter expression");
    // A cast gives the NULL a type, so it is accepted with either setting.
    EXPECT_EQ(CheckResult("CAST(NULL AS DATE)", table, false), "date,4");
    EXPECT_EQ(CheckResult("CAST(NULL AS DATE)", table, true), "date,4");
}

// Text constants are converted where a date or time is expected, so EXTRACT takes '1970-01-02' but
// not the string column S. LASTAUTOINC goes further and takes nothing but a string constant.
// Errors name the argument at fault, which is why several functions have one case per argument.
TEST(TypeCheck, FunctionsAndPredicates) {
    TStubTable table;
    // Result sizes are worked out from the arguments. REPEAT('ab' FOR 3) needs 2 * 3 + 1 = 7
    // bytes; with a column as the count only one copy is reserved, 3 bytes, and a huge count is
    // capped at 1048576. IF and COALESCE take their type from an argument that is not NULL, and
    // string alternatives take the larger size, so 'x' and S2 give 11. CAST lengths must lie
    // between 1 and 512.
    const TTypeCase cases[] = {
        {"UPPER(S)", "string,21"},
        {"UPPER(M)", "blob,8,t22"},
        {"UPPER(I)", "ERROR: UPPER function must contain a string or memo expression"},
        {"SUBSTRING(S FROM 2 FOR 3)", "string,21"},
        {"SUBSTRING(S FROM 'a')", "ERROR: FROM argument of SUBSTRING function must be an integer expression"},
        {"REPEAT('ab' FOR 3)", "string,7"},
        {"REPEAT('ab' FOR I)", "string,3"},
        {"REPEAT('ab' FOR 2000000000)", "string,1048576"},
        {"LEFT(I FOR 2)", "ERROR: First argument of LEFT function must contain a string or memo expression"},
        {"LENGTH(S)", "integer,4"},
        {"TRIM(LEADING 'x' FROM S2)", "string,11"},
        {"POS('a' IN I)", "ERROR: IN argument of POS function must be a string or memo expression"},
        {"CAST(BO AS FLOAT)", "ERROR: Type mismatch between column 'BO' and AS argument"},
        {"CAST(I AS VARCHAR(20))", "string,21"},
        {"CAST(S AS CHAR(600))",
         "ERROR: Length argument must be an integer greater than 0 and less than or equal to 512"},
        {"CAST(S AS CHAR(0))",
         "ERROR: Length argument must be an integer greater than 0 and less than or equal to 512"},
        {"CAST(I AS DECIMAL(10,2))", "bcd,34,s2"},
        {"CAST(S AS GUID)", "string,39,t50"},
        {"CAST(S AS BYTES(8))", "bytes,8"},
        {"EXTRACT(YEAR FROM '1970-01-02')", "integer,4"},
        {"EXTRACT(HOUR FROM '10:30')", "integer,4"},
        {"EXTRACT(YEAR FROM S)",
         "ERROR: FROM argument of EXTRACT function must be a date, time, or timestamp expression"},
        {"DAYSFROMMSECS(S)", "ERROR: DAYSFROMMSECS function must contain a numeric expression"},
        {"IF(I, 1, 2)", "ERROR: First argument of IF function must be a boolean expression"},
        {"IF(BO, NULL, 'a')", "string,2"},
        {"IF(BO, 1, 'a')", "ERROR: Type mismatch between IF expression arguments"},
        {"IFNULL(S THEN 'x' ELSE S2)", "string,11"},
        {"COALESCE(NULL, I)", "integer,4"},
        {"COALESCE(NULL, NULL)", "ERROR: At least one of the COALESCE expression arguments in filter "
                                 "expression must be a non-NULL value"},
        {"COALESCE(S, S2, 'x')", "string,21"},
        {"COALESCE(S, M)", "string,21"},
        {"ROUND(F, 2)", "float,8"},
        {"ROUND(BC)", "bcd,34,s2"},
        {"ROUND(F, 2.5)", "ERROR: Decimal places argument of ROUND function must be an integer expression"},
        {"MOD(I, SI)", "integer,4"},
        {"MOD(I, S)", "ERROR: Second MOD function argument must contain an integer expression"},
        {"CEILING(F)", "largeint,8"},
        {"SIGN(BC)", "integer,4"},
        {"SQRT(S)", "ERROR: SQRT function must contain a numeric expression"},
        {"POWER(2 TO 3)", "float,8"},
        {"RAND(F)", "ERROR: Seed argument of RAND function must be an integer expression"},
        {"LASTAUTOINC(S)", "ERROR: Table name argument of LASTAUTOINC function must be a string constant"},
        {"LASTAUTOINC(5)", "ERROR: Table name argument of LASTAUTOINC function must be a string constant"},
        {"LASTAUTOINC('orders')", "integer,4"},
        {"TEXTSEARCH('a' IN I)",
         "ERROR: Column argument of TEXTSEARCH function must be a string or memo column"},
        {"S LIKE 'a%'", "boolean,2"},
        {"S LIKE NULL", "boolean,2"},
        {"I LIKE 'a'", "ERROR: Type mismatch between LIKE operator and expression 'I'"},
        {"S LIKE 'a' ESCAPE 'xy'",
         "ERROR: ESCAPE clause of LIKE operator must be a character constant, instead found 'xy'"},
        {"S IN ('a', 1)", "ERROR: Type mismatch between IN operator and expression '1'"},
        {"D NOT IN ('2001-02-03', NULL)", "boolean,2"},
        {"I BETWEEN 1 AND 2.5", "boolean,2"},
        // Booleans have no order: equality only.
        {"BO BETWEEN BO AND BO", "ERROR: Type mismatch between BETWEEN operator and expression 'BO'"},
        {"BO NOT BETWEEN BO AND BO", "ERROR: Type mismatch between NOT BETWEEN operator and expression 'BO'"},
        {"BO IN (BO)", "boolean,2"},
        {"D BETWEEN '2001-01-01' AND 'soon'",
         "ERROR: Date, time, or timestamp expression expected, instead found 'soon'"},
    };
    for (const TTypeCase& c : cases) {
        std::string expected = c.Expected;
        // The COALESCE message has the context in its middle instead of at its end, so adding the
        // suffix would break that one row.
        if (expected.rfind("ERROR", 0) == 0 && expected.find("non-NULL") == std::string::npos)
            expected += kIn;
        EXPECT_EQ(CheckResult(c.Text, table), expected) << c.Text;
    }
}

// A boolean that stands alone as a condition is rewritten as a comparison with true, so that AND,
// OR, NOT and the root always see a comparison. One that is already compared, as in BO = FALSE, or
// is the first argument of IF, is left as it is.
TEST(TypeCheck, BooleansWrappedWhereTheyStandAsConditions) {
    TStubTable table;
    // In the dumps B:1 and B:0 are the boolean constants. Even the constant TRUE is wrapped and
    // becomes (= B:1 B:1).
    const TTypeCase cases[] = {
        {"BO", "(= BO B:1)"},
        {"NOT BO", "(NOT (= BO B:1))"},
        {"BO AND I > 1", "(AND (= BO B:1) (> I 1))"},
        {"I > 1 OR TRUE", "(OR (> I 1) (= B:1 B:1))"},
        {"IF(BO, 1, 2) = 1", "(= (IF BO 1 2) 1)"},
        {"BO = FALSE", "(= BO B:0)"},
        {"CAST(I AS BOOLEAN)", "(= (CAST:4/0 I) B:1)"},
    };
    for (const TTypeCase& c : cases) {
        TExpressionHolder tree(ParseAndCheck(c.Text, table));
        EXPECT_EQ(DumpTree(tree.get()), c.Expected) << c.Text;
        // Every node knows its parent after checking.
        const TExpToken* root = tree.get();
        // Wrapping can put a new node on top: for "BO" the root is the added '=' and the column
        // its left child. The new root must have no parent, and the old one must point to it.
        EXPECT_EQ(root->Parent, nullptr);
        if (root->Left) { EXPECT_EQ(root->Left->Parent, root) << c.Text; }
        if (root->Right) { EXPECT_EQ(root->Right->Parent, root) << c.Text; }
    }
}

TEST(TypeCheck, DateLiteralsBecomeValues) {
    TStubTable table;
    TExpressionHolder tree(ParseAndCheck("D = '1970-01-02'", table));
    // Points into the tree and is valid only as long as the holder above. The check has replaced
    // the text by a binary date, hence the size of 4 instead of a string length.
    const TExpToken* constant = tree->Right;
    ASSERT_EQ(constant->DataType, dtDate);
    EXPECT_EQ(constant->Size, 4);
    EXPECT_EQ(ValueText(constant), "1970-01-02");
    // Next to a timestamp column the same kind of literal takes the timestamp type and keeps its
    // time part.
    TExpressionHolder stamp(ParseAndCheck("TS > '2001-02-03 10:30'", table));
    EXPECT_EQ(ValueText(stamp->Right), "2001-02-03 10:30");
    // A text longer than any value buffer is refused, not cleared past its end.
    for (const char* column : {"D", "T", "TS"}) {
        const std::string text = std::string(column) + " = '" + std::string(600, 'a') + "'";
        // Only the start is compared, because the message goes on with the text that was found.
        EXPECT_EQ(CheckResult(text, table).rfind("ERROR: Date, time, or timestamp expression expected", 0),
                  0u)
            << column;
    }
}

TEST(TypeCheck, RulePredicatesAsData) {
    // Comparability of value lists and CAST sources, by data.
    EXPECT_TRUE(AreTypesComparable(dtString, 0, dtBlob, dstMemo, false));
    // The subtype decides: a string compares with a memo but not with a plain BLOB.
    EXPECT_FALSE(AreTypesComparable(dtString, 0, dtBlob, 0, false));
    EXPECT_TRUE(AreTypesComparable(dtDate, 0, dtTimestamp, 0, false));
    EXPECT_FALSE(AreTypesComparable(dtDate, 0, dtTime, 0, false));
    // A BLOB may be compared with an untyped NULL, while VarBytes is refused with NULL and with
    // its own type alike.
    EXPECT_TRUE(AreTypesComparable(dtBlob, 0, dtUntyped, 0, true));
    EXPECT_FALSE(AreTypesComparable(dtVarBytes, 0, dtUntyped, 0, true));
    EXPECT_FALSE(AreTypesComparable(dtVarBytes, 0, dtVarBytes, 0, true));
    EXPECT_FALSE(CastAllowed(dtBoolean, dtFloat, true));
    // Not every integer type is treated alike: dtSmallInt pairs with dtBoolean, dtInteger in the
    // same place does not.
    EXPECT_TRUE(CastAllowed(dtSmallInt, dtBoolean, false));
    EXPECT_FALSE(CastAllowed(dtInteger, dtBoolean, false));
    EXPECT_TRUE(CastAllowed(dtString, dtUntyped, false));
    EXPECT_FALSE(CastAllowed(dtDate, dtUntyped, false));
    // The order of the two types matters: dtString with dtUntyped is allowed, the reverse is not.
    EXPECT_FALSE(CastAllowed(dtUntyped, dtString, true));
    // Any nonzero pattern counts as true and becomes 1; otherwise 0xFFFF and 1 would compare as
    // different values.
    EXPECT_EQ(NormalizeBoolean(0xFFFF), 1);
    EXPECT_EQ(NormalizeBoolean(0), 0);
}
