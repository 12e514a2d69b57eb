// The main window's settings file, house-system menu, standards (window
// placements in the Preferences table), shutdown, data-folder backup and the
// "Define Now" command.
#include <optional>

#include "appdata/data_collection.h"
#include "appdata/font_setting.h"
#include "appdata/window_placement.h"
#include "appdata/zid_setup.h"
#include "astro/horoscope.h"
#include "astro/orb_rows.h"
#include "platform/base/paths.h"
#include "platform/gui/text_controls.h"
#include "ui/charts/dial_windows.h"
#include "ui/charts/wheel_view.h"
#include "ui/charts/wheel_win.h"
#include "ui/docking/dk_tool_window.h"
#include "ui/docking/dk_toolbar.h"
#include "ui/interp/interp_win.h"
#include "ui/main/data_backup.h"
#include "ui/main/form_tips.h"
#include "ui/main/main_form.h"
#include "ui/main/set_now_dlg.h"
#include "ui/main/show_msg.h"
#include "ui/persons/win_names.h"

namespace {

// The position in this list and the next is the HouseSystem value, so both must keep the same
// order.
constexpr const char* HouseItems[] = {"Placedus1", "Koch1", "Equal1"};
constexpr const char* PopupHouseItems[] = {"Placidus2", "Koch2", "Equal2"};
// The order must match the flag arrays used with it: ChkStrong, ChkMedium, ChkWeak, ChkSynastry.
constexpr const char* StrengthItems[] = {"Strong1", "MediumStrong1", "WeekMediumStrong1", "Synastry1"};

// The value of the first of the keys that holds one.
std::string FirstPref(TDataCollection& data, std::initializer_list<std::string> keys,
                      const std::string& fallback) {
    // Keys are tried in the order given, and an empty value counts as missing, so a later key or
    // the fallback can still supply one.
    for (const std::string& key : keys) {
        const std::string value = data.GetPrefString(key, "");
        if (!value.empty()) return value;
    }
    return fallback;
}

// The whole text must be a number that fits an int. "100" gives 100, while "", "12px" and a number
// too large give nothing; stoi throws for the first and the last, and the length check catches the
// trailing letters.
std::optional<int> Number(const std::string& text) {
    try {
        std::size_t used = 0;
        const int value = std::stoi(text, &used);
        if (used != text.size()) return std::nullopt;
        return value;
    } catch (const std::exception&) { return std::nullopt; }
}

}  // namespace

void TMainForm::SetHouseSystem(int system) {
    // Anything outside 0 to 2 has no menu item and is ignored before the charts or settings are
    // touched.
    if (system < 0 || system > 2) return;
    for (auto& chart : charts_)
        if (chart) chart->SetHouseSystem(system);
    ZidSetup().HouseSystem = system;
    for (int k = 0; k < 3; ++k) {
        Item(HouseItems[k])->SetChecked(k == system);
        Item(PopupHouseItems[k])->SetChecked(k == system);
    }
}

