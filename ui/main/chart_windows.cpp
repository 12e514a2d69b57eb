// The main window's chart windows: the View menu opens each at most once,
// placed from its placement record; the services the chart windows take from
// the main window (TChartMainWindow).
#include "appdata/data_collection.h"
#include "appdata/orb_table_rows.h"
#include "appdata/person_loader.h"
#include "appdata/window_placement.h"
#include "appdata/zid_setup.h"
#include "astro/draw/wheel.h"
#include "astro/horoscope.h"
#include "platform/gui/application.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/clipboard.h"
#include "ui/charts/chart_tables.h"
#include "ui/charts/dial_windows.h"
#include "ui/charts/wheel_view.h"
#include "ui/charts/wheel_win.h"
#include "ui/docking/dk_tool_window.h"
#include "ui/docking/dk_toolbar.h"
#include "ui/interp/interp_win.h"
#include "ui/interp/message_dialog.h"
#include "ui/main/main_form.h"
#include "ui/main/show_msg.h"
#include "ui/persons/orbis_dlg.h"
#include "ui/persons/win_names.h"

void TMainForm::SetAspectButtonEnabled(bool enabled) { AspectBtn->SetEnabled(enabled); }

bool TMainForm::SelectedPerson(std::string& firstName, std::string& lastName) const {
    // On false both names keep what the caller had in them.
    if (!winNames_ || !winNames_->SelectedIsPerson()) return false;
    firstName = winNames_->SelectedFirstName();
    lastName = winNames_->SelectedLastName();
    return true;
}

bool TMainForm::LoadPerson(const std::string& firstName, const std::string& lastName, THoroscope& chart) {
    return data_ && ::LoadPerson(data_.get(), firstName, lastName, chart);
}

TZidTable* TMainForm::CurrentNames() const { return data_ ? &data_->CurrentPersons() : nullptr; }

// The old window is destroyed first, so ShowInterpWin starts with an empty slot.
void TMainForm::ReopenInterpretationWindow() {
    interpWin_.reset();
    ShowInterpWin();
}

// The leading :: is needed: a plain ShowInformation would find this member and not the function of
// the message box.
void TMainForm::ShowInformation(const std::string& text) { ::ShowInformation(text, ApplicationTitle()); }

void TMainForm::ShowMessage(const std::string& text) { MessageOk(text, ApplicationTitle()); }

// Null while there is no data collection. Otherwise the rows are made at the first request and
// kept; the form owns them, so callers must not delete the pointer.
TOrbRows* TMainForm::OrbRows() {
    if (!data_) return nullptr;
    if (!orbRows_) orbRows_ = std::make_unique<TOrbTableRows>(data_->OrbValues());
    return orbRows_.get();
}

TRect TMainForm::ClientArea() const { return Rect(0, 0, MdiClient->Width(), MdiClient->Height()); }

int TMainForm::DockedToolbarHeight() const { return DocPanel2->Height(); }

void TMainForm::AdoptChild(TForm& form) {
    MdiClient->AddChild(form);
    MdiClient->KeepInside(form);
}

void TMainForm::PlaceChild(TForm& form, TWindowKey key) {
    MdiClient->AddChild(form);
    // A reference into the setup: the assignment below stores the placement that was actually
    // applied back into the settings.
    TWindowPlacement& placement = ZidSetup().Windows[key];
    placement = RestoreWindowPlacement(form, placement);
    MdiClient->KeepInside(form);
    // A window opened while another child window is maximised opens maximised.
    for (TForm* other : {static_cast<TForm*>(wheelView_.get()), static_cast<TForm*>(interpWin_.get()),
                         planetsWin_.get(), cuspsWin_.get(), aspectsWin_.get(), symbolsWin_.get()})
        if (other && other != &form && other->WindowState() == wsMaximized) {
            // Comes after the placement is restored, so it overrides the restored state. One
            // maximised window is enough to decide, hence the break.
            form.SetWindowState(wsMaximized);
            break;
        }
}

