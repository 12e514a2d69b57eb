/*
 * Scores two charts against each other in seven areas and shows the result as pairs of harmony and
 * tension bars, one panel per person. Setting a chart runs CalculateScores, which fills sums,
 * percentages and code lists by area through ScorePerson. Layout turns the percentages and a
 * target rectangle into member boxes, and DrawGraph and the mouse handlers read those boxes, so
 * Layout has to run first whenever the rectangle may have changed. Scores are indexed by area, but
 * boxes, labels and colours by row; AreaRowOrder leads from row to area. Changing the orbs does
 * not rescore by itself.
 */
#include "astro/draw/compatibility.h"

#include <algorithm>
#include <cmath>

#include "astro/chart_math.h"
#include "astro/draw/glyphs.h"
#include "astro/draw/text_fit.h"
#include "astro/horoscope.h"
#include "astro/language_texts.h"
#include "astro/orb_rows.h"
#include "astro/zovtypes.h"
#include "platform/base/language_code.h"
#include "platform/base/string_utils.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/screen.h"

namespace {

// Areas 1..7: the point's code index and its aspect point number.
constexpr std::array<int, 8> kAreaCode = {0, 0, 1, 2, 3, 4, 12, 13};
// The aspect point is the code index plus one, codes counting from 0 and points from 1. Entry 0 is
// filler, as areas start at 1.
constexpr std::array<int, 8> kAreaPoint = {0, 1, 2, 3, 4, 5, 13, 14};
// Weight of the other point of an aspect, by code index 0..13.
constexpr std::array<double, 14> kPointWeight = {10, 10, 6, 6, 6, 4, 4, 1, 1, 1, 2, 0, 10, 5};

// Indexed by screen row, not area: first the harmony colour, then the tension colour.
constexpr std::array<std::array<TColor, 2>, 8> kRowColours = {{{0, 0},
                                                               {RGB(255, 0, 255), RGB(215, 9, 189)},
                                                               {RGB(255, 0, 0), RGB(204, 0, 0)},
                                                               {RGB(255, 123, 0), RGB(204, 102, 0)},
                                                               {RGB(255, 255, 0), RGB(225, 225, 0)},
                                                               {RGB(0, 255, 0), RGB(0, 168, 0)},
                                                               {RGB(0, 238, 238), RGB(0, 166, 166)},
                                                               {RGB(119, 0, 251), RGB(84, 0, 176)}}};

int Trunc(double x) { return static_cast<int>(x); }

std::string Trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(' ');
    // An all-blank string has to leave here, since substr would throw on npos.
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// Symbol of the row's point: rows 1..5 planets, rows 6 and 7 Ascendant and MC.
std::string RowSymbol(int row) {
    int area = AreaRowOrder[row];
    if (area == 6) return GlyphText(AscendantGlyphCode);
    if (area == 7) return GlyphText(MidheavenGlyphCode);
    return GlyphText(PointGlyphCodes[kAreaCode[area] + 1]);
}

}  // namespace

TCompatibility::TCompatibility() {
    SetBounds(0, 0, 65, 65);
    // Captions until TakeLabels replaces them, indexed by row and then by upper or lower half.
    RowLabels = {{{"", ""},
                  {"Romance", "Riches"},
                  {"ErosEnterprise", "Enterprise"},
                  {"Warmth", "Respect"},
                  {"Mentality", "Ideas"},
                  {"Support", "Security"},
                  {"Togetherness", ""},
                  {"Family", "Career"}}};
    // The handler keeps this control's address, so the picture must not be drawn after the control
    // is gone.
    picture_.OnDraw = [this](TChartPicture* p, TCanvas& c, const TRect& r) { PictureDraw(p, c, r); };
    Layout(ClientRect());
}

void TCompatibility::TakeLabels(const TLanguageTexts& language) {
    for (int n = 1; n <= 7; ++n)
        for (int k = 0; k < 2; ++k)
            RowLabels[size_t(n)][size_t(k)] =
                language.GetText(AreaCaptionTexts[size_t(AreaRowOrder[size_t(n)])][size_t(k)]);
    HarmonyLabel = language.GetText(OverallHarmonyText);
    TensionLabel = language.GetText(OverallTensionText);
}

