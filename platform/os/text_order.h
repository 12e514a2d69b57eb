#pragma once
// The order of texts by a language's rules, as a user of that language
// expects a list of names sorted: Hungarian "cs" after every "c", Czech "ch"
// after "h", Greek and Cyrillic names in their alphabets, accents and case
// deciding only between texts otherwise equal. Texts are UTF-8. Stands on
// ICU's collation of the language, with its attributes pinned so that the
// order never follows the environment.

#include <memory>
#include <string>
#include <string_view>

class TTextOrder {
public:
    // icuLocale "" (or one ICU does not know): the language-neutral order.
    explicit TTextOrder(const std::string& icuLocale = "");
    ~TTextOrder();
    TTextOrder(const TTextOrder&) = delete;
    TTextOrder& operator=(const TTextOrder&) = delete;

    // -1, 0 or 1: the full order (letters, then accents, then case).
    int Compare(std::string_view a, std::string_view b) const;
    // -1, 0 or 1 by the letters alone (case and accents ignored where the
    // language holds them to be the same letter).
    int CompareLetters(std::string_view a, std::string_view b) const;
    // True when text begins with prefix by the letters alone.
    bool StartsWith(std::string_view text, std::string_view prefix) const;
    bool operator()(std::string_view a, std::string_view b) const { return Compare(a, b) < 0; }

private:
    void* full_ = nullptr;     // UCollator*
    void* letters_ = nullptr;  // UCollator*, primary strength
};

// The ICU locale of the program's two-letter language codes ("GR" Greek,
// "HU" Hungarian, "DK" Danish, "UK" British English ...); "" for a code it
// does not know.
std::string CollationLocaleOfLanguage(std::string_view languageCode);
