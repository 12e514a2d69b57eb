// Filter preparation: folded constants, prefix comparisons, case marks, and
// a differential check that prepared and unprepared evaluation agree.
#include <gtest/gtest.h>

#include <random>

#include "dbengine/core/data_types.h"
#include "dbengine/expr/evaluator.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/expr/filter_prepare.h"
#include "eval_fixture.h"

namespace {

// Checks what PrepareFilterExpression makes of a filter in two ways: by the shape of the prepared
// tree and by the results it gives. For the shape, Prepared parses a text, prepares it, frees the
// source tree and returns the dump that Show builds with OpText and TypeSuffix. For the results, a
// table of random rows is filtered by the plain tree, by the prepared tree, by a reused evaluator
// and by an evaluator over a serialized copy, and the four must agree row by row.
const char* OpText(std::uint8_t op) {
    switch (op) {
    case eopEqual: return "=";
    case eopNotEqual: return "<>";
    case eopGreater: return ">";
    case eopLess: return "<";
    case eopGreaterEqual: return ">=";
    case eopLessEqual: return "<=";
    case eopNot: return "NOT";
    case eopAnd: return "AND";
    case eopOr: return "OR";
    case eopAdd: return "+";
    case eopLike: return "LIKE";
    case eopNotLike: return "NOTLIKE";
    case eopInList: return "IN";
    case eopBetween: return "BETWEEN";
    case eopUpper: return "UPPER";
    case eopLower: return "LOWER";
    // Operators without an entry share this text, which is why SUBSTRING shows up as "(OP S 2_i)"
    // in an expectation. Give an operator its own entry before a test has to tell it from another.
    default: return "OP";
    }
}

// Makes the type of a folded constant visible: 5_si and 5_i have the same value, but only the
// first matches a smallint column. Strings and booleans get no suffix.
const char* TypeSuffix(std::uint8_t type) {
    switch (type) {
    case dtDate: return "_d";
    case dtSmallInt: return "_si";
    case dtInteger: return "_i";
    case dtFloat: return "_f";
    case dtBcd: return "_bcd";
    case dtTimestamp: return "_ts";
    case dtWord: return "_w";
    case dtLargeInt: return "_L";
    default: return "";
    }
}

// Prepared trees: kind 3 as (op/3[ci]:length ...), case marks as [ci].
std::string Show(const TExpToken* t) {
    if (!t) return "_";
    switch (t->Kind) {
    case etkColumn: return t->ColumnName;
    // A NULL constant prints without a suffix, so its type is not compared.
    case etkConstant: return ValueText(t) + (t->IsNull ? "" : TypeSuffix(t->DataType));
    case etkUnary: return std::string("(") + OpText(t->Operator) + " " + Show(t->Left) + ")";
    case etkBinary:
    case etkPartialCompare: {
        // The pieces are appended in a fixed order: operator, "/3", "ci", then the length. A
        // case-insensitive prefix comparison on two characters reads "=/3ci:2", and length 0 marks
        // a whole-string comparison.
        std::string op = OpText(t->Operator);
        if (t->Kind == etkPartialCompare) op += "/3";
        if (t->CaseInsensitive) op += "ci";
        if (t->Kind == etkPartialCompare) op += ":" + std::to_string(t->PartialLength);
        return "(" + op + " " + Show(t->Left) + " " + Show(t->Right) + ")";
    }
    // Nodes that keep their operands in Arguments end here, such as lists and ranges. The tested
    // operand prints first: "(IN I 1_i 3_i)".
    default: {
        std::string out = std::string("(") + OpText(t->Operator) + (t->CaseInsensitive ? "ci" : "");
        for (const TExpToken* a : t->Arguments) out += " " + Show(a);
        return out + ")";
    }
    }
}

// Whether every node below node names its parent in the same tree.
bool ParentsLinked(const TExpToken* node, const TExpToken* parent) {
    if (!node) return true;
    // Compares addresses without following Parent, so a link into a tree that has been freed is
    // reported and not dereferenced. The root is checked against nullptr.
    if (node->Parent != parent) return false;
    bool linked = ParentsLinked(node->Left, node) && ParentsLinked(node->Right, node);
    for (const TExpToken* a : node->Arguments) linked = linked && ParentsLinked(a, node);
    return linked;
}

std::string Prepared(const std::string& text, TStubTable& table, bool noPartial = false,
                     bool caseInsensitive = false) {
    TExpressionHolder tree(ParseAndCheck(text, table, false));
    // The dump is taken before preparing, because the source tree is expected to stay as it was.
    // The differential test prepares the same tree twice and relies on that.
    const std::string before = Show(tree.get());
    TExpressionHolder prepared(
        PrepareFilterExpression(tree.get(), &table, TStubTable::Read, noPartial, caseInsensitive, 0));
    EXPECT_EQ(Show(tree.get()), before) << "the source tree changed: " << text;
    // The prepared tree outlives its source: its parent links stay inside it.
    tree.reset();
    EXPECT_TRUE(ParentsLinked(prepared.get(), nullptr)) << text;
    return Show(prepared.get());
}

struct TPrepareCase {
    const char* Text;
    const char* Expected;
};

}  // namespace

