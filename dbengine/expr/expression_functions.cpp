// Function calls of expressions (kind 10): string, date, numeric and
// mathematical functions, CAST, IF, IFNULL, COALESCE, full-text search and
// custom functions.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "dbengine/core/collation.h"
#include "dbengine/core/data_types.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/utils.h"
#include "dbengine/expr/evaluation_core.h"
#include "dbengine/expr/expr_links.h"
#include "dbengine/expr/field_conversion.h"
#include "dbengine/expr/type_check.h"
#include "dbengine/expr/type_rules.h"
#include "platform/base/date_time.h"
#include "platform/base/string_utils.h"

namespace {

// The process-wide random generator; draws are serialised.
struct TRandomSource {
    // The generator's state changes with each draw and the standard library does not guard it, so
    // both methods take this lock.
    std::mutex Lock;
    std::mt19937_64 Engine{std::random_device{}()};
    // A fraction from 0 up to but not including 1, with the 53 random bits a double can hold.
    double NextUnit() {
        std::lock_guard<std::mutex> guard(Lock);
        return std::generate_canonical<double, 53>(Engine);
    }
    // Needs n of at least 1, as the distribution's upper bound may not lie below its lower one;
    // RAND answers smaller values itself. NextBelow(6) gives 0 to 5.
    std::int64_t NextBelow(std::int64_t n) {
        std::lock_guard<std::mutex> guard(Lock);
        return std::uniform_int_distribution<std::int64_t>(0, n - 1)(Engine);
    }
};

TRandomSource& RandomSource() {
    // Created on first use; the language guarantees that threads arriving together construct it
    // once.
    static TRandomSource source;
    return source;
}

// Writes n characters of text as the string result, sized from them; an
// empty result is NULL.
void PutString(TExpToken* result, const char* text, std::size_t n) {
    // Has to precede the casts to 32 bits below, which could otherwise cut a large length.
    RequireStringLength(n, "string function");
    result->SetCapacity(static_cast<std::int32_t>(n + 1));
    // A memmove because the text may already lie in the result's own buffer, as REPEAT passes it.
    if (n > 0) std::memmove(result->Value(), text, n);
    result->Value()[n] = 0;
    // Size counts the terminator: "abc" gives 4.
    result->Size = static_cast<std::int32_t>(n + 1);
    result->Scale = 0;
    result->IsNull = n == 0 ? 1 : 0;
}

// The result becomes a copy of a string value (its own size kept), ready to
// change in place.
void CopyString(TExpToken* result, const TExpToken* value) {
    const char* text = TextOf(value);
    const std::size_t n = std::strlen(text);
    // The declared size survives if it is larger than the text needs: "abc" in a value of size 11
    // gives a result of size 11 with eight zero bytes behind the text. PutString, by contrast,
    // shrinks the size to fit.
    const std::int32_t size = std::max<std::int32_t>(value->Size, static_cast<std::int32_t>(n + 1));
    result->SetCapacity(size);
    std::memmove(result->Value(), text, n);
    std::memset(result->Value() + n, 0, static_cast<std::size_t>(size) - n);
    result->Size = size;
    result->IsNull = value->IsNull;
}

// Only ever sets the flag; a result that is NULL already stays so even if it has text.
void EmptyGivesNull(TExpToken* result) {
    if (result->Value()[0] == 0) result->IsNull = 1;
}

// Does not look at IsNull; a caller for which NULL matters has to test it first.
std::int64_t IntegerArgument(const TExpToken* node) { return ValueAsInteger(node->DataType, node->Value()); }

// Whole milliseconds of a timestamp, or false when it is not a number.
bool WholeStamp(double stamp, std::int64_t& ms) {
    // The limit lies a little under 2^63 (about 9.22e18), so the rounded number fits in 64 bits.
    // NaN and the infinities are turned away by the first test.
    if (!std::isfinite(stamp) || std::fabs(stamp) > 9.0e18) return false;
    ms = static_cast<std::int64_t>(std::llround(stamp));
    return true;
}

// Splits the value into a day number and milliseconds within the day, then takes the part from one
// of the two. A part the type does not have, such as the hour of a date, is 0 and not NULL; NULL
// comes from a NULL value, another data type, an unusable timestamp or a day outside the calendar.
void EvaluateExtract(std::uint8_t op, const TExpToken* value, TExpToken* result) {
    if (value->IsNull) return SetNullResult(result);
    std::int64_t day = 0, msecs = 0;
    bool hasDate = false, hasTime = false;
    switch (value->DataType) {
    case dtDate:
        day = GetValue<std::int32_t>(value);
        hasDate = true;
        break;
    case dtTime:
        msecs = GetValue<std::int32_t>(value);
        hasTime = true;
        break;
    case dtTimestamp: {
        std::int64_t ms = 0;
        if (!WholeStamp(GetValue<double>(value), ms)) return SetNullResult(result);
        // Rounds down for negative stamps too, where plain division would round towards zero. With
        // 86400000 ms to a day, ms = -1 gives day -1 and msecs 86399999, so msecs is never
        // negative.
        day = ms >= 0 ? ms / MsecsPerDay : -((-ms + MsecsPerDay - 1) / MsecsPerDay);
        msecs = ms - day * MsecsPerDay;
        hasDate = hasTime = true;
        break;
    }
    default: return SetNullResult(result);
    }
    const bool datePart = op == eopExtractYear || op == eopExtractMonth || op == eopExtractDay ||
                          op == eopExtractDayOfWeek || op == eopExtractDayOfYear || op == eopExtractWeek;
    std::int32_t out = 0;
    // The upper bound checked below is 31 December 9999, counted from the same day 1.
    if (datePart && hasDate) {
        // Day 1 is 1 January 0001; nothing before it has a calendar date.
        if (day < 1 || day > 3652059) return SetNullResult(result);
        // Moves the day count from the year 1 origin to the origin of TDateTime.
        const TDateTime dt = static_cast<double>(day - DateDelta);
        int y = 0, m = 0, d = 0;
        DecodeDate(dt, y, m, d);
        switch (op) {
        case eopExtractYear: out = y; break;
        case eopExtractMonth: out = m; break;
        case eopExtractDay: out = d; break;
        case eopExtractDayOfWeek: out = IsoDayOfWeek(dt); break;
        case eopExtractDayOfYear: out = DayOfYearNumber(dt); break;
        // Only the week is left here, because datePart admits no other operator.
        default: out = IsoWeekNumber(dt); break;
        }
    } else if (!datePart && hasTime) {
        // For 13:45:30.250 msecs is 49530250: divided by 3600000 it gives 13, by 60000 it gives
        // 825 and modulo 60 that is 45, by 1000 it gives 49530 and so 30, and the remainder by
        // 1000 is 250.
        switch (op) {
        case eopExtractHour: out = static_cast<std::int32_t>(msecs / 3600000); break;
        case eopExtractMinute: out = static_cast<std::int32_t>(msecs / 60000 % 60); break;
        case eopExtractSecond: out = static_cast<std::int32_t>(msecs / 1000 % 60); break;
        default: out = static_cast<std::int32_t>(msecs % 1000); break;
        }
    }
    result->IsNull = 0;
    PutValue<std::int32_t>(result, out);
}

void EvaluateMath(std::uint8_t op, const TExpToken* value, TExpToken* result) {
    if (value->IsNull) return SetNullResult(result);
    // The work is done in long double and rounded to double once, when the result is stored.
    const long double x = ValueAsFloat(value->DataType, value->Value());
    constexpr long double kTrigLimit = 9223372036854775808.0L;  // 2^63
    long double v = 0;
    switch (op) {
    case eopAcos: v = std::acos(x); break;
    case eopAsin: v = std::asin(x); break;
    case eopAtan: v = std::atan(x); break;
    // From 2^63 upwards in size SIN and COS give 0 without calling the library; TAN and COT have
    // no such limit.
    case eopCos: v = std::fabs(x) >= kTrigLimit ? 0 : std::cos(x); break;
    case eopSin: v = std::fabs(x) >= kTrigLimit ? 0 : std::sin(x); break;
    case eopCot: v = 1.0L / std::tan(x); break;
    case eopTan: v = std::tan(x); break;
    case eopDegrees: v = x * 180.0L / 3.141592653589793238462643383279502884L; break;
    case eopRadians: v = x * 3.141592653589793238462643383279502884L / 180.0L; break;
    case eopExp: v = std::exp(x); break;
    case eopLog: v = std::log(x); break;
    case eopLog10: v = std::log10(x); break;
    case eopSqrt: v = std::sqrt(x); break;
    default: break;
    }
    result->IsNull = 0;
    PutValue<double>(result, static_cast<double>(v));
}

void EvaluateRoundTruncate(bool round, const TExpToken* value, const TExpToken* places, TExpToken* result) {
    if (value->IsNull) return SetNullResult(result);
    // Missing or NULL places mean 0 decimals. Otherwise the low byte of the number is taken, so n
    // lies between 0 and 255 before the type's own cap of 20 or 4 is applied.
    const int n = places && !places->IsNull ? static_cast<int>(IntegerArgument(places) & 0xFF) : 0;
    result->IsNull = 0;
    switch (value->DataType) {
    case dtFloat: {
        const double x = GetValue<double>(value);
        const int p = std::min(n, 20);
        PutValue<double>(result, round ? RoundToDecimals(p, x) : TruncToDecimals(p, x));
        break;
    }
    case dtBcd: {
        const Currency c = CurrencyOf(value);
        const int p = std::min(n, 4);
        PutCurrency(result, round ? RoundCurrency(p, c) : TruncCurrency(p, c), result->Scale);
        break;
    }
    // The remaining types have no decimals handled here, so rounding leaves the value as it is.
    default: CopyValue(result, value); break;
    }
}

// Integers are negated through their unsigned type because negating the smallest signed value
// would overflow, which is undefined. For the smallint -5 the unsigned value is 65531, and the low
// 16 bits of 0 - 65531 are 5. The smallest value itself, -32768, has no positive counterpart in
// its type and comes back unchanged.
void EvaluateAbs(const TExpToken* value, TExpToken* result) {
    if (value->IsNull) return SetNullResult(result);
    result->IsNull = 0;
    switch (value->DataType) {
    case dtSmallInt: {
        const std::int16_t v = GetValue<std::int16_t>(value);
        PutValue<std::int16_t>(result,
                               v < 0 ? static_cast<std::int16_t>(0u - static_cast<std::uint16_t>(v)) : v);
        break;
    }
    case dtInteger: {
        const std::int32_t v = GetValue<std::int32_t>(value);
        PutValue<std::int32_t>(result,
                               v < 0 ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(v)) : v);
        break;
    }
    case dtLargeInt: {
        const std::int64_t v = GetValue<std::int64_t>(value);
        PutValue<std::int64_t>(result,
                               v < 0 ? static_cast<std::int64_t>(0ull - static_cast<std::uint64_t>(v)) : v);
        break;
    }
    case dtFloat: PutValue<double>(result, std::fabs(GetValue<double>(value))); break;
    case dtBcd: {
        const Currency c = CurrencyOf(value);
        // The result takes the scale of the value, whereas ROUND and TRUNCATE keep the scale the
        // result already has.
        PutCurrency(result, c < 0 ? static_cast<Currency>(0ull - static_cast<std::uint64_t>(c)) : c,
                    value->Scale);
        break;
    }
    default: CopyValue(result, value); break;
    }
}

