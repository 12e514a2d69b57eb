/*
 * Input checks and control handling for chart windows, working directly on the controls passed in.
 * The letter toggle and the letter check share two general routines, which get their letters from
 * the language texts at each call. WireDirectionLetterEdit hangs both on an edit's events, so
 * typing toggles and leaving corrects. The hourglass works as a pair of calls: the cursor returned
 * by the first must be handed back to restore the screen.
 */
#include "astro/draw/display_helpers.h"

#include <algorithm>
#include <string>

#include "astro/busy_cursor.h"
#include "astro/language_texts.h"
#include "astro/text_helpers.h"
#include "platform/gui/std_controls.h"

namespace {

// Language texts of the direction letters.
constexpr int kSouthLetter = 168;
constexpr int kNorthLetter = 169;
constexpr int kWestLetter = 170;
constexpr int kEastLetter = 171;

constexpr unsigned kDefaultBeep = 0;

int ShowForChart() { return int(ShowHourglass()); }
void RestoreForChart(int cursor) { SetScreenCursor(TCursor(cursor)); }

void ReplaceWithLimit(TEdit& edit, int limit) {
    edit.SetText(std::to_string(limit));
    MessageBeep(kDefaultBeep);
    if (edit.CanFocus()) edit.SetFocus();  // visible, enabled and in a shown window
}

// Any text other than the first letter, even an empty one, becomes the first letter, so a damaged
// entry recovers with one key.
void ToggleLetter(TEdit& edit, const TLanguageTexts& language, int first, int second) {
    std::string firstLetter = language.GetText(first);
    edit.SetText(edit.Text() == firstLetter ? language.GetText(second) : firstLetter);
}

void CheckLetter(TEdit& edit, const TLanguageTexts& language, int usual, int other) {
    std::string usualLetter = language.GetText(usual);
    std::string text = edit.Text();
    if (text == usualLetter || text == language.GetText(other)) return;
    edit.SetText(usualLetter);
    MessageBeep(kDefaultBeep);
}

void ClearText(TControl* control) {
    // A null control fails all three casts and is skipped, as is a control of another type.
    if (auto* edit = dynamic_cast<TEdit*>(control))
        edit->SetText("");
    else if (auto* label = dynamic_cast<TLabel*>(control))
        label->SetCaption("");
    else if (auto* button = dynamic_cast<TButton*>(control))
        button->SetCaption("");
}

}  // namespace

TCursor ShowHourglass() {
    TCursor before = ScreenCursor();
    SetScreenCursor(crHourGlass);
    return before;
}

void InstallChartBusyCursor() { SetBusyCursorHooks(&ShowForChart, &RestoreForChart); }

bool ClampEditValue(TEdit& edit, int min, int max) {
    std::string text = edit.Text();
    if (text.empty()) return false;
    // Text that is no integer is judged as 0: in 1..12 it becomes 1, while in 0..59 it passes and
    // stays as typed.
    int value = StrToIntOrZero(text);
    if (value < min) {
        ReplaceWithLimit(edit, min);
        return false;
    }
    if (value > max) {
        ReplaceWithLimit(edit, max);
        return false;
    }
    return true;
}

void ToggleLatitudeLetter(TEdit& edit, const TLanguageTexts& language) {
    ToggleLetter(edit, language, kNorthLetter, kSouthLetter);
}

void ToggleLongitudeLetter(TEdit& edit, const TLanguageTexts& language) {
    ToggleLetter(edit, language, kEastLetter, kWestLetter);
}

void CheckLatitudeLetter(TEdit& edit, const TLanguageTexts& language) {
    CheckLetter(edit, language, kNorthLetter, kSouthLetter);
}

void CheckLongitudeLetter(TEdit& edit, const TLanguageTexts& language) {
    CheckLetter(edit, language, kEastLetter, kWestLetter);
}

void NumericKeyPress(TControl*, char& key) {
    // Without the cast, a signed char would make non-ASCII bytes negative and let them through.
    if (static_cast<unsigned char>(key) > 64 || key == ' ') {
        key = 0;
        MessageBeep(kDefaultBeep);
    }
}

void WireDirectionLetterEdit(TEdit& edit, const TLanguageTexts* language, bool latitude) {
    TEdit* target = &edit;
    edit.OnKeyPress = [language, target, latitude](TControl*, char& key) {
        // Control keys such as Backspace pass, so the edit can be emptied; the exit handler then
        // puts the usual letter back.
        if (static_cast<unsigned char>(key) < ' ' || !language) return;
        key = 0;
        if (latitude)
            ToggleLatitudeLetter(*target, *language);
        else
            ToggleLongitudeLetter(*target, *language);
    };
    edit.OnExit = [language, target, latitude](TControl*) {
        if (!language) return;
        if (latitude)
            CheckLatitudeLetter(*target, *language);
        else
            CheckLongitudeLetter(*target, *language);
    };
}

void ClearControlTexts(const std::vector<TControlItem>& items, int last) {
    // With 5 items and last = 9 the loop ends at 5; last = -1 clears nothing.
    int end = std::min(last + 1, int(items.size()));
    for (int i = 0; i < end; ++i)
        if (items[i].Kind == ckTextItem) ClearText(items[i].Control);
}

void SwapControls(TControl& a, TControl& b) {
    if (a.Top() == b.Top()) {
        TControl& left = a.Left() <= b.Left() ? a : b;
        TControl& right = &left == &a ? b : a;
        int start = left.Left();
        // Left at 10 and 30 wide, right at 50 and 20 wide: the gap is 10, so the right one moves
        // to 10 and the left one to 40. The pair still ends at 70.
        int gap = right.Left() - start - left.Width();
        right.SetLeft(start);
        left.SetLeft(start + right.Width() + gap);
    } else {
        int top = a.Top();
        a.SetTop(b.Top());
        b.SetTop(top);
    }
    auto* wa = dynamic_cast<TWinControl*>(&a);
    auto* wb = dynamic_cast<TWinControl*>(&b);
    if (wa && wb) {
        int order = wa->TabOrder();
        wa->SetTabOrder(wb->TabOrder());
        wb->SetTabOrder(order);
    }
}

void FillBox(const std::array<int, 4>& values, TRect& box) {
    box.Left = values[0];
    box.Top = values[1];
    box.Right = values[2];
    box.Bottom = values[3];
}
