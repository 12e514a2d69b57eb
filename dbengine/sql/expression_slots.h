// The expression slots of the statement grammar: every expression, column
// and constant of a statement is read through one of them. A slot names the
// context that the expression parser's messages end in, the grammar level it
// parses at, the parse options, and the message when nothing parses.
#pragma once

#include "dbengine/expr/expression_parser.h"

// Ordered from the widest grammar rule to the narrowest: the lower the level, the earlier the
// parser stops and leaves the rest to the statement.
enum class TSlotLevel { Expression, Additive, Unary, Primary };

// The strings are not owned; the slots below point to literals, which last as long as the program.
// Options of 0 switch on none of the epo flags.
struct TExpressionSlot {
    const char* Context;
    TSlotLevel Level;
    ExpParseOptions Options;
    const char* EmptyMessage;
};

// Restores the statement's context name when a slot is done, also on failure.
class TContextGuard {
public:
    // The parser is held by reference and has to outlive the guard. Its present context is not
    // saved.
    TContextGuard(TExpressionParser& parser, const char* context) : parser_(parser) {
        parser_.Context = context;
    }
    // Sets a fixed name, not the one found at construction. If guards were nested, the end of the
    // inner one would also end the outer one's context.
    ~TContextGuard() { parser_.Context = "SQL statement"; }
    // A copy would reset the context a second time, at the end of its own life, so copying is
    // ruled out.
    TContextGuard(const TContextGuard&) = delete;
    TContextGuard& operator=(const TContextGuard&) = delete;

private:
    TExpressionParser& parser_;
};

namespace sql_slots {

constexpr ExpParseOptions kSelectItemOptions = epoAggregates | epoAllColumns | epoPredicates;
constexpr ExpParseOptions kJoinOptions = epoPredicates | epoParameters;
// Adds sub-selects to what a JOIN condition accepts; otherwise the two sets are equal.
constexpr ExpParseOptions kWhereOptions = epoPredicates | epoParameters | epoSubSelects;

inline constexpr TExpressionSlot SelectItem{"source column expression", TSlotLevel::Expression,
                                            kSelectItemOptions, "Source column expression is empty"};
inline constexpr TExpressionSlot InsertColumn{"table column", TSlotLevel::Expression, 0,
                                              "Table column name is empty"};
// At the Primary level the parser stops after the column, so the equals sign of an assignment is
// not taken as a comparison.
inline constexpr TExpressionSlot SetColumn{"table column", TSlotLevel::Primary, 0,
                                           "Table column name is empty"};
inline constexpr TExpressionSlot Value{"value expression", TSlotLevel::Expression, epoParameters,
                                       "Value expression is empty"};
// Primary again, so that the data type after the name is left for the type parser.
inline constexpr TExpressionSlot ColumnDefinition{"table column", TSlotLevel::Primary, 0,
                                                  "Table column name is empty"};
inline constexpr TExpressionSlot IndexColumn{"index column", TSlotLevel::Primary, 0,
                                             "Index column name is empty"};
inline constexpr TExpressionSlot JoinCondition{"JOIN clause", TSlotLevel::Expression, kJoinOptions,
                                               "JOIN clause is empty"};
inline constexpr TExpressionSlot Where{"WHERE clause", TSlotLevel::Expression, kWhereOptions,
                                       "WHERE clause is empty"};
// Of the epo flags only aggregates are switched on here, without the parameters and sub-selects of
// WHERE.
inline constexpr TExpressionSlot Having{"HAVING clause", TSlotLevel::Expression, epoAggregates,
                                        "HAVING clause is empty"};
// The Unary level lets a sign precede the number, which Primary would not reach.
inline constexpr TExpressionSlot AutoIncNumber{"next auto-increment number", TSlotLevel::Unary, 0,
                                               "Next auto-increment number is empty"};
// Additive allows the string to be put together from parts, as in 'and or' + ' not'.
inline constexpr TExpressionSlot StopWords{"stop words", TSlotLevel::Additive, 0, "Stop words are empty"};
inline constexpr TExpressionSlot CharacterSet{"character set", TSlotLevel::Additive, 0,
                                              "Character set is empty"};
inline constexpr TExpressionSlot Delimiter{"delimiter", TSlotLevel::Primary, 0, "Delimiter is empty"};
inline constexpr TExpressionSlot DecimalSeparator{"decimal separator", TSlotLevel::Primary, 0,
                                                  "Decimal separator is empty"};
inline constexpr TExpressionSlot IndexName{"index name expression", TSlotLevel::Primary, 0,
                                           "Index name expression is empty"};

}  // namespace sql_slots
