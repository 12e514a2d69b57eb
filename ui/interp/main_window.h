#pragma once
// What the interpretation windows use of the main window: its chart slots,
// the active partner, the language and its dictionary, the wave player, the
// video button and the topic toolbar. The main window implements it; tests
// give a small double.

#include <string>

#include "platform/gui/graphics.h"

class THoroscope;
class TWheel;
class TLanguage;
class TZidSetup;
class TInterpEntries;

// A decoded interpretation code.
struct cResult {
    std::string Point1;  // characters 1 and 2
    std::string Point2;  // second point, two-digit house or sign code
    std::string Tone;    // "+", "-", "" or "in " for an overlay
    std::string Kind;    // "Cross", "Asps" or "Norm"
    std::string Name1;   // first name of the partner the code is decoded for
    std::string Name2;   // first name of the other partner
};

// The parts of a code, without the names.
cResult DecodeCodeParts(const std::string& code);

// The wave player: one current file name.
class TWave {
public:
    virtual ~TWave() = default;
    void SetWaveName(const std::string& name) { waveName_ = name; }
    const std::string& GetWaveName() const { return waveName_; }
    // Plays the current wave and returns when done.
    virtual void Play() = 0;

private:
    std::string waveName_;
};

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
    virtual int WheelType() const { return 0; }
    // Wheel 1 or 2 of the wheel window (wheel 1 is the bi-wheel's); null without one.
    virtual TWheel* Wheel(int) const { return nullptr; }
    // The interpretation window's entries, when it exists.
    virtual const TInterpEntries* InterpretationEntries() const = 0;

    // The code's parts with the names of that partner (outside 1..2: 1) and the other.
    cResult DecodeInterpretationCode(const std::string& code, int partner) const;
    // True when either partner lists the code; a natal aspect code is also
    // tried reversed and rewritten to that form when it is the one listed.
    bool HasInterpretation(std::string& code) const;
};

// The one main window while it exists (null before and after).
TInterpMainWindow* MainWindow();
void SetMainWindow(TInterpMainWindow* window);
