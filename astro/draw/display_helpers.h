#pragma once
// Screen and edit helpers of the chart windows and dialogs.

#include <array>
#include <vector>

#include "platform/gui/graphics.h"
#include "platform/gui/screen.h"

class TControl;
class TEdit;
class TLanguageTexts;

// Sets the screen cursor to the hourglass and returns the cursor set before;
// the caller restores it when done.
TCursor ShowHourglass();
// Lets the chart calculation show the hourglass on the screen while it works.
void InstallChartBusyCursor();

// Keeps the integer in the edit within min..max: a value outside is replaced
// by the nearer limit, with the default beep, and the edit takes the focus
// when it can; the answer is false then, and for an empty edit (left as it
// is). A text that is no integer counts as 0.
bool ClampEditValue(TEdit& edit, int min, int max);

// The direction letters of coordinate edits in the current language: the
// north letter unless the edit holds it already, then the south letter
// (latitude); east, then west (longitude).
void ToggleLatitudeLetter(TEdit& edit, const TLanguageTexts& language);
void ToggleLongitudeLetter(TEdit& edit, const TLanguageTexts& language);
// An edit holding no direction letter of its kind gets north (east), with the
// default beep.
void CheckLatitudeLetter(TEdit& edit, const TLanguageTexts& language);
void CheckLongitudeLetter(TEdit& edit, const TLanguageTexts& language);

// The key filter of numeric edits (an OnKeyPress handler): a key above '@'
// (letters and every non-ASCII byte) or the space is dropped with the default
// beep; digits, signs and control keys pass.
void NumericKeyPress(TControl* sender, char& key);

// Makes the edit a direction-letter edit of its kind: any typed key toggles
// its letter, and leaving it checks the letter as above. Without language
// texts typed keys pass and leaving checks nothing.
void WireDirectionLetterEdit(TEdit& edit, const TLanguageTexts* language, bool latitude);

// A control of a window's layout list and the kind of entry it is.
struct TControlItem {
    TControl* Control = nullptr;
    int Kind = 0;
};
// The kind of layout entries whose texts ClearControlTexts empties.
constexpr int ckTextItem = 7;
// Empties the text of every edit, label and button among items[0..last] of
// kind ckTextItem; entries past the end of the list are not there to clear.
void ClearControlTexts(const std::vector<TControlItem>& items, int last);

// Exchanges the places of two controls: on one row, the right one moves to
// the left one's left edge and the other follows it with the same gap as
// before; otherwise they exchange their tops. Windowed controls also
// exchange their tab orders.
void SwapControls(TControl& a, TControl& b);

// Stores left, top, right and bottom, in this order, into the box.
void FillBox(const std::array<int, 4>& values, TRect& box);
