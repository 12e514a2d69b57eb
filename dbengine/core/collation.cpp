/*
 * Compares, searches and case-maps text by the collation the platform holds for a locale id or,
 * when it holds none, by byte value. The list class compares its items in that way without regard
 * to case, and its Find methods share one binary search, so their results hold only while the
 * items are sorted under the list's present locale. SetLocaleId and Insert do not restore that
 * order: a caller who disturbs it has to call Sort before the next lookup.
 */
#include "dbengine/core/collation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/os/locale.h"

namespace {

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

}  // namespace

// The result is reduced to -1, 0 or 1 because memcmp promises only a sign. An absent a gives 1
// even when descending, since it is answered before the reversal.
int CompareBytes(const void* a, const void* b, uint32_t n, bool descending) {
    if (n == 0) return 0;
    if (!a) return 1;
    int r = Sign(std::memcmp(a, b, n));
    return descending ? -r : r;
}

int CompareCharsLocale(int32_t localeId, char c1, char c2) {
    const TOsCollation* c = OsGetCollation(static_cast<uint32_t>(localeId));
    if (!c) return CompareBytes(&c1, &c2, 1);
    return c->Compare(&c1, 1, &c2, 1, false);
}

int CompareLocaleStrings(int32_t localeId, const char* s1, const char* s2, bool ignoreCase, uint32_t length) {
    const TOsCollation* c = OsGetCollation(static_cast<uint32_t>(localeId));
    if (c) {
        // A length only caps the texts: strnlen stops at an earlier zero, so a length of 10 on
        // "abc" hands over 3 characters.
        size_t n1 = length ? strnlen(s1, length) : std::strlen(s1);
        size_t n2 = length ? strnlen(s2, length) : std::strlen(s2);
        return c->Compare(s1, n1, s2, n2, ignoreCase);
    }
    // Byte order: over length bytes, or over the strings with their
    // terminating zero. A difference shows at or before the shorter one's
    // zero, so no byte past it is read: a length beyond both texts compares
    // them whole, not what lies behind them.
    size_t n = std::min(strnlen(s1, length ? length : SIZE_MAX), strnlen(s2, length ? length : SIZE_MAX)) + 1;
    // With "ab" and "abc", n is 3 and the zero of the first meets 'c', which gives -1. A length of
    // 2 cuts n to 2 and the two are equal.
    if (length) n = std::min<size_t>(n, length);
    if (!ignoreCase) return CompareBytes(s1, s2, static_cast<uint32_t>(n));
    // Upper-cased byte by byte.
    const uint8_t* up = OsUpperCaseTable(0);
    for (size_t i = 0; i < n; ++i) {
        uint8_t a = up[static_cast<uint8_t>(s1[i])], b = up[static_cast<uint8_t>(s2[i])];
        if (a != b) return a < b ? -1 : 1;
    }
    return 0;
}

// The lengths come from the views, so a zero byte is compared like any other. When one text begins
// the other the shorter sorts first: "ab" before "ABC".
int CompareTextShort(std::string_view a, std::string_view b) {
    const uint8_t* up = OsUpperCaseTable(0);
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        uint8_t x = up[static_cast<uint8_t>(a[i])], y = up[static_cast<uint8_t>(b[i])];
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameTextShort(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CompareTextShort(a, b) == 0;
}

void LocaleUpperCase(int32_t localeId, char* text) {
    OsUpperCaseBytes(static_cast<uint32_t>(localeId), text, std::strlen(text));
}

void LocaleLowerCase(int32_t localeId, char* text) {
    OsLowerCaseBytes(static_cast<uint32_t>(localeId), text, std::strlen(text));
}

void LocaleUpperCase(int32_t localeId, std::string& text) {
    OsUpperCaseBytes(static_cast<uint32_t>(localeId), text.data(), text.size());
}

void LocaleLowerCase(int32_t localeId, std::string& text) {
    OsLowerCaseBytes(static_cast<uint32_t>(localeId), text.data(), text.size());
}

bool IsLocaleInstalled(int32_t localeId) { return OsIsLocaleSupported(static_cast<uint32_t>(localeId)); }

// --- TLocaleStringList ---

int TLocaleStringList::CompareItems(const std::string& a, const std::string& b, uint32_t length) const {
    return CompareLocaleStrings(localeId_, a.c_str(), b.c_str(), true, length);
}

bool TLocaleStringList::Search(const std::string& text, int& index, int from, uint32_t length,
                               bool wildcardItems) const {
    int lo = std::clamp(from, 0, Count()), hi = Count() - 1;  // a start past the end finds nothing there
    bool found = false;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        const std::string& item = items_[static_cast<size_t>(mid)].Text;
        int c;
        // An item "ab*" is compared on its first 2 characters only; a lone "*" leaves nothing to
        // compare and matches every text.
        if (wildcardItems && !item.empty() && item.back() == '*') {
            uint32_t n = static_cast<uint32_t>(item.size() - 1);
            c = n ? CompareItems(item, text, n) : 0;
        } else {
            c = CompareItems(item, text, length);
        }
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                // This puts lo past hi and ends the loop at the match. With dupAccept the search
                // goes on to the left: in a, b, b, c a search for b probes 1, then 0, and leaves
                // lo at 1, the first b.
                if (Duplicates != dupAccept) lo = mid;
            }
        }
    }
    index = lo;
    return found;
}

bool TLocaleStringList::Find(const std::string& text, int& index) const {
    return Search(text, index, 0, 0, false);
}

bool TLocaleStringList::FindWithWildcardItems(const std::string& text, int& index) const {
    return Search(text, index, 0, 0, true);
}

bool TLocaleStringList::FindPrefix(const std::string& text, int& index, uint32_t length) const {
    return Search(text, index, index, length, false);
}

int TLocaleStringList::Add(const std::string& text, intptr_t value) {
    if (!Sorted) {
        items_.push_back({text, value});
        return Count() - 1;
    }
    int index;
    if (Find(text, index)) {
        // The existing item keeps its own value; the value passed in is dropped.
        if (Duplicates == dupIgnore) return index;
        if (Duplicates == dupError) return -1;
    }
    // For accepted duplicates index is the first equal item, so the new one goes in front of its
    // equals.
    Insert(index, text, value);
    return index;
}

void TLocaleStringList::Insert(int index, const std::string& text, intptr_t value) {
    items_.insert(items_.begin() + index, TItem{text, value});
}

void TLocaleStringList::Delete(int index) { items_.erase(items_.begin() + index); }

int TLocaleStringList::IndexOf(const std::string& text) const {
    if (Sorted) {
        int index;
        return Find(text, index) ? index : -1;
    }
    for (int i = 0; i < Count(); ++i)
        if (CompareItems(items_[static_cast<size_t>(i)].Text, text) == 0) return i;
    return -1;
}

void TLocaleStringList::Sort() {
    std::stable_sort(items_.begin(), items_.end(),
                     [this](const TItem& a, const TItem& b) { return CompareItems(a.Text, b.Text) < 0; });
}

bool LocaleStringListsEqual(int32_t localeId, const TLocaleStringList* a, const TLocaleStringList* b) {
    if (!a || !b) return a == b;
    if (a->Count() != b->Count()) return false;
    // Pairs are matched by position under the locale passed in, not the lists' own, and the
    // associated values take no part.
    for (int i = 0; i < a->Count(); ++i)
        if (CompareLocaleStrings(localeId, (*a)[i].c_str(), (*b)[i].c_str(), true) != 0) return false;
    return true;
}
