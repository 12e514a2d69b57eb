/*
 * Builds the dialog, keeps its fields in step with the clock while it is open, and checks and
 * stores them on OK. FormActivate starts a one-second timer that calls Refresh; closing the dialog
 * or an accepted OK stops it. A change by the user sets a flag in edited_, which makes Refresh
 * pass over that field, while refreshing_ keeps Refresh's own writes from being taken for edits.
 */
#include "ui/main/set_now_dlg.h"

#include "platform/gui/application.h"

#include <cstdio>

#include "appdata/decimal_code.h"
#include "appdata/language.h"
#include "astro/draw/display_helpers.h"
#include "platform/base/date_time.h"
#include "platform/base/ini_file.h"
#include "platform/base/paths.h"
#include "platform/gui/place_control.h"
#include "platform/gui/screen.h"
#include "platform/gui/std_controls.h"

namespace {

std::string TwoDigits(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// Text that is empty, not a number or too large for an int gives -1, which the hour, minute and
// second checks refuse. std::stoi stops at the first non-digit, so "12x" counts as 12.
int FieldValue(const TEdit& edit) {
    try {
        return std::stoi(edit.Text());
    } catch (const std::exception&) { return -1; }
}

}  // namespace

TSetNowDlg::TSetNowDlg(TLanguage* language) {
    HelpContext = 716;
    Tag = 617;
    SetCaption("Define Now");
    SetBounds(0, 0, 376, 143);
    GroupBox1 = Place<TGroupBox>(this, 4, 2, 280, 136);
    Label1 = Place<TLabel>(GroupBox1, 8, 14, 264, 30, 620);
    Label1->SetWordWrap(true);
    Label1->SetCaption("The date and time the program takes as now.");
    Label2 = Place<TLabel>(GroupBox1, 8, 66, 40, 16, 392);
    Label2->SetCaption("Date:");
    Label3 = Place<TLabel>(GroupBox1, 8, 108, 40, 16, 393);
    Label3->SetCaption("Time:");
    // The arrays here, Limits and edited_ share one index order: year, month, day, hour, minute,
    // second. Changing one means changing the others.
    const char* captions[6] = {"Year:", "Month:", "Day:", "Hour:", "Minute:", "Second:"};
    const int tags[6] = {395, 394, 396, 398, 397, 399};
    std::array<TEdit**, 6> edits = {&Edit2, &Edit4, &Edit6, &Edit8, &Edit10, &Edit12};
    for (int i = 0; i < 6; ++i) {
        // Three fields to a row: index 4, the minute, lands at left 56 + 1 * 72 = 128 and top 90.
        const int left = 56 + (i % 3) * 72, top = i < 3 ? 48 : 90;
        FieldLabels[std::size_t(i)] = Place<TLabel>(GroupBox1, left, top, 64, 16, tags[i]);
        FieldLabels[std::size_t(i)]->SetCaption(captions[i]);
        FieldLabels[std::size_t(i)]->SetEnabled(false);
        TEdit* edit = Place<TEdit>(GroupBox1, left, top + 16, 56, 21);
        edit->SetMaxLength(i == 0 ? 4 : 2);
        *edits[std::size_t(i)] = edit;
        static constexpr int Limits[6][2] = {{1980, 2099}, {1, 12}, {1, 31}, {0, 23}, {0, 59}, {0, 59}};
        // The limits apply on leaving the field, not while typing, since a year passes through 2
        // and 20 before it is complete.
        edit->OnExit = [edit, i](TControl*) { ClampEditValue(*edit, Limits[i][0], Limits[i][1]); };
        edit->OnKeyPress = NumericKeyPress;
        // edited_ has five flags, so the second's field must not get this handler: index 5 would
        // write past the end.
        if (i < 5)
            edit->OnChange = [this, i](TControl*) {
                if (!refreshing_) edited_[std::size_t(i)] = true;
            };
    }
    ButtonOK = Place<TButton>(this, 292, 8, 75, 25, 506);
    ButtonOK->SetCaption("&OK");
    ButtonOK->Default = true;
    ButtonCancel = Place<TButton>(this, 292, 40, 75, 25, 507);
    ButtonCancel->SetCaption("Cancel");
    ButtonCancel->Cancel = true;
    ButtonHelp = Place<TButton>(this, 292, 72, 75, 25, 502);
    ButtonHelp->SetCaption("&Help");
    ButtonHelp->OnClick = [this](TControl*) { ApplicationHelpContext(HelpContext); };
    ButtonOK->OnClick = [this](TControl*) { ButtonOKClick(); };
    ButtonCancel->OnClick = [this](TControl*) { SetModalResult(mrCancel); };
    Timer1.SetEnabled(false);
    Timer1.SetInterval(1000);
    Timer1.SetOnTimer([this] { Refresh(); });
    OnActivate = [this](TControl*) { FormActivate(); };
    OnClose = [this](TControl*, TCloseAction&) { FormDeactivate(); };
    Clock = [] { return double(Now()); };
    // Comes last, when all the controls exist with their tags and English captions.
    if (language) language->TranslateForm(*this);
}

void TSetNowDlg::Refresh() {
    int year, month, day, hour, minute, second, msec;
    DecodeDateTime(TDateTime(Clock()), year, month, day, hour, minute, second, msec);
    const std::array<std::pair<TEdit*, std::string>, 6> values = {std::pair{Edit2, std::to_string(year)},
                                                                  {Edit4, TwoDigits(month)},
                                                                  {Edit6, TwoDigits(day)},
                                                                  {Edit8, TwoDigits(hour)},
                                                                  {Edit10, TwoDigits(minute)},
                                                                  {Edit12, TwoDigits(second)}};
    refreshing_ = true;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The size test must stand first, as index 5 has no flag to read.
        if (i < edited_.size() && edited_[i]) continue;
        if (values[i].first->Text() != values[i].second) values[i].first->SetText(values[i].second);
    }
    refreshing_ = false;
}