// CEILING and FLOOR in 64 bits; beyond the largeint range NULL.
void EvaluateCeilingFloor(bool ceiling, const TExpToken* value, TExpToken* result) {
    if (value->IsNull) return SetNullResult(result);
    const long double x = ValueAsFloat(value->DataType, value->Value());
    // CEILING(-2.5) is -2 and FLOOR(-2.5) is -3. The range test must come before the cast, which
    // is undefined outside 64 bits; -2^63 still fits, 2^63 does not.
    const long double r = ceiling ? std::ceil(x) : std::floor(x);
    if (!std::isfinite(r) || r >= 9223372036854775808.0L || r < -9223372036854775808.0L)
        return SetNullResult(result);
    result->IsNull = 0;
    PutValue<std::int64_t>(result, static_cast<std::int64_t>(r));
}

void EvaluateMsecsPart(std::uint8_t op, const TExpToken* value, TExpToken* result) {
    if (value->IsNull) return SetNullResult(result);
    // A fraction of a millisecond is dropped towards zero, so 1500.9 counts as 1500. What is too
    // large for 64 bits gives NULL before the cast.
    const long double x = std::trunc(ValueAsFloat(value->DataType, value->Value()));
    if (!std::isfinite(x) || std::fabs(x) >= 9223372036854775807.0L) return SetNullResult(result);
    const std::int64_t ms = static_cast<std::int64_t>(x);
    std::int64_t v = 0;
    switch (op) {
    case eopYearsFromMsecs: v = YearsFromMsecs(ms); break;
    case eopDaysFromMsecs: v = DaysFromMsecs(ms); break;
    case eopHoursFromMsecs: v = HoursFromMsecs(ms); break;
    case eopMinsFromMsecs: v = MinutesFromMsecs(ms); break;
    case eopSecsFromMsecs: v = SecondsFromMsecs(ms); break;
    default: v = MsecsFromMsecs(ms); break;
    }
    result->IsNull = 0;
    PutValue<std::int32_t>(result, static_cast<std::int32_t>(v));
}

