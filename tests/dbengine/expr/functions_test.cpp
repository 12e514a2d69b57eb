// Functions of expressions, with their NULL and range cases, and the
// argument block a custom function receives.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "dbengine/core/data_types.h"
#include "dbengine/core/engine.h"
#include "dbengine/expr/evaluator.h"
#include "dbengine/expr/exp_tree.h"
#include "eval_fixture.h"

namespace {

// Evaluates expression texts against a table with one prepared row and compares the printed
// results, then checks how custom functions receive their arguments. The tables of cases go
// through EvaluateText, the aggregates through EvaluateSqlText, and the random numbers are drawn
// from several threads on shared trees. For custom functions, a fixture registers two declarations
// and a hook; the hook copies the raw bytes it is handed into the global gCall, and the tests read
// them there after the evaluation. Since gCall is shared, SetUp resets it before each test.
struct TFunctionCase {
    const char* Text;
    const char* Expected;
};

TStubTable FunctionRow() {
    TStubTable table;
    const std::size_t r = table.AddRow();
    table.SetString(r, "S2", "xxabx");
    // Too large for 16 bits, so CAST(I AS SMALLINT) has to give NULL.
    table.SetInt(r, "I", 70000);
    table.SetInt(r, "SI", -32768);
    table.SetFloat(r, "BC", -1.25);
    // 13:45 as milliseconds since midnight: 825 minutes times 60000 is 49500000.
    table.SetInt(r, "T", (13 * 60 + 45) * 60000);
    table.SetDate(r, "D", 2001, 2, 4);  // a Sunday
    // 23:00 on the last day of 1999, so an hour or year taken from the wrong half of the stamp
    // would show.
    table.SetFloat(r, "TS", TimestampOf(DayNumber(1999, 12, 31), 23 * 3600000));
    table.SetDate(r, "I2", 1, 1, 1);
    // S, F, BO and L stay NULL.
    return table;
}

}  // namespace

TEST(Functions, StringFunctions) {
    TStubTable table = FunctionRow();
    // Results with no characters print as NULL: a start behind the end, a count of zero or less,
    // or a TRIM that removes everything. A start of 0 acts like 1, and a count of 2000000000 is
    // cut at the end of the text, so start plus count must not overflow.
    const TFunctionCase cases[] = {
        {"SUBSTRING('abcdef' FROM 3)", "'cdef'"},
        {"SUBSTRING('abcdef' FROM 3 FOR 2)", "'cd'"},
        {"SUBSTRING('abcdef' FROM 0 FOR 2)", "'ab'"},
        {"SUBSTRING('abcdef' FROM 4 FOR -1)", "NULL"},
        {"SUBSTRING('abcdef' FROM 10)", "NULL"},
        {"SUBSTRING('abcdef' FROM 2 FOR 2000000000)", "'bcdef'"},
        {"SUBSTRING(S FROM 1 FOR 2)", "NULL"},
        {"LEFT('abc' FOR 5)", "'abc'"},
        {"LEFT('abc' FOR -5)", "NULL"},
        {"RIGHT('abc' FOR 0)", "NULL"},
        {"RIGHT('abc' FOR 2)", "'bc'"},
        {"REPEAT('ab' FOR 3)", "'ababab'"},
        {"REPEAT('ab' FOR 0)", "NULL"},
        {"REPEAT('ab' FOR -3)", "NULL"},
        // A result too long to hold is an error, never a shortened text.
        {"LENGTH(REPEAT('ab' FOR 524287))", "1048574"},
        {"LENGTH(REPEAT('ab' FOR 1000000))", "ERROR: Result of REPEAT longer than 1048575 characters"},
        {"LENGTH(REPEAT('ab' FOR 2000000000))", "ERROR: Result of REPEAT longer than 1048575 characters"},
        {"LENGTH(REPLACE('a' WITH 'bbbb' IN REPEAT('a' FOR 300000)))",
         "ERROR: Result of REPLACE longer than 1048575 characters"},
        {"LENGTH(REPEAT('a' FOR 600000) || REPEAT('b' FOR 600000))",
         "ERROR: Result of concatenation longer than 1048575 characters"},
        {"TRIM(LEADING 'x' FROM 'xxabx')", "'abx'"},
        {"TRIM(TRAILING 'x' FROM S2)", "'xxab'"},
        {"TRIM(BOTH 'x' FROM 'xxx')", "NULL"},
        {"TRIM(BOTH SUBSTRING('yz' FROM 1 FOR 1) FROM 'yaby')", "'ab'"},
        {"LTRIM('  ab ')", "'ab '"},
        {"RTRIM('  ab ')", "'  ab'"},
        {"POS('b' IN 'abcb')", "2"},
        {"OCCURS('b' IN 'abcb')", "2"},
        {"POS('b' IN S)", "0"},
        {"OCCURS('' IN 'abc')", "0"},
        {"LENGTH(S)", "0"},
        {"LENGTH(S2)", "5"},
        {"REPLACE('ab' WITH 'x' IN 'abcab')", "'xcx'"},
        {"REPLACE('ab' WITH '' IN 'abab')", "NULL"},
        {"UPPER('aBc')", "'ABC'"},
        {"LOWER('aBc')", "'abc'"},
        {"UPPER(S)", "NULL"},
        {"CONCAT('ab' WITH 'cd')", "'abcd'"},
        {"CONCAT(S WITH 'cd')", "'cd'"},
    };
    // The length cases sit around the limit of 1048575. REPEAT of two characters 524287 times
    // gives 1048574 and passes, while replacing 300000 characters by four each would give 1200000
    // and fails.
    for (const TFunctionCase& c : cases) EXPECT_EQ(EvaluateText(c.Text, table), c.Expected) << c.Text;
}

