// Names shaped by each language's rules wherever the program builds text
// with them, on the generated program folder's own strings and dictionaries:
// the main window's inter-aspect list, the interpretation window's sub-title
// list and the text expander; and the language switch renaming the windows
// and offering each language under its own name.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QGroupBox>
#include <QLabel>
#include <map>

#include "astro/draw/trans_msg.h"
#include "astro/horoscope.h"
#include "platform/gui/application.h"
#include "platform/gui/dialog_form.h"
#include "platform/gui/text_controls.h"
#include "support/shipped_languages.h"
#include "tests/ui/main/program_window.h"
#include "ui/interp/interp_win.h"
#include "ui/persons/name_dlg.h"

namespace {

struct TPossessive {
    const char *Language, *Name, *Form;
};

// Danish and German take only an apostrophe after a hissing sound, English
// after "s"; Greek joins the name and the owned word with a dash (text 969);
// Hungarian puts the ending on the owned word ("Anna Napja").
constexpr TPossessive Possessives[] = {
    {"DK", "Lars", "Lars'"},  {"DK", "Hans", "Hans'"},  {"DK", "Felix", "Felix'"},  {"DK", "Anna", "Annas"},
    {"GE", "Lars", "Lars'"},  {"GE", "Hans", "Hans'"},  {"GE", "Felix", "Felix'"},  {"GE", "Anna", "Annas"},
    {"UK", "Lars", "Lars'"},  {"UK", "Hans", "Hans'"},  {"UK", "Felix", "Felix's"}, {"UK", "Anna", "Anna's"},
    {"GR", "Lars", "Lars -"}, {"GR", "Hans", "Hans -"}, {"GR", "Felix", "Felix -"}, {"GR", "Anna", "Anna -"},
    {"HU", "Lars", "Lars"},   {"HU", "Hans", "Hans"},   {"HU", "Felix", "Felix"},   {"HU", "Anna", "Anna"},
    {"SW", "Lars", "Lars"},   {"SW", "Hans", "Hans"},   {"SW", "Felix", "Felix"},   {"SW", "Anna", "Annas"},
    {"NR", "Lars", "Lars'"},  {"NR", "Hans", "Hans'"},  {"NR", "Felix", "Felix'"},  {"NR", "Anna", "Annas"},
    {"DU", "Lars", "Lars'"},  {"DU", "Hans", "Hans'"},  {"DU", "Felix", "Felix'"},  {"DU", "Anna", "Anna's"},
    {"FI", "Lars", "Larsin"}, {"FI", "Hans", "Hansin"}, {"FI", "Felix", "Felixin"}, {"FI", "Anna", "Annan"},
    {"FR", "Lars", "Lars"},   {"FR", "Hans", "Hans"},   {"FR", "Felix", "Felix"},   {"FR", "Anna", "Anna"},
    {"IT", "Lars", "Lars"},   {"IT", "Hans", "Hans"},   {"IT", "Felix", "Felix"},   {"IT", "Anna", "Anna"},
    {"SP", "Lars", "Lars"},   {"SP", "Hans", "Hans"},   {"SP", "Felix", "Felix"},   {"SP", "Anna", "Anna"},
};

// French, Italian, Spanish and Portuguese name the owner after the thing, in
// captions and titles: "Soleil de Lars en 5e maison d'Anna" (French elides before a first
// name's h, mute in the names French users give: "d'Hélène", "d'Hans").
constexpr TPossessive OwnersAfter[] = {
    {"FR", "Lars", "de Lars"},   {"FR", "Hans", "d'Hans"},    {"FR", "Felix", "de Felix"},
    {"FR", "Anna", "d'Anna"},    {"IT", "Lars", "di Lars"},   {"IT", "Hans", "di Hans"},
    {"IT", "Felix", "di Felix"}, {"IT", "Anna", "di Anna"},   {"SP", "Lars", "de Lars"},
    {"SP", "Hans", "de Hans"},   {"SP", "Felix", "de Felix"}, {"SP", "Anna", "de Anna"},
    {"BR", "Lars", "de Lars"},   {"BR", "Hans", "de Hans"},   {"BR", "Felix", "de Felix"},
    {"BR", "Anna", "de Anna"},
};

std::string OwnerAfter(const std::string& language, const std::string& name) {
    for (const TPossessive& p : OwnersAfter)
        if (language == p.Language && name == p.Name) return p.Form;
    return {};
}

std::string FormOf(const std::string& language, const std::string& name) {
    for (const TPossessive& p : Possessives)
        if (language == p.Language && name == p.Name) return p.Form;
    ADD_FAILURE() << "no possessive of " << name << " in " << language;
    return {};
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(WordForms, EveryPlaceThatBuildsAPossessiveFormsItByTheLanguagesRule) {
    TProgramWindow program(false);
    ASSERT_TRUE(program.Started());
    TMainForm& main = program.Form();
    ASSERT_FALSE(main.Chart(1)->FirstName().empty());
    ASSERT_EQ(main.Chart(1)->Partner(), main.Chart(2));
    for (const std::string& language : ShippedLanguages()) {
        if (language == "US") continue;
        program.ChooseLanguage(language);
        ASSERT_EQ(main.Language1.Country(), language);
        for (const auto& [own, other] :
             {std::pair<const char*, const char*>{"Lars", "Anna"}, {"Hans", "Felix"}}) {
            SCOPED_TRACE(language + " " + own + " " + other);
            main.Chart(1)->SetFirstName(own);
            main.Chart(2)->SetFirstName(other);
            // The main window's list: "Lars' Sol i Annas 5. hus", "Soleil de Lars en 5e maison d'Anna".
            const std::string caption = main.CodeToCaption("SUX05Z", 0);
            // Greek puts the sign after "in" in its own case: "Ήλιος στην Παρθένο".
            if (language == "GR") EXPECT_EQ(main.CodeToCaption("SUVI", 0), "Ήλιος στην Παρθένο");
            if (!OwnerAfter(language, own).empty()) {
                EXPECT_TRUE(Contains(caption, " " + OwnerAfter(language, own) + " ")) << caption;
                EXPECT_TRUE(Contains(caption, " " + OwnerAfter(language, other))) << caption;
                if (language == "BR") continue;  // its possessive texts are gendered pronouns
            }
            const std::string ownForm = FormOf(language, own), otherForm = FormOf(language, other);
            if (OwnerAfter(language, own).empty()) {
                EXPECT_EQ(caption.rfind(ownForm + " ", 0), 0u) << caption;
                EXPECT_TRUE(Contains(caption, " " + otherForm + " ")) << caption;
            }
            // The text expander.
            TTransMsg expander;
            expander.TransLines = {"%X5 / %Z5"};
            expander.ExpandPlaceholders(main.Chart(1), main.Chart(2), 1, main.Language1);
            EXPECT_EQ(expander.TransLines, std::vector<std::string>{ownForm + " / " + otherForm});
            // The interpretation window's sub-titles: Danish builds the cross
            // entries' lines from the dictionary, the others take the texts'
            // titles through the expander; no line holds a name with the
            // ending glued on where the language writes it otherwise.
            main.ShowInterpWin();
            TInterpWin* window = main.InterpWin();
            ASSERT_NE(window, nullptr);
            window->RebuildEntries();
            window->ApplyLanguage();
            const std::string ending = main.Language1.GetText(969);
            int crosses = 0;
            for (std::size_t i = 0; i < window->Subtitle->Items().size(); ++i) {
                const std::string item = window->Subtitle->Items()[i];
                for (const char* name : {own, other})
                    if (FormOf(language, name) != name + ending)
                        EXPECT_FALSE(Contains(item, name + ending + " ")) << item;
                const TInterpEntry& e = window->Entries().Entry(int(i));
                if (language != "DK" || e.Code.size() != 7 || e.Code[2] != 'X') continue;
                ++crosses;
                const std::string first = e.Partner == 1 ? ownForm : otherForm;
                const std::string second = e.Partner == 1 ? otherForm : ownForm;
                EXPECT_EQ(item.rfind(first + " ", 0), 0u) << item;
                EXPECT_TRUE(Contains(item, " " + second + " ")) << item;
                // After a genitive the noun's own form: "Annas Sol", never "Annas Solen".
                EXPECT_FALSE(Contains(item, first + " Solen") || Contains(item, first + " Månen")) << item;
            }
            if (language == "DK") EXPECT_GT(crosses, 0);
        }
    }
}

// The texts of a toolkit dialog's labels, buttons and frames, without their
// access-key marks, one a line.
std::string DialogTexts(QWidget& dialog) {
    std::string texts;
    const auto add = [&](QString text) { texts += text.remove('&').toStdString() + "\n"; };
    for (QLabel* label : dialog.findChildren<QLabel*>()) add(label->text());
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) add(button->text());
    for (QGroupBox* box : dialog.findChildren<QGroupBox*>()) add(box->title());
    return texts;
}

// The toolkit's own dialogs (file, colour, font) speak the language chosen,
// Greek too, which the system's toolkit translations lack; back in English
// none of the old language stays.
TEST(WordForms, TheToolkitsDialogsSpeakTheChosenLanguage) {
    TProgramWindow program(false);
    ASSERT_TRUE(program.Started());
    const struct {
        const char *Language, *LookIn, *FileName, *Cancel, *BasicColours, *Sample;
    } cases[] = {
        {"DK", "Kig i:", "Filnavn:", "Annuller", "Grundlæggende farver", "Prøve"},
        {"GE", "Suchen in:", "Dateiname:", "Abbrechen", "Grundfarben", "Beispiel"},
        {"GR", "Αναζήτηση σε:", "Όνομα αρχείου:", "Ακύρωση", "Βασικά χρώματα", "Δείγμα"},
        {"HU", "Keresés itt:", "Fájl neve:", "Mégse", "Alap színek", "Minta"},
        {"UK", "Look in:", "File name:", "Cancel", "Basic colors", "Sample"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Language);
        program.ChooseLanguage(c.Language);
        ASSERT_EQ(program.Form().Language1.Country(), c.Language);
        QFileDialog files;
        files.setOption(QFileDialog::DontUseNativeDialog);
        files.setAcceptMode(QFileDialog::AcceptSave);
        const std::string fileTexts = DialogTexts(files);
        for (const char* text : {c.LookIn, c.FileName, c.Cancel})
            EXPECT_TRUE(Contains(fileTexts, std::string(text) + "\n")) << text << " in\n" << fileTexts;
        QColorDialog colours;
        colours.setOption(QColorDialog::DontUseNativeDialog);
        const std::string colourTexts = DialogTexts(colours);
        EXPECT_TRUE(Contains(colourTexts, std::string(c.BasicColours) + "\n")) << colourTexts;
        EXPECT_TRUE(Contains(colourTexts, std::string(c.Cancel) + "\n")) << colourTexts;
        QFontDialog fonts;
        fonts.setOption(QFontDialog::DontUseNativeDialog);
        EXPECT_TRUE(Contains(DialogTexts(fonts), std::string(c.Sample) + "\n")) << DialogTexts(fonts);
    }
}

// A language switch renames the main window and the program's title (the
// message boxes' caption), and the language menu names every language in
// that language's own words, whatever language is shown.
TEST(WordForms, TheLanguageSwitchRetitlesTheWindowsAndTheMenuNamesLanguagesInTheirOwnWords) {
    TProgramWindow program(false);
    ASSERT_TRUE(program.Started());
    TMainForm& main = program.Form();
    const struct {
        const char *Language, *Caption, *Title;
    } steps[] = {
        {"GR", "ZID - Συναστρία", "ZID - Συναστρία"}, {"HU", "ZID - Szinasztria", "ZID - Szinasztria"},
        {"DK", "ZID Divuviva", "ZID - Lumora"},       {"GE", "ZID Divuviva", "ZID - Lumora"},
        {"UK", "ZID Divuviva", "ZID - Lumora"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Language);
        program.ChooseLanguage(step.Language);
        ASSERT_EQ(main.Language1.Country(), step.Language);
        EXPECT_EQ(main.Caption(), step.Caption);
        EXPECT_EQ(ApplicationTitle(), step.Title);
        const std::pair<int, const char*> own[] = {
            {1, "Dansk"}, {2, "English"}, {4, "Deutsch"}, {5, "Ελληνικά"}, {14, "Magyar"}};
        for (const auto& [tag, name] : own) EXPECT_EQ(main.LanguageItem(tag)->Caption(), name) << tag;
    }
}

// The person dialog shown after a language switch names the birth state in
// the new language's atlas, with no name of the old language left.
TEST(WordForms, ThePersonDialogFollowsTheLanguage) {
    TProgramWindow program(false);
    ASSERT_TRUE(program.Started());
    TMainForm& main = program.Form();
    const auto shownState = [&] {
        std::string state;
        PushModalScript([&](TDialogForm& dialog) {
            if (auto* names = dynamic_cast<TNameDlg*>(&dialog)) state = names->BtnEditState->Text();
            dialog.SetModalResult(mrCancel);
        });
        main.Item("Names1")->Click();
        return state;
    };
    std::map<std::string, std::string> states;
    for (const char* language : {"GR", "HU", "GR", "UK"}) {
        SCOPED_TRACE(language);
        program.ChooseLanguage(language);
        const std::string state = shownState();
        EXPECT_FALSE(state.empty());
        if (states.count(language)) EXPECT_EQ(state, states[language]);
        states[language] = state;
    }
    EXPECT_NE(states["GR"], states["HU"]);
    EXPECT_NE(states["GR"], states["UK"]);
}

}  // namespace
