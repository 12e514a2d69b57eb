/*
 * Stands in for the main window through public fields: a test sets some to choose the answers and
 * reads others to see what was requested. Constructing the fake registers it as the current main
 * window and destroying it clears that again, so it must outlive the windows that use it. Texts
 * reach its language through a callback, and sounds end up as a list of names.
 */
#pragma once
// The main window's services as the interpretation windows see them: six
// chart slots, the language, the dictionary, a wave player that records
// what it plays, and the video button.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "appdata/language.h"
#include "appdata/zid_setup.h"
#include "astro/horoscope.h"
#include "platform/base/streams.h"
#include "ui/interp/main_window.h"

// The string table with its texts given as "number=text" lines.
inline void LoadTexts(TLanguage& language, const std::string& country, const std::string& lines) {
    language.SetActive(false);
    // The lines are captured by value because the handler stays in the language object after this
    // call has returned.
    language.OnGetTokens = [lines](TLanguage&, const std::string&, TMemoryStream& stream) {
        stream.WriteBuffer(lines.data(), std::int64_t(lines.size()));
    };
    language.SetCountry(country);
    language.SetActive(true);
}

struct TRecordingWave : TWave {
    std::vector<std::string> Played;
    bool Play() override {
        // Records the name at the moment of playing, so a file played twice appears twice. No
        // sound is made.
        Played.push_back(GetWaveName());
        return true;
    }
};

class TFakeMainWindow : public TInterpMainWindow {
public:
    TFakeMainWindow() {
        // Every slot gets a chart before the fake is registered, so a valid slot number does not
        // yield null.
        for (auto& c : Charts) c = std::make_unique<THoroscope>();
        SetMainWindow(this);
    }
    ~TFakeMainWindow() override { SetMainWindow(nullptr); }

    std::unique_ptr<THoroscope> Charts[6];
    int Active = 1;
    // Mutable because Language() is const yet hands out a reference that can be changed; Settings
    // follows the same pattern.
    mutable TLanguage Lang;
    mutable TZidSetup Settings{std::string(ZID_SOURCE_DIR) + "/no-such-folder/"};
    bool PickColor = false;
    TColor PickedColor = 0;
    std::map<std::string, std::string> Dictionary;
    TRecordingWave Wave;
    bool VideoVisible = false;
    std::string VideoClip;
    bool ToolbarVisible = false;
    const TInterpEntries* Entries = nullptr;
    char Drive = 'D';

    THoroscope* Chart(int slot) const override {
        // Slots count from 1: slot 1 is Charts[0] and slot 6 is Charts[5], while 0 or 7 gives
        // null.
        return slot >= 1 && slot <= 6 ? Charts[slot - 1].get() : nullptr;
    }
    int ActivePartner() const override { return Active; }
    TLanguage& Language() const override { return Lang; }
    TZidSetup& Setup() const override { return Settings; }
    bool ExecuteColorDialog(TColor& color) override {
        // Returning before the assignment leaves the caller's colour as it was, like a cancelled
        // dialog.
        if (!PickColor) return false;
        color = PickedColor;
        return true;
    }
    std::string LookupDictionary(const std::string& key) const override {
        std::string k = key;
        // Only the search key is put in capitals, so Dictionary needs capital keys. A word not
        // found comes back as it was given.
        for (char& ch : k) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        auto it = Dictionary.find(k);
        return it == Dictionary.end() ? key : it->second;
    }
    TWave& Player() override { return Wave; }
    char CdDriveLetter() const override { return Drive; }
    void SetVideoButtonVisible(bool v) override { VideoVisible = v; }
    void SetVideoClip(const std::string& path) override { VideoClip = path; }
    void SetTopicToolbarVisible(bool v) override { ToolbarVisible = v; }
    const TInterpEntries* InterpretationEntries() const override { return Entries; }
    int Type = 0;
    TWheel* Wheels[2] = {nullptr, nullptr};
    int WheelType() const override { return Type; }
    TWheel* Wheel(int n) const override { return n == 1 || n == 2 ? Wheels[n - 1] : nullptr; }
};