TEST(FilterPrepare, PrefixComparisons) {
    // No rows are added: preparing looks at the columns and constants of the filter, not at data.
    TStubTable table;
    // A pattern whose wildcards all stand at the end becomes a comparison of that many leading
    // characters: 'Smi%' turns into 'Smi' with length 3. A wildcard at the front, in the middle or
    // as '_' keeps the original operator. UPPER on both sides sets the case mark, while LOWER
    // against UPPER does not.
    const TPrepareCase cases[] = {
        {"S = 'Sm*'", "(=/3:2 S 'Sm')"},
        {"S <> 'Sm*'", "(<>/3:2 S 'Sm')"},
        {"S = 'S*'", "(=/3:1 S 'S')"},
        {"S = 'S**'", "(=/3:1 S 'S')"},
        {"S = '*son'", "(= S '*son')"},
        {"S = 'S*n'", "(= S 'S*n')"},
        {"S = 'Smith'", "(= S 'Smith')"},
        {"S LIKE 'Smi%'", "(=/3:3 S 'Smi')"},
        {"S NOT LIKE 'Smi%'", "(<>/3:3 S 'Smi')"},
        {"S LIKE 'S%'", "(=/3:1 S 'S')"},
        {"S LIKE 'S_i%'", "(LIKE S 'S_i%')"},
        {"S LIKE '%son'", "(LIKE S '%son')"},
        {"S LIKE 'ab!%%' ESCAPE '!'", "(=/3:3 S 'ab%')"},
        {"S LIKE 'ab!%' ESCAPE '!'", "(LIKE S 'ab!%' '!')"},
        {"S LIKE 'a!!b%' ESCAPE '!'", "(LIKE S 'a!!b%' '!')"},
        {"UPPER(S) = UPPER('brown')", "(=ci (UPPER S) 'BROWN')"},
        {"LOWER(S) = UPPER('brown')", "(= (LOWER S) 'BROWN')"},
        {"UPPER(S) LIKE UPPER('br%')", "(=/3ci:2 (UPPER S) 'BR')"},
        {"UPPER(S) IN (UPPER('a'), UPPER('b'))", "(INci (UPPER S) 'A' 'B')"},
    };
    // In 'ab!%%' with escape '!', the first percent sign is literal and the second is the
    // wildcard, leaving 'ab%' and length 3. In 'ab!%' the last sign is escaped, so no wildcard
    // remains and LIKE stays.
    for (const TPrepareCase& c : cases) EXPECT_EQ(Prepared(c.Text, table), c.Expected) << c.Text;
    // Without partial compares the '*' is an ordinary character of a whole-string comparison.
    EXPECT_EQ(Prepared("S = 'Sm*'", table, true), "(=/3:0 S 'Sm*')");
    // The case-insensitive option compares whole strings unless '*' were removed.
    EXPECT_EQ(Prepared("S = 'Paris'", table, false, true), "(=/3ci:0 S 'Paris')");
    // Removing the '*' leaves three characters, so the length is 3 where the comparison with
    // 'Paris' has 0.
    EXPECT_EQ(Prepared("S = 'Par*'", table, false, true), "(=/3ci:3 S 'Par')");
    // With partial comparisons off, the '*' stays in the text and the length stays 0, even under
    // the case-insensitive option.
    EXPECT_EQ(Prepared("S <> 'Par*'", table, true, true), "(<>/3ci:0 S 'Par*')");
    EXPECT_TRUE(HasTrailingWildcardOnly("ab*", '*', 0));
    // A lone wildcard has no prefix in front of it to compare, so it does not qualify, and neither
    // does an empty text.
    EXPECT_FALSE(HasTrailingWildcardOnly("*", '*', 0));
    EXPECT_FALSE(HasTrailingWildcardOnly("", '%', 0));
    EXPECT_FALSE(HasTrailingWildcardOnly("a%b%", '%', 0));
}

