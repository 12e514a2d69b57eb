#pragma once
// TLanguage: the string table of the user interface. It holds the texts of
// the current language by number (1..1600), loads them when it is activated
// or its language changes, re-captions a form's controls by their Tag,
// applies the installation's screen font, and turns points, signs, aspects,
// coordinates, zone offsets and ordinals into texts and symbol-font bytes.
//
// Text sources, the first that exists: the help table's record 11000 (memo
// "HelpText"), the OnGetTokens handler, the file "menu-" + Country + ".TXT"
// in the program folder. All hold lines "number=text" in the language's code
// page; ";" starts a comment, a text in double quotes loses them, a later
// line of a number replaces the earlier text; a line whose number is not a
// number in 1..1600 is skipped. A failed table read passes its error on and
// leaves no texts, Active true and the new Country.

#include <array>
#include <functional>
#include <string>

#include "astro/language_texts.h"
#include "platform/base/strings.h"
#include "platform/gui/canvas.h"

class TZidTable;
class TZidSetup;
class TMemoryStream;
class TControl;
class TForm;
class TLabel;

class TLanguage : public TLanguageTexts {
public:
    static constexpr int MaxTextId = 1600;

    TLanguage();

    // The data layer's help table (not owned): the first source of the texts.
    TZidTable* HelpTable = nullptr;
    // The settings object (not owned): takes the orb-set names after every
    // load and gives the character set of translated controls.
    TZidSetup* Setup = nullptr;
    std::function<void(TLanguage& sender)> OnChange;
    std::function<void(TLanguage& sender, const std::string& code, TMemoryStream& stream)> OnGetTokens;

    std::string Country() const override { return country_; }
    // Only the first two characters count. Reads the screen font of the
    // installation file and, when active, loads the texts of the new language.
    void SetCountry(const std::string& value);
    bool Active() const { return active_; }
    // True loads the texts (when Country is set) and calls OnChange on success.
    void SetActive(bool value);

    std::string GetText(int id) const override;

    void TranslateForm(TForm& form) const;
    // The control's Tag text and the screen font, then the same for every
    // control it holds.
    void TranslateComponent(TControl& control) const;

    // Symbol-font bytes and names.
    unsigned char PlanetGlyph(int index) const;  // 0..11
    unsigned char SignGlyph(int index) const;    // 0..11
    unsigned char AspectGlyph(int index) const;  // 0..14, index x 15 degrees
    std::string PlanetName(int index) const;
    std::string SignName(int index) const;
    std::string AspectName(int index) const;  // 0..12
    std::string AxisGlyph(int house) const;   // 1, 4, 7, 10; other houses their number
    // 1..12 the planets, 13/101 Ascendant, 14/110 Midheaven, 104 IC, 107 DC.
    std::string PointName(int point) const;
    unsigned char PointGlyph(int point) const;
    // Codes of the symbol explanation: 0..11 planets, 12..23 signs, 24..32
    // aspects, 33..38 angles and marks.
    static unsigned char SymbolGlyph(int code);
    std::string SymbolName(int code) const;
    std::string HouseSystemName(int system) const;

    std::string OrdinalText(int n) const;
    // D.MM angles: degrees, direction letter, two-digit minutes (Japanese:
    // letter, degrees, ":", minutes); the minutes rounded ties to even.
    std::string LatitudeText(long double latitude) const;
    std::string LongitudeText(long double longitude) const;
    // The absolute H.MM value as hours, ":" and two-digit minutes.
    std::string HoursMinutesText(long double value) const;
    // HoursMinutesText and the west letter (not negative) or the east letter.
    std::string ZoneText(long double value) const;
    // The n-th blank-separated word (from 1) of text 204, within its first
    // 120 characters; empty when there is none.
    std::string ListWord(int n) const;

    const std::string& ScreenFontName() const { return screenFontName_; }
    TFontCharset ScreenCharset() const { return screenCharset_; }
    bool ScreenBold() const { return screenBold_; }
    int ScreenFontSize() const { return screenFontSize_; }
    void ApplyScreenFont(TLabel& label) const;
    bool IsJapanese() const { return country_ == "JP"; }

private:
    bool LoadStrings();
    void CollectLines(TStringList& lines);
    void AddLine(const std::string& line);
    void ReadScreenSettings();
    void ApplyFont(TFont& font) const;
    TFontCharset ControlCharset() const;
    std::string AngleText(long double value, int positiveLetter, int negativeLetter) const;

    std::string country_ = "XX";
    bool active_ = false;
    TStringList texts_;
    std::string screenFontName_;
    TFontCharset screenCharset_ = DEFAULT_CHARSET;
    bool screenBold_ = true;
    int screenFontSize_ = -1;
    std::array<int, MaxTextId + 1> index_;
};
