/*
 * Answers the chart windows' calls from plain public members, so a test sets up a situation by
 * assigning to them and reads the outcome from them afterwards. Constructing it fills the first
 * chart slots, links the couple and switches the language on. Calls that would select something,
 * show a message or play a clip add a line to one shared log, in the order they come. Dialogs
 * answer at once from preset values, and dropped persons and interpretation texts come from
 * members that start out empty.
 */
#pragma once
// A main window for the chart windows' tests: six chart slots, the language
// with a few numbered texts, settings, and a record of what was selected.

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "appdata/language.h"
#include "appdata/zid_setup.h"
#include "astro/horoscope.h"
#include "astro/orb_rows.h"
#include "platform/base/streams.h"
#include "tests/astro/draw/draw_fixture.h"
#include "ui/charts/chart_main_window.h"

// Three orb sets, "Weak", "Medium" and "Strong", the same degrees for every point.
class TFakeOrbRows : public TOrbRows {
public:
    // Builds 3 x 14 = 42 rows, ordered by set name and then by point, so the 14 rows of a set lie
    // together. For "Medium" the nine degrees are 5, 2, 2, 4, 5, 5, 2, 3, 5.
    TFakeOrbRows() {
        const char* names[] = {"Medium", "Strong", "Weak"};
        const int width[] = {5, 8, 2};
        for (int s = 0; s < 3; ++s)
            for (int p = 1; p <= 14; ++p) {
                TOrbRow r;
                r.OrbisName = names[s];
                r.OrbisPlanetOrCusp = p;
                r.Degrees = {width[s], 2, 2, width[s] - 1, width[s], width[s], 2, 3, width[s]};
                rows_.push_back(r);
            }
    }
    // Leaves the cursor on the row found, for ReadRow to start there. After a miss the cursor is
    // at the end, so the next ReadRow returns false.
    bool Locate(const std::string& name, int point) override {
        for (at_ = 0; at_ < rows_.size(); ++at_)
            if (rows_[at_].OrbisName == name && rows_[at_].OrbisPlanetOrCusp == point) return true;
        return false;
    }
    // Reads on across set borders: after point 14 of "Medium" comes point 1 of "Strong", so a
    // caller has to watch the name itself.
    bool ReadRow(TOrbRow& row) override {
        if (at_ >= rows_.size()) return false;
        row = rows_[at_++];
        return true;
    }

private:
    std::vector<TOrbRow> rows_;
    size_t at_ = 0;
};

class TFakeChartMain : public TChartMainWindow {
public:
    // Fills slots 1 to persons, at most three, and links slots 1 and 2 when there are two or more.
    // The other slots hold charts without birth data, not null.
    explicit TFakeChartMain(int persons = 2) {
        for (auto& c : charts) c = std::make_unique<THoroscope>();
        const TBirth births[] = {kAnna, kBela, kAnna};
        for (int k = 0; k < persons && k < 3; ++k) Fill(*charts[size_t(k + 1)], births[k]);
        if (persons >= 2) LinkCouple(*charts[1], *charts[2]);
        // Set before the country and the activation below, so that it is in place when the
        // language asks for its text. It ignores the name it is given: another country gets the
        // same English lines. Tests compare captions and messages with these texts word for word.
        language.OnGetTokens = [](TLanguage&, const std::string&, TMemoryStream& s) {
            const std::string lines =
                "970=Twin wheel\n971=Two wheels\n972=Synastry\n679=Aspects\n1265=Outer\n1266=Inner\n"
                "1001=30 degrees\n1002=60 degrees\n1003=90 degrees\n1020=Symbols\n1022=Dial\n"
                "126=Sun\n127=Moon\n128=Mercury\n46=Aries\n47=Taurus\n71=Ascendant\n1014=Weak\n1015="
                "Medium\n1016=Strong\n1006=No text\n1200=No "
                "aspects\n381=Horoscope\n1270=Compatibility\n1250=Element\n"
                "168=S\n169=N\n170=W\n171=E\n1021=No state %s\n614=%s is there\n";
            s.WriteBuffer(lines.data(), std::int64_t(lines.size()));
        };
        setup.WheelBackgroundColor = NoColour;
        language.SetCountry("UK");
        language.SetActive(true);
    }
    // Also used to replace the person in a chart already in use. The chart is switched off first
    // and on again last, so it becomes active with the birth data, orbs and options all in place.
    static void Fill(THoroscope& h, const TBirth& b) {
        auto made = MakeChart(b);
        h.SetActive(false);
        h.AssignBirthData(*made);
        for (int point = 1; point <= 14; ++point)
            for (int slot : {1, 3, 4, 5, 7, 9, 10, 11, 13})
                h.SetOrb(slot, point, slot == 1 || slot == 13 ? 8 : 6);
        h.SetOptions(3);
        h.SetActive(true);
    }

