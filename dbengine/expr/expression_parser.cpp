// The scanner half of TExpressionParser; the grammar is expression_grammar.cpp.
#include "dbengine/expr/expression_parser.h"

#include <cstdlib>

#include "dbengine/core/utils.h"
#include "dbengine/expr/expr_errors.h"
#include "dbengine/expr/text_helpers.h"

namespace {

// Bytes 128 to 254 count as letters, so names outside ASCII need no quoting; 255 is refused. The
// parameter is unsigned because a signed char would make those bytes negative and fail the test.
bool IsIdentStart(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Digits and the three signs are accepted after the first character: A$1 is one identifier, while
// $A begins with the symbol '$'.
bool IsIdentPart(unsigned char c) {
    return IsIdentStart(c) || IsDigit(c) || c == '!' || c == '$' || c == '@';
}

bool IsExponent(unsigned char c) { return c == 'E' || c == 'e'; }

}  // namespace

// std::free ignores null, so a second call on the same reference does nothing. The block must come
// from malloc or its relatives.
void FreeMemAndNil(void*& block) {
    std::free(block);
    block = nullptr;
}

TExpressionParser::TExpressionParser(void* owner, TSqlStatementLink* statement)
    : Owner(owner), Statement(statement) {}

TExpressionParser::~TExpressionParser() { ClearText(); }

void TExpressionParser::SetText(const std::string& text) {
    ClearText();
    // The text ends at its first NUL, as a C string would.
    const std::size_t nul = text.find('\0');
    FText.assign(text, 0, nul == std::string::npos ? text.size() : nul);
    // The size counts the closing NUL: "a=1" gives 4 and an empty text gives 1, while ClearText
    // leaves 0.
    FTextSize = static_cast<std::int32_t>(FText.size()) + 1;
    FScan = FTokenStart = FTokenEnd = 0;
    FKind = elkEnd;
    FHasSpanMark = false;
    FSpanMark = FPreviousEnd = 0;
}

void TExpressionParser::ClearText() {
    FText.clear();
    FText.shrink_to_fit();
    FTextSize = 0;
    FScan = FTokenStart = FTokenEnd = FSpanMark = FPreviousEnd = 0;
    FHasSpanMark = false;
    FKind = elkEnd;
}

// Leaves the token in FTokenStart, FScan and FKind, which GetTokenText and IsKeyword read.
// FTokenEnd moves past the token just for the quoted and bracketed kinds.
int TExpressionParser::NextToken() {
    const char* s = FText.c_str();  // NUL-terminated
    auto at = [s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    // Taken before blanks are skipped, this is the end of the token being left, so a span closes
    // without the blanks or comments behind it.
    FPreviousEnd = FScan;

    for (;;) {
        while (at(FScan) >= 1 && at(FScan) <= 32) ++FScan;
        if (at(FScan) == '/' && at(FScan + 1) == '*') {
            std::size_t p = FScan + 2;
            while (at(p) != 0 && !(at(p) == '*' && at(p + 1) == '/')) ++p;
            if (at(p) == 0) {
                FTokenStart = FScan;
                FKind = elkEnd;
                RaiseError("Missing ending comment slash and asterisk in ");
            }
            FScan = p + 2;
            continue;
        }
        break;
    }

    FTokenStart = FScan;
    FTokenEnd = FScan;
    std::size_t p = FScan;
    const unsigned char c = at(p);
    int kind;
    // FScan stays on the NUL, so further calls return elkEnd again.
    if (c == 0) {
        kind = elkEnd;
    } else if (IsIdentStart(c)) {
        while (IsIdentPart(at(p))) ++p;
        kind = elkIdentifier;
    } else if (c == '#') {
        ++p;
        while (IsDigit(at(p))) ++p;
        kind = elkCharacter;
    } else if (c == '\'' || c == '"') {
        ++p;
        for (;;) {
            if (at(p) == 0) {
                FKind = c == '\'' ? elkString : elkQuotedName;
                RaiseMessage(
                    std::string(c == '\'' ? "Missing single quote after '" : "Missing double quote after '") +
                    FText.substr(FTokenStart + 1) + "' in " + Context);
            }
            if (at(p) == c) {
                // A doubled quote belongs to the token: 'it''s' is scanned as one string, and the
                // pair stays in FText until GetTokenText collapses it.
                if (at(p + 1) == c) {
                    p += 2;
                    continue;
                }
                ++p;
                break;
            }
            ++p;
        }
        FTokenEnd = p;
        kind = c == '\'' ? elkString : elkQuotedName;
    } else if (c == '[') {
        // Brackets have no escape; the first ']' closes the name.
        ++p;
        while (at(p) != 0 && at(p) != ']') ++p;
        if (at(p) == 0) {
            FKind = elkBracketedName;
            RaiseMessage("Missing right bracket after '" + FText.substr(FTokenStart + 1) + "' in " + Context);
        }
        ++p;
        FTokenEnd = p;
        kind = elkBracketedName;
    } else if (IsDigit(c)) {
        while (IsDigit(at(p))) ++p;
        kind = elkInteger;
        // A point or exponent turns the integer into elkNumber. A sign is taken only right after
        // the E, so 1E-2 is one token but 1-2 is the integer 1 followed by '-'.
        for (;;) {
            const unsigned char d = at(p);
            if (IsDigit(d) || d == '.' || IsExponent(d) ||
                ((d == '+' || d == '-') && IsExponent(at(p - 1)))) {
                ++p;
                kind = elkNumber;
            } else {
                break;
            }
        }
    } else if (c == '.' && IsDigit(at(p + 1))) {
        p += 2;
        for (;;) {
            const unsigned char d = at(p);
            if (IsDigit(d) || IsExponent(d) || ((d == '+' || d == '-') && IsExponent(at(p - 1))))
                ++p;
            else
                break;
        }
        kind = elkNumber;
    } else {
        // Codes 1 to 32 were skipped as blanks, so a symbol's code cannot collide with the named
        // kinds 0 to 7. An operator such as <= arrives as two tokens.
        ++p;
        kind = c;
    }
    FScan = p;
    FKind = kind;
    return kind;
}

std::string TExpressionParser::GetTokenText() const {
    switch (FKind) {
    case elkEnd: return std::string();
    // Minus two strips both delimiters: [Name] at position 0 has FTokenEnd 6, which gives four
    // characters from position 1.
    case elkBracketedName: return FText.substr(FTokenStart + 1, FTokenEnd - FTokenStart - 2);
    case elkString:
        return CollapseDoubledQuotes('\'', FText.substr(FTokenStart + 1, FTokenEnd - FTokenStart - 2));
    case elkQuotedName:
        return CollapseDoubledQuotes(' ', FText.substr(FTokenStart + 1, FTokenEnd - FTokenStart - 2));
    // FTokenEnd still equals the start for these kinds, so the length comes from FScan.
    default: return FText.substr(FTokenStart, FScan - FTokenStart);
    }
}

bool TExpressionParser::IsNameToken() const {
    return FKind == elkIdentifier || FKind == elkBracketedName || FKind == elkQuotedName;
}

bool TExpressionParser::IsStringToken() const { return FKind == elkString; }

bool TExpressionParser::IsKeyword(const char* word) const {
    // Quoted and bracketed words are names, so [Select] does not match a keyword.
    if (FKind != elkIdentifier) return false;
    const std::size_t length = FScan - FTokenStart;
    std::size_t i = 0;
    for (; i < length; ++i) {
        const char w = word[i];
        if (w == 0) return false;
        if (AsciiUpper(FText[FTokenStart + i]) != AsciiUpper(w)) return false;
    }
    // The word must end where the token ends; otherwise the token IN would match the word INNER.
    return word[i] == 0;
}

void TExpressionParser::MarkStart() {
    FSpanMark = FTokenStart;
    FHasSpanMark = true;
}

// Runs from the marked token to the end of the one before the current token: for "a + b , c"
// marked at a, with the comma current, it gives "a + b". Line breaks are dropped with no blank in
// their place. Without a mark, or with no token passed since it, the result is empty.
std::string TExpressionParser::GetSpanText() const {
    if (!FHasSpanMark || FPreviousEnd <= FSpanMark) return std::string();
    std::string span = FText.substr(FSpanMark, FPreviousEnd - FSpanMark);
    std::string out;
    out.reserve(span.size());
    for (char ch : span)
        if (ch != '\r' && ch != '\n') out += ch;
    return out;
}

void TExpressionParser::RaiseMessage(const std::string& message) const {
    // The cut applies to the finished message, so a very long token can push the context out of
    // it.
    RaiseExpressionError(ErrorCode, DatabaseName, TableName, message.substr(0, 255));
}

void TExpressionParser::RaiseError(const std::string& message) const { RaiseMessage(message + Context); }

void TExpressionParser::RaiseFound(const std::string& message) const {
    RaiseMessage(message + GetTokenText() + "' in " + Context);
}
