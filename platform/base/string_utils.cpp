/*
 * Trims, compares and changes the case of strings on two levels: one set of functions works on
 * single bytes and alters ASCII letters alone, the other goes through ICU for letters of every
 * script. The ICU upper and lower mappings share MapCase, which drops to the ASCII level when ICU
 * reports a failure. AnsiSameText compares the results of FoldCase, which works one code point at
 * a time and copies malformed bytes through.
 */
#include "platform/base/string_utils.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <memory>

namespace {

// The unsigned parameter matters: as a signed char, a UTF-8 byte from 0x80 up would be negative
// and count as blank.
bool IsBlank(unsigned char c) { return c <= ' '; }

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

using TCaseMapFunction = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

std::string MapCase(std::string_view s, TCaseMapFunction map, char (*ascii)(char)) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, void (*)(UCaseMap*)> csm(ucasemap_open("", 0, &status), ucasemap_close);
    std::string out(s.size() + 8, '\0');
    int32_t n = 0;
    if (U_SUCCESS(status)) {
        n = map(csm.get(), out.data(), static_cast<int32_t>(out.size()), s.data(),
                static_cast<int32_t>(s.size()), &status);
        // Case mapping can lengthen a text beyond the 8 spare bytes. ICU then returns the length
        // it needs, and the second call runs with exactly that much room; the missing terminator
        // is only a warning, which U_FAILURE does not count.
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            status = U_ZERO_ERROR;
            out.assign(static_cast<size_t>(n), '\0');
            n = map(csm.get(), out.data(), n, s.data(), static_cast<int32_t>(s.size()), &status);
        }
    }
    if (U_FAILURE(status)) {
        std::string r(s);
        for (char& c : r) c = ascii(c);
        return r;
    }
    out.resize(static_cast<size_t>(n));
    return out;
}

}  // namespace

// The temporary from TrimRight lives until the whole expression ends, so TrimLeft can still copy
// from it.
std::string Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

std::string TrimLeft(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && IsBlank(static_cast<unsigned char>(s[i]))) ++i;
    return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && IsBlank(static_cast<unsigned char>(s[n - 1]))) --n;
    return std::string(s.substr(0, n));
}

std::string UpperCase(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = AsciiUpper(c);
    return r;
}

std::string LowerCase(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = AsciiLower(c);
    return r;
}

int CompareText(std::string_view a, std::string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        auto ca = static_cast<unsigned char>(AsciiUpper(a[i]));
        auto cb = static_cast<unsigned char>(AsciiUpper(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CompareText(a, b) == 0;
}

std::string AnsiUpperCase(std::string_view utf8) { return MapCase(utf8, ucasemap_utf8ToUpper, AsciiUpper); }

std::string AnsiLowerCase(std::string_view utf8) { return MapCase(utf8, ucasemap_utf8ToLower, AsciiLower); }

std::string FoldCase(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    size_t length = utf8.size();
    size_t i = 0;
    while (i < length) {
        if (s[i] < 0x80) {
            out.push_back(AsciiLower(static_cast<char>(s[i++])));
            continue;
        }
        UChar32 c;
        size_t start = i;
        int32_t pos = 0;
        // A window of 8 bytes holds any UTF-8 character (at most 4) and keeps the length within
        // int32_t.
        int32_t rest = static_cast<int32_t>(length - i > 8 ? 8 : length - i);
        U8_NEXT(s + i, pos, rest, c);
        i += static_cast<size_t>(pos);
        if (c < 0) {  // bytes that are no UTF-8 stay as they are
            out.append(reinterpret_cast<const char*>(s + start), i - start);
            continue;
        }
        char buf[4];
        int32_t n = 0;
        // This is the simple folding, one code point to one, so 4 bytes are enough and "ß" does
        // not match "ss".
        U8_APPEND_UNSAFE(buf, n, u_foldCase(c, U_FOLD_CASE_DEFAULT));
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

bool AnsiSameText(std::string_view a, std::string_view b) { return FoldCase(a) == FoldCase(b); }
