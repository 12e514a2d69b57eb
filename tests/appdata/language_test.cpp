// The string table: its text sources and lines, the screen font, the texts it
// forms from numbers, the symbol maps and the translation of a form.
#include <gtest/gtest.h>

#include "appdata/language.h"
#include "appdata/zid_setup.h"
#include "platform/base/paths.h"
#include "platform/base/streams.h"
#include "platform/gui/check_controls.h"
#include "platform/gui/forms.h"
#include "platform/gui/std_controls.h"
#include "support/data_fixture.h"
#include "support/temp_folder.h"

namespace {

// Texts that the formatting tests need, in "number=text" lines.
const char* const CommonLines =
    "168=S\r\n169=N\r\n170=W\r\n171=E\r\n204=  one   two three\r\n"
    "126=Sun\r\n137=SNode\r\n46=Aries\r\n57=Pisces\r\n76=Conjunction\r\n88=Opposition\r\n"
    "71=Ascendant\r\n72=Midheaven\r\n74=IC\r\n75=Descendant\r\n89=Placidus\r\n91=Equal\r\n99=Retro\r\n";

// Gives each test a string table and an empty program folder of its own, so the texts come from
// what the test supplies and not from an installed program.
class Language : public ::testing::Test {
protected:
    // The folder is global state. Folder is already built when this body runs, since members are
    // constructed before it.
    Language() { SetProgramFolder(Folder.Path()); }
    // Runs before Folder is destroyed, so the program folder does not go on naming a folder that
    // has gone.
    ~Language() override { SetProgramFolder(""); }

    // A string table whose texts come from the token handler.
    void UseTokens(TLanguage& language, std::string lines) {
        // The lines are captured by value because the handler runs later, and again on each
        // reload, when the parameter no longer exists.
        language.OnGetTokens = [this, lines](TLanguage&, const std::string& code, TMemoryStream& stream) {
            ++TokenLoads;
            LastCode = code;
            stream.WriteBuffer(lines.data(), std::int64_t(lines.size()));
        };
    }
    // The table must be off on entry: an active one would reload at SetCountry, still with the
    // previous handler. The extra lines follow the common ones, so they win where a number occurs
    // twice.
    TLanguage& Loaded(const std::string& country, const std::string& extra = {}) {
        Texts.SetCountry(country);
        UseTokens(Texts, CommonLines + extra);
        Texts.SetActive(true);
        return Texts;
    }