void TSetNowDlg::FormActivate() {
    Refresh();
    // Flags left from an earlier edit are dropped before the second Refresh, which then fills all
    // six fields from the clock.
    edited_.fill(false);
    Refresh();
    Timer1.SetEnabled(true);
    ButtonOK->SetFocus();
}

void TSetNowDlg::FormDeactivate() { Timer1.SetEnabled(false); }

void TSetNowDlg::ButtonOKClick() {
    TDateTime date;
    // The field limits allow day 31 in any month, so 31 April gets this far and is stopped here.
    // The return leaves the dialog open and the timer running.
    if (!TryEncodeDate(FieldValue(*Edit2), FieldValue(*Edit4), FieldValue(*Edit6), date) ||
        FieldValue(*Edit8) < 0 || FieldValue(*Edit8) > 23 || FieldValue(*Edit10) < 0 ||
        FieldValue(*Edit10) > 59 || FieldValue(*Edit12) < 0 || FieldValue(*Edit12) > 59) {
        MessageBeep(0);
        Edit6->SetFocus();
        return;
    }
    if (write_) {
        TIniFile ini(ResolvePath(ProgramFolder() + "Dudoz.Bin"));
        const auto code = [](const std::string& text) { return EncodeDecimalTriplets(text, false); };
        const std::string section = code("main");
        const std::pair<const char*, TEdit*> keys[] = {{"HereDay", Edit6},     {"HereMonth", Edit4},
                                                       {"HereYear", Edit2},    {"HereSecond", Edit12},
                                                       {"HereMinute", Edit10}, {"HereHour", Edit8}};
        for (const auto& [key, edit] : keys) ini.WriteString(section, code(key), code(edit->Text()));
        ini.UpdateFile();
    }
    // Only switches the timer off, so a further call from OnClose changes nothing.
    FormDeactivate();
    SetModalResult(mrOk);
}
