// The type rules of expressions: which operand types an operator, a
// comparison, a CAST or a value list accepts, and what type, subtype it
// yields. Pure functions; type checking and the SQL engine use them alike.
//
// An untyped operand (type 0: a NULL constant or an untyped parameter) is
// accepted only on the right and only when untyped operands are allowed.
#pragma once

#include <cstdint>

// Operand classes.
bool IsStringOrMemoType(std::uint8_t type, std::uint8_t subtype, bool allowUntyped = false);
bool IsMemoType(std::uint8_t type, std::uint8_t subtype, bool allowUntyped = false);
bool IsNumericType(std::uint8_t type,
                   bool allowUntyped = false);  // smallint, integer, float, BCD, word, largeint
bool IsIntegerType(std::uint8_t type, bool allowUntyped = false);   // smallint, integer, word, largeint
bool IsDateTimeType(std::uint8_t type, bool allowUntyped = false);  // date, time, timestamp

// Operator codes are taken modulo 128.
bool UnaryOperandAllowed(std::uint8_t op, std::uint8_t type, bool allowUntyped);
std::uint8_t UnaryResultType(std::uint8_t op, std::uint8_t type);
std::uint8_t UnaryResultSubtype(std::uint8_t op, std::uint8_t subtype);

bool BinaryOperandsAllowed(std::uint8_t op, std::uint8_t leftType, std::uint8_t leftSubtype,
                           std::uint8_t rightType, std::uint8_t rightSubtype, bool allowUntyped);
std::uint8_t BinaryResultType(std::uint8_t op, std::uint8_t leftType, std::uint8_t rightType);
std::uint8_t BinaryResultSubtype(std::uint8_t op, std::uint8_t leftType, std::uint8_t leftSubtype,
                                 std::uint8_t rightType, std::uint8_t rightSubtype);

// Whether two values may be compared or assigned to each other (IN, BETWEEN,
// IF, IFNULL, COALESCE, custom-function arguments).
bool AreTypesComparable(std::uint8_t leftType, std::uint8_t leftSubtype, std::uint8_t rightType,
                        std::uint8_t rightSubtype, bool allowUntyped);

bool CastAllowed(std::uint8_t targetType, std::uint8_t sourceType, bool allowUntyped);

// Booleans are computed as 0 and -1 and stored as 0 and 1.
constexpr std::uint16_t NormalizeBoolean(std::uint16_t value) { return value != 0 ? 1 : 0; }