// ---- custom functions ---------------------------------------------------------

// Field description of one argument in the engine's 768-byte field layout.
constexpr std::size_t kFieldDescSize = 768;
// The descriptor table is allocated at this full length whatever the number of arguments; unused
// entries stay zero.
constexpr std::size_t kFieldDescCount = 1024;

// Written byte by byte, low byte first, so the layout does not depend on the machine's byte order,
// and odd positions such as 169 need no alignment.
void PutLE16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// For memory from calloc and for the custom function's result, both of which have to go back
// through free and not delete.
struct TFreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// Evaluates the arguments, packs them into a table of field descriptions and a block of values,
// calls the function by its upper-case name and copies what it returns into the result. The
// operands stay alive in a vector because they are visited twice, first to size the block and then
// to fill it.
void EvaluateCustomFunction(const TExpToken* source, TExpToken* result, const TEvalEnv& env) {
    TDataEngine* engine = DataEngine();
    const TCustomFunctionDecl* decl = engine ? engine->FindCustomFunction(source->Text) : nullptr;
    if (!decl) return;
    // Arguments beyond the declared number are not evaluated, and missing ones are not made up.
    const std::size_t count = std::min<std::size_t>(decl->ArgumentCount, source->ArgumentCount());
    std::vector<std::unique_ptr<TOperand>> arguments;
    arguments.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        arguments.push_back(
            std::make_unique<TOperand>(env, source->GetArgument(i), MirrorArgument(env, result, i)));

    // Slot sizes in 32 bits; offsets travel as 16-bit words.
    std::uint32_t blockSize = 0;
    // Each slot is one presence byte followed by the field's bytes. Fields of 4 and 20 bytes take
    // 5 + 21 = 26 bytes, at offsets 0 and 5. The filling loop must advance by the same amounts.
    for (const auto& a : arguments)
        blockSize += 1u + static_cast<std::uint32_t>(std::max((*a)->GetFieldSize(), 0));
    if (blockSize > 0xFFFFu) return SetNullResult(result);

    std::unique_ptr<std::uint8_t, TFreeDeleter> descs(
        static_cast<std::uint8_t*>(std::calloc(kFieldDescCount, kFieldDescSize)));
    // The extra byte keeps a call without arguments from asking for 0 bytes, for which calloc may
    // return null and look like a failure.
    std::unique_ptr<std::uint8_t, TFreeDeleter> block(
        static_cast<std::uint8_t*>(std::calloc(blockSize + 1, 1)));
    if (!descs || !block) throw std::bad_alloc();
    std::uint32_t offset = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const TExpToken* a = arguments[i]->get();
        std::uint8_t* desc = descs.get() + i * kFieldDescSize;
        const std::int32_t fieldSize = std::max(a->GetFieldSize(), 0);
        // Argument numbers start at 1.
        PutLE16(desc + 0, static_cast<std::uint16_t>(i + 1));
        desc[164] = a->GetFieldType();
        desc[165] = a->GetFieldSubtype();
        PutLE16(desc + 169, static_cast<std::uint16_t>(fieldSize));
        desc[171] = a->Scale;
        PutLE16(desc + 172, static_cast<std::uint16_t>(offset));
        std::uint8_t* slot = block.get() + offset;
        bool present = !a->IsNull && a->DataType != dtUntyped;
        if (present) {
            if (a->GetFieldType() == dtString) {
                // Record-field strings lose their trailing blanks unless fixed.
                const char* text = TextOf(a);
                // Bounded by the field size, so the copy stays within the slot even when the text
                // is longer.
                std::size_t n = strnlen(text, static_cast<std::size_t>(fieldSize));
                if (a->Subtype != dstFixed)
                    while (n > 0 && text[n - 1] == ' ') --n;
                std::memcpy(slot + 1, text, n);
                // A string that is empty, or all blanks and not fixed, is passed as absent: "ab  "
                // arrives as "ab", "   " as no value.
                present = n > 0;
            } else {
                a->WriteFieldValue(slot + 1);
            }
        }
        slot[0] = present ? 1 : 0;
        if (!present) std::memset(slot + 1, 0, static_cast<std::size_t>(fieldSize));
        offset += 1u + static_cast<std::uint32_t>(fieldSize);
    }

    std::uint32_t resultSize = 0;
    void* resultBuffer = nullptr;
    // Any exception out of the function becomes a NULL result and does not stop the evaluation. A
    // buffer it had already handed over is freed here, since nothing owns it yet.
    try {
        engine->CallCustomFunction(UpperCase(source->Text), static_cast<std::uint16_t>(count), descs.get(),
                                   block.get(), decl->ResultType, resultSize, resultBuffer);
    } catch (...) {
        std::free(resultBuffer);
        return SetNullResult(result);
    }
    // Takes ownership before the steps below, which can throw.
    std::unique_ptr<void, TFreeDeleter> owned(resultBuffer);
    if (!resultBuffer || resultSize == 0) return SetNullResult(result);
    RequireStringLength(resultSize, "custom function");
    const std::int32_t size = static_cast<std::int32_t>(resultSize);
    // One byte more than Size, holding a zero, so the value can also be read as terminated text
    // although Size does not count that byte.
    result->SetCapacity(size + 1);
    std::memcpy(result->Value(), resultBuffer, static_cast<std::size_t>(size));
    result->Value()[size] = 0;
    result->Size = size;
    result->IsNull = 0;
}

}  // namespace