void TCompatibility::SetHoroscope1(THoroscope* value) {
    // The same pointer again is ignored, so a chart changed in place is not rescored through this
    // setter. The pointer is kept and must stay valid while it is set.
    if (value == charts_[1]) return;
    charts_[1] = value;
    CalculateScores();
}

void TCompatibility::SetHoroscope2(THoroscope* value) {
    if (value == charts_[2]) return;
    charts_[2] = value;
    CalculateScores();
}

void TCompatibility::SetOpaque(bool value) {
    SetOpaqueStyle(value);
    Repaint();
}

// slotNumber is the slot plus one, 1..13; values out of range are dropped without notice.
void TCompatibility::SetTierOrb(int tier, int slotNumber, int point, int degrees) {
    if (tier < 1 || tier > 3 || slotNumber < 1 || slotNumber > 13 || point < 0 || point > 21) return;
    tiers_[tier][slotNumber][point] = degrees;
}

// Fills one tier from consecutive rows of a named set. The tier is cleared first, so an unknown
// set leaves zero orbs, which only an exact aspect meets.
void TCompatibility::LoadOrbs(TOrbRows& table, int tier, const std::string& orbSetName) {
    if (tier < 1 || tier > 3) return;
    for (int s = 1; s <= 13; ++s)
        for (int p = 1; p <= 14; ++p) tiers_[tier][s][p] = 0;
    if (!table.Locate(orbSetName, 1)) return;
    TOrbRow row;
    bool first = true;
    std::string name;
    while (table.ReadRow(row)) {
        // The first row read gives the name to compare with, and the first row with another name
        // ends the set; the rows of one set must therefore stand together. Both sides are in
        // capitals, so case does not matter.
        std::string rowName = AnsiUpperCase(row.OrbisName);
        if (first)
            name = rowName;
        else if (rowName != name)
            break;
        // The first row is stored as point 1, whatever its own number says.
        int point = first ? 1 : row.OrbisPlanetOrCusp;
        first = false;
        if (point < 1 || point > 14) continue;
        for (int col = 0; col < OrbColumnCount; ++col)
            tiers_[tier][OrbColumnSlot[col] + 1][point] = row.Degrees[col];
        // These are slots 1, 5, 7 and 11, the angles 15, 75, 105 and 165 degrees, which are not
        // aspects.
        for (int s : {2, 6, 8, 12}) tiers_[tier][s][point] = 0;
    }
}

