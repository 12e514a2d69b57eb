// Small text helpers shared by the expression layer's units.
#pragma once

#include <string>

inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

inline std::string AsciiUpperText(std::string text) {
  for (char& c : text) c = AsciiUpper(c);
  return text;
}

inline bool SameTextAscii(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size(); ++i)
    if (b[i] == 0 || AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return b[i] == 0;
}
