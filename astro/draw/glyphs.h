#pragma once
// Glyph codes of the symbol fonts and the text that draws them.
//
// The symbol faces "ZID Sans Serif" (file "DADA.TTF") and "ZID Serif" (file
// "ZEDUV.TTF") hold the astrological glyphs at these byte codes. The faces
// map each code three ways (U+00xx, its Windows-1252 character, U+F0xx); the
// glyph texts use U+F0xx above 0x7F, because text layout swallows or alters
// some of the others (U+00AD, the soft hyphen, shows as "-" instead of the
// 150-degree aspect; U+0080..U+009F are control characters).

#include <array>
#include <string>

inline constexpr const char* SymbolFontName = "ZID Sans Serif";
inline constexpr const char* SymbolSerifFontName = "ZID Serif";
inline constexpr const char* SymbolFontFile = "DADA.TTF";
inline constexpr const char* SymbolSerifFontFile = "ZEDUV.TTF";

// Signs 1..12 (entry 0 unused).
inline constexpr std::array<unsigned char, 13> SignGlyphCodes = {0,    0xF7, 0x9A, 0xD0, 0x98, 0xAC, 0xAA,
                                                                 0xAB, 0x85, 0x7D, 0x83, 0x8B, 0x8A};
// Points 1..12: Sun .. Pluto, North Node, South Node (entry 0 unused).
inline constexpr std::array<unsigned char, 13> PointGlyphCodes = {0,    0xB8, 0x9B, 0xBE, 0xB1, 0xA1, 0xA5,
                                                                  0x97, 0x86, 0x87, 0x88, 0xA8, 0x82};
// The symbol characters of the Ascendant (symbol code 33) and the MC (35).
inline constexpr unsigned char AscendantGlyphCode = 124;
inline constexpr unsigned char MidheavenGlyphCode = '[';

// The UTF-8 text that shows glyph code b in a symbol face.
inline std::string GlyphText(unsigned char b) {
    if (b < 0x80) return std::string(1, char(b));
    // U+F000 + b in UTF-8: EF, 80 | (b >> 6), 80 | (b & 3F).
    return std::string{char(0xEF), char(0x80 | (b >> 6)), char(0x80 | (b & 0x3F))};
}