// The type, size and scale already set in the result say what to convert to, so they must be in
// place before the call. CAST, IF, IFNULL, COALESCE and the aggregates all deliver their value
// through here.
void AssignConvertedValue(TExpToken* result, const TExpToken* value) {
    if (value->IsNull || value->DataType == dtUntyped) return SetNullResult(result);
    result->IsNull = 0;
    if (value->DataType == dtBlob || result->DataType == dtBlob) {
        if (result->DataType != dtString) {
            CopyValue(result, value);
            return;
        }
        // A blob read as a string is cut to the result's size. With size 11, a blob of 50 bytes
        // gives 10 bytes and a zero at index 10; one of 4 bytes gets its zero at index 4.
        const std::int32_t room = std::max(result->Size, 1);
        result->SetCapacity(room);
        const std::int32_t n = std::min(room - 1, std::max(value->Size, 0));
        std::memcpy(result->Value(), value->Value(), static_cast<std::size_t>(n));
        result->Value()[room - 1] = 0;
        if (n < room) result->Value()[n] = 0;
        return;
    }
    // The conversion overwrites its buffer, so it works on a zero-filled copy and leaves the
    // operand untouched.
    std::uint8_t buffer[ValueBufferSize] = {};
    std::memcpy(buffer, value->Value(),
                static_cast<std::size_t>(std::clamp<std::int32_t>(value->Size, 0, ValueBufferSize)));
    // A string longer than the buffer is cut by the copy above and would otherwise have no
    // terminator.
    if (value->DataType == dtString) buffer[ValueBufferSize - 1] = 0;
    const std::int32_t sourceSize = std::min<std::int32_t>(value->Size, ValueBufferSize);
    if (!ConvertFieldValue(value->DataType, sourceSize, value->Scale, result->DataType, result->Size,
                           result->Scale, buffer))
        return SetNullResult(result);
    const std::int32_t n = std::clamp<std::int32_t>(result->Size, 0, ValueBufferSize);
    result->SetCapacity(std::max(n, 1));
    std::memcpy(result->Value(), buffer, static_cast<std::size_t>(n));
    // A converted string that fills the whole size loses its last character to the terminator.
    if (result->DataType == dtString && n > 0) result->Value()[n - 1] = 0;
}

