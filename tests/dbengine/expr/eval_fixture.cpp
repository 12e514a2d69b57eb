/*
 * Holds table rows as raw bytes in the engine's value layouts and runs expression texts against
 * them. A text is parsed, then type-checked, where Resolve copies a column's type, size and number
 * into its node, and then evaluated, where Read uses that number to fetch the bytes of one row.
 * The setters therefore have to write exactly the layout that the evaluator and ValueText read
 * back for the column's type. Engine errors come out of the text helpers as "ERROR: " strings, so
 * tests can compare results and failures alike, while ParseAndCheck lets them pass to its caller.
 */
#include "eval_fixture.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "dbengine/core/collation.h"
#include "dbengine/core/data_types.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/utils.h"
#include "dbengine/expr/canonical_text.h"
#include "dbengine/expr/evaluator.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/expr/expression_parser.h"
#include "dbengine/expr/type_check.h"
#include "platform/base/date_time.h"

// The order matters: Resolve numbers a column by its position plus one, so S is column 1 and I2 is
// column 20. BC and BC3 differ in scale, 2 against 3, so tests can mix scales.
TStubTable::TStubTable()
    : Columns{{"S", dtString, 0, 21, 0},
              {"S2", dtString, 0, 11, 0},
              {"M", dtBlob, dstMemo, 8, 0},
              {"B", dtBlob, 0, 8, 0},
              {"BO", dtBoolean, 0, 2, 0},
              {"SI", dtSmallInt, 0, 2, 0},
              {"I", dtInteger, 0, 4, 0},
              {"F", dtFloat, 0, 8, 0},
              {"BC", dtBcd, 0, 34, 2},
              {"BY", dtBytes, 0, 4, 0},
              {"T", dtTime, 0, 4, 0},
              {"TS", dtTimestamp, 0, 8, 0},
              {"W", dtWord, 0, 2, 0},
              {"L", dtLargeInt, 0, 8, 0},
              {"D", dtDate, 0, 4, 0},
              {"VB", dtVarBytes, 0, 4, 0},
              {"MO", dtFloat, dstMoney, 8, 0},
              {"BC3", dtBcd, 0, 34, 3},
              {"SF", dtString, dstFixed, 11, 0},
              {"I2", dtInteger, 0, 4, 0}} {}

// The row gets one NULL value for each column present now, so the columns must be complete before
// the first row is added.
std::size_t TStubTable::AddRow() {
    Rows.emplace_back(Columns.size());
    return Rows.size() - 1;
}

// Returns the first match or -1. Resolve turns -1 into an unknown column, but the setters use the
// result as an index directly and need the name of an existing column.
int TStubTable::ColumnIndex(const std::string& name) const {
    for (std::size_t i = 0; i < Columns.size(); ++i)
        if (SameTextShort(Columns[i].Name, name)) return static_cast<int>(i);
    return -1;
}

namespace {
// Copies the value in the machine's own byte order. The argument's type decides the length, so
// callers cast to the column's width first.
template <typename T>
std::vector<std::uint8_t> BytesOf(T v) {
    std::vector<std::uint8_t> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}
}  // namespace

// An empty text is stored as NULL, so a row cannot hold an empty string that is not NULL. The zero
// byte at the end is part of the stored value, as ValueText reads up to it.
void TStubTable::SetString(std::size_t row, const std::string& column, const std::string& text) {
    TStubValue& v = Rows[row][ColumnIndex(column)];
    v.Null = text.empty();
    v.Bytes.assign(text.begin(), text.end());
    v.Bytes.push_back(0);
}

void TStubTable::SetInt(std::size_t row, const std::string& column, std::int64_t value) {
    const int c = ColumnIndex(column);
    TStubValue& v = Rows[row][c];
    v.Null = false;
    // The column type sets the stored width, and a larger value loses its high bits: 65535 fills
    // both bytes of a word, but would read back as -1 from a smallint. The default case stores
    // four bytes, which suits integer, date and time columns.
    switch (Columns[c].Type) {
    case dtSmallInt: v.Bytes = BytesOf(static_cast<std::int16_t>(value)); break;
    case dtWord:
    case dtBoolean: v.Bytes = BytesOf(static_cast<std::uint16_t>(value)); break;
    case dtLargeInt: v.Bytes = BytesOf(value); break;
    case dtFloat: v.Bytes = BytesOf(static_cast<double>(value)); break;
    default: v.Bytes = BytesOf(static_cast<std::int32_t>(value)); break;
    }
}

