// The fixed symbol maps of the string table and the texts it forms from
// numbers: ordinals, coordinates, hours and minutes, zone offsets, list words.

#include <array>
#include <cfenv>
#include <cmath>
#include <cstdlib>

#include "appdata/language.h"
#include "platform/base/conversions.h"

namespace {
// Indexed 0..11 in the same order as the planet names from PlanetNameText on, so the two must be
// changed together.
constexpr std::array<unsigned char, 12> PlanetGlyphs = {184, 155, 190, 177, 161, 165,
                                                        151, 134, 135, 136, 168, 130};
constexpr std::array<unsigned char, 12> SignGlyphs = {247, 154, 208, 152, 172, 170,
                                                      171, 133, 125, 131, 139, 138};
// Aspect n is the aspect of n x 15 degrees; "#" marks the angles that are none.
constexpr std::array<unsigned char, 15> AspectGlyphs = {180, 35,  222, 188, 181, 35,  185, 35,
                                                        186, 164, 173, 35,  175, 141, 64};
// The aspects of the symbol codes 24..32.
constexpr std::array<int, 9> SymbolAspects = {0, 2, 3, 4, 6, 8, 9, 10, 12};

// First ids of runs in the string table: an entry's id is the base plus its index, so sign 3 is
// text 46 + 3 = 49.
constexpr int PlanetNameText = 126, SignNameText = 46, AspectNameText = 76, HouseSystemText = 89;
constexpr int AscendantText = 71, MidheavenText = 72, ImumCoeliText = 74, DescendantText = 75;
constexpr int OrdinalTexts = 1040, ListText = 204, ListTextLength = 120;
constexpr int NorthLetter = 169, SouthLetter = 168, WestLetter = 170, EastLetter = 171;
constexpr unsigned char AscendantGlyph = 124, DescendantGlyph = 254;

// An index outside the map, negative ones included, gives '?', so the callers need no range check
// of their own.
template <size_t N>
unsigned char GlyphAt(const std::array<unsigned char, N>& map, int index) {
    return index >= 0 && index < static_cast<int>(N) ? map[static_cast<size_t>(index)] : '?';
}

// |value| x 100 rounded to the nearest integer, ties to even.
long long Hundredths(long double value) {
    // llrint follows the current rounding mode, so the mode is set for this one call and then put
    // back for the caller. The value 0.125 becomes 12.5 and then 12, while 0.375 becomes 37.5 and
    // then 38.
    const int mode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const long long n = std::llrint(static_cast<double>(std::fabs(value) * 100));
    std::fesetround(mode);
    return n;
}

// Expects n from 0 to 99; the callers pass the remainder of a non-negative number divided by 100.
std::string TwoDigits(long long n) { return (n < 10 ? "0" : "") + IntToStr(n); }

// The first count characters of a UTF-8 text.
std::string FirstCharacters(const std::string& text, size_t count) {
    size_t i = 0;
    for (size_t seen = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // inside a character
        // Stops at the first byte of the character after the last wanted one, so all bytes of the
        // last one are kept.
        if (seen++ == count) break;
    }
    return text.substr(0, i);
}
}  // namespace

unsigned char TLanguage::PlanetGlyph(int index) const { return GlyphAt(PlanetGlyphs, index); }
unsigned char TLanguage::SignGlyph(int index) const { return GlyphAt(SignGlyphs, index); }
unsigned char TLanguage::AspectGlyph(int index) const { return GlyphAt(AspectGlyphs, index); }

// Unlike the glyph look-ups, the name look-ups answer an index out of range with an empty text.
std::string TLanguage::PlanetName(int index) const {
    return index >= 0 && index < 12 ? GetText(PlanetNameText + index) : std::string();
}
std::string TLanguage::SignName(int index) const {
    return index >= 0 && index < 12 ? GetText(SignNameText + index) : std::string();
}
// Names exist for fewer aspects than glyphs do: index 12 is text 76 + 12 = 88, and text 89 already
// starts the house systems.
std::string TLanguage::AspectName(int index) const {
    return index >= 0 && index <= 12 ? GetText(AspectNameText + index) : std::string();
}

std::string TLanguage::AxisGlyph(int house) const {
    switch (house) {
    case 1: return std::string(1, char(AscendantGlyph));
    case 4: return "]";
    case 7: return std::string(1, char(DescendantGlyph));
    case 10: return "[";
    default: return IntToStr(house);
    }
}

// Planets are numbered from 1 here, hence point - 1. The codes 101, 104, 107 and 110 are 100 plus
// the house numbers that AxisGlyph shows as axes; 13 and 14 are second codes for the first and the
// last of them.
std::string TLanguage::PointName(int point) const {
    if (point >= 1 && point <= 12) return PlanetName(point - 1);
    switch (point) {
    case 13:
    case 101: return GetText(AscendantText);
    case 14:
    case 110: return GetText(MidheavenText);
    case 104: return GetText(ImumCoeliText);
    case 107: return GetText(DescendantText);
    default: return {};
    }
}

