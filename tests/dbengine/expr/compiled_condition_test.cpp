// A compiled condition against the evaluator: every condition of the table
// below, prepared as a scan prepares its WHERE, gives for every row of a
// table with NULLs, edge values, mixed case and accents the evaluator's
// answer, under byte order and under a collation.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dbengine/core/data_types.h"
#include "dbengine/expr/compiled_condition.h"
#include "dbengine/expr/evaluator.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/expr/filter_prepare.h"
#include "eval_fixture.h"

namespace {

class CompiledCondition : public ::testing::Test {
protected:
    void SetUp() override {
        AddRow("abc", 5, 2, 7, 5000000000LL, 2.5, true, 2001, 2, 3, 3.25, "x");
        AddRow("ABC", -3, -2, 0, -5, -0.5, false, 1999, 12, 31, -1.5, "y");
        AddRow("\xC3\xA4"
               "b",
               2147483647, 32767, 65535, std::numeric_limits<std::int64_t>::max(), 1e300, true, 2001, 2, 4, 0,
               "");
        AddRow("b", -2147483647 - 1, -32768, 1, std::numeric_limits<std::int64_t>::min(), -1e300, false, 1900,
               1, 1, 99.99, "x");
        AddRow("Bo", 3, 3, 3, 3, 3, true, 2001, 2, 3, 2, "b");
        // Every column NULL.
        table.AddRow();
        // Some columns NULL.
        const std::size_t r = table.AddRow();
        table.SetString(r, "S", "a");
        table.SetInt(r, "I2", 4);
        table.SetFloat(r, "F", 3);
        BuildImages();
    }

    void AddRow(const std::string& s, std::int32_t i, std::int32_t si, std::int32_t w, std::int64_t l,
                double f, bool bo, int year, int month, int day, double bc, const std::string& sf) {
        const std::size_t r = table.AddRow();
        table.SetString(r, "S", s);
        table.SetInt(r, "I", i);
        table.SetInt(r, "I2", i / 2);
        table.SetInt(r, "SI", si);
        table.SetInt(r, "W", w);
        table.SetInt(r, "L", l);
        table.SetFloat(r, "F", f);
        table.SetInt(r, "BO", bo ? 1 : 0);
        table.SetDate(r, "D", year, month, day);
        table.SetInt(r, "T", (std::int64_t(day) * 3600 + month) * 1000);
        table.SetFloat(r, "TS", double(DayNumber(year, month, day)) * 86400000.0 + month * 1000.0);
        table.SetFloat(r, "BC", bc);
        table.SetString(r, "SF", sf);
        table.SetString(r, "S2", s);
    }

    // Each row as a record: per column a null flag (1: a value) and the
    // column's bytes.
    void BuildImages() {
        offsets.clear();
        std::int32_t at = 0;
        for (const TStubColumn& c : table.Columns) {
            offsets.push_back(at);
            at += 1 + c.Size;
        }
        images.assign(table.Rows.size(), std::vector<std::uint8_t>(std::size_t(at), 0));
        for (std::size_t r = 0; r < table.Rows.size(); ++r)
            for (std::size_t c = 0; c < table.Columns.size(); ++c) {
                const TStubValue& v = table.Rows[r][c];
                if (v.Null) continue;
                std::uint8_t* field = images[r].data() + offsets[c];
                field[0] = 1;
                std::memcpy(field + 1, v.Bytes.data(),
                            std::min<std::size_t>(v.Bytes.size(), std::size_t(table.Columns[c].Size)));
            }
    }

    // Fields in the current record (Buffer) or, for RecordPlacer, in the
    // record given to the test.
    TFieldPlacer Placer(bool inBuffer = true) {
        return [this, inBuffer](const TExpToken& column, TCompiledField& field) {
            const std::size_t c = column.ColumnNumber - 1u;
            if (column.ColumnNumber < 1 || c >= table.Columns.size()) return false;
            field.Buffer = inBuffer ? &current : nullptr;
            field.Offset = offsets[c];
            field.Size = table.Columns[c].Size;
            field.DataType = table.Columns[c].Type;
            return true;
        };
    }
    TFieldPlacer RecordPlacer() { return Placer(false); }