void TMainForm::LoadSettingsFile(bool factory) {
    TZidSetup& setup = ZidSetup();
    // Taken before the file is loaded, so the check mark below goes to the language that was
    // selected beforehand, whatever the file holds. Selected 3 gives index 2 and item 3 again;
    // Selected 0 gives -1 and no item is marked.
    const int languageIndex = setup.Selected - 1;
    setup.LoadSettings(ProgramFolder() + (factory ? "ROZ2.STD" : "ZAZED.INI"));
    Item("SaveonExit1")->SetChecked(setup.SaveOnExit);
    const bool strengths[] = {setup.ChkStrong, setup.ChkMedium, setup.ChkWeak, setup.ChkSynastry};
    for (int k = 0; k < 4; ++k) Item(StrengthItems[k])->SetChecked(strengths[k]);
    for (int k = 0; k < 3; ++k) {
        Item(HouseItems[k])->SetChecked(setup.HouseSystem == k);
        Item(PopupHouseItems[k])->SetChecked(setup.HouseSystem == k);
    }
    if (languageIndex >= 0 && LanguageItem(languageIndex + 1))
        LanguageItem(languageIndex + 1)->SetChecked(true);
    setup.SetDefaultWindowRects(Rect(0, 0, ClientWidth(), ClientHeight() - DocPanel2->Height()));
    setup.Windows[wkMain] = RestoreWindowPlacement(*this, setup.Windows[wkMain]);
    // A placement from a larger screen, or one without a size, is brought onto this one.
    KeepOnScreen();
    // Every child window closes, last first; the interpretation window and
    // the wheel view are freed.
    for (TForm* form :
         {static_cast<TForm*>(winNames_.get()), aspectsWin_.get(), symbolsWin_.get(), cuspsWin_.get(),
          planetsWin_.get(), dials_[2].get(), dials_[1].get(), dials_[0].get()})
        if (form) form->Hide();
    // Both pointers are null from here on unless the factory branch below creates the windows
    // again, so their placements are otherwise not applied.
    interpWin_.reset();
    wheelView_.reset();
    if (factory && ReopenWindows) {
        ShowInterpWin();
        OpenWheelView();
    }
    // The placement that comes back from the restore is stored in the settings in place of the old
    // one. A window that does not exist keeps its settings entry unchanged.
    const auto place = [&](TForm* form, TWindowKey key) {
        if (form) setup.Windows[key] = RestoreWindowPlacement(*form, setup.Windows[key]);
    };
    place(interpWin_.get(), wkInterpretation);
    place(wheelView_.get(), wkWheelView);
    // The three dials share one settings entry, so each dial starts from the placement returned
    // for the dial before it.
    for (auto& dial : dials_) place(dial.get(), wkDDial);
    place(cuspsWin_.get(), wkHouseCusps);
    place(aspectsWin_.get(), wkAspects);
    place(symbolsWin_.get(), wkSymbols);
    DocPanel1->SetVisible(true);
}

// Stores each existing window under keys made of its name and a suffix, such as "WinNames_Top".
// LoadYourStd builds the same keys, so a name changed here must be changed there too. Windows that
// do not exist are passed over and their earlier values stay in the table.
void TMainForm::SaveYourStd() {
    DeleteFile(ProgramFolder() + "RedUza.ini");
    const auto save = [this](const std::string& name, const TForm& form) {
        data_->SetPrefString(name + "_Top", std::to_string(form.Top()));
        data_->SetPrefString(name + "_Left", std::to_string(form.Left()));
        data_->SetPrefString(name + "_Height", std::to_string(form.Height()));
        data_->SetPrefString(name + "_Width", std::to_string(form.Width()));
        data_->SetPrefInt(name + "_WindowState", int(form.WindowState()));
    };
    save("MainForm", *this);
    const std::pair<const char*, TForm*> windows[] = {
        {"WheelView", wheelView_.get()},         {"InterpWin", interpWin_.get()},
        {"PlanetsWin", planetsWin_.get()},       {"WinCPos", cuspsWin_.get()},
        {"WinSymbols", symbolsWin_.get()},       {"WinNames", winNames_.get()},
        {"WinAspects", aspectsWin_.get()},       {"DegreeDial:Tension", dials_[2].get()},
        {"DegreeDial:Harmony", dials_[1].get()}, {"DegreeDial:Contacts", dials_[0].get()}};
    for (const auto& [name, form] : windows)
        if (form) save(name, *form);
}

