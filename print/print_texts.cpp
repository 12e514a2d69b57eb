/*
 * Turns the indexes and coordinates of a printout into short texts for the page. Glyph functions
 * map an index to a character of the symbol face and answer "?" outside their range, while names
 * and direction letters are looked up by number in the language passed in. Coordinates and times
 * share one rounding step, which drops the sign; the callers put it back as a letter.
 */
#include "print/print_texts.h"

#include <array>
#include <cmath>

#include "astro/draw/glyphs.h"
#include "astro/language_texts.h"
#include "astro/text_helpers.h"

namespace printtexts {
namespace {

constexpr std::array<unsigned char, 15> AspectCodes = {180, 35,  222, 188, 181, 35,  185, 35,
                                                       186, 164, 173, 35,  175, 141, 64};
// Aspect indexes of the symbol codes 24..32.
constexpr std::array<int, 9> SymbolAspects = {0, 2, 3, 4, 6, 8, 9, 10, 12};

// |value| x 100 rounded to the nearest integer, ties to even.
long HundredthsOf(long double value) { return long(std::nearbyint(std::fabs(double(value)) * 100)); }

// The value holds degrees before the point and minutes in the two digits after it. 55.41 becomes
// 5541, then 55 and 41, and two-digit minutes keep 7.05 from reading as 7 and 5. Rounding rather
// than cutting keeps a value stored a hair below 55.41 from losing a minute.
std::string DegreeText(const TLanguageTexts& language, long double value, const std::string& letter) {
    long v = HundredthsOf(value);
    std::string degrees = std::to_string(v / 100);
    std::string minutes = TwoDigitText(int(v % 100));
    if (IsJapanese(language)) return letter + degrees + ":" + minutes;
    return degrees + letter + minutes;
}

}  // namespace

// The glyph table counts from 1 and the index from 0, hence the shift.
std::string PlanetGlyph(int index) {
    return index >= 0 && index < 12 ? GlyphText(PointGlyphCodes[index + 1]) : "?";
}

std::string SignGlyph(int index) {
    return index >= 0 && index < 12 ? GlyphText(SignGlyphCodes[index + 1]) : "?";
}

std::string AspectGlyph(int index) {
    return index >= 0 && index < int(AspectCodes.size()) ? GlyphText(AspectCodes[index]) : "?";
}

std::string AxisGlyph(int house) {
    switch (house) {
    case 1: return GlyphText(124);
    case 4: return "]";
    case 7: return GlyphText(254);
    case 10: return "[";
    default: return std::to_string(house);
    }
}

// Points count from 1 and PlanetGlyph from 0. The angles have two numberings, a short one and 100
// plus the house number, and both lead to the same glyph.
std::string PointGlyph(int point) {
    if (point >= 1 && point <= 12) return PlanetGlyph(point - 1);
    switch (point) {
    case 13:
    case 101: return GlyphText(124);
    case 14:
    case 110: return "[";
    case 104: return "]";
    case 107: return GlyphText(254);
    default: return "?";
    }
}

// The codes form consecutive blocks: 0 to 11 planets, 12 to 23 signs, 24 to 32 aspects, then
// single symbols. The aspects go through a table because not each aspect index has a code: 27
// takes entry 3, which is aspect index 4, or 60 degrees.
std::string SymbolGlyph(int code) {
    if (code < 0) return "?";
    if (code < 12) return PlanetGlyph(code);
    if (code < 24) return SignGlyph(code - 12);
    if (code < 33) return AspectGlyph(SymbolAspects[code - 24]);
    switch (code) {
    case 33: return GlyphText(124);
    case 34: return GlyphText(254);
    case 35: return "[";
    case 36: return "]";
    case 37: return GlyphText(182);
    case 38: return ">";
    default: return "?";
    }
}

// Uses the blocks of SymbolGlyph, with text numbers in place of glyphs: code 27 gives text 76 + 4
// = 80. The range test at the top keeps the last lookup within its five entries.
std::string SymbolName(const TLanguageTexts& language, int code) {
    if (code < 0 || code > 37) return "?";
    if (code < 12) return language.GetText(126 + code);
    if (code < 24) return language.GetText(46 + code - 12);
    if (code < 33) return language.GetText(76 + SymbolAspects[code - 24]);
    static constexpr std::array<int, 5> Texts = {71, 75, 97, 98, 99};
    return language.GetText(Texts[code - 33]);
}

std::string HouseSystemName(const TLanguageTexts& language, int system) {
    return system >= 0 && system <= 2 ? language.GetText(89 + system) : "";
}

bool IsJapanese(const TLanguageTexts& language) { return language.Country() == "JP"; }

// Zero takes the letter of the positive side, here and in the longitude and zone texts.
std::string LatitudeText(const TLanguageTexts& language, long double latitude) {
    return DegreeText(language, latitude, language.GetText(latitude >= 0 ? 169 : 168));
}

std::string LongitudeText(const TLanguageTexts& language, long double longitude) {
    return DegreeText(language, longitude, language.GetText(longitude >= 0 ? 170 : 171));
}

std::string HoursMinutesText(long double value) {
    long v = HundredthsOf(value);
    return std::to_string(v / 100) + ":" + TwoDigitText(int(v % 100));
}

// The letter follows the time instead of standing between its parts: -5.30 gives "5:30" and then
// text 171.
std::string ZoneText(const TLanguageTexts& language, long double value) {
    return HoursMinutesText(value) + language.GetText(value >= 0 ? 170 : 171);
}

// Runs of blanks count as one separator. A word that crosses the 120 character limit comes back
// cut, and an n below 1 or beyond the last word gives an empty text.
std::string ListWord(const TLanguageTexts& language, int n) {
    std::string text = language.GetText(204).substr(0, 120);
    int word = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        if (i >= text.size()) break;
        std::size_t end = text.find(' ', i);
        if (end == std::string::npos) end = text.size();
        if (++word == n) return text.substr(i, end - i);
        i = end;
    }
    return "";
}

}  // namespace printtexts