void TStubTable::SetFloat(std::size_t row, const std::string& column, double value) {
    const int c = ColumnIndex(column);
    TStubValue& v = Rows[row][c];
    v.Null = false;
    // BCD values pass through a currency count of ten-thousandths. Rounding removes the error of
    // the double, so 0.01 becomes exactly 100, but decimals after the fourth are lost.
    if (Columns[c].Type == dtBcd)
        v.Bytes =
            BytesOf(CurrencyToBcd(Columns[c].Scale, static_cast<Currency>(std::llround(value * 10000))));
    else
        v.Bytes = BytesOf(value);
}

void TStubTable::SetDate(std::size_t row, const std::string& column, int year, int month, int day) {
    // Date columns take the default case of SetInt, so the day number is stored in four bytes.
    SetInt(row, column, DayNumber(year, month, day));
}

void TStubTable::SetNull(std::size_t row, const std::string& column) {
    // A default value is NULL and has no bytes, so old contents do not linger.
    Rows[row][ColumnIndex(column)] = TStubValue{};
}

// Called back by the type check with the table as object. Returning false reports the name as
// unknown and leaves the node untouched.
bool TStubTable::Resolve(void* object, TExpToken* column) {
    auto* table = static_cast<TStubTable*>(object);
    const int c = table->ColumnIndex(column->ColumnName);
    if (c < 0) return false;
    const TStubColumn& def = table->Columns[c];
    column->DataType = def.Type;
    column->Subtype = def.Subtype;
    column->SetDataSize(def.Size);
    column->Scale = def.Scale;
    // Numbers start at 1, and Read treats 0 as no column and subtracts one to get the index.
    column->ColumnNumber = static_cast<std::uint16_t>(c + 1);
    return true;
}

// Called back by the evaluator for a column's value. The context is a row index dressed as a
// pointer, not an address, so a null context means row 0. A row or column out of range reads as
// NULL.
void TStubTable::Read(void* object, void* context, TExpToken* result) {
    auto* table = static_cast<TStubTable*>(object);
    // Rows may be read from several threads at once.
    std::atomic_ref<int>(table->Reads).fetch_add(1, std::memory_order_relaxed);
    const auto row = reinterpret_cast<std::uintptr_t>(context);
    // A tree read from the flat form may name any column number.
    if (row >= table->Rows.size() || result->ColumnNumber < 1 ||
        result->ColumnNumber > table->Columns.size()) {
        result->IsNull = 1;
        return;
    }
    const TStubValue& v = table->Rows[row][result->ColumnNumber - 1];
    // The buffer covers the larger of the declared and the stored size, so a text longer than its
    // column still fits, and one more zero byte ends it. For 'abc' in S, 22 bytes are cleared and
    // 4 copied. Clearing comes first because a cached evaluator reuses its node, and bytes of the
    // previous row would otherwise remain behind a shorter value or a NULL.
    const std::int32_t size = std::max<std::int32_t>(result->Size, static_cast<std::int32_t>(v.Bytes.size()));
    result->SetCapacity(size + 1);
    std::memset(result->Value(), 0, static_cast<std::size_t>(size) + 1);
    result->IsNull = v.Null ? 1 : 0;
    if (!v.Null) std::memcpy(result->Value(), v.Bytes.data(), v.Bytes.size());
}

TExpToken* ParseAndCheck(const std::string& text, TStubTable& table, bool wrapBooleans, bool allowUntyped) {
    TExpressionParser parser;
    parser.ErrorCode = 10051;
    parser.Context = "filter expression";
    parser.SetText(text);
    parser.NextToken();
    // The holder owns the tree while the type check may throw. After release the caller owns it
    // and must free it.
    TExpressionHolder tree(parser.ParseExpression(epoPredicates));
    TypeCheckExpression(10051, "db", "tbl", "filter expression", tree.get(), nullptr, &table,
                        TStubTable::Resolve, wrapBooleans, allowUntyped);
    return tree.release();
}