TEST(Functions, DateParts) {
    TStubTable table = FunctionRow();
    // Monday is day 1, so the Sunday gives 7. 2001-02-04 is day 31 + 4 = 35 of a year that began
    // on a Monday, hence week 5. Its day number is 730520, so subtracting 730519 leaves day 1, in
    // year 1, and subtracting 800000 leaves the calendar.
    const TFunctionCase cases[] = {
        {"EXTRACT(DAYOFWEEK FROM D)", "7"},
        {"EXTRACT(DAY FROM D)", "4"},
        {"EXTRACT(MONTH FROM D)", "2"},
        {"EXTRACT(YEAR FROM D)", "2001"},
        {"EXTRACT(DAYOFYEAR FROM D)", "35"},
        {"EXTRACT(WEEK FROM D)", "5"},
        {"EXTRACT(HOUR FROM D)", "0"},
        {"EXTRACT(HOUR FROM T)", "13"},
        {"EXTRACT(MINUTE FROM T)", "45"},
        {"EXTRACT(YEAR FROM T)", "0"},
        {"EXTRACT(YEAR FROM TS)", "1999"},
        {"EXTRACT(HOUR FROM TS)", "23"},
        {"EXTRACT(YEAR FROM '2004-02-29')", "2004"},
        {"EXTRACT(MONTH FROM F)",
         "ERROR: FROM argument of EXTRACT function must be a date, time, or timestamp "
         "expression in filter expression"},
        {"EXTRACT(MONTH FROM D - 800000)", "NULL"},  // before year 1
        {"EXTRACT(YEAR FROM D - 730519)", "1"},
        {"DAYSFROMMSECS(90000000)", "1"},
        {"HOURSFROMMSECS(90000000)", "1"},
        {"MSECSFROMMSECS(1234.9)", "234"},
        {"YEARSFROMMSECS(F)", "NULL"},
    };
    // 90000000 milliseconds are 25 hours, which split into one day and one hour. For 1234.9 the
    // fraction is dropped and the whole second taken out, leaving 234.
    for (const TFunctionCase& c : cases) EXPECT_EQ(EvaluateText(c.Text, table), c.Expected) << c.Text;
    // EXTRACT of NULL is NULL.
    table.SetNull(0, "D");
    // Runs after the loop because D is now NULL; the cases above need the date.
    EXPECT_EQ(EvaluateText("EXTRACT(MONTH FROM D)", table), "NULL");
}

TEST(Functions, ConditionalsAndCast) {
    TStubTable table = FunctionRow();
    // BO is NULL, and a NULL condition takes the second branch of IF. IFNULL takes THEN when its
    // operand is NULL, as S is. A CAST that cannot hold the value gives NULL, while a text that is
    // too long for CHAR(3) is cut.
    const TFunctionCase cases[] = {
        {"IF(BO, 'a', 'b')", "'b'"},
        {"IF(S2 = 'xxabx', 'a', 'b')", "'a'"},
        {"IF(BO, NULL, 'b')", "'b'"},
        {"IF(S2 = 'xxabx', NULL, 'b')", "NULL"},
        {"IFNULL(S THEN 'then' ELSE 'else')", "'then'"},
        {"IFNULL(S2 THEN 'then' ELSE 'else')", "'else'"},
        {"COALESCE(NULL, NULL, 3)", "3"},
        {"COALESCE(S, S2, 'z')", "'xxabx'"},
        {"COALESCE(F, 1.5)", "1.5"},
        {"CAST('12' AS INTEGER)", "12"},
        {"CAST('x' AS INTEGER)", "NULL"},
        {"CAST(I AS SMALLINT)", "NULL"},
        {"CAST(1.5 AS VARCHAR(10))", "'1.5'"},
        {"CAST('abcdef' AS CHAR(3))", "'abc'"},
        {"CAST('2001-02-03' AS DATE)", "2001-02-03"},
    };
    for (const TFunctionCase& c : cases) EXPECT_EQ(EvaluateText(c.Text, table), c.Expected) << c.Text;
}