    TStubTable table;
    std::vector<std::int32_t> offsets;
    std::vector<std::vector<std::uint8_t>> images;
    std::vector<std::uint8_t> current;
};

struct TConditionCase {
    const char* Text;
    bool Compiled;  // whether no part is left to the evaluator
};

const TConditionCase kConditions[] = {
    // integers of every width, with constants of their own and other types
    {"I = 5", true},
    {"I <> 5", true},
    {"I < -3", true},
    {"I >= 2147483647", true},
    {"I <= -2147483648", true},
    {"I > 2.5", true},
    {"I = 2.5", true},
    {"I2 < 2.5 AND SI > -40000", true},
    {"SI > 2", true},
    {"SI <= -32768", true},
    {"W <= 7", true},
    {"W > 65534", true},
    {"L = 5000000000", true},
    {"L > 5", true},
    {"L < -9223372036854775807", true},
    {"L > 2.5", true},
    // floats
    {"F > 2.5", true},
    {"F = 3", true},
    {"F < -1e299", true},
    {"F >= 0", true},
    {"I < 1e10", true},
    // dates, times, timestamps, booleans, BCD
    {"D = CAST('2001-02-03' AS DATE)", true},
    {"D > CAST('2001-02-03 12:00' AS TIMESTAMP)", true},
    {"D <= CAST('1999-12-31' AS DATE)", true},
    {"TS > CAST('2001-02-03' AS DATE)", true},
    {"TS <= CAST('2001-02-03 00:00:02' AS TIMESTAMP)", true},
    {"T < CAST('12:00' AS TIME)", true},
    {"BO = TRUE", true},
    {"BO <> FALSE", true},
    {"BC > 2", true},
    {"BC = 99.99", true},
    {"BC <= 0", true},
    // strings: case, accents, the empty string, NULL as the empty string
    {"S = 'abc'", true},
    {"S <> 'abc'", true},
    {"S > 'b'", true},
    {"S < 'B'", true},
    {"S >= ''", true},
    {"S <= 'a'", true},
    {"S <> ''", true},
    {"S = 'ab'", true},
    {"SF = 'x'", true},
    {"SF < 'y'", true},
    {"S2 > 'A'", true},
    // NULL
    {"S = NULL", true},
    {"S <> NULL", true},
    {"I = NULL", true},
    {"I <> NULL", true},
    {"I > NULL", true},
    {"I <= NULL", true},
    {"I IS NULL", true},
    {"S IS NOT NULL", true},
    {"D IS NULL", true},
    // BETWEEN and IN
    {"I BETWEEN 2 AND 7", true},
    {"I NOT BETWEEN 2 AND 7", true},
    {"S BETWEEN 'a' AND 'c'", true},
    {"S NOT BETWEEN 'B' AND 'b'", true},
    {"F BETWEEN -1 AND 3", true},
    {"I IN (1, 5, NULL)", true},
    {"I NOT IN (1, 5)", true},
    {"I IN (2.5, -3)", true},
    {"S IN ('abc', 'B', 'bo')", true},
    {"S NOT IN ('abc', NULL)", true},
    {"L IN (3, 5000000000)", true},
    // AND, OR, NOT
    {"NOT (I = 5)", true},
    {"NOT (I = 5 OR S = 'abc')", true},
    {"I = 5 AND S = 'abc' OR F > 1", true},
    {"(I > 0 OR S = 'b') AND (F < 3 OR I IS NULL)", true},
    {"NOT (I > 0 AND NOT (S < 'b'))", true},
    // the constant on the left
    {"5 < I", true},
    {"'b' <= S", true},
    // left to the evaluator, whole or in part
    {"UPPER(S) = 'ABC'", false},
    {"S LIKE 'a%'", false},
    {"NOT (S LIKE 'a%')", false},
    {"I + 1 > 3", false},
    {"F < I2", false},
    {"I = 5 OR S LIKE 'B%'", false},
    {"NOT (I = 5 OR S LIKE 'B%')", false},
    {"M = 'memo'", false},
};

TEST_F(CompiledCondition, GivesTheEvaluatorsAnswerForEveryRow) {
    for (const std::int32_t locale : {0, 1033}) {
        for (const TConditionCase& c : kConditions) {
            TExpressionHolder tree(ParseAndCheck(c.Text, table, false));
            TExpressionHolder prepared(
                PrepareFilterExpression(tree.get(), &table, TStubTable::Read, false, false, locale));
            TExpressionEvaluator evaluator(prepared.get(), &table, locale, TStubTable::Read);
            TCompiledCondition compiled(prepared.get(), Placer(), &table, locale, TStubTable::Read);
            EXPECT_EQ(compiled.FullyCompiled(), c.Compiled) << c.Text;
            for (std::size_t r = 0; r < table.Rows.size(); ++r) {
                // The placed fields come from the current record; the parts
                // left to the evaluator read the row by its number, which
                // both take as their context.
                current = images[r];
                const auto row = reinterpret_cast<const std::uint8_t*>(r);
                EXPECT_EQ(compiled.IsTrue(row), evaluator.IsTrue(const_cast<std::uint8_t*>(row)))
                    << c.Text << " row " << r << " locale " << locale;
            }
        }
    }
}

// Placed without a buffer, a field is read from the record the test is given.
TEST_F(CompiledCondition, ReadsTheGivenRecordWhereNoBufferIsNamed) {
    TExpressionHolder tree(ParseAndCheck("I > 2 AND S <> 'b'", table, false));
    TCompiledCondition compiled(tree.get(), RecordPlacer(), &table, 0, TStubTable::Read);
    ASSERT_TRUE(compiled.FullyCompiled());
    std::string passing;
    for (std::size_t r = 0; r < images.size(); ++r)
        if (compiled.IsTrue(images[r].data())) passing += std::to_string(r);
    EXPECT_EQ(passing, "024");
}

}  // namespace
