// The precedence grammar of TExpressionParser: eight levels from OR down to
// the primary, the function calls and the SQL data types.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>
#include <unordered_map>

#include "dbengine/core/data_types.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/utils.h"
#include "dbengine/expr/canonical_text.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/expr/expression_parser.h"
#include "dbengine/expr/sql_link.h"
#include "dbengine/expr/type_codes.h"
#include "platform/base/string_utils.h"
#include "platform/os/system.h"

// Counts recursion through parentheses and function calls.
class TNestingGuard {
public:
    // EnterNesting raises at the limit before it counts. A constructor that throws gets no
    // destructor call, so the decrement below runs only for a level that was really counted.
    explicit TNestingGuard(TExpressionParser& parser) : FParser(parser) { FParser.EnterNesting(); }
    ~TNestingGuard() { --FParser.FNesting; }

private:
    // Held by reference, so a guard must not outlive its parser. The guards here are locals of the
    // parse methods and unwind in reverse order, also when a syntax error is thrown.
    TExpressionParser& FParser;
};

namespace {

// The binary links from node down its left edge.
int LeftChainLinks(const TExpToken* node) {
    // Follows Left only, so the length of a chain such as a + b + c is measured without looking
    // into the right operands. That tree is ((a + b) + c), which has two links if both nodes count
    // as links.
    int links = 0;
    for (; IsBinaryLink(node); node = node->Left) ++links;
    return links;
}

// The node comes back as a raw pointer with no owner. Put it in a TExpressionHolder or attach it
// to a parent before calling anything that can raise, or it is lost on a syntax error.
TExpToken* NewNode(std::uint8_t kind, std::uint8_t op, const std::string& text) {
    TExpToken* node = AcquireExpToken();
    node->Kind = kind;
    node->Operator = op;
    node->Text = text;
    return node;
}

// The data size counts the closing zero: 'abc' is stored as 4 bytes and an empty text as 1. The
// copy is skipped for an empty text, while the terminator is still written.
void SetStringValue(TExpToken* node, const std::string& text) {
    node->DataType = dtString;
    node->SetDataSize(static_cast<std::int32_t>(text.size()) + 1);
    if (!text.empty()) std::memcpy(node->Value(), text.data(), text.size());
    node->Value()[text.size()] = 0;
}

// The stored width is that of T, so the caller's argument type decides the layout: an std::int32_t
// writes 4 bytes, a double 8. Cast at the call when the type of an expression is not exactly the
// one wanted.
template <typename T>
void SetFixedValue(TExpToken* node, std::uint8_t type, T value) {
    node->DataType = type;
    node->SetDataSize(static_cast<std::int32_t>(sizeof(T)));
    std::memcpy(node->Value(), &value, sizeof(T));
}

// Today's day number and the milliseconds of the day now, local time.
void LocalNow(std::int32_t& day, std::int32_t& msecs) {
    using namespace std::chrono;
    // The clock is read once and both results come from that reading. Two readings could straddle
    // midnight and pair the old day with the new time.
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    // The calendar date is taken from the local fields and not from the UTC seconds, so the day
    // changes at local midnight. tm_year counts from 1900 and tm_mon from 0, hence the two
    // corrections.
    const days civil =
        sys_days(year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday).time_since_epoch();
    // With this offset day 1 is 0001-01-01 of the Gregorian calendar extended backwards, so
    // 1970-01-02 becomes 719164.
    day = static_cast<std::int32_t>(civil.count()) + 719163;  // day number of 1970-01-01
    // For 01:02:03.004 this is ((1 * 60 + 2) * 60 + 3) * 1000 + 4 = 3723004. The largest value of
    // an ordinary day is 86399999, which fits 32 bits.
    msecs = static_cast<std::int32_t>(((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + ms);
}

// Functions whose arguments follow one of a few simple shapes.
enum class ArgShape {
    // Parsed like One, but refused unless the caller set epoAggregates.
    Aggregate,
    One,
    // In the shapes named after a keyword, that keyword and a comma are interchangeable, so LEFT(a
    // FOR 3) and LEFT(a, 3) give the same arguments.
    TwoFor,
    TwoWith,
    Substring,
    Replace,
    TwoIn,
    Cast,
    // Trim reads a mode keyword and the characters to trim from the text. PaddedTrim reads one
    // operand and supplies a blank itself, so both end with the same two arguments.
    Trim,
    PaddedTrim,
    Extract,
    // The second argument is optional here and in OnePlusSecond. They differ in the keyword, TO or
    // RANGE, and in how much expression the second argument may hold.
    OnePlusPrimary,
    TwoComma,
    None,
    TwoTo,
    OnePlusSecond,
    If,
    IfNull,
    Coalesce,
    SearchIn,
    OnePrimary,
};

struct FunctionSpec {
    // Zero for TRIM and EXTRACT, whose operator is known only after the mode or part keyword has
    // been read.
    std::uint8_t Op;
    // Zero where the table fixes no result type, as for SUM, ABS or IF. CAST starts at zero too
    // and gets its type from ParseDataType.
    std::uint8_t Type;
    // Zero means that no value buffer is sized while parsing; the row then leaves the data size of
    // the node alone.
    std::int32_t Size;
    ArgShape Shape;
    // For TRIM and EXTRACT this is the message for a missing mode or part keyword. A row whose
    // shape calls ExpectSeparator must have the text, because the pointer is turned into a
    // std::string even when the separator is present, and null is not allowed there.
    const char* Separator1;  // message of a missing first separator
    const char* Separator2;  // message of a missing second separator
};

// Keys are upper case, so callers must fold the name before the lookup. Aliases such as UCASE and
// UPPER are separate rows with the same operator; the name as typed survives in the Text of the
// node.
const std::unordered_map<std::string, FunctionSpec>& FunctionTable() {
    // Built on the first call and constant afterwards. C++ runs the initialisation of a local
    // static once even when threads race for it, so the later lookups need no lock.
    static const std::unordered_map<std::string, FunctionSpec> table = [] {
        std::unordered_map<std::string, FunctionSpec> t;
        auto add = [&t](const char* name, std::uint8_t op, std::uint8_t type, std::int32_t size,
                        ArgShape shape, const char* s1 = nullptr, const char* s2 = nullptr) {
            // emplace keeps the first row when a name is added twice, so a second add for the same
            // name has no effect.
            t.emplace(name, FunctionSpec{op, type, size, shape, s1, s2});
        };
        const std::uint8_t S = dtString, I = dtInteger, F = dtFloat;
        add("SUM", eopSum, 0, 0, ArgShape::Aggregate);
        add("RUNSUM", eopRunSum, 0, 0, ArgShape::Aggregate);
        add("COUNT", eopCount, 0, 0, ArgShape::Aggregate);
        add("MIN", eopMin, 0, 0, ArgShape::Aggregate);
        add("MAX", eopMax, 0, 0, ArgShape::Aggregate);
        add("AVG", eopAvg, 0, 0, ArgShape::Aggregate);
        add("UPPER", eopUpper, S, 0, ArgShape::One);
        add("UCASE", eopUpper, S, 0, ArgShape::One);
        add("LOWER", eopLower, S, 0, ArgShape::One);
        add("LCASE", eopLower, S, 0, ArgShape::One);
        add("LEFT", eopLeft, S, 0, ArgShape::TwoFor,
            "FOR keyword or comma separator expected after first LEFT function argument, instead found '");
        add("RIGHT", eopRight, S, 0, ArgShape::TwoFor,
            "FOR keyword or comma separator expected after first RIGHT function argument, instead found '");
        add("REPEAT", eopRepeat, S, 0, ArgShape::TwoFor,
            "FOR keyword or comma separator expected after first REPEAT function argument, instead found '");
        add("CONCAT", eopConcat, S, 0, ArgShape::TwoWith,
            "WITH keyword or comma separator expected after first CONCAT function argument, instead found '");
        add("LENGTH", eopLength, I, 4, ArgShape::One);
        add("SUBSTRING", eopSubstring, S, 0, ArgShape::Substring,
            "FROM keyword or comma separator expected after first SUBSTRING function argument, instead found "
            "'");
        add("REPLACE", eopReplace, S, 0, ArgShape::Replace,
            "WITH keyword or comma separator expected after first REPLACE function argument, instead found '",
            "IN keyword or comma separator expected after second REPLACE function argument, instead found '");
        const char* posMessage = "IN keyword or comma separator expected after first POS or POSITION "
                                 "function argument, instead found '";
        add("POS", eopPosition, I, 4, ArgShape::TwoIn, posMessage);
        add("POSITION", eopPosition, I, 4, ArgShape::TwoIn, posMessage);
        add("OCCURS", eopOccurs, I, 4, ArgShape::TwoIn,
            "IN keyword or comma separator expected after first OCCURS function argument, instead found '");
        add("CAST", eopCast, 0, 0, ArgShape::Cast,
            "AS keyword or comma separator expected after first CAST function argument, instead found '");
        add("TRIM", 0, S, 0, ArgShape::Trim,
            "LEADING, TRAILING, or BOTH keyword expected after TRIM keyword, instead found '",
            "FROM keyword or comma separator expected after second TRIM function argument, instead found '");
        add("LTRIM", eopLTrim, S, 0, ArgShape::PaddedTrim);
        add("RTRIM", eopRTrim, S, 0, ArgShape::PaddedTrim);
        add("ALLTRIM", eopAllTrim, S, 0, ArgShape::PaddedTrim);
        add("EXTRACT", 0, I, 4, ArgShape::Extract,
            "YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND keyword expected "
            "after EXTRACT keyword, instead found '",
            "FROM keyword or comma separator expected after second EXTRACT function argument, instead found "
            "'");
        add("YEARSFROMMSECS", eopYearsFromMsecs, I, 4, ArgShape::One);
        add("DAYSFROMMSECS", eopDaysFromMsecs, I, 4, ArgShape::One);
        add("HOURSFROMMSECS", eopHoursFromMsecs, I, 4, ArgShape::One);
        add("MINSFROMMSECS", eopMinsFromMsecs, I, 4, ArgShape::One);
        add("SECSFROMMSECS", eopSecsFromMsecs, I, 4, ArgShape::One);
        add("MSECSFROMMSECS", eopMsecsFromMsecs, I, 4, ArgShape::One);
        add("ABS", eopAbs, 0, 0, ArgShape::One);
        add("ROUND", eopRound, 0, 0, ArgShape::OnePlusPrimary);
        // The same operator code serves a MOD b. The position tells them apart: MOD where an
        // operand is due, followed by a parenthesis, is this call, and MOD after an operand is
        // taken by ParseMultiplicative.
        add("MOD", eopMod, 0, 0, ArgShape::TwoComma,
            "Comma separator expected after first MOD function argument, instead found '");
        add("ACOS", eopAcos, F, 8, ArgShape::One);
        add("ASIN", eopAsin, F, 8, ArgShape::One);
        add("ATAN", eopAtan, F, 8, ArgShape::One);
        add("COS", eopCos, F, 8, ArgShape::One);
        add("COT", eopCot, F, 8, ArgShape::One);
        add("DEGREES", eopDegrees, F, 8, ArgShape::One);
        add("EXP", eopExp, F, 8, ArgShape::One);
        add("LOG", eopLog, F, 8, ArgShape::One);
        add("LOG10", eopLog10, F, 8, ArgShape::One);
        add("RADIANS", eopRadians, F, 8, ArgShape::One);
        add("SIN", eopSin, F, 8, ArgShape::One);
        add("SQRT", eopSqrt, F, 8, ArgShape::One);
        add("TAN", eopTan, F, 8, ArgShape::One);
        add("ATAN2", eopAtan2, F, 8, ArgShape::TwoComma,
            "Comma separator expected after first ATAN2 function argument, instead found '");
        add("CEILING", eopCeiling, dtLargeInt, 8, ArgShape::One);
        add("CEIL", eopCeiling, dtLargeInt, 8, ArgShape::One);
        add("FLOOR", eopFloor, dtLargeInt, 8, ArgShape::One);
        // PI() comes through this row. PI without parentheses is handled in ParseNameOrFunction,
        // which sets the same operator, type and size of 8 itself, so a change here has to be made
        // there too.
        add("PI", eopPi, F, 8, ArgShape::None);
        add("POWER", eopPower, F, 8, ArgShape::TwoTo,
            "TO keyword or comma separator expected after first POWER function argument, instead found '");
        add("RAND", eopRand, F, 8, ArgShape::OnePlusSecond);
        add("SIGN", eopSign, I, 4, ArgShape::One);
        add("TRUNCATE", eopTruncate, 0, 0, ArgShape::OnePlusPrimary);
        add("TRUNC", eopTruncate, 0, 0, ArgShape::OnePlusPrimary);
        add("IF", eopIf, 0, 0, ArgShape::If,
            "THEN keyword or comma separator expected after first IF function argument, instead found '",
            "ELSE keyword or comma separator expected after second IF function argument, instead found '");
        add("IFNULL", eopIfNull, 0, 0, ArgShape::IfNull,
            "THEN keyword or comma separator expected after first IFNULL function argument, instead found '",
            "ELSE keyword or comma separator expected after second IFNULL function argument, instead found "
            "'");
        add("COALESCE", eopCoalesce, 0, 0, ArgShape::Coalesce);
        add("TEXTSEARCH", eopTextSearch, dtBoolean, 0, ArgShape::SearchIn,
            "IN keyword or comma separator expected after first TEXTSEARCH function argument, instead found "
            "'");
        add("TEXTOCCURS", eopTextOccurs, dtWord, 0, ArgShape::SearchIn,
            "IN keyword or comma separator expected after first TEXTOCCURS function argument, instead found "
            "'");
        add("LASTAUTOINC", eopLastAutoInc, I, 4, ArgShape::OnePrimary);
        add("IDENT_CURRENT", eopIdentCurrent, I, 4, ArgShape::OnePrimary);
        return t;
    }();
    return table;
}

// Pairs a keyword inside the parentheses with the operator that replaces the zero of the
// function's row.
struct KeywordOp {
    const char* Word;
    std::uint8_t Op;
};

constexpr KeywordOp kExtractParts[] = {
    {"YEAR", eopExtractYear},       {"MONTH", eopExtractMonth},         {"WEEK", eopExtractWeek},
    {"DAY", eopExtractDay},         {"DAYOFWEEK", eopExtractDayOfWeek}, {"DAYOFYEAR", eopExtractDayOfYear},
    {"HOUR", eopExtractHour},       {"MINUTE", eopExtractMinute},       {"SECOND", eopExtractSecond},
    {"MSECOND", eopExtractMSecond},
};

constexpr KeywordOp kTrimModes[] = {{"LEADING", eopLTrim}, {"TRAILING", eopRTrim}, {"BOTH", eopAllTrim}};

// Expects upper case. Shared by ParseNameOrFunction and ParseFunction, so CURRENT_DATE and
// CURRENT_DATE() both work. TRUE, FALSE and NULL are not in the list and so have no form with
// parentheses.
bool IsCurrentConstantName(const std::string& upper) {
    return upper == "CURRENT_DATE" || upper == "CURRENT_TIME" || upper == "CURRENT_TIMESTAMP" ||
           upper == "CURRENT_GUID";
}

}  // namespace

// ---- entry points -------------------------------------------------------------

void TExpressionParser::EnterNesting() {
    // Limits the recursion while it happens, before the stack can run out. RequireDepth limits the
    // height of the finished tree instead, and both use the same maximum.
    if (FNesting >= kMaxExpressionDepth) RaiseError("Expression nested too deeply in ");
    ++FNesting;
}

// FDepth is a second result of the parse methods: after one returns, it holds the depth of the
// tree just returned, 1 for a plain operand and 2 for -a. The next parse call overwrites it, so
// callers copy it first when they need it later.
void TExpressionParser::RequireDepth(int depth) {
    if (depth > kMaxExpressionDepth) RaiseError("Expression nested too deeply in ");
    FDepth = depth;
}

// Long chains such as a OR b OR c are parsed in a loop and do not use up the recursion limit, so
// they have a limit of their own. It applies only when the parser works for a statement.
void TExpressionParser::RequireChain(int links) {
    if (Statement && links > kMaxStatementChainLinks) RaiseError("Expression too long in ");
}

// The entry points return null when no text is left, and the caller must expect that. The level
// methods have no such test: an end of text in mid-expression reaches the default case of
// ParsePrimaryLevel and raises, so operands inside a tree are never null.
TExpToken* TExpressionParser::ParseExpression(ExpParseOptions options) {
    if (FKind == elkEnd) return nullptr;
    TNestingGuard guard(*this);
    return ParseOr(options);
}

// Starts below OR, AND and a leading NOT, so those words stay unread for the caller.
TExpToken* TExpressionParser::ParseComparison(ExpParseOptions options) {
    if (FKind == elkEnd) return nullptr;
    TNestingGuard guard(*this);
    return ParseComparisonLevel(options);
}

// Stops before comparisons and predicates. In a = b it returns a and leaves the = as the current
// token.
TExpToken* TExpressionParser::ParseAdditive(ExpParseOptions options) {
    if (FKind == elkEnd) return nullptr;
    TNestingGuard guard(*this);
    return ParseAdditiveLevel(options);
}

TExpToken* TExpressionParser::ParseUnary(ExpParseOptions options) {
    if (FKind == elkEnd) return nullptr;
    TNestingGuard guard(*this);
    return ParseUnaryLevel(options);
}

// Reads one operand without a sign or a binary operator, though a parenthesised operand may hold a
// whole OR expression.
TExpToken* TExpressionParser::ParsePrimary(ExpParseOptions options) {
    if (FKind == elkEnd) return nullptr;
    TNestingGuard guard(*this);
    return ParsePrimaryLevel(options);
}

// The link carries its own blanks and joins the symbol to Context, as in " in " or " found in ".
void TExpressionParser::RaiseUnknownSymbol(const char* link) const {
    RaiseMessage("Unknown or unexpected symbol '" + GetTokenText() + "'" + link + Context);
}

void TExpressionParser::CheckPredicatesAllowed(ExpParseOptions options) const {
    if (!(options & epoPredicates))
        RaiseError("Extended predicate operators (LIKE, BETWEEN, IN, IS NULL) are not allowed in ");
}

// A comma is accepted whatever the keyword is, and a null keyword means comma only. The token is
// consumed only on success, so a false result leaves the position unchanged and an optional
// argument can be probed for.
bool TExpressionParser::AcceptSeparator(const char* keyword) {
    if ((keyword && IsKeyword(keyword)) || FKind == ',') {
        NextToken();
        return true;
    }
    return false;
}

void TExpressionParser::ExpectSeparator(const char* keyword, const std::string& message) {
    if (!AcceptSeparator(keyword)) RaiseFound(message);
}

// ---- binary levels ------------------------------------------------------------

TExpToken* TExpressionParser::ParseOr(ExpParseOptions options) {
    // Each pass makes the tree so far the left operand of a new node, so a OR b OR c becomes ((a
    // OR b) OR c). ParseAnd, ParseAdditiveLevel and ParseMultiplicative build their chains the
    // same way.
    TExpressionHolder tree(ParseAnd(options));
    int depth = FDepth;
    // The count does not start at zero because the first operand may already be a chain, for
    // instance a AND b before the OR, or a parenthesised one, which leaves no node of its own.
    int links = LeftChainLinks(tree.get());
    while (IsKeyword("OR")) {
        // Created before NextToken because the node keeps the operator as typed, and GetTokenText
        // refers to the current token.
        TExpressionHolder node(NewNode(etkBinary, eopOr, GetTokenText()));
        node->DataType = dtBoolean;
        // The left side moves into the node before the right side is parsed. If ParseAnd raises,
        // the one holder still owns everything built so far.
        node->Left = tree.release();
        NextToken();
        node->Right = ParseAnd(options);
        RequireDepth(BinaryNesting(node->Left, depth, FDepth));
        // The new node sits on top of the left edge and lengthens it by one, so adding one
        // replaces a fresh walk. Walking the chain again on each pass would make the work grow
        // with the square of its length.
        RequireChain(++links);
        depth = FDepth;
        tree.reset(node.release());
    }
    FDepth = depth;
    return tree.release();
}

// Binds tighter than OR because ParseOr takes its operands from here: a OR b AND c becomes a OR (b
// AND c).
TExpToken* TExpressionParser::ParseAnd(ExpParseOptions options) {
    TExpressionHolder tree(ParseNot(options));
    int depth = FDepth;
    int links = LeftChainLinks(tree.get());
    while (IsKeyword("AND")) {
        TExpressionHolder node(NewNode(etkBinary, eopAnd, GetTokenText()));
        node->DataType = dtBoolean;
        node->Left = tree.release();
        NextToken();
        node->Right = ParseNot(options);
        RequireDepth(BinaryNesting(node->Left, depth, FDepth));
        RequireChain(++links);
        depth = FDepth;
        tree.reset(node.release());
    }
    FDepth = depth;
    return tree.release();
}

// NOT is looser than a comparison, so NOT a = b means NOT (a = b). The operand starts at the
// comparison level, so one NOT is taken here and a second one goes in parentheses: NOT (NOT a).
TExpToken* TExpressionParser::ParseNot(ExpParseOptions options) {
    if (!IsKeyword("NOT")) return ParseComparisonLevel(options);
    TExpressionHolder node(NewNode(etkUnary, eopNot, GetTokenText()));
    node->DataType = dtBoolean;
    NextToken();
    node->Left = ParseComparisonLevel(options);
    RequireDepth(FDepth + 1);
    return node.release();
}

// There is no loop, so an operand takes one comparison or one predicate. In a = b = c the second =
// stays unread and is left to the caller.
TExpToken* TExpressionParser::ParseComparisonLevel(ExpParseOptions options) {
    TExpressionHolder left(ParseAdditiveLevel(options));
    // Saved because parsing the right operand overwrites FDepth, while the nesting check needs the
    // depths of both sides.
    const int leftDepth = FDepth;
    std::uint8_t op = eopNone;
    std::string text;
    if (FKind == '=') {
        op = eopEqual;
        text = "=";
        NextToken();
    } else if (FKind == '<') {
        NextToken();
        if (FKind == '>') {
            op = eopNotEqual;
            // The two signs are separate tokens, and the node text is a fixed form with a blank
            // between them.
            text = "< >";
            NextToken();
        } else if (FKind == '=') {
            op = eopLessEqual;
            text = "< =";
            NextToken();
        } else {
            op = eopLess;
            text = "<";
        }
    } else if (FKind == '>') {
        NextToken();
        if (FKind == '=') {
            op = eopGreaterEqual;
            text = "> =";
            NextToken();
        } else {
            op = eopGreater;
            text = ">";
        }
    } else if (IsKeyword("NOT") || IsKeyword("LIKE") || IsKeyword("BETWEEN") || IsKeyword("IN") ||
               IsKeyword("IS")) {
        // Reached only after an operand, so NOT here belongs to NOT LIKE, NOT BETWEEN or NOT IN. A
        // NOT before an operand was taken by ParseNot.
        CheckPredicatesAllowed(options);
        // ParsePredicate and ParseIsNull read the depth of the tested operand from FDepth on
        // entry, so it has to be current when they are called.
        FDepth = leftDepth;
        return ParsePredicate(left.release(), options);
    } else {
        FDepth = leftDepth;
        return left.release();
    }
    TExpressionHolder node(NewNode(etkBinary, op, text));
    node->DataType = dtBoolean;
    node->Left = left.release();
    node->Right = ParseAdditiveLevel(options);
    RequireDepth(BinaryNesting(node->Left, leftDepth, FDepth));
    // Counted afresh because the left operand can itself be a long additive chain, to which the
    // comparison adds a link.
    RequireChain(LeftChainLinks(node.get()));
    return node.release();
}

// Takes ownership of the tested operand, which goes into a holder first so that a later syntax
// error releases it. The current token must be one of the five words that ParseComparisonLevel
// checked.
TExpToken* TExpressionParser::ParsePredicate(TExpToken* testedOperand, ExpParseOptions options) {
    TExpressionHolder tested(testedOperand);
    int depth = FDepth;
    if (IsKeyword("IS")) return ParseIsNull(tested.release(), options);

    std::string text;
    bool negated = false;
    if (IsKeyword("NOT")) {
        text = GetTokenText() + " ";
        NextToken();
        // IS NOT NULL does not come this way: its NOT follows IS and is read by ParseIsNull.
        if (!IsKeyword("BETWEEN") && !IsKeyword("LIKE") && !IsKeyword("IN")) RaiseUnknownSymbol(" in ");
        negated = true;
    }
    text += GetTokenText();

    TExpressionHolder node(NewNode(etkPredicate, eopNone, text));
    node->DataType = dtBoolean;
    // Argument 0 is the tested operand in each form. Bounds, pattern, list items or sub-select
    // follow from argument 1.
    node->SetArgument(0, tested.release());
    // Call it right after parsing the argument, while FDepth still belongs to that argument.
    auto addArgument = [&](TExpToken* argument) {
        node->SetArgument(node->Arguments.size(), argument);
        depth = std::max(depth, FDepth);
    };

    if (IsKeyword("BETWEEN")) {
        node->Operator = negated ? eopNotBetween : eopBetween;
        NextToken();
        // Both bounds stop below AND, which is what keeps the two uses of the word apart. In a
        // BETWEEN 1 AND 5 AND b the first AND separates the bounds, and the second is left for
        // ParseAnd.
        addArgument(ParseAdditiveLevel(options));
        if (!IsKeyword("AND"))
            RaiseFound(negated ? "Expected AND operator in NOT BETWEEN operator, instead found '"
                               : "Expected AND operator in BETWEEN operator, instead found '");
        NextToken();
        addArgument(ParseAdditiveLevel(options));
    } else if (IsKeyword("LIKE")) {
        node->Operator = negated ? eopNotLike : eopLike;
        NextToken();
        addArgument(ParseAdditiveLevel(options));
        // The escape character becomes argument 2. Without ESCAPE the node has only two arguments,
        // so their number tells whether one was given.
        if (IsKeyword("ESCAPE")) {
            NextToken();
            addArgument(ParsePrimaryLevel(options));
        }
    } else {  // IN
        NextToken();
        if (FKind != '(')
            RaiseFound(negated ? "Expected left parentheses for NOT IN operator, instead found '"
                               : "Expected left parentheses for IN operator, instead found '");
        NextToken();
        // The word straight after the parenthesis decides between sub-select and list. Both
        // branches must stop on the closing parenthesis, which is consumed once below.
        if (IsKeyword("SELECT")) {
            node->Operator = negated ? eopNotInSelect : eopInSelect;
            ParseSubSelectInto(node.get(), options);
            if (FKind != ')')
                RaiseFound(negated ? "Expected right parentheses for NOT IN operator, instead found '"
                                   : "Expected right parentheses for IN operator, instead found '");
        } else {
            node->Operator = negated ? eopNotInList : eopInList;
            // The first item is parsed before any comma is looked for, so IN () is a syntax error.
            // a IN (1, 2) gives three arguments: a, 1 and 2.
            addArgument(ParseAdditiveLevel(options));
            while (FKind == ',') {
                NextToken();
                addArgument(ParseAdditiveLevel(options));
            }
            if (FKind != ')')
                RaiseFound(negated ? "Expected right parentheses after NOT IN operator, instead found '"
                                   : "Expected right parentheses after IN operator, instead found '");
        }
        NextToken();
    }
    // One more than the deepest operand: a IN (1, 2) has operands of depth 1 and gets depth 2. For
    // a sub-select only the tested operand counts.
    RequireDepth(depth + 1);
    return node.release();
}

// There is no separate operator for a null test. a IS NULL becomes an equality node whose right
// side is a null constant, and a IS NOT NULL becomes an inequality; the Text of the node keeps the
// words as typed.
TExpToken* TExpressionParser::ParseIsNull(TExpToken* testedOperand, ExpParseOptions options) {
    TExpressionHolder tested(testedOperand);
    const int depth = FDepth;
    std::string text = GetTokenText();
    NextToken();
    std::uint8_t op = eopEqual;
    if (IsKeyword("NOT")) {
        text += " " + GetTokenText();
        NextToken();
        op = eopNotEqual;
    }
    if (!IsKeyword("NULL")) RaiseUnknownSymbol(" found in ");
    text += " " + GetTokenText();
    NextToken();
    TExpressionHolder node(NewNode(etkBinary, op, text));
    node->DataType = dtBoolean;
    node->Left = tested.release();
    TExpToken* null = NewNode(etkConstant, eopNone, "NULL");
    null->IsNull = 1;
    node->Right = null;
    // The depth of the right side is given as 1 because the null constant was made here and not
    // parsed, so FDepth does not describe it.
    RequireDepth(BinaryNesting(node->Left, depth, 1));
    RequireChain(LeftChainLinks(node.get()));
    return node.release();
}

void TExpressionParser::ParseSubSelectInto(TExpToken* predicate, ExpParseOptions options) {
    // Both conditions are needed: the option allows the syntax, and the statement object creates
    // and parses the inner query.
    if (!(options & epoSubSelects) || !Statement) RaiseError("Sub-select queries are not allowed in ");
    TExpToken* select = NewNode(etkSubSelect, eopNone, GetTokenText());
    // Attached before the inner query is parsed, so the predicate owns the node if that raises.
    // Index 1 follows the tested operand at 0.
    predicate->SetArgument(1, select);
    TDataQuery* parent = CurrentQuery;
    TDataQuery* query = Statement->CreateSubSelect(parent);
    select->SubQuery = query;
    // The inner query is current only while it is being parsed. The parent is restored on the
    // normal path and on the error path, otherwise the rest of the outer statement would be worked
    // out against the sub-select.
    CurrentQuery = query;
    try {
        Statement->ParseSubSelect(query, parent);
    } catch (...) {
        CurrentQuery = parent;
        throw;
    }
    CurrentQuery = parent;
    // The inner parse can leave FDepth at anything, so it is raised to at least 1, the depth of a
    // single node.
    FDepth = std::max(FDepth, 1);
}

TExpToken* TExpressionParser::ParseAdditiveLevel(ExpParseOptions options) {
    TExpressionHolder tree(ParseMultiplicative(options));
    int depth = FDepth;
    int links = LeftChainLinks(tree.get());
    for (;;) {
        std::uint8_t op;
        std::string text;
        if (FKind == '+') {
            op = eopAdd;
            text = "+";
        } else if (FKind == '-') {
            op = eopSubtract;
            text = "-";
        } else if (FKind == '|') {
            // The | signs arrive one at a time, so the first is passed here and the second is
            // still current at the NextToken shared by all three operators.
            NextToken();
            if (FKind != '|')
                RaiseFound("Second concatenation symbol '|' expected after first concatentation symbol, "
                           "instead found '");
            // Concatenation uses the operator code of +. Only the node text, "||" against "+",
            // still shows which was written.
            op = eopAdd;
            text = "||";
        } else {
            break;
        }
        NextToken();
        TExpressionHolder node(NewNode(etkBinary, op, text));
        // The type comes from the left operand alone. It must be read before the release in the
        // next step but one, because the holder is empty afterwards.
        node->DataType = tree->DataType;
        node->Subtype = tree->Subtype;
        node->Left = tree.release();
        node->Right = ParseMultiplicative(options);
        RequireDepth(BinaryNesting(node->Left, depth, FDepth));
        RequireChain(++links);
        depth = FDepth;
        tree.reset(node.release());
    }
    FDepth = depth;
    return tree.release();
}

// Its operands come from the unary level, so a sign binds tighter than *: -a * b is (-a) * b, and
// a * -b needs no parentheses.
TExpToken* TExpressionParser::ParseMultiplicative(ExpParseOptions options) {
    TExpressionHolder tree(ParseUnaryLevel(options));
    int depth = FDepth;
    int links = LeftChainLinks(tree.get());
    for (;;) {
        std::uint8_t op;
        if (FKind == '*')
            op = eopMultiply;
        else if (FKind == '/')
            op = eopDivide;
        else if (IsKeyword("MOD"))
            op = eopMod;
        else
            break;
        // The text is taken from the token so that the spelling of MOD is kept, which is why the
        // node is made before NextToken.
        TExpressionHolder node(NewNode(etkBinary, op, GetTokenText()));
        NextToken();
        node->DataType = tree->DataType;
        node->Subtype = tree->Subtype;
        node->Left = tree.release();
        node->Right = ParseUnaryLevel(options);
        RequireDepth(BinaryNesting(node->Left, depth, FDepth));
        RequireChain(++links);
        depth = FDepth;
        tree.reset(node.release());
    }
    FDepth = depth;
    return tree.release();
}

// Takes one sign. The operand must be a primary, so - -a is an error while -(-a) is accepted.
TExpToken* TExpressionParser::ParseUnaryLevel(ExpParseOptions options) {
    if (FKind != '+' && FKind != '-') return ParsePrimaryLevel(options);
    TExpressionHolder node(NewNode(etkUnary, FKind == '-' ? eopNegate : eopPlusSign, GetTokenText()));
    NextToken();
    node->Left = ParsePrimaryLevel(options);
    // The sign stays a node of its own and is not folded into the constant. -2147483648 is
    // therefore a negation of 2147483648, which is too large for 32 bits, and the whole expression
    // gets type dtLargeInt.
    node->DataType = node->Left->DataType;
    node->Subtype = node->Left->Subtype;
    RequireDepth(FDepth + 1);
    return node.release();
}

// ---- primaries ----------------------------------------------------------------

TExpToken* TExpressionParser::ParsePrimaryLevel(ExpParseOptions options) {
    // The depth of a single node, correct for names, constants and parameters. Function calls and
    // parentheses replace it while they parse their contents.
    FDepth = 1;
    switch (FKind) {
    case elkIdentifier: return ParseNameOrFunction(options);
    case elkBracketedName:
    case elkQuotedName: {
        const std::string name = GetTokenText();
        // A quoted * is the all-columns symbol too, never a column of that name.
        if (name == "*" && !(options & epoAllColumns))
            RaiseError("* (all columns) symbol is not allowed in ");
        NextToken();
        // Only a dot is looked for after a quoted or bracketed name. Such a name is therefore
        // never a function, nor a constant such as TRUE or CURRENT_DATE.
        if (FKind == '.') return ParseQualifiedColumn(name, options);
        TExpToken* column = NewNode(etkColumn, eopNone, name);
        // The column name is cut to 255 bytes, while the Text of the node keeps the full name.
        column->ColumnName = name.substr(0, 255);
        return column;
    }
    case elkString: {
        const std::string text = GetTokenText();
        TExpressionHolder node(NewNode(etkConstant, eopNone, text));
        SetStringValue(node.get(), text);
        // An empty string literal counts as null, although it keeps type dtString and its one-byte
        // value.
        node->IsNull = text.empty() ? 1 : 0;
        NextToken();
        return node.release();
    }
    case elkCharacter: return ParseCharacterConstant();
    case elkInteger:
    case elkNumber: return ParseNumberConstant();
    case '(': {
        NextToken();
        // ParseOr is called directly and not through ParseExpression, so the level has to be
        // counted here. Without the guard a long run of left parentheses would recurse without
        // limit.
        TNestingGuard guard(*this);
        TExpressionHolder inner(ParseOr(options));
        if (FKind != ')') RaiseFound("Right parentheses expected, instead found '");
        NextToken();
        // Parentheses leave no node behind; they show only in the shape of the tree. FDepth is
        // still that of the inner expression.
        return inner.release();
    }
    case '*': {
        if (!(options & epoAllColumns)) RaiseError("* (all columns) symbol is not allowed in ");
        TExpressionHolder column(NewNode(etkColumn, eopNone, "*"));
        column->ColumnName = "*";
        NextToken();
        return column.release();
    }
    case '?': {
        if (!(options & epoParameters)) RaiseError("Parameters are not allowed in ");
        TExpressionHolder node(NewNode(etkConstant, eopNone, "?"));
        NextToken();
        // The statement gets a pointer to the node while the tree goes on owning it. Parameters
        // are registered in the order in which they stand in the text.
        if (Statement) Statement->AddParameter(node.get());
        return node.release();
    }
    // The end of the text lands here as well, for example after a + with nothing behind it.
    default: RaiseUnknownSymbol(" found in ");
    }
}

// The first character of the token is dropped, so #65 yields the digits 65 and stores the bytes 65
// and 0. The node text holds the digits without the sign.
TExpToken* TExpressionParser::ParseCharacterConstant() {
    const std::string digits = GetTokenText().substr(1);
    // Starts out of range on purpose, so that a failed conversion cannot pass as character 0. The
    // end check refuses trailing characters: #255 is accepted, #256 and a bare # are not.
    unsigned value = 256;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value > 255)
        RaiseError("Character constants (#) must be within the range of 0 to 255 in ");
    TExpressionHolder node(NewNode(etkConstant, eopNone, digits));
    node->DataType = dtString;
    node->SetDataSize(2);
    node->Value()[0] = static_cast<std::uint8_t>(value);
    node->Value()[1] = 0;
    NextToken();
    return node.release();
}

// Picks the smallest type that holds the number: 2147483647 becomes dtInteger, 2147483648 becomes
// dtLargeInt, and 9223372036854775808 no longer fits 64 bits and becomes dtFloat.
TExpToken* TExpressionParser::ParseNumberConstant() {
    const std::string text = GetTokenText();
    TExpressionHolder node(NewNode(etkConstant, eopNone, text));
    const char* first = text.data();
    const char* last = text.data() + text.size();
    bool done = false;
    if (FKind == elkInteger) {
        std::int32_t i32 = 0;
        auto r32 = std::from_chars(first, last, i32);
        // Both tests are needed: ec reports overflow, and ptr shows whether the whole token was
        // read and not just its leading digits.
        if (r32.ec == std::errc() && r32.ptr == last) {
            SetFixedValue(node.get(), dtInteger, i32);
            done = true;
        } else {
            std::int64_t i64 = 0;
            auto r64 = std::from_chars(first, last, i64);
            if (r64.ec == std::errc() && r64.ptr == last) {
                SetFixedValue(node.get(), dtLargeInt, i64);
                done = true;
            }
        }
    }
    // Reached by integers too large for 64 bits and by every elkNumber token, which skips the
    // integer attempts altogether.
    if (!done) {
        double value = 0;
        if (!TryParseCanonicalFloat(text, value))
            RaiseMessage("Constant '" + text + "' is not a valid number  in " + Context);
        SetFixedValue(node.get(), dtFloat, value);
    }
    NextToken();
    return node.release();
}

// The caller must pass one of the known names in upper case, because any other name would end in
// the last branch and be treated as a timestamp. The current token is not touched.
TExpToken* TExpressionParser::ParseNamedConstant(const std::string& upper, const std::string& text) {
    TExpressionHolder node(NewNode(etkConstant, eopNone, text));
    if (upper == "TRUE" || upper == "FALSE") {
        SetFixedValue(node.get(), dtBoolean, static_cast<std::uint16_t>(upper == "TRUE" ? 1 : 0));
    } else if (upper == "NULL") {
        // No type is set, only the null mark.
        node->IsNull = 1;
    } else if (upper == "CURRENT_GUID") {
        // The value is made during parsing and stored in the node. Evaluating the tree again gives
        // the same GUID, and the date and time constants below are fixed in the same way.
        SetStringValue(node.get(), NewGuidString());
    } else {
        // The day number is widened to double before it is multiplied, because the milliseconds
        // since day 1 are far beyond 32 bits.
        std::int32_t day = 0, msecs = 0;
        LocalNow(day, msecs);
        if (upper == "CURRENT_DATE")
            SetFixedValue(node.get(), dtDate, day);
        else if (upper == "CURRENT_TIME")
            SetFixedValue(node.get(), dtTime, msecs);
        else
            SetFixedValue(node.get(), dtTimestamp, static_cast<double>(day) * MsecsPerDay + msecs);
    }
    return node.release();
}

TExpToken* TExpressionParser::ParseNameOrFunction(ExpParseOptions options) {
    const std::string name = GetTokenText();
    NextToken();
    // A parenthesis after the name settles it before the name is looked at, so a column cannot be
    // followed by one. The name was copied first because NextToken moves on.
    if (FKind == '(') return ParseFunction(name, options);
    const std::string upper = UpperCase(name);
    // Reserved names win over columns. A column called TRUE can be reached only when quoted,
    // bracketed or qualified by its table.
    if (upper == "TRUE" || upper == "FALSE" || upper == "NULL" || IsCurrentConstantName(upper))
        return ParseNamedConstant(upper, name);
    if (upper == "PI") {
        TExpToken* pi = NewNode(etkFunction, eopPi, name);
        pi->DataType = dtFloat;
        pi->Size = 8;
        pi->SetCapacity(8);
        return pi;
    }
    if (FKind == '.') return ParseQualifiedColumn(name, options);
    TExpToken* column = NewNode(etkColumn, eopNone, name);
    column->ColumnName = name.substr(0, 255);
    return column;
}

// Entered with the dot as the current token and the table part already read. Only one dot is
// handled, so a further one stays unread.
TExpToken* TExpressionParser::ParseQualifiedColumn(const std::string& first, ExpParseOptions options) {
    NextToken();
    std::string second;
    if (FKind == '*') {
        if (!(options & epoAllColumns)) RaiseError("* (all columns) symbol is not allowed in ");
        second = "*";
    } else if (IsNameToken()) {
        second = GetTokenText();
        // A quoted * counts as all columns here too, the same rule as for a name without a table.
        if (second == "*" && !(options & epoAllColumns))
            RaiseError("* (all columns) symbol is not allowed in ");
    } else {
        RaiseFound("Symbol or string expression expected after table correlation name separator '.', instead "
                   "found '");
    }
    TExpToken* column = NewNode(etkColumn, eopNone, first + "." + second);
    column->ColumnName = second.substr(0, 255);
    const TDataEngine* engine = DataEngine();
    // The name before the dot may be written like a file name, so it is reduced with the table
    // extension of the engine, or with .dat when there is no engine.
    column->TableName =
        ExtractBaseFileName(first, engine ? engine->TableDataExtension : std::string(".dat")).substr(0, 255);
    // This node is not in a holder, so it has to be given back by hand if reading the next token
    // fails.
    try {
        NextToken();
    } catch (...) {
        ReleaseExpToken(column);
        throw;
    }
    return column;
}

// ---- function calls -------------------------------------------------------------

TExpToken* TExpressionParser::ParseFunction(const std::string& name, ExpParseOptions options) {
    const std::string upper = UpperCase(name);
    // Counts the call as one level, so nested calls such as ABS(ABS(a)) come under the same limit
    // as parentheses.
    TNestingGuard guard(*this);
    NextToken();  // past '('
    TExpressionHolder node;
    // These names take no arguments: after CURRENT_DATE( the next token must be the right
    // parenthesis.
    if (IsCurrentConstantName(upper)) {
        node.reset(ParseNamedConstant(upper, name));
        FDepth = 1;
    } else {
        node.reset(NewNode(etkFunction, eopNone, name));
        ParseFunctionArguments(node.get(), upper, options);
    }
    // One check for all functions. The argument code stops at the first token it cannot use, so
    // surplus arguments, as in ABS(a, b), are reported here.
    if (FKind != ')')
        RaiseMessage("Right parentheses expected after " + upper + " function, instead found '" +
                     GetTokenText() + "' in " + Context);
    NextToken();
    return node.release();
}

void TExpressionParser::ParseFunctionArguments(TExpToken* node, const std::string& upper,
                                               ExpParseOptions options) {
    // Starts at 0, so a call without arguments, such as PI(), ends with depth 1 like any single
    // node.
    int depth = 0;
    auto add = [&](TExpToken* argument) {
        node->SetArgument(node->Arguments.size(), argument);
        depth = std::max(depth, FDepth);
    };
    auto additive = [&]() { add(ParseAdditiveLevel(options)); };
    auto primary = [&]() { add(ParsePrimaryLevel(options)); };

    const auto& table = FunctionTable();
    const auto found = table.find(upper);
    // Built-in names are looked up first, so a custom function of the same name is never reached.
    // Without an engine there are no custom functions.
    if (found == table.end()) {
        const TDataEngine* engine = DataEngine();
        const TCustomFunctionDecl* info = engine ? engine->FindCustomFunction(upper) : nullptr;
        if (!info) RaiseMessage("Unknown or unexpected function '" + node->Text + "' found in " + Context);
        node->Operator = eopCustomFunction;
        node->DataType = info->ResultType;
        node->Subtype = info->ResultSubtype;
        node->SetDataSize(DataTypeValueSize(info->ResultType, info->ResultSubtype));
        // Exactly the declared number of arguments is read. One too few raises here, and one too
        // many leaves a comma that ParseFunction refuses.
        for (int i = 0; i < info->ArgumentCount; ++i) {
            if (i > 0 && !AcceptSeparator(nullptr))
                RaiseMessage("Comma separator expected after " + upper +
                             " function argument, instead found '" + GetTokenText() + "' in " + Context);
            additive();
        }
        RequireDepth(depth + 1);
        return;
    }

    const FunctionSpec& spec = found->second;
    node->Operator = spec.Op;
    node->DataType = spec.Type;
    if (spec.Size > 0) node->SetDataSize(spec.Size);

    switch (spec.Shape) {
    case ArgShape::Aggregate:
        // COUNT(*) needs epoAllColumns as well, because its * is read as an ordinary primary.
        if (!(options & epoAggregates)) RaiseError("Aggregate functions are not allowed in ");
        additive();
        break;
    // Arguments are additive expressions, so UPPER(a = b) stops at the = and fails on the missing
    // right parenthesis.
    case ArgShape::One: additive(); break;
    case ArgShape::TwoFor:
        additive();
        ExpectSeparator("FOR", spec.Separator1);
        additive();
        break;
    case ArgShape::TwoWith:
        additive();
        ExpectSeparator("WITH", spec.Separator1);
        additive();
        break;
    // Parsing at the additive level matters here: one level higher, the IN of POSITION(a IN b)
    // would be taken for the predicate.
    case ArgShape::TwoIn:
        additive();
        ExpectSeparator("IN", spec.Separator1);
        additive();
        break;
    case ArgShape::TwoTo:
        additive();
        ExpectSeparator("TO", spec.Separator1);
        additive();
        break;
    case ArgShape::TwoComma:
        additive();
        ExpectSeparator(nullptr, spec.Separator1);
        additive();
        break;
    case ArgShape::Substring:
        additive();
        ExpectSeparator("FROM", spec.Separator1);
        additive();
        // The length is optional, so SUBSTRING(a FROM 2) has two arguments and SUBSTRING(a FROM 2
        // FOR 3) has three.
        if (AcceptSeparator("FOR")) additive();
        break;
    // Stored in the order of the text: what to look for, what to put in its place, and last the
    // text to search.
    case ArgShape::Replace:
        additive();
        ExpectSeparator("WITH", spec.Separator1);
        additive();
        ExpectSeparator("IN", spec.Separator2);
        additive();
        break;
    case ArgShape::Cast:
        additive();
        ExpectSeparator("AS", spec.Separator1);
        // Writes the target type into the CAST node itself and puts a length and scale behind the
        // operand. CAST(a AS DECIMAL(10, 2)) holds a, 10 and 2.
        ParseDataType(node, options, false);
        depth = std::max(depth, FDepth);
        break;
    case ArgShape::Trim: {
        const KeywordOp* mode = nullptr;
        for (const KeywordOp& m : kTrimModes)
            if (IsKeyword(m.Word)) mode = &m;
        if (!mode) RaiseFound(spec.Separator1);
        node->Operator = mode->Op;
        NextToken();
        // The characters to trim come first and cannot be left out. TRIM(LEADING ' ' FROM a)
        // therefore gives the same operator and arguments as LTRIM(a).
        primary();
        ExpectSeparator("FROM", spec.Separator2);
        additive();
        break;
    }
    case ArgShape::PaddedTrim: {
        TExpToken* blank = NewNode(etkConstant, eopNone, " ");
        SetStringValue(blank, " ");
        // The blank takes slot 0 so that the text lands in slot 1, as it does for TRIM. It
        // bypasses add because no parse call has set FDepth for it.
        node->SetArgument(0, blank);
        additive();
        break;
    }
    case ArgShape::Extract: {
        const KeywordOp* part = nullptr;
        for (const KeywordOp& p : kExtractParts)
            if (IsKeyword(p.Word)) part = &p;
        if (!part) RaiseFound(spec.Separator1);
        // The part is kept as the operator and not as an argument, so EXTRACT(YEAR FROM d) has the
        // single argument d.
        node->Operator = part->Op;
        NextToken();
        ExpectSeparator("FROM", spec.Separator2);
        additive();
        break;
    }
    case ArgShape::OnePlusPrimary:
        additive();
        // The second argument must be a primary, so a negative one needs parentheses: ROUND(a,
        // (-2)).
        if (AcceptSeparator("TO")) primary();
        break;
    case ArgShape::OnePlusSecond:
        additive();
        if (AcceptSeparator("RANGE")) additive();
        break;
    case ArgShape::None: break;
    case ArgShape::If:
    case ArgShape::IfNull: {
        // The condition of IF may use predicates even where the caller forbids them, as in IF(a IS
        // NULL THEN 0 ELSE a). The wider options apply to this argument only; the two results use
        // the caller's.
        const ExpParseOptions first =
            spec.Shape == ArgShape::If ? static_cast<ExpParseOptions>(options | epoPredicates) : options;
        add(ParseOr(first));
        ExpectSeparator("THEN", spec.Separator1);
        additive();
        ExpectSeparator("ELSE", spec.Separator2);
        additive();
        break;
    }
    case ArgShape::Coalesce:
        additive();
        // Takes any number of arguments but at least one, since the first is parsed before a comma
        // is looked for.
        while (FKind == ',') {
            NextToken();
            additive();
        }
        break;
    case ArgShape::SearchIn:
        additive();
        ExpectSeparator("IN", spec.Separator1);
        // The searched operand is a primary, so a concatenation has to be put in parentheses.
        primary();
        break;
    case ArgShape::OnePrimary: primary(); break;
    }
    // Covers constants that were attached without add, such as the blank of LTRIM. Slots may be
    // empty, hence the null test.
    for (const TExpToken* argument : node->Arguments)
        if (argument && argument->Kind == etkConstant) depth = std::max(depth, 1);
    RequireDepth(depth + 1);
}

// ---- data types -------------------------------------------------------------------

namespace {

// Table row for a type keyword. The three tables below differ in what may follow the word in
// parentheses: nothing, a required length, or an optional precision and scale.
struct TypeKeyword {
    const char* Word;
    std::uint8_t Type;
    std::uint8_t Subtype;
};

// AUTOINC gives the same type and subtype as INTEGER IDENTITY in ParseDataType, so the two have to
// change together.
constexpr TypeKeyword kPlainTypes[] = {
    {"SMALLINT", dtSmallInt, 0}, {"WORD", dtWord, 0},          {"LARGEINT", dtLargeInt, 0},
    {"DATE", dtDate, 0},         {"TIME", dtTime, 0},          {"TIMESTAMP", dtTimestamp, 0},
    {"BOOLEAN", dtBoolean, 0},   {"BOOL", dtBoolean, 0},       {"BIT", dtBoolean, 0},
    {"BLOB", dtBlob, 0},         {"LONGVARBINARY", dtBlob, 0}, {"LONGVARCHAR", dtBlob, 22},
    {"MEMO", dtBlob, 22},        {"GRAPHIC", dtBlob, 26},      {"MONEY", dtFloat, 21},
    {"AUTOINC", dtInteger, 29},  {"GUID", dtString, 50},
};

// CHAR and VARCHAR share dtString and differ only in the subtype, while the four byte types end up
// identical.
constexpr TypeKeyword kLengthTypes[] = {
    {"CHARACTER", dtString, 31}, {"CHAR", dtString, 31}, {"VARCHAR", dtString, 0},  {"BYTES", dtBytes, 0},
    {"VARBYTES", dtBytes, 0},    {"BINARY", dtBytes, 0}, {"VARBINARY", dtBytes, 0},
};

constexpr TypeKeyword kScaledTypes[] = {
    {"DECIMAL", dtBcd, 0},
    {"NUMERIC", dtBcd, 0},
    {"FLOAT", dtFloat, 0},
};

}  // namespace

// Sets type and subtype on the target and leaves FDepth alone unless arguments are parsed. With
// optional set, a token that is no type keyword is left unread and the target stays unchanged;
// otherwise it raises.
void TExpressionParser::ParseDataType(TExpToken* target, ExpParseOptions options, bool optional) {
    for (const TypeKeyword& k : kPlainTypes) {
        if (!IsKeyword(k.Word)) continue;
        target->DataType = k.Type;
        target->Subtype = k.Subtype;
        NextToken();
        return;
    }
    if (IsKeyword("INTEGER") || IsKeyword("INT")) {
        target->DataType = dtInteger;
        target->Subtype = 0;
        NextToken();
        if (IsKeyword("IDENTITY")) {
            target->Subtype = 29;
            NextToken();
        }
        return;
    }
    for (const TypeKeyword& k : kLengthTypes) {
        if (!IsKeyword(k.Word)) continue;
        target->DataType = k.Type;
        target->Subtype = k.Subtype;
        NextToken();
        ParseTypeArguments(target, k.Word, true, false, options);
        return;
    }
    for (const TypeKeyword& k : kScaledTypes) {
        if (!IsKeyword(k.Word)) continue;
        target->DataType = k.Type;
        target->Subtype = k.Subtype;
        NextToken();
        // The parentheses may be absent, so DECIMAL alone is valid and adds no arguments, unlike
        // VARCHAR, which always needs its length.
        if (FKind == '(') ParseTypeArguments(target, k.Word, false, true, options);
        return;
    }
    if (!optional) RaiseFound("SQL data type keyword expected, instead found '");
}

void TExpressionParser::ParseTypeArguments(TExpToken* target, const std::string& keyword, bool lengthRequired,
                                           bool allowScale, ExpParseOptions options) {
    if (FKind != '(') {
        if (!lengthRequired) return;
        RaiseFound("Left parentheses expected after " + keyword + " data type, instead found '");
    }
    NextToken();
    // Slot 0 is left for the operand of a CAST, so the length or precision goes into slot 1 and
    // the scale into slot 2. VARCHAR(20) fills slot 1 with 20.
    target->SetArgument(1, ParsePrimaryLevel(options));
    int depth = FDepth;
    if (allowScale) {
        // Checked before the general test below so that DECIMAL(10 2) gets a message about the
        // missing comma. Types without a scale go straight to the test for the right parenthesis.
        if (FKind != ')' && FKind != ',')
            RaiseFound("Comma expected after first " + keyword + " argument, instead found '");
        if (FKind == ',') {
            NextToken();
            target->SetArgument(2, ParsePrimaryLevel(options));
            depth = std::max(depth, FDepth);
        }
    }
    if (FKind != ')')
        RaiseFound("Right parentheses expected after " + keyword + " data type arguments, instead found '");
    NextToken();
    FDepth = depth;  // the deeper argument, counted by a CAST node that holds them
}