TEST(Functions, NumericAndMathFunctions) {
    TStubTable table = FunctionRow();
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. A BCD keeps its scale when
    // rounded: -1.25 becomes -1.3 but still prints with #2. MOD takes the sign of the dividend.
    const TFunctionCase cases[] = {
        {"ROUND(2.5)", "3"},
        {"ROUND(-2.5)", "-3"},
        {"ROUND(2.345, 2)", "2.35"},
        {"TRUNCATE(2.29, 1)", "2.2"},
        {"TRUNCATE(2.7)", "2"},
        {"ROUND(I, 2)", "70000"},
        {"ROUND(BC, 1)", "-1.3#2"},
        {"TRUNCATE(BC, 1)", "-1.2#2"},
        {"ROUND(F, 1)", "NULL"},
        {"ABS(-5)", "5"},
        {"ABS(SI)", "-32768"},
        {"ABS(BC)", "1.25#2"},
        {"ABS(F)", "NULL"},
        {"CEILING(2.1)", "3"},
        {"FLOOR(-2.1)", "-3"},
        {"CEILING(3000000000.5)", "3000000001"},
        {"FLOOR(-3000000000.5)", "-3000000001"},
        {"CEILING(1e300)", "NULL"},
        {"SIGN(-0.5)", "-1"},
        {"SIGN(0)", "0"},
        {"SIGN(BC)", "-1"},
        {"SIGN(F)", "NULL"},
        {"MOD(7, 3)", "1"},
        {"MOD(-7, 3)", "-1"},
        {"SQRT(16)", "4"},
        {"SQRT(F)", "NULL"},
        {"POWER(2 TO 10)", "1024"},
        {"POWER(F TO 10)", "NULL"},
        {"ATAN2(1, 1)", "0.785398163397448"},
        {"PI", "3.14159265358979"},
        {"DEGREES(PI)", "180"},
        {"RADIANS(180)", "3.14159265358979"},
        {"COS(0)", "1"},
        {"COS(1e30)", "0"},
        {"EXP(0)", "1"},
        {"LOG10(1000)", "3"},
        {"LOG(1)", "0"},
        {"LASTAUTOINC('orders')", "0"},
        {"TEXTSEARCH('ab' IN S2)", "FALSE"},
        {"TEXTOCCURS('ab' IN S2)", "0"},
    };
    // CEILING and FLOOR have to go beyond 32 bits, as 3000000001 shows, while 1e300 fits no
    // integer type and gives NULL.
    for (const TFunctionCase& c : cases) EXPECT_EQ(EvaluateText(c.Text, table), c.Expected) << c.Text;
}

// Aggregates only hand their argument's value on (typed as checked); the SQL
// engine accumulates. COUNT passes on whether a value of any type is there.
TEST(Functions, AggregatesPassTheirArgumentOn) {
    TStubTable table = FunctionRow();
    // FunctionRow leaves S NULL. COUNT(S) needs a value here, to give 0 where COUNT of the NULL
    // column F gives NULL; it is the NULL state that tells them apart.
    table.SetString(0, "S", "x");
    const TFunctionCase cases[] = {
        {"SUM(SI)", "-32768"},
        {"SUM(I)", "70000"},
        {"RUNSUM(BC)", "-1.25#2"},
        {"AVG(I)", "70000"},
        {"MIN(S2)", "'xxabx'"},
        {"MAX(D)", "2001-02-04"},
        {"COUNT(I)", "70000"},
        {"COUNT(S)", "0"},
        {"COUNT(F)", "NULL"},
        {"SUM(F)", "NULL"},
        {"SUM(S)", "ERROR: SUM aggregate function must contain a numeric expression in SELECT clause"},
        {"MIN(M)", "ERROR: MIN aggregate function must contain a string, numeric, date, time, or timestamp "
                   "expression in SELECT clause"},
        {"AVG(S)",
         "ERROR: AVG aggregate function must contain a numeric, date, time, or timestamp expression "
         "in SELECT clause"},
    };
    for (const TFunctionCase& c : cases) EXPECT_EQ(EvaluateSqlText(c.Text, table), c.Expected) << c.Text;
}