    // Slot 0 exists in the array only so that slots can be used as indexes; here it gives null,
    // like any number outside 1 to 6.
    THoroscope* Chart(int slot) const override {
        return slot >= 1 && slot <= 6 ? charts[size_t(slot)].get() : nullptr;
    }
    int ActivePartner() const override { return partner; }
    void SetActivePartner(int p) override { partner = p; }
    TLanguage& Language() const override { return language; }
    TZidSetup& Setup() const override { return setup; }
    std::string LookupDictionaryOrDefault(const std::string&, const std::string& def) const override {
        return def;
    }
    void SelectPlanet(int i) override { Log("planet " + std::to_string(i)); }
    void SelectSign(int i) override { Log("sign " + std::to_string(i)); }
    void SelectHouse(int i) override { Log("house " + std::to_string(i)); }
    void SelectHouseCusp(int i) override { Log("cusp " + std::to_string(i)); }
    void SelectAspect(int i) override { Log("aspect " + std::to_string(i)); }
    void HideTopicButtons() override { Log("hide"); }
    void SetAspectButtonEnabled(bool e) override { aspectButton = e; }
    bool SelectedPerson(std::string& first, std::string& last) const override {
        if (!dragged) return false;
        first = dragged->FirstName;
        last = dragged->LastName;
        return true;
    }
    // The names passed in are ignored: whoever dragged points to is loaded. With no one dragged
    // the chart stays as it was.
    bool LoadPerson(const std::string&, const std::string&, THoroscope& chart) override {
        if (!dragged) return false;
        Fill(chart, *dragged);
        return true;
    }
    bool ExecuteColorDialog(TColor& c) override {
        c = pickedColour;
        return true;
    }

    // The null check matters because namesList is null by default, and a null control would
    // otherwise pass as the list.
    bool IsNamesList(const TControl* c) const override { return c && c == namesList; }
    TOrbRows* OrbRows() override { return &orbRows; }
    TZidTable* CurrentNames() const override { return currentNames; }
    // On a miss title and text keep their old contents, so the caller must go by the result.
    bool LookupInterpretation(const std::string& code, std::string& title, std::string& text) const override {
        auto it = texts.find(code);
        if (it == texts.end()) return false;
        title = it->second.first;
        text = it->second.second;
        return true;
    }
    void ShowInformation(const std::string& s) override { Log("info " + s); }
    void ShowMessage(const std::string& s) override { Log("message " + s); }
    void SetVideoClip(const std::string& s) override { video = s; }
    void ReopenInterpretationWindow() override { Log("reopen interpretation"); }
    bool ExecutePictureDialog(std::string& file) override {
        if (picture.empty()) return false;
        file = picture;
        return true;
    }
    char CdDriveLetter() const override { return 'D'; }
    void PlayVideoClip() override { Log("play " + video); }
    void WheelViewClosed(const TRect& bounds) override { closedWheelView = bounds; }
    TRect ClientArea() const override { return Rect(0, 0, 800, 600); }
    int DockedToolbarHeight() const override { return 0; }
    // Tests mostly look at the last entry, so a call that logs more after the expected line would
    // break them.
    void Log(const std::string& s) { selections.push_back(s); }

    std::array<std::unique_ptr<THoroscope>, 7> charts;
    // Mutable because the const getters hand out plain references; a test's change to the language
    // or setup is seen by the windows at once.
    mutable TLanguage language;
    mutable TZidSetup setup;
    int partner = 1;
    bool aspectButton = false;
    // Not owned; the person must live as long as it may be dropped. Null means nobody is being
    // dragged.
    const TBirth* dragged = nullptr;
    TColor pickedColour = clYellow;
    TZidTable* currentNames = nullptr;
    TFakeOrbRows orbRows;
    const TControl* namesList = nullptr;
    std::map<std::string, std::pair<std::string, std::string>> texts;
    std::string video;
    std::string picture;  // what the picture dialog answers (empty: cancelled)
    TRect closedWheelView{};
    std::vector<std::string> selections;
};
