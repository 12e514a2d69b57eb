// Operator evaluation: the engine's NULL rules, comparisons across numeric
// types, BCD, date and time arithmetic, predicates and the order in which
// operands are read.
#include <gtest/gtest.h>

#include <cstring>

#include "dbengine/core/collation.h"
#include "dbengine/core/data_types.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/key_encoding.h"
#include "dbengine/expr/evaluator.h"
#include "dbengine/expr/exp_tree.h"
#include "eval_fixture.h"

namespace {

// Row 0 holds NULL everywhere; row 1 holds values.
TStubTable NullAndValueRows() {
    TStubTable table;
    table.AddRow();
    const std::size_t r = table.AddRow();
    table.SetString(r, "S", "a");
    table.SetString(r, "S2", "b");
    table.SetInt(r, "I", 5);
    table.SetInt(r, "I2", 0);
    table.SetInt(r, "BO", 1);
    table.SetFloat(r, "F", 2.5);
    table.SetDate(r, "D", 2001, 2, 28);
    return table;
}

struct TNullCase {
    const char* Text;
    const char* AllNull;
    const char* WithValues;
};

}  // namespace

TEST(Evaluator, NullRulesOfTheEngine) {
    TStubTable table = NullAndValueRows();
    const TNullCase cases[] = {
        // = and <>: NULL equals NULL; one NULL side makes = false and <> true.
        {"S = S", "TRUE", "TRUE"},
        {"S = 'a'", "FALSE", "TRUE"},
        {"S <> 'a'", "TRUE", "FALSE"},
        {"S <> S", "FALSE", "FALSE"},
        {"I = NULL", "TRUE", "FALSE"},
        {"I <> NULL", "FALSE", "TRUE"},
        {"S IS NULL", "TRUE", "FALSE"},
        {"D IS NOT NULL", "FALSE", "TRUE"},
        // Ordering of strings ignores NULL: it is the empty string.
        {"S > ''", "FALSE", "TRUE"},
        {"S >= ''", "TRUE", "TRUE"},
        {"'a' > S", "TRUE", "FALSE"},
        {"S < 'b'", "TRUE", "TRUE"},
        // Ordering of other types: one NULL side is false, two compare as zeros.
        {"I > 0", "FALSE", "TRUE"},
        {"I < 100", "FALSE", "TRUE"},
        {"I >= I", "TRUE", "TRUE"},
        {"I > I", "FALSE", "FALSE"},
        {"F <= F", "TRUE", "TRUE"},
        // AND, OR and NOT look at the values only.
        {"BO AND TRUE", "FALSE", "TRUE"},
        {"BO OR TRUE", "TRUE", "TRUE"},
        {"NOT BO", "TRUE", "FALSE"},
        // Arithmetic gives NULL; string + treats NULL as empty.
        {"I + 1", "NULL", "6"},
        {"F * 2", "NULL", "5"},
        {"D + 1", "NULL", "2001-03-01"},
        {"S + 'x'", "'x'", "'ax'"},
        {"S + S2", "''", "'ab'"},
        {"S + NULL", "''", "'a'"},
        // Division and MOD by zero give NULL.
        {"I / I2", "NULL", "NULL"},
        {"I MOD I2", "NULL", "NULL"},
        // Predicates.
        {"I IN (1, NULL)", "TRUE", "FALSE"},
        {"I NOT IN (1, 5)", "TRUE", "FALSE"},
        {"I BETWEEN I AND I", "TRUE", "TRUE"},
        {"I BETWEEN 0 AND 10", "FALSE", "TRUE"},
        {"S LIKE 'a%'", "FALSE", "TRUE"},
        {"S NOT LIKE 'x'", "TRUE", "TRUE"},
        {"S LIKE NULL", "FALSE", "FALSE"},
    };
    for (const TNullCase& c : cases) {
        EXPECT_EQ(EvaluateText(c.Text, table, 0), c.AllNull) << c.Text << " (NULL row)";
        EXPECT_EQ(EvaluateText(c.Text, table, 1), c.WithValues) << c.Text << " (value row)";
    }
}

