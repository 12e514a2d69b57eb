/*
 * Writes each byte with a fixed width of three digits, so decoding can cut its input every three
 * characters without a separator.
 */
#include "appdata/decimal_code.h"

#include "platform/base/conversions.h"
#include "platform/base/exceptions.h"

namespace {
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
}  // namespace

std::string EncodeDecimalTriplets(const std::string& text, bool keepCase) {
    std::string result;
    result.reserve(text.size() * 3);
    for (char c : text) {
        // The unsigned cast keeps bytes above 127 from turning negative: 0xE4 becomes 228 and
        // yields the digits 2, 2 and 8.
        const unsigned code = static_cast<unsigned char>(keepCase ? c : AsciiUpper(c));
        result += char('0' + code / 100);
        result += char('0' + code / 10 % 10);
        result += char('0' + code % 10);
    }
    return result;
}

std::string DecodeDecimalTriplets(const std::string& digits) {
    std::string result;
    const size_t groups = digits.size() / 3;
    result.reserve(groups);
    for (size_t k = 0; k < groups; ++k) {
        std::string group = digits.substr(3 * k, 3);
        // A letter fails the digit check below in either case, so this upper-casing shows only in
        // the error message.
        for (char& c : group) c = AsciiUpper(c);
        // Only plain decimal digits count; "$1F" or " 12" are no decimal codes.
        for (char c : group)
            if (c < '0' || c > '9') throw EConvertError("'" + group + "' is not a valid integer value");
        // The mask wraps numbers above 255: "300" gives byte 44.
        result += char(StrToInt(group) & 0xFF);
    }
    return result;
}
