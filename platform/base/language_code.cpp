/*
 * Looks up a language code in a fixed table of ISO names and upper-cases UTF-8 text with ICU under
 * the locale found there, so both functions follow one list of languages.
 */
#include "platform/base/language_code.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <utility>

std::string IsoLanguageOf(std::string_view languageCode) {
    static const std::pair<const char*, const char*> languages[] = {
        {"DK", "da"}, {"FR", "fr"}, {"GE", "de"}, {"GR", "el"}, {"IT", "it"}, {"BR", "pt_BR"},
        {"SP", "es"}, {"SW", "sv"}, {"FI", "fi"}, {"DU", "nl"}, {"NR", "nb"}, {"HU", "hu"}};
    for (const auto& [program, iso] : languages)
        if (languageCode == program) return iso;
    return "en";
}

std::string UpperCaseIn(std::string_view utf8, std::string_view languageCode) {
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
    std::string out;
    // Case mapping can change the length of the text: under "de" an "ß" becomes "SS".
    text.toUpper(icu::Locale(IsoLanguageOf(languageCode).c_str())).toUTF8String(out);
    return out;
}