TEST(FilterPrepare, ConstantsFoldedExactlyOrComparisonsRewritten) {
    TStubTable table;
    // An integer column cannot lie between 2 and 3, so I > 2.7 becomes I >= 3 and I < 2.7 becomes
    // I <= 2. Negative bounds move the same way: I <= -2.5 becomes I <= -3. A bound beyond the
    // column's range decides the comparison for non-NULL rows, so SI < 40000 shrinks to a NULL
    // test.
    const TPrepareCase cases[] = {
        {"I > 10 + 5", "(> I 15_i)"},
        {"10 + 5 < I", "(< (+ 10_i 5_i) I)"},
        {"SI = 5", "(= SI 5_si)"},
        {"F = 2", "(= F 2_f)"},
        {"I = 2.0", "(= I 2_i)"},
        {"I = 2.7", "FALSE"},
        {"I <> 2.7", "TRUE"},
        {"I >= 2.7", "(>= I 3_i)"},
        {"I > 2.7", "(>= I 3_i)"},
        {"I < 2.7", "(<= I 2_i)"},
        {"I <= -2.5", "(<= I -3_i)"},
        {"SI > 40000", "FALSE"},
        {"SI < 40000", "(<> SI NULL)"},
        {"SI >= -40000", "(<> SI NULL)"},
        {"SI <= -40000", "FALSE"},
        {"W < -1", "FALSE"},
        {"BC = 1.005", "(= BC 1.005#3_bcd)"},
        {"BC = 1.25", "(= BC 1.25#2_bcd)"},
        {"D = CAST('2001-02-03 12:00' AS TIMESTAMP)", "FALSE"},
        {"D >= CAST('2001-02-03 12:00' AS TIMESTAMP)", "(>= D 2001-02-04_d)"},
        {"D < CAST('2001-02-03 12:00' AS TIMESTAMP)", "(<= D 2001-02-03_d)"},
        {"D = CAST('2001-02-03 00:00' AS TIMESTAMP)", "(= D 2001-02-03_d)"},
        {"TS > CAST('2001-02-03' AS DATE)", "(> TS 2001-02-03 00:00_ts)"},
        {"S IN ('a', UPPER('b'))", "(IN S 'a' 'B')"},
        // Values and bounds an integer or date side cannot hold: a list drops
        // them, a range narrows to whole bounds or becomes its constant result.
        {"I BETWEEN 1.5 AND 10", "(BETWEEN I 2_i 10_i)"},
        {"I BETWEEN -2.5 AND 7.5", "(BETWEEN I -2_i 7_i)"},
        {"SI BETWEEN -40000 AND 40000", "(BETWEEN SI -32768_si 32767_si)"},
        {"SI BETWEEN 40000 AND 50000", "FALSE"},
        {"SI NOT BETWEEN -50000 AND -40000", "TRUE"},
        {"D BETWEEN CAST('2001-02-02 12:00' AS TIMESTAMP) AND CAST('2001-02-04 12:00' AS TIMESTAMP)",
         "(BETWEEN D 2001-02-03_d 2001-02-04_d)"},
        {"I IN (1, 2.5, 3)", "(IN I 1_i 3_i)"},
        {"I IN (2.5, NULL)", "(IN I NULL)"},
        {"I IN (2.5)", "FALSE"},
        {"I NOT IN (2.5, -0.5)", "TRUE"},
        {"F IN (1, 2.5)", "(IN F 1_f 2.5_f)"},
        {"S = NULL", "(= S NULL)"},
        {"NOT (I > 2.7) AND SUBSTRING(S FROM 1 + 1) = 'b'", "(AND (NOT (>= I 3_i)) (= (OP S 2_i) 'b'))"},
    };
    // Noon on 2001-02-03 falls between two dates, so D >= that stamp starts at 2001-02-04. In a
    // list, 2.5 can match no integer and is dropped, but a NULL stays, so "I IN (2.5, NULL)" does
    // not become FALSE.
    for (const TPrepareCase& c : cases) EXPECT_EQ(Prepared(c.Text, table), c.Expected) << c.Text;
}

