/*
 * Gathers helpers for text, file names, character classes, small byte blocks and number text.
 * Functions taking a string_view leave their input alone and return a new value, while the StrTrim
 * group edits a zero-terminated buffer in place. Positions are returned counting from one, with 0
 * for not found. The extension functions share ExtensionDot, so they agree on what an extension
 * is, and the validators share ParsesInRange. The functions that add or strip backslashes trim the
 * path first.
 */
#include <algorithm>
#include <charconv>
#include <cstring>

#include "dbengine/core/collation.h"
#include "dbengine/core/utils.h"
#include "platform/base/string_utils.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Position of the extension's dot in the last path element, or npos.
size_t ExtensionDot(std::string_view name) {
    // A separator after the last dot means the dot belongs to a folder, so "a.b\c" has no
    // extension. A leading dot does count: ".cfg" gives position 0.
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return dot;
    for (size_t i = dot + 1; i < name.size(); ++i)
        if (IsSeparator(name[i])) return std::string_view::npos;
    return dot;
}

// The whole trimmed text must be one number within lo and hi, both included. A number too large
// for T is an error from from_chars, so it fails before the range is compared.
template <typename T>
bool ParsesInRange(std::string_view text, int64_t lo, int64_t hi) {
    std::string t = Trim(text);
    std::string_view v = t;
    // from_chars does not accept a leading plus sign, so it is skipped here.
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
    if (v.empty()) return false;
    T value{};
    auto r = std::from_chars(v.data(), v.data() + v.size(), value);
    if (r.ec != std::errc() || r.ptr != v.data() + v.size()) return false;
    return static_cast<int64_t>(value) >= lo && static_cast<int64_t>(value) <= hi;
}

}  // namespace

// ---------------------------------------------------------------- sets ---

bool TestBit32(uint32_t set, int n) { return n >= 0 && n < 32 && ((set >> n) & 1u); }

void SetBit32(uint32_t& set, int n, bool on) {
    // Shifting a 32-bit value by a negative count or by 32 and more is undefined, so such an n
    // changes nothing.
    if (n < 0 || n >= 32) return;
    if (on)
        set |= 1u << n;
    else
        set &= ~(1u << n);
}

// Lists the members in ascending byte order. Byte 0 is left out, so a set holding it does not
// survive a round trip through StringToCharSet.
std::string CharSetToString(const TCharSet& set) {
    std::string s;
    for (int c = 1; c < 256; ++c)
        if (set.Has(static_cast<uint8_t>(c))) s += static_cast<char>(c);
    return s;
}

TCharSet StringToCharSet(std::string_view text) {
    TCharSet set;
    // The cast keeps characters above 127 in the range 128 to 255 where char is signed.
    for (char c : text) set.Include(static_cast<uint8_t>(c));
    return set;
}

// ------------------------------------------------------------- strings ---

void SplitAtSeparator(std::string& text, char separator, std::string& head) {
    // Takes one piece off the front: "a;b" leaves "a" in head and "b" in text. Without a
    // separator, head gets everything and text becomes empty, so a caller can loop until text is
    // empty. "a;" and "a" end the same way.
    size_t p = text.find(separator);
    if (p == std::string::npos) {
        head = text;
        text.clear();
    } else {
        head = text.substr(0, p);
        text.erase(0, p + 1);
    }
}

// Each blank separates, so "a  b" with two blanks gives "a", an empty entry and "b", and a
// trailing blank adds an empty entry. Empty text gives an empty list.
void SplitOnBlanks(std::string_view text, std::vector<std::string>& list) {
    list.clear();
    if (text.empty()) return;
    size_t start = 0;
    while (true) {
        size_t p = text.find(' ', start);
        if (p == std::string_view::npos) {
            list.emplace_back(text.substr(start));
            return;
        }
        list.emplace_back(text.substr(start, p - start));
        start = p + 1;
    }
}

// Text already at or over the length is returned whole, never cut.
std::string PadLeftWithChar(std::string_view text, size_t length, char c) {
    std::string s(text);
    if (s.size() < length) s.insert(0, length - s.size(), c);
    return s;
}

std::string LeftChars(std::string_view text, size_t n) { return std::string(text.substr(0, n)); }

std::string RightChars(std::string_view text, size_t n) {
    // Comparing n first prevents the unsigned subtraction from wrapping when more characters are
    // asked for than exist.
    return std::string(n >= text.size() ? text : text.substr(text.size() - n));
}

size_t LastPosShort(std::string_view pattern, std::string_view text) {
    // rfind would report an empty pattern as found at the end; here it counts as not found.
    if (pattern.empty()) return 0;
    size_t p = text.rfind(pattern);
    return p == std::string_view::npos ? 0 : p + 1;
}