// Adds up one person's seven areas, the point of each area against the partner's points. It adds
// to sums and appends to lists, so CalculateScores has to clear them before.
void TCompatibility::ScorePerson(int person) {
    THoroscope* a = charts_[person];
    THoroscope* b = a->Partner();
    for (int t = 1; t <= 7; ++t) {
        const std::string c = PointCode[kAreaCode[t]];
        for (int j = 0; j <= 13; ++j) {
            // Index 11 has no weight. Person 1 leaves out the pair of equal points, which person 2
            // still counts, so it enters the overall score once.
            if (j == 11 || (person == 1 && j == kAreaCode[t])) continue;
            const std::string other = PointCode[j];
            std::string tone = a->SynastryAspectTone(c, other);
            long double dev = 0;
            int slot = -1;
            if (tone != "U") {
                dev = a->SynastryAspectOrb(c, other);
                slot = a->SynastryAspectSlot(c, other);
            } else if (b) {
                // A tone of "U" stands for no aspect; the partner's chart is then asked with the
                // two points in reverse order.
                tone = b->SynastryAspectTone(other, c);
                if (tone != "U") {
                    dev = b->SynastryAspectOrb(other, c);
                    slot = b->SynastryAspectSlot(other, c);
                }
            }
            if (tone == "U" || slot < 0 || slot > 12) continue;
            // Arc-minutes become degrees with minutes as hundredths: 90 gives 1.30. Against
            // whole-degree orbs this compares like decimal degrees, since the fraction stays below
            // 0.60 and the whole part is the same.
            long double degrees = DecimalToDegMin(dev / 60);
            // Person 2 takes the column of the other point, so a pair is judged by the same orb
            // from both sides: codes 0 and 1 give column 1 for person 1 in area 1 and again for
            // person 2 in area 2, where j is 0.
            int column = person == 1 ? kAreaPoint[t] : j + 1;
            double weight = 0;
            // Tier 3 is asked first and gives full weight, so it has to be the narrowest for the
            // lower weights to be reached. Beyond tier 1 the weight stays 0, yet the aspect is
            // still listed with score 0.
            if (degrees <= tiers_[3][slot + 1][column])
                weight = 1.0;
            else if (degrees <= tiers_[2][slot + 1][column])
                weight = 0.8;
            else if (degrees <= tiers_[1][slot + 1][column])
                weight = 0.6;
            std::string code = c + "X" + tone + other + "Z";
            double value = kPointWeight[j] * weight;
            // Scores are listed in tenths: 6 x 0.6 = 3.6 becomes 36. Rounding is needed because
            // truncation could turn a product just under a whole number into the one below.
            std::string score = std::to_string(int(std::lround(value * 10)));
            if (tone == "+") {
                harmony_[person][t] += value;
                hCodes_[person][t].push_back(code);
                hScores_[person][t].push_back(score);
            } else {
                tension_[person][t] += value;
                tCodes_[person][t].push_back(code);
                tScores_[person][t].push_back(score);
            }
        }
    }
}

void TCompatibility::CalculateScores() {
    for (int p = 1; p <= 2; ++p)
        for (int t = 1; t <= 7; ++t) {
            hCodes_[p][t].clear();
            tCodes_[p][t].clear();
            hScores_[p][t].clear();
            tScores_[p][t].clear();
            harmony_[p][t] = tension_[p][t] = 0;
        }
    overallHarmony_ = overallTension_ = 0;
    if (!charts_[1] || !charts_[2]) return;
    for (int p = 1; p <= 2; ++p) {
        ScorePerson(p);
        for (int t = 1; t <= 7; ++t) {
            overallHarmony_ += harmony_[p][t];
            overallTension_ += tension_[p][t];
        }
    }
    for (int p = 1; p <= 2; ++p)
        for (int t = 1; t <= 7; ++t) {
            // 30 points fill a bar: 24 gives 80 percent, and 36 is cut from 120 to 100.
            harmonyPct_[p][t] = std::min(100.0, harmony_[p][t] * 100 / 30);
            tensionPct_[p][t] = std::min(100.0, tension_[p][t] * 100 / 30);
        }
    // The overall sums take the raw scores of both persons, not the capped percentages; 270 points
    // fill the bar, so 135 gives 50.
    overallHarmonyPct_ = std::min(100.0, overallHarmony_ * 100 / 270);
    overallTensionPct_ = std::min(100.0, overallTension_ * 100 / 270);
}

// ---------------------------------------------------------------- layout and drawing

