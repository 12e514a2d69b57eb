// Preparation of a type-checked filter tree for evaluation row after row:
// column-free right operands are computed once and converted to the type of
// the side they are compared with, string comparisons with a pattern ending
// in wildcards become prefix comparisons (kind 3), and UPPER/LOWER of a
// column compared with UPPER of something is marked case-insensitive.
//
// Preparation never changes which rows pass: a constant is converted to the
// column's type only when the conversion is exact. An integer (or date)
// column compared with a constant that its type cannot hold exactly is
// rewritten instead: = becomes False, <> True, > 2.7 and >= 2.7 become >= 3,
// < 2.7 and <= 2.7 become <= 2, and a bound beyond the type's range becomes
// False or "column is not NULL". In the same way an IN list drops such
// values, and BETWEEN takes the nearest whole bounds inside its range (a
// range or list that no value can meet becomes its constant result).
#pragma once

#include <cstdint>
#include <string>

#include "dbengine/expr/evaluator.h"

class TExpToken;

// A prepared copy of tree (the source is left unchanged), owned by the
// caller. With noPartialCompare a trailing '*' is an ordinary character;
// with caseInsensitive every = and <> with a string constant compares
// without regard to case.
TExpToken* PrepareFilterExpression(const TExpToken* tree, void* readerObject, ColumnValueReader reader,
                                   bool noPartialCompare, bool caseInsensitive, std::int32_t locale);

// operand evaluated now and, unless it is NULL, a string or of target's type
// already, converted to target's type when that conversion is exact (else
// left in its own type); a NULL or converted value takes target's type,
// subtype, size and scale.
TExpToken* EvaluateConstantAs(const TExpToken* target, const TExpToken* operand, void* readerObject,
                              std::int32_t locale, ColumnValueReader reader);

// Converts value between numeric types and between date and timestamp into
// target's type, writing target's value bytes into out (at least 34 bytes).
// Float and BCD narrow to integers by truncation, integers by their low
// bits. False for a pair it does not convert.
bool ConvertNumericValue(const TExpToken* value, const TExpToken* target, std::uint8_t* out);

// Whether text ends in a run of the wildcard w preceded by at least one
// ordinary character and holds no other w (escape: 0 for none).
bool HasTrailingWildcardOnly(const std::string& text, char w, char escape);