void StrTrimCharRight(char* text, char c) {
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == c) text[--n] = '\0';
}

void StrTrimCharLeft(char* text, char c) {
    size_t n = std::strlen(text), k = 0;
    while (k < n && text[k] == c) ++k;
    // The ranges overlap, which memmove allows and memcpy does not. The extra byte carries the
    // terminator along.
    if (k) std::memmove(text, text + k, n - k + 1);
}

void StrTrimChar(char* text, char c) {
    // Trimming the right end first leaves fewer bytes for the left trim to move.
    StrTrimCharRight(text, c);
    StrTrimCharLeft(text, c);
}

std::string StrLeftCopy(std::string_view text, size_t n) { return LeftChars(text, n); }
std::string StrRightCopy(std::string_view text, size_t n) { return RightChars(text, n); }

std::string StrRepeat(std::string_view text, size_t n) {
    std::string s;
    // A count of 0 still gives one copy.
    n = std::max<size_t>(n, 1);
    s.reserve(text.size() * n);
    for (size_t i = 0; i < n; ++i) s += text;
    return s;
}

size_t StrPosition(std::string_view pattern, std::string_view text) {
    if (pattern.empty()) return 0;
    size_t p = text.find(pattern);
    return p == std::string_view::npos ? 0 : p + 1;
}

// Counts matches that do not overlap: "aa" occurs twice in "aaaa" but once in "aaa".
size_t StrOccurrences(std::string_view pattern, std::string_view text) {
    if (pattern.empty()) return 0;
    size_t count = 0;
    for (size_t p = text.find(pattern); p != std::string_view::npos;
         p = text.find(pattern, p + pattern.size()))
        ++count;
    return count;
}

size_t StrReplacedLength(std::string_view pattern, std::string_view replacement, std::string_view text) {
    size_t n = StrOccurrences(pattern, text);
    // The matches do not overlap, so their combined length never exceeds the text and the
    // subtraction cannot wrap.
    return text.size() - n * pattern.size() + n * replacement.size();
}

// Inserted text is not searched again, so replacing "a" with "aa" ends. The scan steps exactly as
// StrOccurrences does, which makes the reserved size the final size.
std::string StrReplaceAll(std::string_view pattern, std::string_view replacement, std::string_view text) {
    if (pattern.empty() || pattern == replacement) return std::string(text);
    std::string out;
    out.reserve(StrReplacedLength(pattern, replacement, text));
    size_t start = 0;
    for (size_t p = text.find(pattern); p != std::string_view::npos; p = text.find(pattern, start)) {
        out.append(text.substr(start, p - start));
        out.append(replacement);
        start = p + pattern.size();
    }
    out.append(text.substr(start));
    return out;
}

std::string StripLineBreaks(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n') s += c;
    return s;
}

// With a single or double quote as the argument, only that mark is folded; any other value folds
// both kinds. Each pair becomes one mark, so four in a row become two, and a lone mark stays.
std::string CollapseDoubledQuotes(char quote, std::string_view text) {
    auto handled = [quote](char c) {
        if (quote == '"' || quote == '\'') return c == quote;
        return c == '"' || c == '\'';
    };
    std::string s;
    s.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        s += text[i];
        if (handled(text[i]) && i + 1 < text.size() && text[i + 1] == text[i]) ++i;
    }
    return s;
}

// ---------------------------------------------------------------- paths ---