// Makes the wheel window at most once. A later call only shows it again and leaves its wheel type
// and position as they are, even if the persons have changed since.
void TMainForm::OpenWheelView() {
    if (wheelView_) {
        wheelView_->Show();
        return;
    }
    wheelView_ = std::make_unique<TWheelView>(*this);
    MdiClient->AddChild(*wheelView_);
    // Counts the named charts in slots 1 to 6. Four named charts give wheel type 4 below; with
    // two, one or none the window takes type 7 instead.
    int persons = 0;
    for (int slot = 1; slot <= 6; ++slot)
        if (!Chart(slot)->FirstName().empty()) ++persons;
    if (persons > 2 && wheelView_->WheelWin) {
        TWheelWin& wheels = *wheelView_->WheelWin;
        wheels.WheelType = persons;
        wheels.Wheel(1).SetDualMode(false);
        wheels.Wheel(1).SetHoroscope(Chart(1));
        wheels.Wheel(2).SetHoroscope(Chart(2));
        wheels.SetWheelType(persons);
        wheels.LayoutWheels();
    } else if (wheelView_->WheelWin) {
        // The couple's bi-wheel: partner 2 on the inner ring.
        wheelView_->WheelWin->SetWheelType(7);
        wheelView_->WheelWin->ApplyLanguage();
    }
    DocPanel1->SetVisible(true);
    TWindowPlacement& placement = ZidSetup().Windows[wkWheelView];
    // A stored width of 200 or less is not used as a placement; the bounds are then worked out
    // from the client area, and only the stored window state is kept.
    if (placement.Width > 200) {
        RestoreWindowPlacement(*wheelView_, placement);
    } else {
        // The right half of the client area.
        const TRect area = ClientArea();
        wheelView_->SetBounds(area.Right / 2 + 2, 0, area.Right - 2, area.Bottom - 2);
        wheelView_->SetWindowState(TWindowState(placement.State));
    }
    MdiClient->KeepInside(*wheelView_);
    wheelView_->Show();
}

namespace {

// Fills an empty slot with a new W and sets the caption on every call, so a window already open
// also takes up a changed language or name. Placing and showing are left to the caller.
template <class W>
void OpenOnce(std::unique_ptr<TForm>& slot, TChartMainWindow& main, const std::string& caption) {
    if (!slot) slot = std::make_unique<W>(main);
    slot->SetCaption(caption);
}

}  // namespace

void TMainForm::ShowPlanetsGrid() {
    // Has to be read before OpenOnce fills the slot. Only a new window is placed, so one that is
    // already open stays where the user moved it.
    const bool created = !planetsWin_;
    OpenOnce<TPlanetsWin>(planetsWin_, *this, Language1.GetText(1018));
    if (created) PlaceChild(*planetsWin_, wkPlanets);
    planetsWin_->Show();
}

void TMainForm::ShowHouseCusp() {
    const bool created = !cuspsWin_;
    OpenOnce<TWinCPos>(cuspsWin_, *this, Language1.GetText(1019));
    if (created) PlaceChild(*cuspsWin_, wkHouseCusps);
    cuspsWin_->Show();
}

void TMainForm::ShowAspectGrid() {
    std::string caption;
    // The window's own caption texts: "Partner 1: ...  Partner 2: ...".
    if (!Chart(1)->FirstName().empty()) caption = Language1.GetText(1265) + ": " + Chart(1)->FirstName();
    if (!Chart(2)->FirstName().empty())
        caption += "  " + Language1.GetText(1266) + ": " + Chart(2)->FirstName();
    // Without persons the window is still named for what it shows.
    if (caption.empty()) caption = Language1.GetText(636);
    // The caption was put together anew above, so an open window gets the present partners' names
    // while its position is kept.
    const bool created = !aspectsWin_;
    OpenOnce<TWinAspects>(aspectsWin_, *this, caption);
    if (created) PlaceChild(*aspectsWin_, wkAspects);
    aspectsWin_->Show();
}

void TMainForm::ShowSymbols() {
    const bool created = !symbolsWin_;
    OpenOnce<TWinSymbols>(symbolsWin_, *this, Language1.GetText(1020));
    if (created) PlaceChild(*symbolsWin_, wkSymbols);
    symbolsWin_->Show();
}

void TMainForm::ShowElementGraph() {
    OpenWheelView();
    // OpenWheelView must run first: it guarantees that wheelView_ exists, which is used here
    // without a test.
    wheelView_->TabSet1.SetTabIndex(2);
    wheelView_->Show();
}

void TMainForm::ShowCompatibilityGraph() {
    OpenWheelView();
    wheelView_->TabSet1.SetTabIndex(1);
    wheelView_->Show();
}

