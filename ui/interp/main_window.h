#pragma once
// What the interpretation windows use of the main window: its chart slots,
// the active partner, the language and its dictionary, the wave player, the
// video button and the topic toolbar. The main window implements it; tests
// give a small double.

#include <string>

#include "platform/gui/graphics.h"
#include "platform/gui/wave.h"

class THoroscope;
class TWheel;
class TLanguage;
class TZidSetup;
class TInterpEntries;

// A decoded interpretation code:
//   SUX+MOZ  cross aspect: point, "X", tone, point of the partner's chart
//   SUX05Z   point in the partner's house
//   SU+MO    aspect within one chart
//   SU05 SUAR  point in a house or sign of its own chart
// Characters after those named are ignored; a short code gives short or
// empty fields.
struct cResult {
    std::string Point1;       // characters 1 and 2
    std::string Point2;       // second point, two-digit house or sign code
    std::string Aspect;       // "+", "-", "in " for a cross code without aspect, else empty
    std::string Kind;         // "Cross", "Asps" or "Norm"
    std::string OwnName;      // "Norm": the chart's name; "Cross": it with a blank after
    std::string PartnerName;  // "Cross": the partner's name with a blank after
};

// The parts of a code, without the names.
cResult DecodeCodeParts(const std::string& code);
// The parts with the names of the chart and its partner (names with their
// blank cut to 49 characters).
cResult DecodeInterpretationCode(const std::string& code, const std::string& ownName,
                                 const std::string& partnerName);

class TInterpMainWindow {
public:
    virtual ~TInterpMainWindow() = default;
    // Chart slot 1..6 (charts exist for the whole run).
    virtual THoroscope* Chart(int slot) const = 0;
    virtual int ActivePartner() const = 0;
    virtual TLanguage& Language() const = 0;
    virtual TZidSetup& Setup() const = 0;
    // The dictionary's word for the upper-cased key; the key when it lacks it.
    virtual std::string LookupDictionary(const std::string& key) const = 0;
    virtual TWave& Player() = 0;
    virtual char CdDriveLetter() const = 0;
    // The video button and the clip it plays.
    virtual void SetVideoButtonVisible(bool visible) = 0;
    virtual void SetVideoClip(const std::string& path) = 0;
    // The topic toolbar, shown while the interpretation window exists.
    virtual void SetTopicToolbarVisible(bool visible) = 0;
    // The colour dialog, started with the colour; true with the choice in it.
    virtual bool ExecuteColorDialog(TColor& color) = 0;
    // The wheel window's layout: 2 two wheels side by side, 7 the bi-wheel,
    // another number another layout; 0 while there is no wheel window.
    virtual int WheelType() const = 0;
    // Wheel 1 or 2 of the wheel window (wheel 1 is the bi-wheel's); null without one.
    virtual TWheel* Wheel(int number) const = 0;
    // The interpretation window's entries, when it exists.
    virtual const TInterpEntries* InterpretationEntries() const = 0;

    // The code's parts with the names of that partner's chart (outside 1..2:
    // 1) and of its partner chart (without one, the other chart of the couple).
    cResult DecodeInterpretationCode(const std::string& code, int partner) const;
    // True when either partner lists the code; a natal aspect code is also
    // tried reversed and rewritten to that form when it is the one listed.
    bool HasInterpretation(std::string& code) const;
};

// The one main window while it exists (null before and after).
TInterpMainWindow* MainWindow();
void SetMainWindow(TInterpMainWindow* window);
