#include <cstring>
#include <vector>

#include "dbengine/core/collation.h"
#include "dbengine/core/utils.h"
#include "platform/os/locale.h"

bool CompareWildcardChars(char a, char b, bool caseSensitive) {
    if (caseSensitive) return a == b;
    const uint8_t* up = OsUpperCaseTable(0);
    return up[static_cast<uint8_t>(a)] == up[static_cast<uint8_t>(b)];
}

// The match of text[i..] against pattern[j..] depends on (i, j) only, so the
// rules are evaluated once per pair, from the ends backwards, keeping two
// rows of results: time text × pattern, memory pattern.
bool MatchesWildcard(std::string_view text, std::string_view pattern, bool percentMode, bool caseSensitive,
                     std::string_view escape) {
    const size_t n = text.size(), m = pattern.size();
    const char anyRun = percentMode ? '%' : '*';
    const bool hasEscape = escape.size() == 1;
    const char esc = hasEscape ? escape[0] : 0;
    std::vector<uint8_t> next(m + 2, 0), cur(m + 2, 0);  // rows i+1 and i
    for (size_t ii = n + 1; ii-- > 0;) {
        for (size_t jj = m + 1; jj-- > 0;) {
            bool r;
            size_t rest = m - jj;
            if (rest == 1 && pattern[jj] == anyRun) {
                r = true;
            } else if (ii == n) {
                // Text used up: only unescaped any-run characters may remain.
                if (rest == 0)
                    r = true;
                else if (hasEscape && pattern[jj] == esc && rest >= 2)
                    r = false;
                else
                    r = pattern[jj] == anyRun && cur[jj + 1];
            } else if (rest == 0) {
                r = false;
            } else if (hasEscape && pattern[jj] == esc && rest >= 2) {
                r = CompareWildcardChars(pattern[jj + 1], text[ii], caseSensitive) && next[jj + 2];
            } else if (pattern[jj] == anyRun) {
                r = cur[jj + 1] || next[jj];
            } else if (percentMode && pattern[jj] == '_') {
                r = next[jj + 1];
            } else {
                r = CompareWildcardChars(pattern[jj], text[ii], caseSensitive) && next[jj + 1];
            }
            cur[jj] = r;
        }
        if (ii == 0) return cur[0];
        std::swap(next, cur);
    }
    return false;
}

bool MatchesLike(int32_t localeId, const char* text, const char* pattern, char escape) {
    const size_t n = std::strlen(text), m = std::strlen(pattern);
    size_t t = 0, p = 0;
    size_t backPattern = SIZE_MAX, backText = 0;
    while (t < n) {
        bool matched = false;
        if (p < m) {
            if (escape && pattern[p] == escape && p + 1 < m) {
                if (CompareCharsLocale(localeId, pattern[p + 1], text[t]) == 0) {
                    p += 2;
                    ++t;
                    matched = true;
                }
            } else if (pattern[p] == '%') {
                backPattern = ++p;
                backText = t;
                continue;
            } else if (pattern[p] == '_') {
                ++p;
                ++t;
                matched = true;
            } else if (CompareCharsLocale(localeId, pattern[p], text[t]) == 0) {
                ++p;
                ++t;
                matched = true;
            }
        }
        if (matched) continue;
        if (backPattern == SIZE_MAX) return false;
        // The last '%' absorbs one more character.
        p = backPattern;
        t = ++backText;
    }
    // Text used up: only unescaped '%' may remain (with '%' as the escape,
    // "%%" is a literal '%').
    while (p < m && pattern[p] == '%' && !(escape && pattern[p] == escape && p + 1 < m)) ++p;
    return p == m;
}
