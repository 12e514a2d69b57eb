#pragma once
// Decimal-code text: every character of a single-byte text written as its
// three-digit decimal code ("abc" upper-cased is "065066067"). The settings
// file "Dudoz.Bin" holds its section names, keys and values in this form.
// Both routines work on bytes; callers convert UTF-8 to the language's code
// page before encoding and back after decoding.

#include <string>

// Letters a to z become upper-case unless keepCase; then each byte gives its
// code as three digits.
std::string EncodeDecimalTriplets(const std::string& text, bool keepCase);
// The byte of every whole group of three digits (the low eight bits of the
// number); one or two digits left over at the end are ignored. A group that
// is not a decimal number raises EConvertError.
std::string DecodeDecimalTriplets(const std::string& digits);