void TCompatibility::Layout(const TRect& r) {
    // A grid of 12 columns and 24 rows. At width 1200 a column is 100, which puts panel 1 at
    // 25..424, panel 2 at 752..1177 and the label boxes between them at 489..689.
    cw_ = r.Width() / 12.0;
    rh_ = r.Height() / 24.0;
    const double cw = cw_, rh = rh_;
    // The symbol and label boxes stand at fixed fractions of the width, measured
    // from the rectangle's left edge, so a picture drawn into a rectangle away
    // from the canvas's left edge (a printed page) keeps them between the panels.
    const double w = r.Width();
    panel_[1].Left = r.Left + Trunc(cw / 4);
    panel_[1].Top = r.Top + Trunc(rh);
    panel_[1].Right = panel_[1].Left + Trunc(4 * cw) - 1;
    panel_[1].Bottom = panel_[1].Top + Trunc(19 * rh);
    panel_[2].Left = r.Left + Trunc(7.5 * cw) + 2;
    panel_[2].Top = panel_[1].Top;
    panel_[2].Right = panel_[2].Left + Trunc(4.25 * cw);
    panel_[2].Bottom = panel_[2].Top + Trunc(19 * rh);
    for (int p = 1; p <= 2; ++p) {
        const TRect& pn = panel_[p];
        nameBox_[p] = TRect{pn.Left, pn.Top, pn.Right, pn.Top + Trunc(rh)};
        for (int n = 1; n <= 7; ++n) {
            int left = pn.Left + Trunc(cw / 8);
            double full = pn.Right - cw / 8 - left;
            // Rows repeat at 2.5 grid rows, two for the pair of bars and half for the gap: with rh
            // = 20 the first tops are 30, 80 and 130 below the panel's top.
            int top = pn.Top + Trunc(n * rh / 2 + rh + 2 * rh * (n - 1));
            hFull_[p][n] = TRect{left, top, left + Trunc(full), top + Trunc(rh) + 1};
            tFull_[p][n] =
                TRect{left, hFull_[p][n].Bottom - 1, left + Trunc(full), hFull_[p][n].Bottom - 1 + Trunc(rh)};
            int area = AreaRowOrder[n];
            hBar_[p][n] = hFull_[p][n];
            // At 0 percent the right edge equals the left, which DrawGraph takes as no bar.
            hBar_[p][n].Right = left + Trunc(full / 100 * harmonyPct_[p][area]);
            tBar_[p][n] = tFull_[p][n];
            tBar_[p][n].Right = left + Trunc(full / 100 * tensionPct_[p][area]);
        }
    }
    int left = r.Left + Trunc(cw / 4);
    int top = panel_[1].Bottom + Trunc(rh);
    overallHFull_ = TRect{left, top, left + Trunc(11 * cw), top + Trunc(rh)};
    overallHBar_ = overallHFull_;
    overallHBar_.Right = left + Trunc(0.11 * cw * overallHarmonyPct_);
    overallTFull_ =
        TRect{left, overallHFull_.Bottom - 1, left + Trunc(11 * cw), overallHFull_.Bottom - 1 + Trunc(rh)};
    overallTBar_ = overallTFull_;
    overallTBar_.Right = left + Trunc(0.11 * cw * overallTensionPct_);
    for (int n = 1; n <= 7; ++n) {
        int t = hFull_[1][n].Top, b = tFull_[1][n].Bottom;
        symbolBox_[1][n] = TRect{r.Left + Trunc(w / 2.8), t, r.Left + Trunc(w / 2.47), b};
        symbolBox_[2][n] = TRect{r.Left + Trunc(w / 1.73), t, r.Left + Trunc(w / 1.605), b};
        labelBox_[n] = TRect{r.Left + Trunc(w / 2.45), t, r.Left + Trunc(w / 1.74), b};
    }
    symbolCentreX_[1] = Point(panel_[1].Right + Trunc(cw / 3), 0);
    symbolCentreX_[2] = Point(panel_[2].Left - Trunc(cw / 3), 0);
}

std::string TCompatibility::NameText(int person) const {
    const THoroscope* h = charts_[person];
    if (!h) return "";
    // Names in capitals by the rules of the user's language.
    const std::string country = Language ? Language->Country() : std::string();
    const std::string first = UpperCaseIn(h->FirstName(), country),
                      last = UpperCaseIn(h->LastName(), country);
    return ReverseNames ? last + " " + first : first + " " + last;
}

// Tries smaller and smaller fractions until the text fits: a box 22 high gives 18, 16, 12, 8 and
// 6. The last is kept even if still too wide, and the canvas font is left at the result.
int TCompatibility::NameFontHeight(TCanvas& c, const TRect& box, const std::string& text) {
    int h = box.Height() - 2;
    for (double f : {0.9, 0.8, 0.6, 0.4, 0.3}) {
        c.Font.Height = std::max(1, Trunc(f * h));
        if (c.TextWidth(text) <= box.Width()) break;
    }
    return c.Font.Height;
}