void TMainForm::LoadYourStd() {
    // Window name, the older spelling of its keys (read when the name's own
    // are missing), default height and width, and how the window is opened.
    struct TStdWindow {
        const char* name;
        const char* legacy;
        const char* height;
        const char* width;
        // Whether the stored window state is applied; with false only the position and size are.
        bool state;
        std::function<TForm*()> open;
    };
    // The window is held by reference to the member, not by its present pointer, because the open
    // method may only create the window when it is called.
    const auto opener = [this](void (TMainForm::*open)(), const std::unique_ptr<TForm>& window) {
        return [this, open, &window]() -> TForm* {
            (this->*open)();
            return window.get();
        };
    };
    // The index must name the dial that the angle opens, since its pointer is read right after the
    // call: 90 goes with 2, 60 with 1 and 30 with 0.
    const auto dial = [this](int angle, int index) {
        return [this, angle, index]() -> TForm* {
            DisplayDegreeDial(angle);
            return dials_[std::size_t(index)].get();
        };
    };
    // Where the default height and width are empty, a missing stored size fails to parse and the
    // window is skipped. The main, wheel and interpretation windows have defaults and need only a
    // stored top and left.
    const TStdWindow windows[] = {
        {"MainForm", "", "100", "100", false, [this]() -> TForm* { return this; }},
        {"WheelView", "", "400", "250", true,
         [this]() -> TForm* {
             OpenWheelView();
             return wheelView_.get();
         }},
        {"InterpWin", "", "400", "250", true,
         [this]() -> TForm* {
             ShowInterpWin();
             return interpWin_.get();
         }},
        {"PlanetsWin", "", "", "", true, opener(&TMainForm::ShowPlanetsGrid, planetsWin_)},
        {"WinCPos", "WincPos", "", "", true, opener(&TMainForm::ShowHouseCusp, cuspsWin_)},
        {"WinSymbols", "", "", "", true, opener(&TMainForm::ShowSymbols, symbolsWin_)},
        {"WinNames", "", "", "", true,
         [this]() -> TForm* {
             ShowNameList();
             return winNames_.get();
         }},
        {"DegreeDial:Tension", "Degree_Dial:Tension", "", "", true, dial(90, 2)},
        {"DegreeDial:Harmony", "", "", "", false, dial(60, 1)},
        {"DegreeDial:Contacts", "Degree_Dial:Contacts", "", "", false, dial(30, 0)},
        {"WinAspects", "", "", "", true, opener(&TMainForm::ShowAspectGrid, aspectsWin_)},
    };
    for (const TStdWindow& w : windows) {
        const std::string p = w.name, l = w.legacy;
        // For WinCPos the key "WinCPos_Top" is tried first, then "WincPos_Top", then the fallback.
        // Each value is looked up separately, so one window can mix both spellings.
        const auto read = [&](const char* key, const std::string& fallback) {
            return l.empty() ? FirstPref(*data_, {p + key}, fallback)
                             : FirstPref(*data_, {p + key, l + key}, fallback);
        };
        const std::string top = read("_Top", ""), left = read("_Left", "");
        // A window without a stored position is not even opened. All values are read and checked
        // before open is called, so bad data does not bring up a window.
        if (top.empty() || left.empty()) continue;
        const auto t = Number(top), le = Number(left), h = Number(read("_Height", w.height)),
                   wi = Number(read("_Width", w.width)), s = Number(read("_WindowState", "0"));
        // A value that is no number leaves this window where it is.
        if (!t || !le || !h || !wi || !s) continue;
        TForm* form = nullptr;
        try {
            // A window that fails to open is reported, and the loop goes on with the next one.
            form = w.open();
        } catch (const std::exception& e) { Problem(e.what()); }
        if (!form) continue;
        form->SetBounds(*le, *t, *wi, *h);
        // The number comes from a table, so it is checked against the range of the enumeration
        // before the cast; any other value leaves the state as it is. The bounds are set first,
        // and the state is applied on top of them.
        if (w.state && *s >= wsNormal && *s <= wsMaximized) form->SetWindowState(TWindowState(*s));
    }
}

// Saves the settings file, then the window placements in the Preferences table, then the settings
// file again. The second write is the one that carries the interpretation font and, with
// SaveonExit1 checked, all four strength flags as the menu shows them.
void TMainForm::SaveyourStandards1Click() {
    TZidSetup& setup = ZidSetup();
    for (int k = 0; k < 3; ++k)
        if (Item(HouseItems[k])->Checked()) {
            setup.HouseSystem = k;
            break;
        }
    bool* flags[] = {&setup.ChkStrong, &setup.ChkMedium, &setup.ChkWeak, &setup.ChkSynastry};
    for (int k = 0; k < 4; ++k)
        if (Item(StrengthItems[k])->Checked()) {
            *flags[k] = true;
            break;
        }
    setup.Windows[wkMain] = CaptureWindowPlacement(this, setup.Windows[wkMain]);
    setup.SaveSettings(ProgramFolder() + "ZAZED.INI");
    SaveYourStd();
    setup.Windows[wkMain] = CaptureWindowPlacement(this, setup.Windows[wkMain]);
    if (interpWin_) setup.InterpretationFont = CaptureFontSetting(interpWin_->Memo1->Font);
    if (Item("SaveonExit1")->Checked())
        for (int k = 0; k < 4; ++k) *flags[k] = Item(StrengthItems[k])->Checked();
    setup.SaveSettings(ProgramFolder() + "ZAZED.INI");
}