    TTempFolder Folder;
    TLanguage Texts;
    int TokenLoads = 0;
    std::string LastCode;
};

TEST_F(Language, LinesGiveNumberedTexts) {
    // Each line tests one rule: a later number replaces an earlier one, unlike in the dictionary;
    // quotes around a text are dropped, even without the closing one; the split is at the first
    // equals sign; comments, 0, 2001 and names that are not numbers are passed over.
    UseTokens(Texts, "12=Word\r\n13=\"Quoted text\"\r\n16=\r\n;17=comment\r\n0=zero\r\nno equals\r\n"
                     "2001=too big\r\nx7=not a number\r\n18=a=b\r\n12=Later\r\n19=\"open\r\n");
    Texts.SetCountry("UK");
    Texts.SetActive(true);
    EXPECT_TRUE(Texts.Active());
    EXPECT_EQ(Texts.GetText(12), "Later");
    EXPECT_EQ(Texts.GetText(13), "Quoted text");
    EXPECT_EQ(Texts.GetText(16), "");
    EXPECT_EQ(Texts.GetText(17), "");
    EXPECT_EQ(Texts.GetText(0), "");
    EXPECT_EQ(Texts.GetText(18), "a=b");
    EXPECT_EQ(Texts.GetText(19), "open");
    EXPECT_EQ(Texts.GetText(2001), "");
    // A number out of range gives an empty text and no error.
    EXPECT_EQ(Texts.GetText(-1), "");
    EXPECT_EQ(LastCode, "UK");
}

TEST_F(Language, TheHelpTableComesFirstThenTheHandlerThenTheFile) {
    // The file is found by the country code in its name and is tried here because there is neither
    // a help table nor a handler.
    Folder.WriteFile("menu-GR.TXT", "5=\xE1\xE2\r\n");  // Greek code page
    Texts.SetCountry("GR");
    Texts.SetActive(true);
    EXPECT_EQ(Texts.GetText(5), "\xCE\xB1\xCE\xB2");  // alpha beta in UTF-8

    // Texts are fetched when the table is switched on, so a new source takes effect only after
    // switching it off and on again.
    Texts.SetActive(false);
    UseTokens(Texts, "5=tokens");
    Texts.SetActive(true);
    EXPECT_EQ(Texts.GetText(5), "tokens");

    TDataFixture data;
    data.Store.AddRow("HELPUK", {"11000", "5=table"});
    // The country is still GR while the help table is the UK one: the texts come from the table
    // pointed to, whatever its language.
    data.Data->SetLanguageTables("UK");
    Texts.HelpTable = &data.Data->HelpTexts();
    // The handler is still set and would give "tokens", so "table" shows that the help table goes
    // first.
    Texts.SetActive(false);
    Texts.SetActive(true);
    EXPECT_EQ(Texts.GetText(5), "table");
    EXPECT_TRUE(data.Data->HelpTexts().Active());

    // A help table without record 11000 holds no texts; the handler is not asked.
    data.Data->HelpTexts().Close();
    data.Store.Table("HELPUK").Rows.clear();
    // The count before the reload, to show that an empty help table does not fall through to the
    // handler.
    const int loads = TokenLoads;
    Texts.SetActive(false);
    Texts.SetActive(true);
    EXPECT_EQ(Texts.GetText(5), "");
    EXPECT_EQ(TokenLoads, loads);
}

TEST_F(Language, CountryChangesReloadOnlyWhenActive) {
    int changes = 0;
    Texts.OnChange = [&](TLanguage&) { ++changes; };
    UseTokens(Texts, "1=x");
    // Only the first two characters are kept, so setting UK further down is no change and loads
    // nothing.
    Texts.SetCountry("UKX");
    EXPECT_EQ(Texts.Country(), "UK");
    // While the table is off, a country is only remembered.
    EXPECT_EQ(TokenLoads, 0);
    Texts.SetActive(true);
    EXPECT_EQ(TokenLoads, 1);
    EXPECT_EQ(changes, 1);
    Texts.SetCountry("UK");
    EXPECT_EQ(TokenLoads, 1);
    Texts.SetCountry("DK");
    EXPECT_EQ(TokenLoads, 2);
    EXPECT_EQ(LastCode, "DK");
    EXPECT_EQ(changes, 2);
    Texts.SetActive(false);
    EXPECT_EQ(Texts.GetText(1), "x");  // texts stay readable
}

TEST_F(Language, AFailingHelpTablePassesItsErrorOn) {
    TDataFixture data;
    data.Store.RemoveTable("HELPUK");
    Texts.HelpTable = &data.Data->HelpTexts();
    Texts.SetCountry("UK");
    int changes = 0;
    Texts.OnChange = [&](TLanguage&) { ++changes; };
    // The table is marked active before the texts are read, so it stays active after the error;
    // OnChange comes only after a load that succeeds.
    EXPECT_ANY_THROW(Texts.SetActive(true));
    EXPECT_TRUE(Texts.Active());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(Texts.GetText(1), "");
}

TEST_F(Language, ScreenFontComesFromTheInstallationFile) {
    // Without a Setup, the font settings are these defaults: no name, bold on, size -1 and
    // character set 1.
    TLanguage plain;
    plain.SetCountry("UK");
    EXPECT_EQ(plain.ScreenFontName(), "");
    EXPECT_TRUE(plain.ScreenBold());
    EXPECT_EQ(plain.ScreenFontSize(), -1);
    EXPECT_EQ(plain.ScreenCharset(), 1);

    Folder.WriteFile("ZAZed.STD",
                     "[Screen]\r\nFont=Liberation Serif\r\nBold=0\r\nSize=12\r\nCharSet=161\r\n");
    TZidSetup setup(Folder.Path());
    TLanguage greek;
    // Setup is given before the country. The table is never switched on here, so the font does not
    // depend on the texts being loaded.
    greek.Setup = &setup;
    greek.SetCountry("GR");
    EXPECT_EQ(greek.ScreenFontName(), "Liberation Serif");
    EXPECT_FALSE(greek.ScreenBold());
    EXPECT_EQ(greek.ScreenFontSize(), 12);
    EXPECT_EQ(setup.CharSet, 161);
}

TEST_F(Language, OrdinalsPerLanguage) {
    const struct {
        std::string Country;
        int N;
        std::string Text;
    } cases[] = {
        {"UK", 1, "1st"}, {"UK", 2, "2nd"}, {"US", 3, "3rd"}, {"UK", 21, "21th"}, {"UK", 4, "4th"},
        {"SW", 1, "1:a"}, {"SW", 2, "2:a"}, {"SW", 3, "3:e"}, {"DK", 21, "21."},  {"FR", 5, "Cinq"},
    };
    for (const auto& c : cases) {
        TLanguage language;
        language.SetCountry(c.Country);
        // The French 5 is a word taken from text 1045; the other rows are formed from the number
        // and the country, without a text of their own.
        UseTokens(language, "1045=Cinq");
        language.SetActive(true);
        EXPECT_EQ(language.OrdinalText(c.N), c.Text) << c.Country << c.N;
    }
}

TEST_F(Language, CoordinatesHoursAndZones) {
    // The decimals are minutes, not fractions: 12.34 is 12 degrees 34 minutes, and 1.3 hours is
    // 1:30. Negative means south or east, and zero counts as north and west. JP puts the letter
    // first and a colon between the parts.
    const struct {
        std::string Country;
        long double Latitude, Longitude, Hours;
        std::string LatitudeText, LongitudeText, HoursText, ZoneText;
    } cases[] = {
        {"UK", -33.5L, 12.34L, 1.3L, "33S50", "12W34", "1:30", "1:30W"},
        {"JP", -33.5L, -139.45L, -0.05L, "S33:50", "E139:45", "0:05", "0:05E"},
        {"DK", 55.41L, 0, 0, "55N41", "0W00", "0:00", "0:00W"},
        {"UK", 0.125L, 0.135L, 2.125L, "0N12", "0W14", "2:12", "2:12W"},  // ties to even
    };
    for (const auto& c : cases) {
        TLanguage& language = Loaded(c.Country);
        // The rounding is to whole minutes: 0.125 is 12.5 minutes and goes down to 12, while the
        // longitude 0.135 is 13.5 and goes up to 14.
        EXPECT_EQ(language.LatitudeText(c.Latitude), c.LatitudeText) << c.Country;
        EXPECT_EQ(language.LongitudeText(c.Longitude), c.LongitudeText) << c.Country;
        EXPECT_EQ(language.HoursMinutesText(c.Hours), c.HoursText) << c.Country;
        EXPECT_EQ(language.ZoneText(c.Hours), c.ZoneText) << c.Country;
        // Loaded sets the country first, so the table must be off before the next round.
        Texts.SetActive(false);
    }
}

TEST_F(Language, ListWordsAreBlankSeparated) {
    TLanguage& language = Loaded("UK", "1001=x\r\n");
    // Text 204 starts with two blanks and has three between words; they make no empty words.
    // Counting starts at 1.
    EXPECT_EQ(language.ListWord(1), "one");
    EXPECT_EQ(language.ListWord(2), "two");
    EXPECT_EQ(language.ListWord(3), "three");
    EXPECT_EQ(language.ListWord(4), "");
    EXPECT_EQ(language.ListWord(0), "");
    Texts.SetActive(false);
    // 118 letters and the blank make 119 characters, so just the b of the second word fits within
    // the limit.
    UseTokens(Texts, "204=" + std::string(118, 'a') + " bcd");
    Texts.SetActive(true);
    EXPECT_EQ(Texts.ListWord(2), "b");  // only the first 120 characters count
}

TEST_F(Language, SymbolMapsAndNames) {
    TLanguage& language = Loaded("UK");
    EXPECT_EQ(language.PlanetGlyph(0), 184);
    EXPECT_EQ(language.PlanetGlyph(11), 130);
    // Planets are numbered 0 to 11 here; a number past the end gives a question mark instead of
    // reading outside the map.
    EXPECT_EQ(language.PlanetGlyph(12), '?');
    EXPECT_EQ(language.SignGlyph(8), 125);
    EXPECT_EQ(language.AspectGlyph(1), '#');
    EXPECT_EQ(language.AspectGlyph(14), '@');
    // Names are found by adding the number to a base: planet 11 is text 126 + 11 = 137, sign 11 is
    // 46 + 11 = 57 and aspect 12 is 76 + 12 = 88.
    EXPECT_EQ(language.PlanetName(11), "SNode");
    EXPECT_EQ(language.SignName(11), "Pisces");
    EXPECT_EQ(language.AspectName(12), "Opposition");
    EXPECT_EQ(language.AxisGlyph(4), "]");
    EXPECT_EQ(language.AxisGlyph(5), "5");
    // Points count from 1 where planets count from 0, so point 1 and planet 0 are both text 126.
    // The axes start at 101.
    EXPECT_EQ(language.PointName(1), "Sun");
    EXPECT_EQ(language.PointName(101), "Ascendant");
    EXPECT_EQ(language.PointName(104), "IC");
    EXPECT_EQ(language.PointName(15), "");
    EXPECT_EQ(language.PointGlyph(107), 254);
    EXPECT_EQ(language.PointGlyph(15), '?');
    // One run of codes covers several groups: signs end at 23, aspects run from 24 to 32, and the
    // axes start at 33. Code 38 has a glyph but no name, and 39 has neither.
    const struct {
        int Code;
        unsigned char Glyph;
        std::string Name;
    } symbols[] = {{0, 184, "Sun"},         {23, 138, "Pisces"},    {24, 180, "Conjunction"},
                   {32, 175, "Opposition"}, {33, 124, "Ascendant"}, {34, 254, "Descendant"},
                   {37, 182, "Retro"},      {38, '>', "?"},         {39, '?', "?"}};
    for (const auto& s : symbols) {
        EXPECT_EQ(TLanguage::SymbolGlyph(s.Code), s.Glyph) << s.Code;
        EXPECT_EQ(language.SymbolName(s.Code), s.Name) << s.Code;
    }
    // Text 89 + 2 = 91.
    EXPECT_EQ(language.HouseSystemName(2), "Equal");
    EXPECT_EQ(language.HouseSystemName(3), "");
}

// A form with tagged controls, one of them inside a holder.
struct TTaggedForm {
    // The Tag of a control is the number of its text. Holder and Untagged keep no number, and
    // Inner and Check sit one level down, so a translation that stopped at the form's direct
    // children would miss them.
    TForm Form;
    TLabel* Title = new TLabel;
    TEdit* Name = new TEdit;
    TButton* Ok = new TButton;
    TCustomControl* Holder = new TCustomControl;
    TLabel* Inner = new TLabel;
    TLabel* Untagged = new TLabel;
    TCheckBox* Check = new TCheckBox;
    TGroupBox* Group = new TGroupBox;