std::string CheckResult(const std::string& text, TStubTable& table, bool allowUntyped) {
    try {
        // Booleans are not wrapped here, so the reported type is that of the expression itself.
        TExpressionHolder tree(ParseAndCheck(text, table, false, allowUntyped));
        // Indexed by the type code, so the "?" entries must stay to keep largeint at 18. Column
        // BC, for example, gives "bcd,34,s2".
        static const char* const names[] = {"untyped",  "string",    "date",  "blob",    "boolean",
                                            "smallint", "integer",   "float", "bcd",     "bytes",
                                            "time",     "timestamp", "word",  "?13",     "?14",
                                            "varbytes", "?16",       "?17",   "largeint"};
        const TExpToken* t = tree.get();
        std::string out = t->DataType < 19 ? names[t->DataType] : "?";
        out += "," + std::to_string(t->Size);
        if (t->Scale) out += ",s" + std::to_string(t->Scale);
        if (t->Subtype) out += ",t" + std::to_string(t->Subtype);
        return out;
    } catch (const EIsamEngineError& e) { return "ERROR: " + e.Context().Message; }
}

std::int32_t DayNumber(int year, int month, int day) {
    // EncodeDate counts from a different first day, and adding DateDelta shifts its result to the
    // engine's day numbers.
    return static_cast<std::int32_t>(EncodeDate(year, month, day)) + DateDelta;
}

std::string ValueText(const TExpToken* t) {
    // NULL is tested first, because a NULL node's bytes carry no value to show.
    if (t->IsNull) return "NULL";
    // The argument serves just to name the type. Copying the bytes avoids reading a number
    // straight from a buffer typed as bytes.
    auto get = [t](auto v) {
        std::memcpy(&v, t->Value(), sizeof v);
        return v;
    };
    switch (t->DataType) {
    case dtString:
    case dtBlob: return "'" + std::string(reinterpret_cast<const char*>(t->Value())) + "'";
    case dtBoolean: return get(std::uint16_t{}) ? "TRUE" : "FALSE";
    case dtSmallInt: return std::to_string(get(std::int16_t{}));
    case dtWord: return std::to_string(get(std::uint16_t{}));
    case dtInteger: return std::to_string(get(std::int32_t{}));
    case dtLargeInt: return std::to_string(get(std::int64_t{}));
    case dtFloat: return FormatCanonicalFloat(get(double{}));
    case dtBcd: {
        TBcd bcd;
        std::memcpy(&bcd, t->Value(), sizeof bcd);
        // The scale is shown beside the value because equal values can differ in it: 2.5 in BC and
        // in BC3 compare equal but end in #2 and #3.
        return FormatCanonicalBcd(BcdToCurrency(bcd)) + "#" + std::to_string(BcdScale(bcd));
    }
    case dtDate: return FormatCanonicalDay(get(std::int32_t{}));
    case dtTime: return FormatCanonicalMsecs(get(std::int32_t{}));
    case dtTimestamp: {
        // One double holds day and time together in milliseconds, so it is split into two parts
        // before formatting.
        const double s = get(double{});
        return FormatCanonicalDay(DateOfTimestamp(s)) + " " + FormatCanonicalMsecs(TimeOfTimestamp(s));
    }
    default: return "?type" + std::to_string(t->DataType);
    }
}

namespace {

std::string EvaluateTree(TExpToken* tree, TStubTable& table, std::size_t row) {
    TExpressionHolder value(
        EvaluateExpression(tree, reinterpret_cast<void*>(row), &table, 0, TStubTable::Read));
    // The text is built before the holder gives the value node back.
    return ValueText(value.get());
}

}  // namespace

std::string EvaluateText(const std::string& text, TStubTable& table, std::size_t row) {
    try {
        TExpressionHolder tree(ParseAndCheck(text, table, false));
        return EvaluateTree(tree.get(), table, row);
    } catch (const EIsamEngineError& e) { return "ERROR: " + e.Context().Message; }
}

// Parses for itself because ParseAndCheck admits predicates but no aggregates, and because errors
// here must carry the code and context of a SELECT clause.
std::string EvaluateSqlText(const std::string& text, TStubTable& table, std::size_t row) {
    try {
        TExpressionParser parser;
        parser.ErrorCode = 11949;
        parser.Context = "SELECT clause";
        parser.SetText(text);
        parser.NextToken();
        TExpressionHolder tree(parser.ParseExpression(epoAggregates | epoPredicates));
        TypeCheckExpression(11949, "db", "tbl", "SELECT clause", tree.get(), nullptr, &table,
                            TStubTable::Resolve, false, true);
        return EvaluateTree(tree.get(), table, row);
    } catch (const EIsamEngineError& e) { return "ERROR: " + e.Context().Message; }
}