// Prepared evaluation (pooled and cached) must give what the unprepared tree gives.
TEST(FilterPrepare, PreparedAndUnpreparedEvaluationAgree) {
    TStubTable table;
    // The fixed seed gives one build the same 400 rows on each run, so a disagreement can be
    // reproduced. Adding or reordering pick calls changes the rows after that point.
    std::mt19937 random(20240611);
    const char* const names[] = {"Smith",    "Sm", "S",   "Smythe", "Paris",
                                 "Parisian", "",   "ab%", "a_b",    "smith"};
    // Gives 0 to n - 1; n must be positive because it is the divisor.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int i = 0; i < 400; ++i) {
        const std::size_t r = table.AddRow();
        // Leaves the column NULL in about one row out of seven, because rewrites such as FALSE or
        // TRUE have to match the plain tree for NULL operands too.
        auto maybe = [&](const char* column, auto set) {
            if (pick(7) == 0)
                table.SetNull(r, column);
            else
                set();
        };
        // Gives -5 to 10, so rows fall on both sides of the fractional bounds used below, such as
        // -2.5, 2.7 and 7.5.
        maybe("I", [&] { table.SetInt(r, "I", pick(16) - 5); });
        maybe("I2", [&] { table.SetInt(r, "I2", pick(7) - 3); });
        maybe("SI", [&] {
            // Includes both ends of the 16-bit range, where a bound narrowed from -40000 to -32768
            // would lose a row if it were off by one.
            const int v[] = {-32768, 32767, -1, 0, 5};
            table.SetInt(r, "SI", v[pick(5)]);
        });
        maybe("W", [&] {
            const int v[] = {0, 1, 65535};
            table.SetInt(r, "W", v[pick(3)]);
        });
        // 9.2e18 and 9.3e18 in the filters enclose the larger value, which is the 64-bit maximum.
        maybe("L", [&] { table.SetInt(r, "L", pick(2) ? 3 : 9223372036854775807LL); });
        // Gives -1.0 to 3.0 in steps of 0.5, which doubles hold exactly, so F = 2 has true
        // matches.
        maybe("F", [&] { table.SetFloat(r, "F", (pick(9) - 2) * 0.5); });
        // Gives 0.00 to 3.99, so BC = 1 can match while BC = 1.005 has no row to find.
        maybe("BC", [&] { table.SetFloat(r, "BC", (pick(400)) / 100.0); });
        maybe("D", [&] { table.SetDate(r, "D", 2001, 2, 1 + pick(5)); });
        maybe("TS", [&] {
            // Adds 0, 12 or 24 hours to the day, so stamps fall on midnight and on noon, and TS =
            // D can be true as well as false.
            table.SetFloat(r, "TS", TimestampOf(DayNumber(2001, 2, 1 + pick(5)), pick(3) * 43200000));
        });
        // Set without maybe, so S gets no NULL; empty text is one of the ten choices instead.
        table.SetString(r, "S", names[pick(10)]);
    }
    const char* const filters[] = {
        "I = 2.7",
        "I <> 2.7",
        "I > 2.7",
        "I >= 2",
        "I < -2.5",
        "I <= 2.5",
        "I2 < 2.5 AND SI > -40000",
        "SI > 40000",
        "SI < 40000",
        "SI >= -40000",
        "SI <= 32767.5",
        "W < -1",
        "W > 65535.5",
        "W >= 0.5",
        "L = 3.0",
        "L > 9.2e18",
        "L < 9.3e18",
        "F = 2",
        "F > 1",
        "BC = 1.005",
        "BC > 2",
        "BC <= 2.501",
        "BC = 1",
        "D = CAST('2001-02-03 12:00' AS TIMESTAMP)",
        "D > CAST('2001-02-03 12:00' AS TIMESTAMP)",
        "D <= CAST('2001-02-03 00:00' AS TIMESTAMP)",
        "D < CAST('2001-02-03 00:00:00.001' AS TIMESTAMP)",
        "TS < CAST('2001-02-03' AS DATE)",
        "TS = D",
        "S LIKE 'Sm%'",
        "S NOT LIKE 'Sm%'",
        "S LIKE 'S%'",
        "S = 'Smith'",
        "S > 'Sm'",
        "UPPER(S) = UPPER('smith')",
        "S IN ('Smith', 'Paris', NULL)",
        "I BETWEEN 1.5 AND 7.5",
        "I NOT BETWEEN -2.5 AND 2.5",
        "I + 1 > 2.5",
        "I IN (1, 2.5, 3)",
        "I IN (2.5)",
        "I NOT IN (2.5, -0.5)",
        "I NOT IN (2.5, 3)",
        "SI BETWEEN -40000 AND 2.5",
        "SI BETWEEN 40000 AND 50000",
        "SI NOT BETWEEN 40000 AND 50000",
        "W NOT BETWEEN -1.5 AND 0.5",
        "D BETWEEN CAST('2001-02-02 12:00' AS TIMESTAMP) AND CAST('2001-02-04 12:00' AS TIMESTAMP)",
        "NOT (I >= 2.7)",
        "I = 2.7 OR S = 'Paris'",
        "S = NULL",
        "S = 'Sm*'",
        "S <> 'S*'",
        "SUBSTRING(S FROM 2 FOR 2) = 'mi'",
        "LEFT(S FOR 1) = 'S' AND I > 0.5",
    };
    for (const char* filter : filters) {
        TExpressionHolder tree(ParseAndCheck(filter, table));
        // The plain tree compares '*' as an ordinary character. Filters with a '*' can therefore
        // agree with it only while partial comparisons are off.
        for (bool noPartial : {true, false}) {
            if (!noPartial && std::string(filter).find('*') != std::string::npos)
                continue;  // '*' means a wildcard
            TExpressionHolder prepared(
                PrepareFilterExpression(tree.get(), &table, TStubTable::Read, noPartial, false, 0));
            // One evaluator serves the full table, so a value wrongly kept from an earlier row
            // would show up as a disagreement. The EvaluateExpression calls below start afresh for
            // each row.
            TExpressionEvaluator cached(prepared.get(), &table, 0, TStubTable::Read);
            // A remote cursor sends the prepared tree in its flat form; the server
            // evaluates what it reads back.
            std::vector<std::uint8_t> flat;
            SerializeExpression(prepared.get(), flat);
            TExpressionHolder received;
            DeserializeExpression(flat, received.ref());
            // Stops here on a difference, since results from a tree that changed on the way would
            // say nothing about the evaluator.
            ASSERT_TRUE(ExpressionsEqual(prepared.get(), received.get())) << filter;
            TExpressionEvaluator remote(received.get(), &table, 0, TStubTable::Read);
            int disagreements = 0;
            for (std::size_t r = 0; r < table.Rows.size(); ++r) {
                // The row handle is the row number itself, which TStubTable::Read gets back. Row 0
                // travels as a null pointer.
                void* row = reinterpret_cast<void*>(r);
                TExpressionHolder plain(EvaluateExpression(tree.get(), row, &table, 0, TStubTable::Read));
                TExpressionHolder fast(EvaluateExpression(prepared.get(), row, &table, 0, TStubTable::Read));
                // A filter accepts a row when its result is true, so NULL counts as false. IsNull
                // is asked first, and the value's first byte is read after that.
                const bool expected = !plain->IsNull && plain->Value()[0] != 0;
                const bool viaPool = !fast->IsNull && fast->Value()[0] != 0;
                // Disagreements are counted per filter, so a broken rewrite gives one message and
                // not up to 400.
                if (expected != viaPool || expected != cached.IsTrue(row) || expected != remote.IsTrue(row))
                    ++disagreements;
            }
            EXPECT_EQ(disagreements, 0) << filter << (noPartial ? " (no partial compare)" : "");
        }
    }
}