    TTaggedForm() {
        Form.Tag = 1;
        Title->Tag = 10;
        Name->Tag = 11;
        Ok->Tag = 12;
        Inner->Tag = 13;
        Check->Tag = 14;
        Group->Tag = 15;
        Ok->SetCaption("OK");
        Untagged->SetCaption("keep");
        // The list type is spelled out because the pointers have different types, from which the
        // compiler could not deduce a common one.
        for (TControl* c : std::initializer_list<TControl*>{Title, Name, Ok, Holder, Untagged, Group})
            c->SetParent(&Form);
        Inner->SetParent(Holder);
        Check->SetParent(Group);
    }
};

TEST_F(Language, FormsAreTranslatedByTag) {
    Folder.WriteFile("ZAZed.STD", "[Screen]\r\nFont=Liberation Serif\r\nSize=14\r\nCharSet=161\r\n");
    TZidSetup setup(Folder.Path());
    Texts.Setup = &setup;
    // The same form goes through both languages, so the second round also shows what happens to a
    // UK text that has no DK counterpart: Name and Group become empty, while the button keeps
    // Save.
    TTaggedForm f;
    const struct {
        std::string Country, Lines, Caption, Title, Name, Ok, Inner, Check, Group;
    } languages[] = {
        {"UK", "1=Person\r\n10=Title\r\n11=Name\r\n12=Save\r\n13=Inner\r\n14=Male\r\n15=Birth", "Person",
         "Title", "Name", "Save", "Inner", "Male", "Birth"},
        {"DK", "1=Person DK\r\n10=Titel\r\n12=\r\n13=Indre\r\n14=Mand", "Person DK", "Titel", "", "Save",
         "Indre", "Mand", ""},
    };
    for (const auto& l : languages) {
        // Switched off first, so that the new country does not load texts through the previous
        // handler.
        Texts.SetActive(false);
        Texts.SetCountry(l.Country);
        UseTokens(Texts, l.Lines);
        Texts.SetActive(true);
        Texts.TranslateForm(f.Form);
        EXPECT_EQ(f.Form.Caption(), l.Caption);
        EXPECT_EQ(f.Title->Caption(), l.Title);
        EXPECT_EQ(f.Name->Text(), l.Name);  // an edit takes even an empty text
        EXPECT_EQ(f.Ok->Caption(), l.Ok);   // a button keeps its caption for an empty text
        EXPECT_EQ(f.Inner->Caption(), l.Inner);
        EXPECT_EQ(f.Untagged->Caption(), "keep");
        EXPECT_EQ(f.Check->Caption(), l.Check);
        EXPECT_EQ(f.Group->Caption(), l.Group);
    }
    EXPECT_EQ(f.Title->Font.Name, "Liberation Serif");
    EXPECT_EQ(f.Title->Font.Charset, 161);
    EXPECT_EQ(f.Title->Font.Size(), 14);
    // The screen font also reaches a control inside a holder.
    EXPECT_EQ(f.Inner->Font.Name, "Liberation Serif");
    // The file has no Bold line, so the default, bold, applies.
    EXPECT_TRUE(f.Form.Font.Style & fsBold);
}

}  // namespace