TEST(Evaluator, NumericComparisonsAcrossTypesAreExact) {
    TStubTable table;
    const std::size_t r = table.AddRow();
    table.SetInt(r, "L", 9007199254740993LL);  // 2^53 + 1: no double holds it
    table.SetFloat(r, "F", 9007199254740992.0);
    table.SetInt(r, "W", 65535);
    table.SetInt(r, "SI", -1);
    table.SetFloat(r, "BC", 2.5);
    table.SetFloat(r, "BC3", 2.5);
    table.SetInt(r, "I", 2);
    const std::pair<const char*, const char*> cases[] = {
        {"L > F", "TRUE"},        {"L = F", "FALSE"},      {"F < L", "TRUE"},     {"W > SI", "TRUE"},
        {"W = 65535", "TRUE"},    {"SI < W", "TRUE"},      {"L > W", "TRUE"},     {"BC > I", "TRUE"},
        {"BC = BC3", "TRUE"},     {"BC = 2.5", "TRUE"},    {"I < 2.5", "TRUE"},   {"I = 2.0", "TRUE"},
        {"'ab' < 'abc'", "TRUE"}, {"'b' > 'abc'", "TRUE"}, {"'B' < 'a'", "TRUE"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(EvaluateText(text, table), expected) << text;
}

TEST(Evaluator, ArithmeticByResultType) {
    TStubTable table;
    const std::size_t r = table.AddRow();
    table.SetFloat(r, "BC", 1.25);
    table.SetFloat(r, "BC3", 0.125);
    table.SetInt(r, "I", 65536);
    table.SetInt(r, "L", 9223372036854775807LL);
    table.SetInt(r, "SI", -32768);
    table.SetInt(r, "W", 65535);
    const std::pair<const char*, const char*> cases[] = {
        {"7 / 2", "3.5"},
        {"-7 MOD 2", "-1"},
        {"7 MOD -1", "0"},
        {"7 / 0", "NULL"},
        {"7 MOD 0", "NULL"},
        {"I * I", "0"},                     // 32-bit arithmetic wraps
        {"L + 1", "-9223372036854775808"},  // and so does 64-bit
        {"-SI", "-32768"},
        {"W + 1", "65536"},      // a word widens unsigned
        {"BC + BC3", "1.38#2"},  // back at the left operand's scale
        {"BC3 + BC", "1.375#3"},
        {"BC * 3", "3.75#2"},
        {"BC * BC", "1.56#2"},
        {"10 / BC", "8#2"},
        {"BC / 4", "0.31#2"},
        {"BC - BC", "0#2"},
        {"BC / (BC - BC)", "NULL"},
        {"-BC", "-1.25#2"},
        {"'abc' + 'ab'", "'abcab'"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(EvaluateText(text, table), expected) << text;
}

TEST(Evaluator, DateAndTimeArithmetic) {
    TStubTable table;
    const std::size_t r = table.AddRow();
    table.SetDate(r, "D", 2000, 2, 28);
    table.SetInt(r, "T", 86399999);  // 23:59:59.999
    table.SetFloat(r, "TS", TimestampOf(DayNumber(2000, 2, 28), 3600000));
    table.SetInt(r, "I", 2);
    const std::pair<const char*, const char*> cases[] = {
        {"D + 1", "2000-02-29"},
        {"I + D", "2000-03-01"},
        {"D - 59", "1999-12-31"},
        {"D - CAST('2000-01-01' AS DATE)", "58"},
        {"T - T", "0"},
        {"TS + 1", "2000-02-28 01:00:00.001"},
        {"TS - D", "3600000"},
        {"TS - TS", "0"},
        {"TS - 3600000", "2000-02-28 00:00"},
        // A timestamp takes a largeint count of milliseconds whole (3652 days
        // here); a date only its low 32 bits.
        {"TS + 315532800000", "2010-02-27 01:00"},
        {"TS - 315532800000", "1990-02-28 01:00"},
        {"D + 4294967297", "2000-02-29"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(EvaluateText(text, table), expected) << text;

    // A time plus one millisecond runs past midnight instead of wrapping.
    TExpressionHolder tree(ParseAndCheck("T + 1", table, false));
    TExpressionHolder value(EvaluateExpression(tree.get(), nullptr, &table, 0, TStubTable::Read));
    std::int32_t ms = 0;
    std::memcpy(&ms, value->Value(), 4);
    EXPECT_EQ(ms, 86400000);
}

TEST(Evaluator, OperandsAreReadOnlyWhenNeeded) {
    TStubTable table;
    const std::size_t r = table.AddRow();
    table.SetInt(r, "I", 1);
    table.SetInt(r, "I2", 7);
    const std::pair<const char*, int> cases[] = {
        {"I2 > 0 AND I > 100", 1},                             // the false right side decides
        {"I2 > 0 OR I < 100", 1},                              // the true right side decides
        {"I2 > 0 AND I < 100", 2}, {"I IN (1, I2, 5)", 1},     // stops at the first match
        {"I IN (0, I2, 5)", 2},    {"0 BETWEEN I AND I2", 1},  // a failed lower bound skips the upper one
        {"5 BETWEEN I AND I2", 2}, {"IF(I = 1, 'a', CAST(I2 AS VARCHAR(3)))", 1},
        {"COALESCE(I, I2)", 1},
    };
    for (const auto& [text, reads] : cases) {
        TExpressionHolder tree(ParseAndCheck(text, table, false));
        table.Reads = 0;
        TExpressionHolder value(EvaluateExpression(tree.get(), nullptr, &table, 0, TStubTable::Read));
        EXPECT_EQ(table.Reads, reads) << text;
    }
}

TEST(Evaluator, ColumnWithoutReaderIsAnInternalError) {
    TStubTable table;
    table.AddRow();
    TExpressionHolder tree(ParseAndCheck("I > 1", table, false));
    try {
        TExpressionHolder value(EvaluateExpression(tree.get(), nullptr, nullptr, 0, nullptr));
        FAIL() << "no error";
    } catch (const EIsamEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), 11949);
        EXPECT_EQ(e.Context().Message, "Internal error: Column 'I' specified illegally");
    }
}

TEST(Evaluator, CachedEvaluatorReusesItsNodes) {
    TStubTable table;
    for (int i = 0; i < 3; ++i) table.SetInt(table.AddRow(), "I", i * 10);
    TExpressionHolder tree(ParseAndCheck("I > 5 AND SUBSTRING('abcdef' FROM 2 FOR 3) = 'bcd'", table));
    TExpressionEvaluator evaluator(tree.get(), &table, 0, TStubTable::Read);
    const auto outstanding = ExpTokenPool().OutstandingCount();
    EXPECT_FALSE(evaluator.IsTrue(reinterpret_cast<void*>(0)));
    EXPECT_TRUE(evaluator.IsTrue(reinterpret_cast<void*>(1)));
    EXPECT_TRUE(evaluator.IsTrue(reinterpret_cast<void*>(2)));
    EXPECT_EQ(ExpTokenPool().OutstandingCount(), outstanding);
}

// A tree read from the flat form of another process may lack arguments the
// grammar always writes: they read as NULL, nothing crashes.
TEST(Evaluator, MissingArgumentsReadAsNull) {
    TStubTable table;
    const std::size_t r = table.AddRow();
    table.SetString(r, "S", "abc");
    const std::pair<const char*, const char*> cases[] = {
        {"S LIKE 'a%'", "FALSE"},
        {"S NOT LIKE 'a%'", "TRUE"},
        {"S IN ('abc', 'x')", "FALSE"},
        {"SUBSTRING(S FROM 2 FOR 3)", "NULL"},
        {"UPPER(S)", "NULL"},
        {"LENGTH(S)", "0"},
        {"TEXTSEARCH('a' IN S)", "FALSE"},
        {"IF(S = 'abc', 1, 2)", "NULL"},
        {"ROUND(F, 2)", "NULL"},
    };
    for (const auto& [text, expected] : cases) {
        TExpressionHolder tree(ParseAndCheck(text, table, false));
        TExpToken* node = tree.get();
        for (TExpToken*& a : node->Arguments) FreeExpression(a);
        node->Arguments.clear();
        TExpressionHolder value(
            EvaluateExpression(node, reinterpret_cast<void*>(r), &table, 0, TStubTable::Read));
        EXPECT_EQ(ValueText(value.get()), expected) << text;
        TExpressionEvaluator cached(node, &table, 0, TStubTable::Read);
        EXPECT_EQ(ValueText(&cached.Evaluate(reinterpret_cast<void*>(r))), expected) << text;
    }
}

// Bytes compare over the left size; a shorter right side counts as
// zero-padded, and no size makes either side read past its value buffer.
TEST(Evaluator, BytesCompareWithinBothValues) {
    const struct {
        int LeftSize, RightSize;
        std::uint8_t LeftLast;
        const char* Equal;
    } cases[] = {
        {4, 4, 0, "TRUE"}, {4, 2, 0, "TRUE"},           {4, 2, 7, "FALSE"},
        {2, 4, 0, "TRUE"}, {100000, 100000, 0, "TRUE"},
    };
    for (const auto& c : cases) {
        TExpToken left, right, result;
        left.Kind = right.Kind = etkConstant;
        left.DataType = right.DataType = dtBytes;
        left.Size = c.LeftSize;
        right.Size = c.RightSize;
        std::memcpy(left.Value(), "ab", 2);
        std::memcpy(right.Value(), "ab", 2);
        left.Value()[3] = c.LeftLast;
        result.DataType = dtBoolean;
        result.Size = 2;
        EvaluateBinaryOperator(eopEqual, &left, &right, &result, 0);
        EXPECT_EQ(ValueText(&result), c.Equal) << c.LeftSize << " " << c.RightSize << " " << int(c.LeftLast);
    }
}

// Optimised filters read index keys, unoptimised ones evaluate rows: both
// must order strings alike, with and without regard to case.
TEST(Evaluator, StringsCompareAsIndexKeysDo) {
    const char* const texts[] = {"", "a", "ab", "abc", "B", "b", "\xe9t\xe9", "z", "Z ", "\x7f", "a b"};
    TStubTable table;
    const std::size_t r = table.AddRow();
    TFieldShape field;
    field.DataType = dtString;
    field.DeclaredLength = 20;
    ComputeFieldPhysicalSize(field);
    TExpressionHolder less(ParseAndCheck("S < S2", table, false));
    TExpressionHolder same(ParseAndCheck("S = S2", table, false));
    same->Kind = etkPartialCompare;  // as a case-insensitive filter prepares it
    same->CaseInsensitive = 1;
    for (const char* a : texts)
        for (const char* b : texts) {
            table.SetString(r, "S", a);
            table.SetString(r, "S2", b);
            std::uint8_t ka[64] = {}, kb[64] = {};
            EncodeFieldKey(field, a, ka, 0, false);
            EncodeFieldKey(field, b, kb, 0, false);
            TExpressionHolder v(EvaluateExpression(less.get(), nullptr, &table, 0, TStubTable::Read));
            EXPECT_EQ(ValueText(v.get()) == "TRUE", CompareBytes(ka, kb, FieldKeySize(field)) < 0)
                << a << " < " << b;
            EncodeFieldKey(field, a, ka, 0, true);
            EncodeFieldKey(field, b, kb, 0, true);
            TExpressionHolder e(EvaluateExpression(same.get(), nullptr, &table, 0, TStubTable::Read));
            EXPECT_EQ(ValueText(e.get()) == "TRUE", CompareBytes(ka, kb, FieldKeySize(field)) == 0)
                << a << " = " << b;
        }
}