std::string ForwardToBackslashes(std::string_view text) {
    // IsPathName and the backslash trimming functions do not recognise '/', so such a path needs
    // this conversion before they can handle it.
    std::string s(text);
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// An empty extension strips whatever is there. Otherwise the given one, dot included, must match:
// ".dat" shortens "orders.dat" to "orders" but leaves "orders.idx" as it is.
std::string StripFileExt(std::string_view name, std::string_view extension) {
    size_t dot = ExtensionDot(name);
    if (dot == std::string_view::npos) return std::string(name);
    if (!extension.empty() && !SameTextShort(name.substr(dot), extension)) return std::string(name);
    return std::string(name.substr(0, dot));
}

// Replaces the extension only when it is the expected one, and otherwise appends. With ".dat"
// expected and ".idx" new, "a.dat" becomes "a.idx" but "a.txt" becomes "a.txt.idx".
std::string ForceFileExt(std::string_view name, std::string_view expected, std::string_view newExtension) {
    std::string s = Trim(name);
    size_t dot = ExtensionDot(s);
    std::string_view current =
        dot == std::string::npos ? std::string_view() : std::string_view(s).substr(dot);
    // current is a view into s, so the comparison has to come before the erase.
    if (dot != std::string::npos && SameTextShort(current, expected)) s.erase(dot);
    return s + std::string(newExtension);
}

std::string AddTrailingBackslash(std::string_view path) {
    std::string s = Trim(path);
    // An empty path stays empty; adding a backslash would turn it into the root.
    if (!s.empty() && s.back() != '\\') s += '\\';
    return s;
}

std::string StripOneTrailingBackslash(std::string_view path) {
    std::string s = Trim(path);
    if (!s.empty() && s.back() == '\\') s.pop_back();
    return s;
}

std::string StripOneLeadingBackslash(std::string_view path) {
    std::string s = Trim(path);
    if (!s.empty() && s.front() == '\\') s.erase(0, 1);
    return s;
}

std::string StripTrailingBackslashes(std::string_view path) {
    // A path made only of backslashes ends up empty.
    std::string s = Trim(path);
    while (!s.empty() && s.back() == '\\') s.pop_back();
    return s;
}

std::string StripLeadingBackslashes(std::string_view path) {
    std::string s = Trim(path);
    size_t k = 0;
    while (k < s.size() && s[k] == '\\') ++k;
    return s.substr(k);
}

std::string TrimBackslashes(std::string_view path) {
    return StripLeadingBackslashes(StripTrailingBackslashes(path));
}

bool IsPathName(std::string_view name) { return name.find_first_of(":\\") != std::string_view::npos; }

// Backslashes around the name are ignored, so "\Memory\" is recognised as well.
bool IsMemoryDatabaseName(std::string_view name) { return SameTextShort(TrimBackslashes(name), "Memory"); }

std::string ExtractBaseFileName(std::string_view path, std::string_view extension) {
    // The colon counts as a separator, so "C:orders.dat" yields the file part "orders.dat".
    size_t p = path.find_last_of("\\/:");
    std::string_view file = p == std::string_view::npos ? path : path.substr(p + 1);
    return StripFileExt(file, extension);
}

bool IsIdentStartChar(char c) {
    // Where char is signed, bytes from 128 up would be negative and fail the last range. Byte 255
    // is not accepted.
    auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || (u >= 128 && u <= 254);
}
bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }
bool IsIdentChar(char c) { return IsIdentStartChar(c) || IsDigitChar(c); }
bool IsSpecialNameChar(char c) { return c == '!' || c == '$' || c == '@'; }
bool IsOperatorChar(char c) {
    // In ASCII the first range is * + , - . / and the second is : ; < = >.
    return (c >= '*' && c <= '/') || (c >= ':' && c <= '>') || c == '\\' || c == '`';
}

// ------------------------------------------------------------ raw bytes ---

size_t CommonPrefixLength(const void* a, const void* b, size_t n) {
    auto* x = static_cast<const uint8_t*>(a);
    auto* y = static_cast<const uint8_t*>(b);
    // The cap keeps the result within one byte, so longer equal runs report 254.
    n = std::min<size_t>(n, 254);
    size_t i = 0;
    while (i < n && x[i] == y[i]) ++i;
    return i;
}

// p points at the last byte and the scan runs toward lower addresses, so the n bytes ending at p
// must be readable, up to the cap.
size_t CountZeroBytesBackward(const void* p, size_t n) {
    auto* x = static_cast<const uint8_t*>(p);
    n = std::min<size_t>(n, 254);
    size_t i = 0;
    while (i < n && *(x - i) == 0) ++i;
    return i;
}

// Clears at most 255 bytes; anything past that keeps its content.
void ZeroFillBytes(void* p, size_t n) { std::memset(p, 0, std::min<size_t>(n, 255)); }

// Each byte is XOR-ed with high ^ low while low counts up and high counts down, both wrapping at
// 256. Starting from low 1 and high 5, the first two masks are 4 and 6. Running it again with the
// same starting values restores the buffer.
void XorScramble(void* buffer, size_t length, uint8_t low, uint8_t high) {
    auto* b = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < length; ++i) {
        b[i] = static_cast<uint8_t>(b[i] ^ high ^ low);
        ++low;
        --high;
    }
}

// ----------------------------------------------------------- validators ---

bool IsValidWordText(std::string_view text) { return ParsesInRange<int64_t>(text, 0, 65535); }
bool IsValidIntegerText(std::string_view text) { return ParsesInRange<int64_t>(text, INT32_MIN, INT32_MAX); }
// Parsing at 64 bits lets 40000 be read as a number and then rejected by the range.
bool IsValidSmallIntText(std::string_view text) { return ParsesInRange<int64_t>(text, -32768, 32767); }
bool IsValidLargeIntText(std::string_view text) { return ParsesInRange<int64_t>(text, INT64_MIN, INT64_MAX); }