void TCompatibility::DrawFittedText(TCanvas& c, const TRect& box, const std::string& text, int height) {
    c.Font.Height = height;
    TSize e = c.TextExtent(text);
    c.TextOut(box.Left + box.Width() / 20, box.Top + (box.Height() - e.cy) / 2, text);
}

int TCompatibility::FittedTextHeight(TCanvas& c, const TRect& box, const std::string& text, bool twoLines) {
    // The text fills most of the box's height (a printed graph's label boxes are
    // wider, so its words are no smaller), smaller only where it is too wide; on
    // two lines, broken after the caption's colon, each line half as high.
    if (!twoLines)
        return FittedFontHeight(c, text, Trunc(box.Height() * (forPrinting ? 1.8 / 1.95 : 0.9)), box.Width());
    int height = Trunc(box.Height() / 2.0);
    for (const std::string& line : CaptionLines(text))
        height = std::min(height, FittedFontHeight(c, line, height, box.Width()));
    return height;
}

// The colon stays on the first line and the blank after it goes. Text without a colon and blank
// comes back as one line, which DrawGraph uses to tell whether a caption can be broken.
std::vector<std::string> TCompatibility::CaptionLines(const std::string& text) {
    const size_t colon = text.find(": ");
    if (colon == std::string::npos) return {text};
    return {text.substr(0, colon + 1), text.substr(colon + 2)};
}

TRect TCompatibility::LabelHalf(int row, int half) const {
    // Printing widens the label box up to the glyphs beside it.
    TRect lb = labelBox_[row];
    if (forPrinting) {
        lb.Left = symbolBox_[1][row].Right + 1;
        lb.Right = symbolBox_[2][row].Left - 1;
    }
    const int middle = lb.Top + lb.Height() / 2;
    return half == 0 ? TRect{lb.Left + 2, lb.Top + 1, lb.Right - 2, middle}
                     : TRect{lb.Left + 2, middle, lb.Right - 2, lb.Bottom - 1};
}

void TCompatibility::DrawCentredText(TCanvas& c, const TRect& box, const std::string& text, int height,
                                     bool twoLines) {
    if (text.empty() || box.Height() <= 0) return;
    c.Font.Height = height;
    const std::vector<std::string> lines = twoLines ? CaptionLines(text) : std::vector<std::string>{text};
    const int lineHeight = c.TextHeight(text);
    // The lines are centred as one block: two lines of 12 in a box of 40 start 8 below its top.
    int y = box.Top + (box.Height() - lineHeight * int(lines.size())) / 2;
    for (const std::string& line : lines) {
        c.TextOut(box.Left + (box.Width() - c.TextWidth(line)) / 2, y, line);
        y += lineHeight;
    }
}