// Reads the arguments of source and writes the value into result, whose type has been settled
// beforehand. Each case builds its operands locally, so they are gone when it returns, and the
// index given to GetArgument must match the one given to MirrorArgument. Required arguments are
// used without a null test, which relies on the counts in ArgumentRange. An operator without a
// case leaves the result as it came.
void EvaluateFunction(const TExpToken* source, TExpToken* result, const TEvalEnv& env) {
    const std::uint8_t op = source->Operator;
    switch (op) {
    case eopSum:
    case eopRunSum:
    case eopCount:
    case eopMin:
    case eopMax:
    case eopAvg: {
        // Nothing is summed or counted here: an aggregate only passes on the value of its argument
        // for the current evaluation.
        if (!source->GetArgument(0)) return SetNullResult(result);
        TOperand a(env, source->GetArgument(0), MirrorArgument(env, result, 0));
        if (a->DataType == result->DataType) {
            CopyValue(result, a.get());
        } else if (op == eopCount) {
            // COUNT takes any type: only whether a value is there passes on.
            if (a->IsNull || a->DataType == dtUntyped) return SetNullResult(result);
            result->IsNull = 0;
            // The 0 is a mere placeholder; what matters is that the result is not NULL.
            PutValue<std::int32_t>(result, 0);
        } else {
            AssignConvertedValue(result, a.get());
        }
        return;
    }
    case eopUpper:
    case eopLower: {
        TOperand a(env, source->GetArgument(0), MirrorArgument(env, result, 0));
        // The case is changed in place, so the text is copied into the result first and the
        // operand keeps its own.
        CopyString(result, a.get());
        char* text = reinterpret_cast<char*>(result->Value());
        if (op == eopUpper)
            LocaleUpperCase(env.Locale, text);
        else
            LocaleLowerCase(env.Locale, text);
        return;
    }
    case eopSubstring: {
        TOperand a(env, source->GetArgument(0), MirrorArgument(env, result, 0));
        TOperand from(env, source->GetArgument(1), MirrorArgument(env, result, 1));
        const char* text = TextOf(a.get());
        const std::int64_t length = static_cast<std::int64_t>(std::strlen(text));
        // Positions start at 1, and anything lower is treated as 1.
        const std::int64_t start = std::max<std::int64_t>(IntegerArgument(from.get()), 1);
        std::int64_t count = length - start + 1;
        if (source->GetArgument(2)) {
            TOperand n(env, source->GetArgument(2), MirrorArgument(env, result, 2));
            count = IntegerArgument(n.get());
        }
        // SUBSTRING("database", 5, 10) has length 8 and start 5, so 4 characters are available,
        // the count of 10 is cut to 4 and the result is "base". A start of 12 leaves 0 available,
        // and the empty text becomes NULL in PutString.
        const std::int64_t available = std::max<std::int64_t>(length - (start - 1), 0);
        const std::int64_t take = std::clamp<std::int64_t>(count, 0, available);
        PutString(result, start - 1 < length ? text + (start - 1) : "", static_cast<std::size_t>(take));
        return;
    }
    case eopReplace: {
        // The arguments are in the order search, replacement, text.
        TOperand text(env, source->GetArgument(2), MirrorArgument(env, result, 2));
        TOperand with(env, source->GetArgument(1), MirrorArgument(env, result, 1));
        TOperand search(env, source->GetArgument(0), MirrorArgument(env, result, 0));
        const std::string_view s = TextOf(search.get()), w = TextOf(with.get()), t = TextOf(text.get());
        // An empty search text would be found at the same position for ever in the counting loop;
        // the text is returned unchanged instead.
        if (s.empty()) {
            PutString(result, t.data(), t.size());
            return;
        }
        std::uint64_t occurrences = 0;
        for (std::size_t at = t.find(s); at != std::string_view::npos; at = t.find(s, at + s.size()))
            ++occurrences;
        // The final length is worked out and checked before the new string is built. Replacing X
        // by "--" in "aXbX" gives 4 - 2 + 4 = 6. The subtraction cannot go below zero because the
        // occurrences counted do not overlap.
        RequireStringLength(t.size() - occurrences * s.size() + occurrences * w.size(), "REPLACE");
        const std::string replaced = StrReplaceAll(s, w, t);
        PutString(result, replaced.data(), replaced.size());
        return;
    }
    case eopPosition:
    case eopOccurs: {
        TOperand search(env, source->GetArgument(0), MirrorArgument(env, result, 0));
        TOperand text(env, source->GetArgument(1), MirrorArgument(env, result, 1));
        std::int32_t v = 0;
        // A NULL text gives 0, not NULL.
        if (!text->IsNull) {
            const std::string_view s = TextOf(search.get()), t = TextOf(text.get());
            v = static_cast<std::int32_t>(op == eopPosition ? StrPosition(s, t)
                                                            : (s.empty() ? 0 : StrOccurrences(s, t)));
        }
        result->IsNull = 0;
        PutValue<std::int32_t>(result, v);
        return;
    }
    case eopLTrim:
    case eopRTrim:
    case eopAllTrim: {
        TOperand text(env, source->GetArgument(1), MirrorArgument(env, result, 1));
        char trim = 0;
        {
            TOperand character(env, source->GetArgument(0), MirrorArgument(env, result, 0));
            // Only the first character of the argument is used; an empty one gives 0, and then
            // nothing is trimmed.
            trim = TextOf(character.get())[0];
        }
        CopyString(result, text.get());
        char* s = reinterpret_cast<char*>(result->Value());
        if (trim != 0) {
            if (op == eopLTrim)
                StrTrimCharLeft(s, trim);
            else if (op == eopRTrim)
                StrTrimCharRight(s, trim);
            else
                StrTrimChar(s, trim);
        }
        // A text trimmed down to nothing is NULL, as with the functions that go through PutString.
        EmptyGivesNull(result);
        return;
    }
    case eopLength: {
        TOperand a(env, source->GetArgument(0), MirrorArgument(env, result, 0));
        result->IsNull = 0;
        // The length of NULL is 0, and the terminator is not counted.
        PutValue<std::int32_t>(result,
                               a->IsNull ? 0 : static_cast<std::int32_t>(std::strlen(TextOf(a.get()))));
        return;
    }
    case eopLeft:
    case eopRight: {
        TOperand a(env, source->GetArgument(0), MirrorArgument(env, result, 0));
        TOperand n(env, source->GetArgument(1), MirrorArgument(env, result, 1));
        const char* text = TextOf(a.get());
        const std::int64_t length = static_cast<std::int64_t>(std::strlen(text));
        // A negative count becomes 0 and one beyond the text becomes the whole text.
        // RIGHT("abcdef", 2) starts at 6 - 2 = 4 and gives "ef".
        const std::int64_t take = std::clamp<std::int64_t>(IntegerArgument(n.get()), 0, length);
        PutString(result, op == eopLeft ? text : text + (length - take), static_cast<std::size_t>(take));
        return;
    }
    case eopRepeat: {
        TOperand a(env, source->GetArgument(0), MirrorArgument(env, result, 0));
        TOperand n(env, source->GetArgument(1), MirrorArgument(env, result, 1));
        const char* text = TextOf(a.get());
        const std::int64_t length = static_cast<std::int64_t>(std::strlen(text));
        const std::int64_t count = std::max<std::int64_t>(IntegerArgument(n.get()), 0);
        const std::int64_t limit = kMaxExpressionStringSize - 1;
        // Compared by division because length * count could overflow. For the same reason the
        // check is handed limit + 1 and not the real length.
        if (length > 0 && count > limit / length) RequireStringLength(std::uint64_t(limit) + 1, "REPEAT");
        const std::int64_t total = length * count;
        result->SetCapacity(static_cast<std::int32_t>(total + 1));
        char* out = reinterpret_cast<char*>(result->Value());
        // The copies are laid straight into the result's buffer. An empty text makes total 0, so
        // the loop, whose step would be 0, is never entered.
        for (std::int64_t done = 0; done < total; done += length)
            std::memcpy(out + done, text, static_cast<std::size_t>(std::min(length, total - done)));
        PutString(result, out, static_cast<std::size_t>(total));
        return;
    }
    case eopConcat: {
        TOperand a(env, source->GetArgument(0), MirrorArgument(env, result, 0));
        TOperand b(env, source->GetArgument(1), MirrorArgument(env, result, 1));
        // Both sizes count a terminator and the joined text needs one: "ab" and "cd" give 3 + 3 -
        // 1 = 5. The sum is taken in 64 bits and then held between 1 and the largest string size.
        const std::int64_t size = std::int64_t{a->Size} + b->Size - 1;
        result->Size = static_cast<std::int32_t>(std::clamp<std::int64_t>(size, 1, kMaxExpressionStringSize));
        result->Scale = 0;
        EvaluateBinaryOperator(eopAdd, a.get(), b.get(), result, env.Locale);
        return;
    }
    case eopCast: {
        TOperand a(env, source->GetArgument(0), MirrorArgument(env, result, 0));
        // Only the first argument is evaluated; the target type is read from the result.
        AssignConvertedValue(result, a.get());
        return;
    }
    case eopExtractYear:
    case eopExtractMonth:
    case eopExtractWeek:
    case eopExtractDay:
    case eopExtractDayOfWeek:
    case eopExtractDayOfYear:
    case eopExtractHour:
    case eopExtractMinute:
    case eopExtractSecond:
    case eopExtractMSecond: {
        TOperand a(env, source->GetArgument(0), MirrorArgument(env, result, 0));
        EvaluateExtract(op, a.get(), result);
        return;
    }
    case eopYearsFromMsecs:
    case eopDaysFromMsecs:
    case eopHoursFromMsecs:
    case eopMinsFromMsecs:
    case eopSecsFromMsecs:
    case eopMsecsFromMsecs: {
        TOperand a(env, source->GetArgument(0), MirrorArgument(env, result, 0));
        EvaluateMsecsPart(op, a.get(), result);
        return;
    }
    case eopIf:
    case eopIfNull: {
        // Only the chosen branch is evaluated. IF takes argument 1 for a true test and argument 2
        // for false or NULL; IFNULL takes argument 1 when the test is NULL and argument 2
        // otherwise.
        std::size_t chosen = 2;
        {
            TOperand test(env, source->GetArgument(0), MirrorArgument(env, result, 0));
            if (op == eopIf)
                chosen = !test->IsNull && GetValue<std::uint16_t>(test.get()) != 0 ? 1 : 2;
            else
                chosen = test->IsNull ? 1 : 2;
        }
        if (!source->GetArgument(chosen)) return SetNullResult(result);
        TOperand value(env, source->GetArgument(chosen), MirrorArgument(env, result, chosen));
        AssignConvertedValue(result, value.get());
        return;
    }
    case eopCoalesce:
        // Stops at the first argument with a value, so COALESCE(NULL, 5, 7) gives 5 and never
        // evaluates the 7.
        for (std::size_t i = 0; i < source->ArgumentCount(); ++i) {
            if (!source->GetArgument(i)) continue;
            TOperand value(env, source->GetArgument(i), MirrorArgument(env, result, i));
            if (!value->IsNull && value->DataType != dtUntyped) {
                AssignConvertedValue(result, value.get());
                return;
            }
        }
        return SetNullResult(result);
    case eopAbs: {
        TOperand a(env, source->GetArgument(0), MirrorArgument(env, result, 0));
        EvaluateAbs(a.get(), result);
        return;
    }
    case eopRound:
    case eopTruncate: {
        TOperand a(env, source->GetArgument(0), MirrorArgument(env, result, 0));
        if (source->GetArgument(1)) {
            TOperand places(env, source->GetArgument(1), MirrorArgument(env, result, 1));
            EvaluateRoundTruncate(op == eopRound, a.get(), places.get(), result);
        } else {
            EvaluateRoundTruncate(op == eopRound, a.get(), nullptr, result);
        }
        return;
    }
    case eopMod: {
        TOperand a(env, source->GetArgument(0), MirrorArgument(env, result, 0));
        TOperand b(env, source->GetArgument(1), MirrorArgument(env, result, 1));
        // Shares its calculation with the binary operator of the same code, so both spellings
        // agree.
        EvaluateBinaryOperator(eopMod, a.get(), b.get(), result, env.Locale);
        return;
    }
    case eopAcos:
    case eopAsin:
    case eopAtan:
    case eopCos:
    case eopCot:
    case eopDegrees:
    case eopExp:
    case eopLog:
    case eopLog10:
    case eopRadians:
    case eopSin:
    case eopSqrt:
    case eopTan: {
        TOperand a(env, source->GetArgument(0), MirrorArgument(env, result, 0));
        // An operator added to this group needs its own case in EvaluateMath as well, where an
        // unlisted one yields 0.
        EvaluateMath(op, a.get(), result);
        return;
    }
    case eopAtan2:
    case eopPower: {
        TOperand a(env, source->GetArgument(0), MirrorArgument(env, result, 0));
        TOperand b(env, source->GetArgument(1), MirrorArgument(env, result, 1));
        if (a->IsNull || b->IsNull) return SetNullResult(result);
        const long double x = ValueAsFloat(a->DataType, a->Value()),
                          y = ValueAsFloat(b->DataType, b->Value());
        result->IsNull = 0;
        // For ATAN2 the first argument is the vertical coordinate, despite its name here: ATAN2(1,
        // 0) is half of pi. POWER(2, 10) is 1024.
        PutValue<double>(result, static_cast<double>(op == eopAtan2 ? std::atan2(x, y) : std::pow(x, y)));
        return;
    }
    case eopCeiling:
    case eopFloor: {
        TOperand a(env, source->GetArgument(0), MirrorArgument(env, result, 0));
        EvaluateCeilingFloor(op == eopCeiling, a.get(), result);
        return;
    }
    case eopPi:
        result->IsNull = 0;
        PutValue<double>(result, 3.141592653589793);
        return;
    case eopRand: {
        double v = 0;
        if (source->GetArgument(0)) {
            TOperand seed(env, source->GetArgument(0), MirrorArgument(env, result, 0));
            // The argument is an upper bound, not a seed for the generator: RAND(6) gives a whole
            // number from 0 to 5, and a bound of 0 or less gives 0. A NULL or missing argument
            // gives a fraction below 1.
            const std::int64_t n = seed->IsNull ? -1 : IntegerArgument(seed.get());
            if (seed->IsNull)
                v = RandomSource().NextUnit();
            else
                v = n > 0 ? static_cast<double>(RandomSource().NextBelow(n)) : 0.0;
        } else {
            v = RandomSource().NextUnit();
        }
        result->IsNull = 0;
        PutValue<double>(result, v);
        return;
    }
    case eopSign: {
        TOperand a(env, source->GetArgument(0), MirrorArgument(env, result, 0));
        if (a->IsNull) return SetNullResult(result);
        const long double x = ValueAsFloat(a->DataType, a->Value());
        result->IsNull = 0;
        PutValue<std::int32_t>(result, x < 0 ? -1 : (x > 0 ? 1 : 0));
        return;
    }
    case eopTextSearch:
    case eopTextOccurs: {
        TOperand search(env, source->GetArgument(0), MirrorArgument(env, result, 0));
        TOperand column(env, source->GetArgument(1), MirrorArgument(env, result, 1));
        // The link is handed the argument node itself beside the evaluated text, because it has to
        // find out from the node which cursor the column belongs to.
        TExpressionTextSearchLink* link = source->GetArgument(1) ? ExpressionTextSearchLink() : nullptr;
        result->IsNull = 0;
        if (op == eopTextSearch) {
            bool found = false;
            // The answer is reset when the link reports failure, so whatever it may have left in
            // found does not count. Without a link the result is false, and for the occurrences 0,
            // never NULL.
            if (link && !link->TextSearch(env.ReaderObject, *source->GetArgument(1), TextOf(search.get()),
                                          TextOf(column.get()), found))
                found = false;
            SetBooleanResult(result, found);
        } else {
            std::int32_t count = 0;
            if (link && !link->TextOccurs(env.ReaderObject, *source->GetArgument(1), TextOf(search.get()),
                                          TextOf(column.get()), count))
                count = 0;
            PutValue<std::int32_t>(result, count);
        }
        return;
    }
    case eopLastAutoInc:
    case eopIdentCurrent: {
        TExpressionQueryLink* link = ExpressionQueryLink();
        result->IsNull = 0;
        // Needs both a source table on the node and an installed link; with either missing the
        // value is 0.
        PutValue<std::int32_t>(result,
                               source->SourceTable && link ? link->LastRecordID(source->SourceTable) : 0);
        return;
    }
    case eopCustomFunction: EvaluateCustomFunction(source, result, env); return;
    default: return;
    }
}
