/*
 * Compares UTF-8 texts through two ICU collators opened for the same locale, one for the full
 * order and one for letters alone. Compare settles ties of the full collator by bytes, while
 * StartsWith cuts the text to the prefix's length and asks the letters collator. A collator that
 * could not be opened stays null, and Collate then falls back to byte order.
 * CollationLocaleOfLanguage supplies locale names for the constructor.
 */
#include "platform/os/text_order.h"

#include <unicode/ucol.h>
#include <unicode/utf8.h>

#include <array>
#include <utility>

namespace {

// The caller owns the result and closes it with ucol_close. If the locale cannot be opened the
// root order is tried, and nullptr comes back only when that fails too.
UCollator* OpenOrder(const std::string& icuLocale, UColAttributeValue strength) {
    UErrorCode err = U_ZERO_ERROR;
    UCollator* c = ucol_open(icuLocale.c_str(), &err);
    if (U_FAILURE(err)) {
        err = U_ZERO_ERROR;
        c = ucol_open("", &err);
        if (U_FAILURE(err)) return nullptr;
    }
    ucol_setAttribute(c, UCOL_STRENGTH, strength, &err);
    // Spaces and punctuation count as characters of their own, so "de Luca" and "deLuca" differ
    // even by letters.
    ucol_setAttribute(c, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &err);
    // Composed and decomposed spellings of an accented letter compare as equal.
    ucol_setAttribute(c, UCOL_NORMALIZATION_MODE, UCOL_ON, &err);
    return c;
}

int Collate(void* collator, std::string_view a, std::string_view b) {
    if (!collator) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    UErrorCode err = U_ZERO_ERROR;
    const UCollationResult r = ucol_strcollUTF8(static_cast<UCollator*>(collator), a.data(),
                                                int32_t(a.size()), b.data(), int32_t(b.size()), &err);
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

// The bytes of the first n code points of a UTF-8 text.
std::string_view FirstCodePoints(std::string_view text, size_t n) {
    int32_t i = 0;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = int32_t(text.size());
    for (; n > 0 && i < length; --n) U8_FWD_1(s, i, length);
    return text.substr(0, size_t(i));
}

size_t CodePointCount(std::string_view text) {
    size_t n = 0;
    // Continuation bytes have the form 10xxxxxx and are not counted: "é" as C3 A9 adds one.
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

}  // namespace

TTextOrder::TTextOrder(const std::string& icuLocale)
    : full_(OpenOrder(icuLocale, UCOL_TERTIARY)), letters_(OpenOrder(icuLocale, UCOL_PRIMARY)) {}

TTextOrder::~TTextOrder() {
    if (full_) ucol_close(static_cast<UCollator*>(full_));
    if (letters_) ucol_close(static_cast<UCollator*>(letters_));
}

// Returns 0 only for identical bytes, which lets a sorted container keep apart texts that merely
// collate alike. A composed "é" (C3 A9) against "e" plus a combining accent (65 CC 81) collates as
// 0, and the bytes then give 1.
int TTextOrder::Compare(std::string_view a, std::string_view b) const {
    const int c = Collate(full_, a, b);
    // Texts the collation holds equal still have one order.
    return c != 0 ? c : (a < b ? -1 : (a == b ? 0 : 1));
}

int TTextOrder::CompareLetters(std::string_view a, std::string_view b) const {
    return Collate(letters_, a, b);
}

// For "Émile" and "em" the first two code points "Ém" are compared with "em" and match. A text
// shorter than the prefix is compared whole.
bool TTextOrder::StartsWith(std::string_view text, std::string_view prefix) const {
    return CompareLetters(FirstCodePoints(text, CodePointCount(prefix)), prefix) == 0;
}

std::string CollationLocaleOfLanguage(std::string_view languageCode) {
    static constexpr std::array<std::pair<std::string_view, const char*>, 14> locales{{{"DK", "da_DK"},
                                                                                       {"UK", "en_GB"},
                                                                                       {"FR", "fr_FR"},
                                                                                       {"GE", "de_DE"},
                                                                                       {"GR", "el_GR"},
                                                                                       {"IT", "it_IT"},
                                                                                       {"BR", "pt_BR"},
                                                                                       {"SP", "es_ES"},
                                                                                       {"SW", "sv_SE"},
                                                                                       {"FI", "fi_FI"},
                                                                                       {"DU", "nl_NL"},
                                                                                       {"NR", "nb_NO"},
                                                                                       {"US", "en_US"},
                                                                                       {"HU", "hu_HU"}}};
    for (const auto& [code, locale] : locales)
        if (code.size() == languageCode.size() && (code[0] == (languageCode[0] & ~0x20)) &&
            (code[1] == (languageCode[1] & ~0x20)))
            return locale;
    return "";
}