// Draws from the member boxes, so Layout must have run for this canvas's rectangle. Mode Y with a
// row in item and a panel in kind pulls that pair of bars apart; an item of panel x 100 + row
// marks a symbol instead. The steps paint over one another and depend on their order.
void TCompatibility::DrawGraph(TCanvas& c, char mode, int item, int kind) {
    c.Font.Name = SymbolFontName;
    // 1: panels and name boxes
    c.Pen = TPen{clBlack, 1, psSolid, pmCopy};
    c.Brush = TBrush{Color(), bsSolid};
    for (int p = 1; p <= 2; ++p) c.Rectangle(panel_[p]);
    // Both names in one size, the larger that fits both boxes.
    const int nameHeight =
        std::min(NameFontHeight(c, nameBox_[1], NameText(1)), NameFontHeight(c, nameBox_[2], NameText(2)));
    for (int p = 1; p <= 2; ++p) {
        c.Brush = TBrush{RGB(0, 0, 128), bsSolid};
        c.Rectangle(nameBox_[p]);
        c.Brush.Style = bsClear;
        c.Font.Color = clWhite;
        DrawFittedText(c, nameBox_[p], NameText(p), nameHeight);
    }
    for (int p = 1; p <= 2; ++p)
        for (int n = 1; n <= 7; ++n) {
            // 2: a pushed frame around the pair of bars
            TRect pair{hFull_[p][n].Left, hFull_[p][n].Top, hFull_[p][n].Right, tFull_[p][n].Bottom};
            if (!forPrinting)
                DrawFrameControl(c, OffsetRect(InflateRect(pair, 4, 4), 1, 1), DFC_BUTTON,
                                 DFCS_BUTTONPUSH | DFCS_PUSHED);
            // 3: outline and the two value bars
            bool apart = mode == 'Y' && item == n && kind == p;
            c.Pen = TPen{clBlack, 1, psSolid, pmCopy};
            c.Brush = TBrush{clWhite, bsSolid};
            c.Rectangle(pair);
            TRect h = hBar_[p][n], t = tBar_[p][n];
            if (apart) {
                h = OffsetRect(h, 0, -2);
                t = OffsetRect(t, 0, 2);
            }
            c.Brush.Color = kRowColours[n][0];
            if (h.Right > h.Left) c.Rectangle(h);
            c.Brush.Color = kRowColours[n][1];
            if (t.Right > t.Left) c.Rectangle(t);
            if (apart) {
                c.Brush.Style = bsClear;
                c.Font.Color = clWhite;
                c.Font.Height = std::max(1, h.Height());
                c.TextOut(h.Right - c.TextWidth("+") - 2, h.Top, "+");
                c.TextOut(t.Right - c.TextWidth("-") - 2, t.Top, "-");
            }
        }
    // 4: grid
    c.Pen = TPen{RGB(192, 192, 192), 1, psSolid, pmCopy};
    for (int p = 1; p <= 2; ++p)
        for (int n = 1; n <= 7; ++n) {
            const TRect& f = hFull_[p][n];
            // Drawn after the bars so that the tenths stay visible across them; nine lines, as the
            // outline already gives the edges.
            for (int k = 1; k <= 9; ++k) {
                int x = f.Left + Trunc(f.Width() * k / 10.0);
                c.MoveTo(x, f.Top + 1);
                c.LineTo(x, tFull_[p][n].Bottom - 2);
            }
        }
    // 5: overall bars over a white band
    c.Pen = TPen{clBlack, 1, psSolid, pmCopy};
    c.Brush = TBrush{clWhite, bsSolid};
    const TRect band{panel_[1].Left, overallHFull_.Top, panel_[2].Right, overallTFull_.Bottom};
    c.FillRect(band);
    struct Overall {
        const TRect* bar;
        const TRect* full;
        TColor colour;
        const std::string* label;
        double percent;
    } overall[2] = {{&overallHBar_, &overallHFull_, RGB(32, 32, 255), &HarmonyLabel, overallHarmonyPct_},
                    {&overallTBar_, &overallTFull_, RGB(0, 0, 160), &TensionLabel, overallTensionPct_}};
    for (const Overall& o : overall) {
        c.Brush = TBrush{o.colour, bsSolid};
        c.Pen.Color = o.colour;
        if (o.bar->Right > o.bar->Left) c.Rectangle(*o.bar);
        c.Brush.Style = bsClear;
        // The caption and the percentage keep a margin inside the bar's band.
        const int margin = std::max(2, o.full->Height() / 6);
        c.Font.Height = std::max(1, o.full->Height() - 2 * margin);
        // A text is white where the bar lies under it and black on the white band,
        // so that a bar ending inside a text leaves every character readable.
        auto text = [&c, &o](int x, const std::string& t) {
            const TSize e = c.TextExtent(t);
            const int y = o.full->Top + (o.full->Height() - e.cy) / 2;
            // With x = 100, a width of 60 and a bar ending at 130, the white part is 100..130 and
            // the black part 130..160. Both are drawn from the same x, so the clipped halves meet.
            const int split = std::clamp(o.bar->Right, x, x + e.cx);
            c.Font.Color = clWhite;
            if (split > x) c.TextRect(TRect{x, y, split, y + e.cy}, x, y, t);
            c.Font.Color = clBlack;
            if (split < x + e.cx) c.TextRect(TRect{split, y, x + e.cx, y + e.cy}, x, y, t);
        };
        const std::string label = Trimmed(*o.label);
        const int labelLeft = o.full->Left + 2 * margin;
        text(labelLeft, label);
        // The percentage stands in the middle of the band, or right of the
        // caption where the caption reaches the middle.
        const std::string pct = std::to_string(int(o.percent)) + "%";
        const int captionEnd = label.empty() ? band.Left : labelLeft + c.TextWidth(label) + c.TextWidth("  ");
        text(std::max(band.Left + (band.Width() - c.TextWidth(pct)) / 2, captionEnd), pct);
    }
    // 6-7: symbol and label boxes. The row captions stand between the
    // glyphs, all in one size: the larger at which every caption fits.
    // They stand on one line each, or all on two lines broken after their
    // colons where that lets them stand clearly larger.
    int oneLine = 0, twoLines = 0;
    bool breakable = true;
    for (int n = 1; n <= 7; ++n)
        for (int k = 0; k < 2; ++k) {
            const std::string& caption = RowLabels[n][size_t(k)];
            if (caption.empty()) continue;
            breakable &= CaptionLines(caption).size() == 2;
            const int one = FittedTextHeight(c, LabelHalf(n, k), caption, false);
            const int two = FittedTextHeight(c, LabelHalf(n, k), caption, true);
            // 0 stands for no caption measured yet; a plain minimum would stay at 0.
            oneLine = oneLine ? std::min(oneLine, one) : one;
            twoLines = twoLines ? std::min(twoLines, two) : two;
        }
    // Two lines must gain more than a quarter: against 12 they need at least 16.
    const bool broken = breakable && twoLines > oneLine * 5 / 4;
    const int labelHeight = broken ? twoLines : oneLine;
    for (int n = 1; n <= 7; ++n) {
        const TRect boxes[3] = {symbolBox_[1][n], symbolBox_[2][n], labelBox_[n]};
        if (!forPrinting)
            for (const TRect& b : boxes) DrawFrameControl(c, b, DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_PUSHED);
        for (int p = 1; p <= 2; ++p) {
            // Just the first two rows show this frame, for example item 102 for row 2 of panel 1.
            if (!forPrinting && n <= 2 && item == p * 100 + n) {
                c.Pen = TPen{clBlack, 1, psSolid, pmCopy};
                c.Brush.Style = bsClear;
                c.Rectangle(InflateRect(symbolBox_[p][n], -3, -3));
            }
            const TRect& b = symbolBox_[p][n];
            c.Brush.Style = bsClear;
            c.Font.Color = clBlack;
            c.Font.Charset = DEFAULT_CHARSET;
            int area = AreaRowOrder[n];
            int height = std::max(1, Trunc(b.Height() * 0.8));
            // Ascendant and Midheaven are drawn smaller: 20 becomes 25 x 7.5 / 12, cut to 15.
            if (area >= 6) height = std::max(1, Trunc((height + 5) * 7.5 / 12));
            const std::string sym = RowSymbol(n);
            // Called for the font it leaves in the canvas, with which the extent below is
            // measured.
            FittedFontHeight(c, sym, height, b.Width());
            const TSize e = c.TextExtent(sym);
            c.TextOut(b.Left + (b.Width() - e.cx) / 2, b.Top + (b.Height() - e.cy) / 2, sym);
        }
        c.Font.Color = clBlack;
        DrawCentredText(c, LabelHalf(n, 0), RowLabels[n][0], labelHeight, broken);
        DrawCentredText(c, LabelHalf(n, 1), RowLabels[n][1], labelHeight, broken);
    }
}