void TMainForm::DisplayDegreeDial(int angle) {
    // Maps the angle to its slot in dials_, for example 60 to slot 1. Any other angle gives -1 and
    // opens nothing.
    const int index = angle == 30 ? 0 : angle == 60 ? 1 : angle == 90 ? 2 : -1;
    if (index < 0) return;
    std::unique_ptr<TForm>& dial = dials_[std::size_t(index)];
    if (!dial) {
        dial = std::make_unique<TDegreeDial>(*this, angle);
        // The three dials share one placement.
        PlaceChild(*dial, wkDDial);
        Language1.TranslateForm(*dial);
    }
    // Set on every call and after TranslateForm, so the caption with the dial's angle is the one
    // that stays.
    dial->SetCaption(TDegreeDial::CaptionFor(Language1, angle));
    dial->Show();
}

void TMainForm::CopyToClipBoard1Click() {
    // There is a picture to copy only while the wheel window exists and is showing; otherwise the
    // clipboard keeps its content.
    if (!wheelView_ || !wheelView_->WheelWin || !wheelView_->Showing()) return;
    TBitmap picture;
    wheelView_->WheelWin->GrabImage(picture);
    ClipboardSetBitmap(picture);
}

void TMainForm::ShowAspectsOnWheels() {
    if (!wheelView_ || !wheelView_->WheelWin) return;
    for (int n = 1; n <= 6; ++n) {
        // Wheels are numbered from 1, and a slot may be empty, so it is tested before Wheel(n) is
        // used.
        if (!wheelView_->WheelWin->Wheels[std::size_t(n)]) continue;
        TWheel& wheel = wheelView_->WheelWin->Wheel(n);
        if (wheel.ShowAspects()) continue;
        // The setting is cleared only when some wheel really had its aspects hidden; wheels that
        // already show them are passed over.
        ZidSetup().HideAspects = false;
        wheel.SetShowAspects(true);
    }
}

// Switches the orb set and brings everything that depends on it up to date: first the setup's set
// name, then the charts' orbs, the menu ticks, and last the open windows. Tags 1 to 5 follow the
// order of Items, so tag 3 ticks "WeekMediumStrong1"; other tags do nothing.
void TMainForm::SetAspectStength(int tag) {
    static constexpr const char* Items[] = {"Strong1", "MediumStrong1", "WeekMediumStrong1",
                                            "UserDefineOrbis1", "Synastry1"};
    if (tag < 1 || tag > 5) return;
    TZidSetup& setup = ZidSetup();
    bool chosen = true;
    if (tag == 4) {
        TOrbisDlg dialog(persons_);
        std::string current = setup.GetOrbSetName();
        // With the start-up language "BR" the dialog is given "Sinastria" in place of string 1017.
        if (current == Language1.GetText(1017) && StartupLanguage() == "BR") current = "Sinastria";
        // Cancelling keeps the set name, orbs and ticks as they were, but the windows below are
        // still refreshed.
        chosen = dialog.Execute(current) == mrOk;
        if (chosen) setup.SetOrbSetName(dialog.SelectedDefinition());
    } else {
        // Tags 1, 2 and 3 take strings 1014, 1015 and 1016, and tag 5 takes 1017. If the text is
        // missing the former set name stays.
        const std::string name = Language1.GetText(tag == 5 ? 1017 : 1013 + tag);
        if (!name.empty()) setup.SetOrbSetName(name);
    }
    if (chosen) {
        // The charts must have the new orbs before the windows below are rebuilt. Empty chart
        // slots are skipped.
        if (data_)
            for (auto& chart : charts_)
                if (chart) Step([&] { setup.LoadOrbs(data_->OrbValues(), *chart); });
        for (int k = 0; k < 5; ++k) Item(Items[k])->SetChecked(k + 1 == tag);
    }
    ShowAspectsOnWheels();
    if (aspectsWin_) {
        // The aspect window is made anew, not just shown, because ShowAspectGrid would leave an
        // existing one in place with only its caption changed.
        aspectsWin_.reset();
        ShowAspectGrid();
    }
    if (interpWin_) {
        interpWin_->SetLeft(0);
        interpWin_->Show();
        OpenWheelView();
        // Set before RebuildEntries, so the entries are rebuilt with partner 1 as the active one.
        activePartner_ = 1;
        interpWin_->RebuildEntries();
    }
}
