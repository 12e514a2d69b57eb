// LIKE and wildcard matching: text NUL pattern NUL escape. The matchers never
// fail; a text always matches itself with its wildcards escaped, and a
// pattern of any-run characters alone matches every text.
#include <string>

#include "dbengine/core/utils.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 2048) return 0;
    std::string text, rest, pattern, escape;
    SplitAtNul(data, size, text, rest);
    const std::uint8_t* tail = reinterpret_cast<const std::uint8_t*>(rest.data());
    SplitAtNul(tail, rest.size(), pattern, escape);
    const char esc = escape.empty() ? 0 : escape[0];
    MatchesLike(0, text.c_str(), pattern.c_str(), esc);
    MatchesLike(0x0409, text.c_str(), pattern.c_str(), esc);
    for (const bool percent : {true, false})
        MatchesWildcard(text, pattern, percent, percent, escape.substr(0, 1));

    // Every character of the text escaped matches the text exactly.
    std::string literal;
    for (char c : text) {
        literal += '\\';
        literal += c;
    }
    if (!MatchesLike(0, text.c_str(), literal.c_str(), '\\')) __builtin_trap();
    if (!MatchesWildcard(text, literal, true, true, "\\")) __builtin_trap();
    if (!MatchesWildcard(text, literal, false, true, "\\")) __builtin_trap();
    if (!MatchesLike(0, text.c_str(), "%%", 0)) __builtin_trap();
    if (!MatchesWildcard(text, "**", false, true, "")) __builtin_trap();
    return 0;
}
