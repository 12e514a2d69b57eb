/*
 * Moves font settings between their stored text and a live font. Parsing and formatting handle the
 * text, applying and capturing handle the font, and the exchange chooses between the latter two by
 * the setting's flag. Style bits outside the four in StyleBits are masked off on every one of
 * these paths.
 */
#include "appdata/font_setting.h"

#include "astro/text_helpers.h"

namespace {

constexpr TFontStyles StyleBits = fsBold | fsItalic | fsUnderline | fsStrikeOut;

}  // namespace

TFontSetting ParseFontSettingText(const std::string& text) {
    TFontSetting setting;
    if (text.empty()) return setting;
    std::size_t open = text.find('"');
    std::size_t close = open == std::string::npos ? std::string::npos : text.find('"', open + 1);
    // One missing quote is enough to drop the quoted form and search for parentheses from the
    // start of the text.
    if (open == std::string::npos || close == std::string::npos) {
        open = text.find('(');
        close = open == std::string::npos ? std::string::npos : text.find(')', open + 1);
    }
    if (open == std::string::npos || close == std::string::npos) return setting;
    // Commas count only behind the closing mark, so the name itself may contain some. In
    // "\"Arial\",18,0,0" the marks stand at 0 and 6 and the commas at 7, 10 and 12.
    std::size_t c1 = text.find(',', close + 1);
    std::size_t c2 = c1 == std::string::npos ? c1 : text.find(',', c1 + 1);
    std::size_t c3 = c2 == std::string::npos ? c2 : text.find(',', c2 + 1);
    if (c3 == std::string::npos) return setting;
    setting.Name = text.substr(open + 1, std::min<std::size_t>(close - open - 1, TFontSetting::NameLength));
    setting.Size = StrToIntOrZero(text.substr(c1 + 1, c2 - c1 - 1));
    setting.Colour = StrToIntOrZero(text.substr(c2 + 1, c3 - c2 - 1));
    // A stored 19 (16 + 2 + 1) is reduced to 3, bold and italic.
    setting.Style = TFontStyles(StrToIntOrZero(text.substr(c3 + 1))) & StyleBits;
    setting.Set = true;
    return setting;
}

std::string FormatFontSettingText(const TFontSetting& setting) {
    if (!setting.Set) return "";
    return "\"" + setting.Name + "\"," + std::to_string(setting.Size) + "," + std::to_string(setting.Colour) +
           "," + std::to_string(setting.Style & StyleBits);
}

void ApplyFontSetting(TFont& font, const TFontSetting& setting) {
    font.Name = setting.Name;
    font.Color = setting.Colour;
    font.Style = setting.Style & StyleBits;
    font.SetSize(setting.Size);
}

TFontSetting CaptureFontSetting(const TFont& font) {
    TFontSetting setting;
    setting.Name = font.Name.substr(0, TFontSetting::NameLength);
    setting.Size = font.Size();
    setting.Colour = font.Color;
    setting.Style = font.Style & StyleBits;
    setting.Set = true;
    return setting;
}

TFontSetting ExchangeFontSetting(TFont& font, TFontSetting& setting, TFontCharset charset) {
    if (setting.Set) {
        ApplyFontSetting(font, setting);
        font.Charset = charset;
    } else {
        // This changes the caller's own setting, so the next exchange with it applies the look
        // captured here. The charset is not recorded.
        setting = CaptureFontSetting(font);
    }
    return setting;
}
