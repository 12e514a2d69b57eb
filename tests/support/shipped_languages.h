#pragma once
// The languages the generated program folder ships: those whose
// interpretation table its Data folder holds, in the order of the language
// menu. Tests that walk "every language" take them from here, so that a
// language joins every check the day its texts are complete.

#include <array>
#include <filesystem>
#include <string>
#include <vector>

// The language menu's codes, item 1 to 14 (text 830 + the item names it).
inline const std::array<const char*, 14>& LanguageMenuCodes() {
    static const std::array<const char*, 14> codes = {"DK", "UK", "FR", "GE", "GR", "IT", "BR",
                                                      "SP", "SW", "FI", "DU", "NR", "US", "HU"};
    return codes;
}

inline int LanguageMenuNumber(const std::string& code) {
    for (std::size_t i = 0; i < LanguageMenuCodes().size(); ++i)
        if (code == LanguageMenuCodes()[i]) return int(i) + 1;
    return 0;
}

inline std::vector<std::string> ShippedLanguages() {
    std::vector<std::string> shipped;
    for (const char* code : LanguageMenuCodes())
        if (std::filesystem::exists(std::filesystem::path(ZID_PROGRAM_DIR) / "Data" /
                                    (std::string("zadavi") + code + ".dat")))
            shipped.push_back(code);
    return shipped;
}

// The shipped languages but the two English ones.
inline std::vector<std::string> ShippedOtherLanguages() {
    std::vector<std::string> other;
    for (const std::string& code : ShippedLanguages())
        if (code != "UK" && code != "US") other.push_back(code);
    return other;
}