// Follows PointName case for case, so a new point code has to be added to both.
unsigned char TLanguage::PointGlyph(int point) const {
    if (point >= 1 && point <= 12) return PlanetGlyph(point - 1);
    switch (point) {
    case 13:
    case 101: return AscendantGlyph;
    case 14:
    case 110: return '[';
    case 104: return ']';
    case 107: return DescendantGlyph;
    default: return '?';
    }
}

// Codes run through planets (0..11), signs (12..23) and aspects (24..32), then single symbols.
// Aspect codes are not contiguous aspect numbers and need the extra step through SymbolAspects:
// code 26 gives SymbolAspects[2] = 3 and so AspectGlyphs[3] = 188.
unsigned char TLanguage::SymbolGlyph(int code) {
    if (code >= 0 && code <= 11) return PlanetGlyphs[static_cast<size_t>(code)];
    if (code >= 12 && code <= 23) return SignGlyphs[static_cast<size_t>(code - 12)];
    if (code >= 24 && code <= 32) return AspectGlyphs[static_cast<size_t>(SymbolAspects[size_t(code - 24)])];
    switch (code) {
    case 33: return AscendantGlyph;
    case 34: return DescendantGlyph;
    case 35: return '[';
    case 36: return ']';
    case 37: return 182;
    case 38: return '>';
    default: return '?';
    }
}

// Uses the same code ranges as SymbolGlyph, with the same detour through SymbolAspects for the
// aspects.
std::string TLanguage::SymbolName(int code) const {
    if (code >= 0 && code <= 11) return PlanetName(code);
    if (code >= 12 && code <= 23) return SignName(code - 12);
    if (code >= 24 && code <= 32) return AspectName(SymbolAspects[static_cast<size_t>(code - 24)]);
    switch (code) {
    case 33: return GetText(AscendantText);
    case 34: return GetText(DescendantText);
    case 35: return GetText(97);
    case 36: return GetText(98);
    case 37: return GetText(99);
    default: return "?";
    }
}

std::string TLanguage::HouseSystemName(int system) const {
    return system >= 0 && system <= 2 ? GetText(HouseSystemText + system) : std::string();
}

std::string TLanguage::OrdinalText(int n) const {
    // A text at 1040 + n in the string table takes precedence over the country rules below. The
    // upper bound on n keeps the id from passing MaxTextId; a negative n goes straight to the
    // rules.
    const std::string own =
        n >= 0 && n <= MaxTextId - OrdinalTexts ? GetText(OrdinalTexts + n) : std::string();
    if (!own.empty()) return own;
    const std::string number = IntToStr(n);
    if (country_ == "UK" || country_ == "US") {
        switch (n) {
        case 1: return number + "st";
        case 2: return number + "nd";
        case 3: return number + "rd";
        default: return number + "th";
        }
    }
    if (country_ == "SW") return number + (n == 1 || n == 2 ? ":a" : ":e");
    return number + ".";
}

// The two decimals are printed as minutes as they stand, without conversion: 48.51 becomes n =
// 4851, hence degrees 48 and minutes 51 around the letter. Splitting after rounding keeps both
// parts consistent. The sign survives only in the choice of letter, and zero takes the positive
// one.
std::string TLanguage::AngleText(long double value, int positiveLetter, int negativeLetter) const {
    const long long n = Hundredths(value);
    const std::string degrees = IntToStr(n / 100), minutes = TwoDigits(n % 100);
    const std::string letter = GetText(value >= 0 ? positiveLetter : negativeLetter);
    return IsJapanese() ? letter + degrees + ":" + minutes : degrees + letter + minutes;
}

std::string TLanguage::LatitudeText(long double latitude) const {
    return AngleText(latitude, NorthLetter, SouthLetter);
}

// Positive longitudes are west, the same sign rule as for the zone offsets in ZoneText.
std::string TLanguage::LongitudeText(long double longitude) const {
    return AngleText(longitude, WestLetter, EastLetter);
}

// The sign is dropped here; 13.05 and -13.05 both give "13:05".
std::string TLanguage::HoursMinutesText(long double value) const {
    const long long n = Hundredths(value);
    return IntToStr(n / 100) + ":" + TwoDigits(n % 100);
}

// The letter brings back the sign that HoursMinutesText drops: -5.30 is "5:30" followed by the
// east letter.
std::string TLanguage::ZoneText(long double value) const {
    return HoursMinutesText(value) + GetText(value >= 0 ? WestLetter : EastLetter);
}

// Words are counted from 1 and separated by any number of blanks. An n below 1 or past the last
// word gives an empty text.
std::string TLanguage::ListWord(int n) const {
    const std::string text = FirstCharacters(GetText(ListText), ListTextLength);
    int word = 0;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        if (i == text.size()) break;
        // After the last word find gives npos, which min turns into the end of the text.
        const size_t end = std::min(text.find(' ', i), text.size());
        if (++word == n) return text.substr(i, end - i);
        i = end;
    }
    return {};
}
