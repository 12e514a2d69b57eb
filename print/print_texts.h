#pragma once
// The printed texts and symbol-font characters of the current language: the
// glyph and name maps and the coordinate, zone and list-word texts, all read
// from the language's numbered texts. Glyphs come back as the UTF-8 text that
// shows them in the symbol face (glyphs.h).

#include <string>

class TLanguageTexts;

namespace printtexts {

// Planet index 0..11, sign index 0..11, aspect index 0..14 (n x 15 degrees).
std::string PlanetGlyph(int index);
std::string SignGlyph(int index);
std::string AspectGlyph(int index);
// House 1..12: the angle character for 1, 4, 7, 10, else the decimal number.
std::string AxisGlyph(int house);
// Point 1..12 the planets, 13 (or 101) the Ascendant, 14 (or 110) the MC,
// 104 the IC, 107 the Descendant; "?" otherwise.
std::string PointGlyph(int point);
// Symbol codes 0..38 of the symbol explanation; "?" above.
std::string SymbolGlyph(int code);
std::string SymbolName(const TLanguageTexts& language, int code);
std::string HouseSystemName(const TLanguageTexts& language, int system);

bool IsJapanese(const TLanguageTexts& language);
// D.MM values: "55N41" (texts 169/168 and 170/171 as the letters); Japanese "N55:41".
std::string LatitudeText(const TLanguageTexts& language, long double latitude);
std::string LongitudeText(const TLanguageTexts& language, long double longitude);
// |H.MM| as "h:mm".
std::string HoursMinutesText(long double value);
std::string ZoneText(const TLanguageTexts& language, long double value);
// The n-th blank-separated word (from 1) of text 204, within its first 120 characters.
std::string ListWord(const TLanguageTexts& language, int n);

}  // namespace printtexts