void TMainForm::FormClose() {
    // The closing work runs once; a second call returns before it can capture windows that are
    // already gone.
    if (closed_) return;
    closed_ = true;
    TZidSetup& setup = ZidSetup();
    setup.Windows[wkMain] = CaptureWindowPlacement(this, setup.Windows[wkMain]);
    // The wheel view fills two entries, and of the dials only the first is recorded. The pointers
    // may be null for windows that are not open.
    const std::pair<TWindowKey, TForm*> windows[] = {
        {wkInterpretation, interpWin_.get()}, {wkWheelView, wheelView_.get()},
        {wkCompatibility, wheelView_.get()},  {wkDDial, dials_[0].get()},
        {wkPlanets, planetsWin_.get()},       {wkHouseCusps, cuspsWin_.get()},
        {wkAspects, aspectsWin_.get()},       {wkSymbols, symbolsWin_.get()}};
    for (const auto& [key, form] : windows)
        setup.Windows[key] = CaptureWindowPlacement(form, setup.Windows[key]);
    // The font is read from the window's memo, so this must come before interpWin_ is reset below.
    if (interpWin_) setup.InterpretationFont = CaptureFontSetting(interpWin_->Memo1->Font);
    try {
        if (Item("SaveonExit1")->Checked()) {
            for (int k = 0; k < 3; ++k)
                if (Item(HouseItems[k])->Checked()) {
                    setup.HouseSystem = k;
                    break;
                }
            bool* flags[] = {&setup.ChkStrong, &setup.ChkMedium, &setup.ChkWeak, &setup.ChkSynastry};
            for (int k = 0; k < 4; ++k) *flags[k] = Item(StrengthItems[k])->Checked();
            SaveyourStandards1Click();
        }
        interpWin_.reset();
        // Written even when SaveonExit1 is off, so the placements and font captured above are kept
        // in either case.
        setup.SaveSettings(ProgramFolder() + "ZAZED.INI");
    } catch (const std::exception& e) { MessageOk(e.what(), "ZID"); }
}

// ---- backup

void TMainForm::CopyDataFolder(const std::string& source, const std::string& target) {
    // Failures are collected rather than stopping at the first one the user hears of; two of them
    // give "Not copied:" followed by two lines.
    const TFolderCopyResult result = CopyFolderFiles(ResolvePath(source), ResolvePath(target));
    if (result.Failures.empty()) return;
    std::string text = "Not copied:";
    for (const std::string& failure : result.Failures) text += "\n" + failure;
    MessageOk(text, "ZID");
}

void TMainForm::Backup1Click() { CopyDataFolder(ProgramFolder() + "DATA", ProgramFolder() + "Temp"); }

void TMainForm::Restore1Click() {
    // The tables are closed while their files are replaced.
    const bool open = data_ != nullptr;
    // Without a data collection the files are still copied, and there is nothing to close or open
    // again.
    if (open) data_->SetActiveAll(false);
    CopyDataFolder(ProgramFolder() + "TEMP", ProgramFolder() + "DATA");
    // Reached also when some files could not be copied, because CopyDataFolder reports those in a
    // box and returns normally.
    if (open) Step([this] { data_->SetActiveAll(true); });
}

void TMainForm::DefineNow1Click() {
    TSetNowDlg dialog(&Language1);
    dialog.ShowModal();
}

void TMainForm::ShowTipOfTheDay(bool always) {
    if (!data_) return;
    Step([this, always] {
        // The leading :: is needed: inside the class the plain name ShowTipOfTheDay finds this
        // method and not the free function.
        if (always)
            ::ShowTipOfTheDayNow(*data_, &Language1);
        else
            ::ShowTipOfTheDay(*data_, &Language1);
    });
}