// Draws into a bitmap and copies it in one step, so a half-drawn graph does not show on screen
// although the mouse handlers repaint often.
void TCompatibility::Paint() {
    TBitmap bmp;
    bmp.SetPixelRatio(PixelRatio());
    bmp.SetSize(Width(), Height());
    bmp.Canvas().Brush = TBrush{clBtnFace, bsSolid};
    bmp.Canvas().FillRect(ClientRect());
    if (Designing()) {
        bmp.Canvas().Rectangle(ClientRect());
    } else {
        // A picture drawn in between may have left the boxes laid out for its own rectangle.
        Layout(ClientRect());
        DrawGraph(bmp.Canvas(), hoverKind_ ? 'Y' : 'N', hoverItem_, hoverKind_);
    }
    Canvas().CopyRect(ClientRect(), bmp.Canvas(), ClientRect());
}

void TCompatibility::PictureDraw(TChartPicture*, TCanvas& canvas, const TRect& r) {
    Layout(r);
    DrawGraph(canvas, 'N', 0, 0);
}

// OnMouseHit hears of any button, onBarClick just of the left one. Targets are tried in order and
// the first hit ends the search; the handler gets panel, screen row, bar (1 harmony, 2 tension, 0
// for none) and a text naming the kind of target.
void TCompatibility::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    TCustomControl::MouseDown(button, shift, x, y);
    if (button != mbLeft) {
        if (OnMouseHit) OnMouseHit(this);
        return;
    }
    if (OnMouseHit) OnMouseHit(this);
    if (!onBarClick) return;
    Layout(ClientRect());  // the screen's boxes, also right after a picture of another size
    TPoint pt = Point(x, y);
    for (int n = 1; n <= 7; ++n) {
        struct Target {
            const TRect& r;
            int user, sec;
        } targets[4] = {
            {hFull_[1][n], 1, 1}, {tFull_[1][n], 1, 2}, {hFull_[2][n], 2, 1}, {tFull_[2][n], 2, 2}};
        for (const Target& t : targets)
            if (PtInRect(t.r, pt)) {
                hoverItem_ = n;
                hoverKind_ = t.user;
                // Repainted before the handler is called, so the chosen pair already stands apart
                // while the handler runs.
                Repaint();
                onBarClick(this, t.user, n, t.sec, "Graph", pt);
                return;
            }
    }
    // Overall bars belong to no row, hence row 0 and a fixed 1 for the person.
    if (PtInRect(overallHFull_, pt)) return onBarClick(this, 1, 0, 0, "Harmony", pt);
    if (PtInRect(overallTFull_, pt)) return onBarClick(this, 1, 0, 0, "Tension", pt);
    for (int n = 1; n <= 7; ++n)
        if (PtInRect(labelBox_[n], pt)) return onBarClick(this, 1, n, 0, "Center Button", pt);
    for (int p = 1; p <= 2; ++p)
        for (int n = 1; n <= 7; ++n)
            if (PtInRect(symbolBox_[p][n], pt)) return onBarClick(this, p, n, 0, "Planet Symbol", pt);
}

