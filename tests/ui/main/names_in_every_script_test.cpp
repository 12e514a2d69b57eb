// Names of every script entered as a user enters them: typed key by key into
// the real person dialog of the program over a copy of the generated program
// folder, with a birth town the atlas does not hold (its question declined).
// After the program is started again over the same folder each person is
// shown as typed, found by the search dialog from a prefix typed in lower
// case, and listed in the names list in the order of the user's language;
// a town added in the atlas editor is found again by the name typed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

#include "appdata/data_collection.h"
#include "appdata/zid_table.h"
#include "platform/gui/std_controls.h"
#include "print/print_progress.h"
#include "print/printout.h"
#include "print/zid_printer.h"
#include "support/pdf_text.h"
#include "tests/ui/main/program_window.h"
#include "ui/persons/atlas_dlg.h"
#include "ui/persons/name_dlg.h"
#include "ui/persons/search_dlg.h"
#include "ui/persons/win_names.h"

namespace {

struct TTypedPerson {
    const char* first;
    const char* last;
    const char* town;    // not in the atlas
    const char* prefix;  // typed into the search dialog, in lower case
};

struct TScript {
    const char* name;
    const char* language;  // of the user interface, whose order the lists keep
    // The couple, the first of them listed second by the language's order.
    TTypedPerson later, earlier;
    const char* atlasTown;  // added to Denmark in the atlas editor
};

const TScript Scripts[] = {
    // Greek order puts Δ before the accented capital Έ (bytes put Έ first).
    {"Greek",
     "GR",
     {"Έλενα", "Παπαδοπούλου", "Νέα Πόλη Δοκιμής", "έλεν"},
     {"Δημήτρης", "Ωραιόπουλος", "Άνω Χώρα Δοκιμής", "δημή"},
     "Παλαιά Πόλη Άτλαντα"},
    // Hungarian sorts ö after every o (other languages hold them alike).
    {"Hungarian",
     "HU",
     {"Ödön", "Kőrösi", "Őriszentpéter Újfalu", "ödö"},
     {"Olga", "Szűcs", "Ősi Dűlőbirtok", "olga"},
     "Őriszentpéter Felső"},
    {"Polish",
     "UK",
     {"Łucja", "Łęczycka", "Łęczyca Nowa Wieś", "łucj"},
     {"Lech", "Żółtowski", "Żabno Małe", "lech"},
     "Łódź Kaliska Stara"},
    {"Czech",
     "UK",
     {"Šárka", "Čermáková", "Český Ráj Dolní", "šárk"},
     {"Řehoř", "Dvořák", "Řevnice Horní", "řeho"},
     "Řevnice Dolní"},
    {"Turkish",
     "UK",
     {"İpek", "Yılmaz", "İğdır Köyü", "ipek"},
     {"Çağla", "Öztürk", "Şanlıurfa Yenice", "çağl"},
     "Iğdır Yaylası"},
    {"Cyrillic",
     "UK",
     {"Мария", "Новикова", "Новоград Тестовый", "мари"},
     {"Ёлка", "Жукова", "Ёлкино Нижнее", "ёлка"},
     "Новосёлки Тестовые"},
};

// The platform's line edit of a layer edit, found by a character only it
// shows (one character: the edit may take no more).
QLineEdit* LineEditOf(TEdit* edit) {
    const QString mark = QStringLiteral("\u2042");
    edit->SetText(mark.toStdString());
    QLineEdit* found = nullptr;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* line = qobject_cast<QLineEdit*>(w); line && line->text() == mark) found = line;
    edit->SetText("");
    return found;
}

// Types the text key by key into the edit, as a keyboard of the script's
// layout delivers it: a key press and release carrying each character.
void KeyIn(TEdit* edit, const std::string& text) {
    QLineEdit* line = LineEditOf(edit);
    ASSERT_NE(line, nullptr);
    for (char32_t c : QString::fromStdString(text).toUcs4()) {
        const QString typed = QString::fromUcs4(&c, 1);
        const auto key = c < 128 ? QTest::asciiToKey(char(c)) : Qt::Key_unknown;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, typed);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, typed);
        QApplication::sendEvent(line, &press);
        QApplication::sendEvent(line, &release);
    }
    ASSERT_EQ(edit->Text(), text);
}

void Answer(TModalResult result) {
    PushModalScript([result](TDialogForm& box) { box.SetModalResult(result); });
}

// One person on the dialog's current slot: names, Denmark, a new town whose
// question is declined, and a birth date and time.
void EnterPerson(TNameDlg& d, const TTypedPerson& p) {
    KeyIn(d.BtnEditFirstName, p.first);
    KeyIn(d.BtnEditLastName, p.last);
    KeyIn(d.BtnEditState, "Denmark");
    d.BtnEditStateExit();
    KeyIn(d.BtnEditPlace, p.town);
    Answer(mrNo);
    d.BtnEditPlaceExit();
    EXPECT_EQ(d.BtnEditPlace->Text(), p.town);
    for (auto [edit, value] : {std::pair{d.Edit9, "14"},
                               {d.Edit6, "3"},
                               {d.Edit7, "1981"},
                               {d.Edit11, "9"},
                               {d.Edit12, "30"},
                               {d.Edit14, "0"}}) {
        KeyIn(edit, value);
        edit->Exit();
    }
}

// The person of the search dialog's item picked from the typed prefix, as
// the person dialog then shows it.
struct TShown {
    std::string selected, first, last, town;
};

