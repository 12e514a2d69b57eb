#pragma once

#include <string>
#include <string_view>

// Small text helpers over UTF-8 strings.

// Remove characters up to and including the blank (control characters too)
// from both ends, the start or the end.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// ASCII letters only; every other byte stays as it is.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);

// ASCII case-insensitive comparison: < 0, 0 or > 0 by the bytes after
// upper-casing the ASCII letters.
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);

// Case mapping of every letter (not only ASCII), language-neutral.
std::string AnsiUpperCase(std::string_view utf8);
std::string AnsiLowerCase(std::string_view utf8);

// Case folding for comparisons without regard to case: two texts that differ
// only in the case of their letters fold to the same text.
std::string FoldCase(std::string_view utf8);
bool AnsiSameText(std::string_view a, std::string_view b);