TEST(Functions, RandomNumbersStayInRangeAcrossThreads) {
    // The threads share this table and the two trees, so evaluating must not write to either
    // without protection. Each evaluation returns a token of its own.
    TStubTable table = FunctionRow();
    TExpressionHolder unit(ParseAndCheck("RAND(L)", table, false));  // a NULL seed
    TExpressionHolder whole(ParseAndCheck("RAND(10)", table, false));
    std::vector<std::thread> threads;
    // Four threads may add to it at the same time, so a plain int would be a data race.
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                TExpressionHolder a(EvaluateExpression(unit.get(), nullptr, &table, 0, TStubTable::Read));
                TExpressionHolder b(EvaluateExpression(whole.get(), nullptr, &table, 0, TStubTable::Read));
                double x = 0, n = 0;
                // Both results are read as eight-byte doubles, including the whole number from
                // RAND(10).
                std::memcpy(&x, a->Value(), 8);
                std::memcpy(&n, b->Value(), 8);
                // Written as a negated range, so a NaN counts as bad too. The range of n is tested
                // before the cast to int, which would be undefined for a value that int cannot
                // hold.
                if (!(x >= 0 && x < 1) || !(n >= 0 && n <= 9 && n == static_cast<int>(n))) ++bad;
            }
        });
    // The threads use local variables by reference, so they must have ended before the counter is
    // judged and the locals go away.
    for (auto& t : threads) t.join();
    EXPECT_EQ(bad.load(), 0);
}

// ---- custom functions ---------------------------------------------------------