TShown FindFromPrefix(TMainForm& main, const TTypedPerson& p) {
    TShown shown;
    PushModalScript([&](TDialogForm& form) {
        auto& d = dynamic_cast<TNameDlg&>(form);
        PushModalScript([&](TDialogForm& searchForm) {
            auto& search = dynamic_cast<TSearchDlg&>(searchForm);
            search.FillPendingList();
            KeyIn(search.Edit1, p.prefix);
            const int at = search.ListBox1->ItemIndex();
            if (at >= 0) shown.selected = search.ListBox1->Items(at);
            search.Button1->Click();
        });
        d.BbEditFirstNameClick(true);
        shown.first = d.BtnEditFirstName->Text();
        shown.last = d.BtnEditLastName->Text();
        shown.town = d.BtnEditPlace->Text();
        d.SetModalResult(mrCancel);
    });
    main.Item("Names1")->Click();
    return shown;
}

// Picks the person from a prefix in the search dialog of the person dialog's
// current slot.
void PickPerson(TNameDlg& d, const TTypedPerson& p) {
    PushModalScript([&](TDialogForm& searchForm) {
        auto& search = dynamic_cast<TSearchDlg&>(searchForm);
        search.FillPendingList();
        KeyIn(search.Edit1, p.prefix);
        search.Button1->Click();
    });
    d.BbEditFirstNameClick(true);
}

// The couple made the main window's through the person dialog, and the
// interpretation report printed as a PDF file: its words.
std::string PrintedReport(TMainForm& main, const TScript& s, const std::string& file) {
    PushModalScript([&](TDialogForm& form) {
        auto& d = dynamic_cast<TNameDlg&>(form);
        PickPerson(d, s.later);
        d.SpeedButtons[1]->Click();
        PickPerson(d, s.earlier);
        d.ButtonOKClick();
    });
    main.Item("Names1")->Click();
    ZidPrinter().Printer.FileName = file;
    PushModalScript([](TDialogForm& form) { dynamic_cast<TPrintout&>(form).Button3Click(); });
    PushModalScript([](TDialogForm& form) { dynamic_cast<TPrintProgress&>(form).RunPrintJob(); });
    Answer(mrOk);  // the message that the printout was written
    main.Item("PrintInterpretation1")->Click();
    ClearModalScripts();
    std::string text;
    for (const TPdfWord& w : ReadPdfWords(file)) text += w.Text + " ";
    return text;
}

TEST(NamesInEveryScript, TypedNamesAreKeptFoundAndSortedAfterARestart) {
    TProgramWindow program;
    ASSERT_TRUE(program.Started());
    for (const TScript& s : Scripts) {
        SCOPED_TRACE(s.name);
        program.ChooseLanguage(s.language);
        bool entered = false;
        PushModalScript([&](TDialogForm& form) {
            auto& d = dynamic_cast<TNameDlg&>(form);
            d.ButtonClean->Click();
            EnterPerson(d, s.later);
            d.SpeedButtons[1]->Click();
            EnterPerson(d, s.earlier);
            d.ButtonOKClick();
            entered = d.ModalResult() == mrOk;
        });
        program.Form().Item("Names1")->Click();
        ASSERT_TRUE(entered);
        // A town of Denmark added in the atlas editor, its question answered Yes.
        PushModalScript([&](TDialogForm& form) {
            auto& a = dynamic_cast<TAtlasDlg&>(form);
            a.ShowState("Denmark");
            a.TabSet1->SetTabIndex(1);
            KeyIn(a.BtnEditPlace, s.atlasTown);
            Answer(mrYes);
            a.SavePage();
            a.SetModalResult(mrCancel);
        });
        program.Form().Item("Atlas2")->Click();
    }

    TMainForm& main = program.Restart();
    main.Show();
    main.FormShow();
    for (const TScript& s : Scripts) {
        SCOPED_TRACE(s.name);
        program.ChooseLanguage(s.language);
        for (const TTypedPerson& p : {s.later, s.earlier}) {
            const TShown shown = FindFromPrefix(main, p);
            EXPECT_EQ(shown.selected, std::string(p.first) + " " + p.last) << p.prefix;
            EXPECT_EQ(shown.first, p.first);
            EXPECT_EQ(shown.last, p.last);
            EXPECT_EQ(shown.town, p.town);
        }
        // The atlas's town found by the name typed.
        std::string denmark, stateName;
        ASSERT_TRUE(DataCollection()->FindState("Denmark", denmark, stateName));
        EXPECT_TRUE(DataCollection()->FindTown(denmark, s.atlasTown));
        EXPECT_EQ(DataCollection()->Places().FieldByName("PlaceName")->AsString(), s.atlasTown);
        // The names list, in this language (a switch fills it again), lists
        // the earlier first.
        main.Item("NameList1")->Click();
        ASSERT_NE(main.WinNames(), nullptr);
        TOutline& outline = *main.WinNames()->Outline;
        std::vector<std::string> listed;
        for (int node = 1; node <= outline.ItemCount(); ++node) listed.push_back(outline.Text(node));
        const auto at = [&](const TTypedPerson& p) {
            return std::find(listed.begin(), listed.end(), std::string(p.first) + " " + p.last) -
                   listed.begin();
        };
        EXPECT_LT(at(s.later), int(listed.size()));
        EXPECT_LT(at(s.earlier), at(s.later));
        // The report's pages are titled with the couple's names as typed.
        const std::string report = PrintedReport(main, s, program.Folder() + s.name + ".pdf");
        EXPECT_NE(report.find(std::string(" ") + s.later.first + " "), std::string::npos)
            << report.substr(0, 400);
        EXPECT_NE(report.find(std::string(" ") + s.earlier.first + " "), std::string::npos);
    }
}

}  // namespace
