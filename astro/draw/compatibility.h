#pragma once
// TCompatibility: how two charts harmonise in seven areas of life, scored from
// their synastry aspects weighted by the other point and by three tiers of
// orbs, and drawn as a harmony and a tension bar per area and person.

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "astro/draw/chart_picture.h"
#include "platform/gui/controls.h"

class THoroscope;
class TLanguageTexts;
class TOrbRows;

using TBarHitEvent = std::function<void(TControl* sender, int userNum, int barNum, int secNum,
                                        const std::string& portion, TPoint cPoint)>;

// Areas 1..7 and the row that shows each: rows show areas 4, 5, 1, 3, 2, 6, 7.
inline constexpr std::array<int, 8> AreaRowOrder = {0, 4, 5, 1, 3, 2, 6, 7};
// The language's two captions of each area 1..7 (Sun, Moon, Mercury, Venus,
// Mars, Ascendant, Midheaven) and of the overall harmony and tension bars.
inline constexpr std::array<std::array<int, 2>, 8> AreaCaptionTexts = {{{0, 0},
                                                                        {1110, 1111},
                                                                        {1112, 1113},
                                                                        {1114, 1115},
                                                                        {1116, 1117},
                                                                        {1118, 1119},
                                                                        {1120, 1121},
                                                                        {1122, 1123}}};
inline constexpr int OverallHarmonyText = 1278, OverallTensionText = 1279;

class TCompatibility : public TCustomControl {
public:
    TCompatibility();
    ~TCompatibility() override = default;

    THoroscope* Horoscope1() const { return charts_[1]; }
    void SetHoroscope1(THoroscope* value);
    THoroscope* Horoscope2() const { return charts_[2]; }
    void SetHoroscope2(THoroscope* value);
    const TLanguageTexts* Language = nullptr;
    TBarHitEvent onBarClick;
    TNotifyEvent OnMouseHit;
    bool Opaque() const { return OpaqueStyle(); }
    void SetOpaque(bool value);
    bool ReverseNames = false;
    bool forPrinting = false;
    // Store the flag; the next drawing follows it.
    void SetReverseNames(bool value) { ReverseNames = value; }
    void SetforPrinting(bool value) { forPrinting = value; }

    // Row labels, two words a row (1..7), and the labels of the overall bars.
    std::array<std::array<std::string, 2>, 8> RowLabels;
    std::string HarmonyLabel, TensionLabel;
    // Takes the row and overall labels from the language: each row the
    // captions of the area it shows, on screen and in print alike.
    void TakeLabels(const TLanguageTexts& language);

    // Tier 1 weak, 2 medium, 3 strong: [tier][slot number 1..13][point column 0..21], degrees.
    void SetTierOrb(int tier, int slotNumber, int point, int degrees);
    int TierOrb(int tier, int slotNumber, int point) const {
        return tiers_.at(tier).at(slotNumber).at(point);
    }
    // Fills a tier from the orb set named orbSetName; nothing when it does not exist.
    void LoadOrbs(TOrbRows& table, int tier, const std::string& orbSetName);
    void CalculateScores();

    // Results, per person 1..2 and area 1..7.
    double HarmonySum(int person, int area) const { return harmony_[person][area]; }
    double TensionSum(int person, int area) const { return tension_[person][area]; }
    double HarmonyPercent(int person, int area) const { return harmonyPct_[person][area]; }
    double TensionPercent(int person, int area) const { return tensionPct_[person][area]; }
    double OverallHarmony() const { return overallHarmony_; }
    double OverallTension() const { return overallTension_; }
    double OverallHarmonyPercent() const { return overallHarmonyPct_; }
    double OverallTensionPercent() const { return overallTensionPct_; }
    const std::vector<std::string>& HarmonyCodes(int person, int area) const { return hCodes_[person][area]; }
    const std::vector<std::string>& TensionCodes(int person, int area) const { return tCodes_[person][area]; }
    const std::vector<std::string>& HarmonyScores(int person, int area) const {
        return hScores_[person][area];
    }
    const std::vector<std::string>& TensionScores(int person, int area) const {
        return tScores_[person][area];
    }

    void Layout(const TRect& r);
    // mode 'N' no highlight, 'Y' the bars of item (row) and kind (person) drawn apart.
    void DrawGraph(TCanvas& canvas, char mode = 'N', int item = 0, int kind = 0);
    void PictureDraw(TChartPicture* picture, TCanvas& canvas, const TRect& r);
    TComPatablePicture& Picture() { return picture_; }

    // The stored layout: person 1..2, row 1..7.
    const TRect& HarmonyBar(int person, int row) const { return hFull_[person][row]; }
    const TRect& TensionBar(int person, int row) const { return tFull_[person][row]; }
    const TRect& OverallHarmonyBar() const { return overallHFull_; }
    const TRect& OverallTensionBar() const { return overallTFull_; }
    const TRect& LabelBox(int row) const { return labelBox_[row]; }
    const TRect& SymbolBox(int person, int row) const { return symbolBox_[person][row]; }

protected:
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;

private:
    void ScorePerson(int person);
    int NameFontHeight(TCanvas& c, const TRect& box, const std::string& text);
    void DrawFittedText(TCanvas& c, const TRect& box, const std::string& text, int height);
    int FittedTextHeight(TCanvas& c, const TRect& box, const std::string& text, bool twoLines);
    // A caption's two lines, broken after its colon; the caption alone when it has none.
    static std::vector<std::string> CaptionLines(const std::string& text);
    void DrawCentredText(TCanvas& c, const TRect& box, const std::string& text, int height, bool twoLines);
    // The upper (half 0) or lower (1) half of a row's label box, where its captions stand.
    TRect LabelHalf(int row, int half) const;
    std::string NameText(int person) const;

    std::array<THoroscope*, 3> charts_{};
    std::array<std::array<std::array<int, 22>, 14>, 4> tiers_{};
    std::array<std::array<double, 8>, 3> harmony_{}, tension_{}, harmonyPct_{}, tensionPct_{};
    double overallHarmony_ = 0, overallTension_ = 0, overallHarmonyPct_ = 0, overallTensionPct_ = 0;
    std::array<std::array<std::vector<std::string>, 8>, 3> hCodes_, tCodes_, hScores_, tScores_;

    double cw_ = 0, rh_ = 0;
    std::array<TRect, 3> panel_{}, nameBox_{};
    std::array<std::array<TRect, 8>, 3> hFull_{}, tFull_{}, hBar_{}, tBar_{}, symbolBox_{};
    std::array<TRect, 8> labelBox_{};
    std::array<TPoint, 3> symbolCentreX_{};
    TRect overallHFull_{}, overallTFull_{}, overallHBar_{}, overallTBar_{};
    int hoverItem_ = 0, hoverKind_ = 0;
    TComPatablePicture picture_;
};
