// The scanner of the engine's expression language and the precedence
// grammar that builds expression trees from it. One parser belongs to each
// table cursor (filters, error code 10051) and one to each SQL statement
// (error code 11949); every parse error is raised as an engine error whose
// message ends in the parser's context ("filter expression", "SQL statement").
#pragma once

#include <cstdint>
#include <string>

#include "dbengine/expr/exp_token.h"

class TDataQuery;
class TSqlStatementLink;

// Token kinds returned by NextToken; any other kind is the code of a
// one-character symbol such as '(' or '='.
enum ExpLexKind : int {
    elkEnd = 0,
    elkIdentifier = 1,
    elkBracketedName = 2,
    elkString = 3,
    elkQuotedName = 4,
    elkCharacter = 5,
    elkInteger = 6,
    elkNumber = 7,
};

// Options of ParseExpression and its levels (a byte of flags).
using ExpParseOptions = std::uint8_t;
constexpr ExpParseOptions epoAggregates = 1;
constexpr ExpParseOptions epoAllColumns = 2;
constexpr ExpParseOptions epoPredicates = 4;
constexpr ExpParseOptions epoParameters = 8;
constexpr ExpParseOptions epoSubSelects = 16;

class TExpressionParser {
public:
    explicit TExpressionParser(void* owner = nullptr, TSqlStatementLink* statement = nullptr);
    virtual ~TExpressionParser();
    TExpressionParser(const TExpressionParser&) = delete;
    TExpressionParser& operator=(const TExpressionParser&) = delete;

    void* Owner;
    TSqlStatementLink* Statement;  // set when the owner is an SQL statement handle
    std::int16_t ErrorCode = 0;
    std::string DatabaseName;
    std::string TableName;
    std::string Context;
    TDataQuery* CurrentQuery = nullptr;

    // Scanner.
    void SetText(const std::string& text);
    void ClearText();
    int NextToken();
    int TokenKind() const { return FKind; }
    std::string GetTokenText() const;
    bool IsNameToken() const;
    bool IsStringToken() const;
    bool IsKeyword(const char* word) const;
    bool IsTokenKind(int kind) const { return FKind == kind; }
    void MarkStart();
    std::string GetSpanText() const;
    std::int32_t TextSize() const { return FTextSize; }

    // Grammar. Each entry returns a new tree owned by the caller, or nothing
    // when the current token is the end of the text.
    TExpToken* ParseExpression(ExpParseOptions options);
    TExpToken* ParseComparison(ExpParseOptions options);
    TExpToken* ParseAdditive(ExpParseOptions options);
    TExpToken* ParseUnary(ExpParseOptions options);
    TExpToken* ParsePrimary(ExpParseOptions options);
    // Reads an SQL data type into target: type, subtype, and the length or
    // precision and scale as arguments 1 and 2. Without a type keyword nothing
    // happens when optional, else an error is raised.
    void ParseDataType(TExpToken* target, ExpParseOptions options, bool optional);

    // Raises the parser's engine error with message + context (message ends in " in ").
    [[noreturn]] void RaiseError(const std::string& message) const;
    // Raises message + token text + "' in " + context (messages ending in a quote).
    [[noreturn]] void RaiseFound(const std::string& message) const;

private:
    // Levels; each sets FDepth to the depth of the tree it returns.
    TExpToken* ParseOr(ExpParseOptions options);
    TExpToken* ParseAnd(ExpParseOptions options);
    TExpToken* ParseNot(ExpParseOptions options);
    TExpToken* ParseComparisonLevel(ExpParseOptions options);
    TExpToken* ParseAdditiveLevel(ExpParseOptions options);
    TExpToken* ParseMultiplicative(ExpParseOptions options);
    TExpToken* ParseUnaryLevel(ExpParseOptions options);
    TExpToken* ParsePrimaryLevel(ExpParseOptions options);

    TExpToken* ParseNameOrFunction(ExpParseOptions options);
    TExpToken* ParseQualifiedColumn(const std::string& first, ExpParseOptions options);
    TExpToken* ParseFunction(const std::string& name, ExpParseOptions options);
    void ParseFunctionArguments(TExpToken* node, const std::string& upper, ExpParseOptions options);
    TExpToken* ParseNumberConstant();
    TExpToken* ParseCharacterConstant();
    TExpToken* ParseNamedConstant(const std::string& upper, const std::string& text);
    TExpToken* ParsePredicate(TExpToken* tested, ExpParseOptions options);
    TExpToken* ParseIsNull(TExpToken* tested, ExpParseOptions options);
    void ParseSubSelectInto(TExpToken* predicate, ExpParseOptions options);
    void ParseTypeArguments(TExpToken* target, const std::string& keyword, bool lengthRequired,
                            bool allowScale, ExpParseOptions options);

    void ExpectSeparator(const char* keyword, const std::string& message);
    bool AcceptSeparator(const char* keyword);
    void RequireDepth(int depth);
    // Refuses a chain of more binary links than a statement may hold (no
    // limit for other owners).
    void RequireChain(int links);
    void EnterNesting();
    void CheckPredicatesAllowed(ExpParseOptions options) const;

    [[noreturn]] void RaiseUnknownSymbol(const char* link) const;
    [[noreturn]] void RaiseMessage(const std::string& message) const;

    std::string FText;  // the copy; NUL-terminated by std::string
    std::int32_t FTextSize = 0;
    std::size_t FScan = 0;
    std::size_t FTokenStart = 0;
    std::size_t FTokenEnd = 0;
    std::size_t FSpanMark = 0;
    std::size_t FPreviousEnd = 0;
    bool FHasSpanMark = false;
    int FKind = elkEnd;

    int FDepth = 0;    // depth of the subtree the last level returned
    int FNesting = 0;  // recursion through parentheses and function calls
    friend class TNestingGuard;
};

// Frees a heap block held by a plain reference and empties the reference.
void FreeMemAndNil(void*& block);
