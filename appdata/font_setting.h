#pragma once
// A font setting of the settings files: a font's name, size in points, colour
// and style, and whether it holds a value at all.
//
// Text form: a double quote, the name, a double quote, then size, colour and
// style as decimal integers, a comma before each ("\"Arial\",18,0,0"). An
// unset setting is the empty text. Reading also accepts the name in
// parentheses; a text without a closing mark or without its three commas
// reads as unset, numbers that do not parse as 0.

#include <string>

#include "platform/gui/canvas.h"

struct TFontSetting {
    static constexpr int NameLength = 40;
    bool Set = false;
    std::string Name;
    int Size = 0;  // points
    TColor Colour = 0;
    TFontStyles Style = 0;  // bits 1 bold, 2 italic, 4 underline, 8 strikeout
    friend bool operator==(const TFontSetting&, const TFontSetting&) = default;
};

TFontSetting ParseFontSettingText(const std::string& text);
std::string FormatFontSettingText(const TFontSetting& setting);

// The font takes name, colour, style and size (the set flag is not consulted).
void ApplyFontSetting(TFont& font, const TFontSetting& setting);
// Name (cut to 40 characters), size, colour and style of the font; set.
TFontSetting CaptureFontSetting(const TFont& font);
// A set setting is applied to the font (with the given character set); an
// unset one is filled from the font and marked set. Returns the setting.
TFontSetting ExchangeFontSetting(TFont& font, TFontSetting& setting, TFontCharset charset);