namespace {

// Holds copies of what the hook was given, so a test can look at them after the call has returned.
struct TCallRecord {
    int Calls = 0;
    std::vector<std::uint8_t> Descs;  // the first two descriptions
    // Runs from the first indicator byte to the end of the last argument's value.
    std::vector<std::uint8_t> Block;
    std::string Name;
    std::uint16_t Count = 0;
    int Mode = 0;  // 0 answer 42, 1 throw, 2 NULL
};

// Global because the hook is registered with a null context pointer and has no other way to reach
// the running test.
TCallRecord gCall;

void DeclareFunctions(void*, std::vector<std::unique_ptr<TCustomFunctionDecl>>& functions, int) {
    auto pack = std::make_unique<TCustomFunctionDecl>();
    pack->Name = "Pack";
    pack->ResultType = dtInteger;
    pack->ArgumentCount = 2;
    // Two entries per argument, the type first, so the list is twice as long as ArgumentCount. The
    // loop for Big builds 260 entries the same way.
    pack->ArgumentDecls = {dtString, 0, dtInteger, 0};
    functions.push_back(std::move(pack));
    auto big = std::make_unique<TCustomFunctionDecl>();
    big->Name = "Big";
    big->ResultType = dtInteger;
    big->ArgumentCount = 130;
    for (int i = 0; i < 130; ++i) big->ArgumentDecls.insert(big->ArgumentDecls.end(), {dtString, 0});
    functions.push_back(std::move(big));
}

void CustomHook(void*, const std::string& upperName, std::uint16_t argCount, const void* fieldDescs,
                const void* argBlock, std::uint8_t, std::uint32_t& resultSize, void*& resultBuffer) {
    ++gCall.Calls;
    gCall.Name = upperName;
    gCall.Count = argCount;
    const auto* d = static_cast<const std::uint8_t*>(fieldDescs);
    // Copies two descriptions of 768 bytes, so the hook needs a call with at least two arguments.
    // Both declared functions meet that.
    gCall.Descs.assign(d, d + 2 * 768);
    std::uint16_t lastOffset = 0;
    // The block's length is not passed in, so it is worked out from the last description: its
    // indicator offset at byte 172 and its size at byte 169. For Pack('ab  ', 7) that is 6 + 1 + 4
    // = 11 bytes. memcpy is used because byte 169 is not aligned for a 16-bit read.
    std::memcpy(&lastOffset, d + 768 * (argCount - 1) + 172, 2);
    std::uint16_t lastSize = 0;
    std::memcpy(&lastSize, d + 768 * (argCount - 1) + 169, 2);
    const auto* b = static_cast<const std::uint8_t*>(argBlock);
    gCall.Block.assign(b, b + lastOffset + 1 + lastSize);
    // Both failure modes come after the recording, so gCall shows the call even when it gives no
    // answer.
    if (gCall.Mode == 1) throw std::runtime_error("hook failed");
    if (gCall.Mode == 2) return;
    // The caller reads the answer after this function has returned, so it cannot live in a local
    // variable.
    resultBuffer = std::malloc(4);
    const std::int32_t answer = 42;
    std::memcpy(resultBuffer, &answer, 4);
    resultSize = 4;
}

class CustomFunctionCalls : public ::testing::Test {
protected:
    void SetUp() override {
        TDataEngine* engine = CreateEngineObject();
        // The hooks go in before LoadCustomFunctions, so that the list is there to be loaded.
        engine->SetFunctionListHook(nullptr, DeclareFunctions);
        engine->SetCustomFunctionHook(nullptr, CustomHook);
        engine->LoadCustomFunctions();
        // Clears Mode and Calls, so one test's failure mode does not reach the next.
        gCall = TCallRecord{};
    }
    void TearDown() override { FreeEngineObject(); }
};

// Puts the low byte first: bytes 6 and 0 give 6. Both at and at + 1 must lie inside the vector.
std::uint16_t Word(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

}  // namespace

TEST_F(CustomFunctionCalls, ArgumentBlockAndDescriptions) {
    TStubTable table = FunctionRow();
    EXPECT_EQ(EvaluateText("Pack('ab  ', 7)", table), "42");
    // Must stop the test on failure: without a call Descs is empty, and the indexing below would
    // read past its end.
    ASSERT_EQ(gCall.Calls, 1);
    EXPECT_EQ(gCall.Name, "PACK");
    EXPECT_EQ(gCall.Count, 2);
    // Slot 1: indicator, then the string 'ab  ' (size 5) without its blanks.
    const std::vector<std::uint8_t> expected = {1, 'a', 'b', 0, 0, 0, 1, 7, 0, 0, 0};
    // The second slot starts at byte 6 with its own indicator, followed by 7 as a four-byte
    // integer, low byte first.
    EXPECT_EQ(gCall.Block, expected);
    const auto& d = gCall.Descs;
    EXPECT_EQ(Word(d, 0), 1);  // field number
    EXPECT_EQ(d[2], 0);        // empty name
    EXPECT_EQ(d[164], dtString);
    // Four characters plus the terminator. The size follows the text as written, though the blanks
    // were removed from the value.
    EXPECT_EQ(Word(d, 169), 5);  // size
    EXPECT_EQ(Word(d, 172), 0);  // offset of the indicator
    EXPECT_EQ(Word(d, 768), 2);
    EXPECT_EQ(d[768 + 164], dtInteger);
    EXPECT_EQ(Word(d, 768 + 169), 4);
    // One indicator byte plus the five bytes of the first value put the second indicator at 6.
    EXPECT_EQ(Word(d, 768 + 172), 6);
}

TEST_F(CustomFunctionCalls, EmptyAndNullArgumentsAreMarkedNull) {
    TStubTable table = FunctionRow();
    EXPECT_EQ(EvaluateText("Pack('   ', F)", table), "42");
    // Three blanks take 4 bytes with the terminator and F takes 8 as a double, although Pack
    // declares an integer there. With an indicator for each that is 14 bytes, and the zero
    // indicators mark both arguments as NULL.
    const std::vector<std::uint8_t> expected(1 + 4 + 1 + 8, 0);
    EXPECT_EQ(gCall.Block, expected);
    EXPECT_EQ(EvaluateText("Pack(5, 1)", table),
              "ERROR: Type mismatch between PACK function argument and expression '5' in filter expression");
}

TEST_F(CustomFunctionCalls, FailuresGiveNull) {
    TStubTable table = FunctionRow();
    // Set after SetUp has cleared the record. An exception from the hook must end as a NULL result
    // and not leave the evaluation.
    gCall.Mode = 1;
    EXPECT_EQ(EvaluateText("Pack('a', 1)", table), "NULL");
    gCall.Mode = 2;
    EXPECT_EQ(EvaluateText("Pack('a', 1)", table), "NULL");
    // 130 strings of 512 characters need more than the 16-bit offsets reach:
    // the call is refused without reaching the hook.
    gCall = TCallRecord{};
    std::string text = "Big(";
    // One argument takes 512 characters, a terminator and an indicator, 514 bytes in all. The last
    // of 130 would start at 129 * 514 = 66306, above the 65535 that 16 bits can hold.
    for (int i = 0; i < 130; ++i) text += std::string(i ? ", " : "") + "CAST('a' AS CHAR(512))";
    text += ")";
    EXPECT_EQ(EvaluateText(text, table), "NULL");
    // Means something because the record was replaced just before; the two earlier calls had
    // already been counted.
    EXPECT_EQ(gCall.Calls, 0);
}