void TCompatibility::MouseMove(TShiftState shift, int x, int y) {
    TCustomControl::MouseMove(shift, x, y);
    Layout(ClientRect());
    TPoint pt = Point(x, y);
    int item = 0, kind = 0;
    for (int p = 1; p <= 2 && !kind; ++p)
        for (int n = 1; n <= 7 && !kind; ++n) {
            TRect pair{hFull_[p][n].Left, hFull_[p][n].Top, hFull_[p][n].Right, tFull_[p][n].Bottom};
            if (PtInRect(pair, pt)) {
                item = n;
                kind = p;
            } else if (PtInRect(symbolBox_[p][n], pt)) {
                // A symbol is coded with its panel in the hundreds and kind 0, so DrawGraph can
                // frame it and moves no bars.
                item = p * 100 + n;
                kind = 0;
                break;
            }
        }
    bool overLabel = false;
    for (int n = 1; n <= 7; ++n) overLabel |= PtInRect(labelBox_[n], pt);
    // Covers the same areas that MouseDown reports, so the hand appears where a click has a
    // target.
    bool over = item || overLabel || PtInRect(overallHFull_, pt) || PtInRect(overallTFull_, pt);
    SetCursor(over ? crHandPoint : crDefault);
    hoverItem_ = item;
    hoverKind_ = kind;
    Repaint();
}
