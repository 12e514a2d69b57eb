#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Byte comparison, locale collation and case mapping of the engine. Locale id
// 0 is byte order; any other id collates by its pinned locale.

// -1, 0 or 1 over n unsigned bytes (first difference decides); the sign is
// reversed when descending; an absent a gives 1; n = 0 gives 0.
int CompareBytes(const void* a, const void* b, uint32_t n, bool descending = false);

// Two single characters: locale 0 compares the bytes, any other locale its
// collation (accents ignored, case distinguishing).
int CompareCharsLocale(int32_t localeId, char c1, char c2);

// Two zero-terminated strings. With length 0 the whole strings are compared,
// otherwise their first length characters. Locale 0: the bytes (after upper
// casing both when ignoring case), over length bytes or, for length 0, the
// length of s1 and its terminating zero. Other locales: the locale's
// collation, accents ignored, case ignored when asked.
int CompareLocaleStrings(int32_t localeId, const char* s1, const char* s2, bool ignoreCase,
                         uint32_t length = 0);

// Case-insensitive comparison of two texts in the fixed western order.
int CompareTextShort(std::string_view a, std::string_view b);
bool SameTextShort(std::string_view a, std::string_view b);

// One-to-one case mapping in place, per byte of the locale's code page.
void LocaleUpperCase(int32_t localeId, char* text);  // zero-terminated
void LocaleLowerCase(int32_t localeId, char* text);
void LocaleUpperCase(int32_t localeId, std::string& text);
void LocaleLowerCase(int32_t localeId, std::string& text);

constexpr int32_t MakeLocaleId(uint16_t language, uint16_t sort) {
    return static_cast<int32_t>(uint32_t(sort) * 65536u + language);
}
constexpr uint16_t MakeLanguageId(uint16_t primary, uint16_t sub) {
    return static_cast<uint16_t>(sub * 1024 + (primary & 0xFF));
}
constexpr uint16_t PrimaryLanguageId(uint16_t language) { return language & 0x3FF; }
constexpr uint16_t SubLanguageId(uint16_t language) { return (language >> 10) & 0x3F; }
bool IsLocaleInstalled(int32_t localeId);

// A sorted list of texts compared under a locale, each with an associated
// value (a count or a position for the text index).
class TLocaleStringList {
public:
    enum TDuplicates : uint8_t { dupIgnore, dupAccept, dupError };

    struct TItem {
        std::string Text;
        intptr_t Value = 0;
    };

    int32_t GetLocaleId() const { return localeId_; }
    void SetLocaleId(int32_t localeId) { localeId_ = localeId; }

    bool Sorted = true;
    TDuplicates Duplicates = dupIgnore;

    int Count() const { return static_cast<int>(items_.size()); }
    const std::string& operator[](int i) const { return items_[i].Text; }
    intptr_t Value(int i) const { return items_[i].Value; }
    void SetValue(int i, intptr_t v) { items_[i].Value = v; }
    const std::vector<TItem>& Items() const { return items_; }

    void Clear() { items_.clear(); }
    void SetCapacity(int n) { items_.reserve(static_cast<size_t>(n)); }
    // Adds in sorted place when Sorted (a duplicate is ignored or refused
    // per Duplicates: the index of the existing item is returned, or -1 for
    // dupError), else at the end. Returns the index.
    int Add(const std::string& text, intptr_t value = 0);
    void Insert(int index, const std::string& text, intptr_t value = 0);
    void Delete(int index);
    int IndexOf(const std::string& text) const;

    void Sort();
    // Binary search ignoring case; index is the item found (the first of
    // equal items when duplicates are accepted) or the insertion point.
    bool Find(const std::string& text, int& index) const;
    // As Find, but an item ending in '*' matches every text starting with it.
    bool FindWithWildcardItems(const std::string& text, int& index) const;
    // As Find from the start index, comparing the first length characters.
    bool FindPrefix(const std::string& text, int& index, uint32_t length) const;

private:
    int CompareItems(const std::string& a, const std::string& b, uint32_t length = 0) const;
    bool Search(const std::string& text, int& index, int from, uint32_t length, bool wildcardItems) const;

    int32_t localeId_ = 0;
    std::vector<TItem> items_;
};

// One list absent and the other present: different; both absent: equal;
// otherwise equal counts and every pair equal ignoring case.
bool LocaleStringListsEqual(int32_t localeId, const TLocaleStringList* a, const TLocaleStringList* b);
