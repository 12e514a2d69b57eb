// The interpretation summary: graded texts of the couple's elements,
// modalities and compatibility areas.

#include <cmath>

#include "appdata/text_table.h"
#include "astro/draw/compatibility.h"
#include "astro/draw/group_graph.h"
#include "astro/horoscope.h"
#include "astro/language_texts.h"
#include "astro/orb_rows.h"
#include "platform/gui/application.h"
#include "print/preview.h"
#include "print/zid_printer.h"

namespace {

// The score as a whole number, or -1 outside 0..100.
int Whole(double score) {
    // 67.5 and 68.5 both become 68, while -0.4 becomes 0 and still counts as a score.
    const double r = std::rint(score);  // halves to even
    return r < 0 || r > 100 ? -1 : int(r);
}

// The number is both the area's index in the compatibility scores and the first character of its
// text code; the point is the one whose signs and aspects are printed for it.
struct TArea {
    int number;
    const char* point;
};
// The order here is the printing order: the first area printed is number 4 with "VE".
const TArea Areas[7] = {{4, "VE"}, {5, "MA"}, {1, "SU"}, {3, "ME"}, {2, "MO"}, {6, "DS"}, {7, "MC"}};

const char* const SummaryPoints[] = {"SU", "MO", "ME", "VE", "MA", "JU", "SA",
                                     "UR", "NE", "PL", "NN", "SN", "AS", "MC"};

}  // namespace

// Scores are rounded first, so 23.5 becomes 24 and grades "B". From 69 upwards there is no grade,
// and callers must handle the empty string.
std::string ElementGrade(double score) {
    const int s = Whole(score);
    if (s < 0 || s > 68) return "";
    return s <= 7 ? "E" : s <= 15 ? "D" : s <= 23 ? "C" : s <= 31 ? "B" : "A";
}

// The cap is that of ElementGrade but the bands are wider: 9 is "E" here and "D" there.
std::string ModalityGrade(double score) {
    const int s = Whole(score);
    if (s < 0 || s > 68) return "";
    return s <= 9 ? "E" : s <= 19 ? "D" : s <= 29 ? "C" : s <= 39 ? "B" : "A";
}

// Covers the whole range up to 100: 50 gives "XC" and 51 "XB". The leading "X" is part of the area
// codes, and the overall section cuts it off again.
std::string AreaGrade(double score) {
    const int s = Whole(score);
    if (s < 0) return "";
    return s <= 25 ? "XE" : s <= 40 ? "XD" : s <= 50 ? "XC" : s <= 65 ? "XB" : "XA";
}

// The grades of both partners are joined into one code, so "23" and "45" look up "2345".
std::string PartnerGrade(double score) {
    const int s = Whole(score);
    if (s < 0) return "";
    return s <= 34 ? "01" : s <= 67 ? "23" : "45";
}

TElement& TPreview::Element1() {
    if (!element_) element_ = std::make_unique<TElement>();
    // Set on every call, not just at creation, so a kept picture follows the current language.
    element_->Language = &language_;
    return *element_;
}

TModality& TPreview::Modality1() {
    if (!modality_) modality_ = std::make_unique<TModality>();
    modality_->Language = &language_;
    return *modality_;
}

// Expands trans1_ in place and returns its lines joined by blanks; with false the two slots change
// roles. When the leading slot is empty the lines are joined as they stand.
std::string TPreview::Expanded(bool slot1First) {
    THoroscope* a = slot1First ? Text.Slot1 : Text.Slot2;
    THoroscope* b = slot1First ? Text.Slot2 : Text.Slot1;
    if (a) trans1_.ExpandPlaceholders(a, b, 1, language_);
    std::string text;
    for (const std::string& line : trans1_.TransLines) text += (text.empty() ? "" : " ") + line;
    return text;
}

namespace {

// Brazilian Portuguese keeps its gendered possessives in texts 1101-1104, so
// its summary headings are texts 1106 and 1107.
int SummaryHeadingText(const std::string& country, int id) { return country == "BR" ? id + 4 : id; }

}  // namespace

void TPreview::PrintSummary() {
    auto heading = [&](int id) {
        trans1_.TransLines = {Str(id)};
        // Called for its effect on trans1_; the heading is then the first expanded line alone.
        Expanded();
        return trans1_.TransLines.empty() ? std::string() : trans1_.TransLines.front();
    };
    PrintHeading(heading(1100), 14);
    PrintHeading(heading(SummaryHeadingText(language_.Country(), 1102)), 12);
    Y += Canvas().TextHeight("A");
    for (int k = 1; k <= 4 && GoOn; ++k) PrintElementSummary(k);
    for (int k = 1; k <= 3 && GoOn; ++k) PrintModalitySummary(k);
    for (int k = 1; k <= 8 && GoOn; ++k) PrintAreaSummary(k);
}

// Prints the title and text of c1 followed by the text of c2 as one block through Memo3. Either
// code may be missing without stopping the other.
void TPreview::PrintCodePair(const std::string& c1, const std::string& c2) {
    // A code the table lacks prints nothing (not the row found before).
    if (texts_.FindCode(c1)) {
        SetCanvasFont(SubTitleFont);
        // The title moves to a new page unless three lines still fit, so it does not stand alone
        // at the bottom. The font is set again so that the title does not depend on what StartPage
        // leaves.
        if (Y > Bottom - 3 * Canvas().TextHeight("A")) {
            StartPage();
            SetCanvasFont(SubTitleFont);
        }
        Y += Canvas().TextHeight("A");
        TextOut(X, Y, texts_.Title());
        trans1_.TransLines = texts_.TextK();
        Text.Memo3.Lines = {Expanded()};
    } else {
        // Without this the text of the section printed before would appear again.
        Text.Memo3.Clear();
    }
    SetCanvasFont(BodyFont);
    if (texts_.FindCode(c2)) {
        trans1_.TransLines = texts_.TextK();
        Text.Memo3.Add(Expanded());
    }
    Y += Canvas().TextHeight("A") / 2;
    PrintSummaryText();
}

void TPreview::PrintElementSummary(int k) {
    static const char letters[] = "AFWE";
    const std::string g1 = ElementGrade(Element1().Percent(1, k));
    std::string g2 = ElementGrade(Element1().Percent(2, k));
    if (g2.empty()) g2 = g1;
    const std::string c1 = std::string("X") + letters[k - 1] + g1;
    // For k = 1 with grades "B" and "D" the codes are "XAB" and "XABZD"; without a second grade
    // the first stands in, giving "XABZB".
    PrintCodePair(c1, c1 + "Z" + g2);
}

void TPreview::PrintModalitySummary(int k) {
    static const char letters[] = "CSM";
    const std::string g1 = ModalityGrade(Modality1().Percent(1, k));
    std::string g2 = ModalityGrade(Modality1().Percent(2, k));
    if (g2.empty()) g2 = g1;
    const std::string c1 = std::string("X") + letters[k - 1] + g1;
    PrintCodePair(c1, c1 + "Z" + g2);
}

// Sections 1 to 7 follow the Areas table; 8 is the overall result, which has no row there and must
// return before the table is indexed.
void TPreview::PrintAreaSummary(int k) {
    TCompatibility& g = Compatibility();
    if (k == 8) {
        std::string p = AreaGrade(g.OverallHarmonyPercent()), n = AreaGrade(g.OverallTensionPercent());
        if (n.empty()) n = p;
        // An overall harmony of 45 grades "XC" and so looks up "8PC".
        PrintCodePair("8P" + (p.empty() ? "" : p.substr(1)), "8N" + (n.empty() ? "" : n.substr(1)));
        return;
    }
    const TArea& area = Areas[k - 1];
    const double s1 = g.HarmonyPercent(1, area.number), s2 = g.HarmonyPercent(2, area.number);
    const std::string p1 = PartnerGrade(s1);
    std::string p2 = PartnerGrade(s2);
    if (p2.empty()) p2 = p1;
    // With 30 and 60 in area 4 the mean of 45 gives "4XC", and the partners' own grades give
    // "0123".
    PrintCodePair(std::to_string(area.number) + AreaGrade((s1 + s2) / 2), p1 + p2);
    THoroscope* h1 = Horoscope1();
    THoroscope* h2 = Horoscope2();
    if (!h1 || !h2 || !h2->Active()) return;
    const std::string p = area.point;
    const std::string a = p + h1->SignCodeOf(p), b = p + h2->SignCodeOf(p);
    bool found = false;
    // A sign pair may be stored in either order. When the reversed one is found, the slots are
    // swapped too, so that the names match the order of the text.
    if (texts_.FindCode(a + "/" + b)) {
        trans1_.TransLines = texts_.TextK();
        Text.Memo3.Lines = {Expanded()};
        found = true;
    } else if (texts_.FindCode(b + "/" + a)) {
        trans1_.TransLines = texts_.TextK();
        Text.Memo3.Lines = {Expanded(false)};
        found = true;
    }
    if (found) {
        Y += Canvas().TextHeight("A") / 2;
        PrintSummaryText();
    }
    trans1_.TransLines = {Str(SummaryHeadingText(language_.Country(), 1103))};
    Expanded();
    const std::string heading = trans1_.TransLines.empty() ? "" : trans1_.TransLines.front();
    // The orbs go into both charts before CollectAreaAspectCodes asks them for aspects.
    if (OrbRows && !printer_.OrbSetName.empty()) {
        LoadChartOrbs(*h1, *OrbRows, printer_.OrbSetName);
        LoadChartOrbs(*h2, *OrbRows, printer_.OrbSetName);
    }
    bool first = true;
    for (const std::string& code : CollectAreaAspectCodes(p)) {
        if (!GoOn || !texts_.FindCode(code)) continue;
        if (first) {
            Text.Memo3.Lines = {heading};
            PrintSummaryText();
            first = false;
            // The heading is held back until a first text exists. After printing it the code is
            // looked up again, so the text read next surely belongs to this code.
            texts_.FindCode(code);
        }
        trans1_.TransLines = texts_.TextK();
        Text.Memo3.Lines = {Expanded()};
        PrintStarredText();
    }
}

std::vector<std::string> TPreview::CollectAreaAspectCodes(const std::string& p) {
    std::vector<std::string> list;
    THoroscope* h1 = Horoscope1();
    THoroscope* h2 = Horoscope2();
    if (language_.Country() == "SW" || !h1 || !h2 || !h2->Active()) return list;
    for (const char* q : SummaryPoints) {
        if (p == q) continue;
        // A "U" from the first chart is checked from the partner's side; anything but "+" or "-"
        // after that gives no code.
        std::string t = h1->SynastryAspectTone(p, q);
        if (t == "U") t = h2->SynastryAspectTone(q, p);
        if (t != "+" && t != "-") continue;
        // For "VE" and "MA" with "+" this tries "VEX+MAZ/G", then "MAX+VEZ/G".
        const std::string a = p + "X" + t + q + "Z/G", b = std::string(q) + "X" + t + p + "Z/G";
        if (texts_.FindCode(a))
            list.push_back(a);
        else if (texts_.FindCode(b))
            list.push_back(b);
    }
    return list;
}

void TPreview::PrintTextLines(int indent) {
    if (Text.Memo3.Empty()) return;
    DrawPendingIllustrations();
    Column1Bottom = Column2Bottom = 0;
    // The text is copied out before any page is started, so the loop reads one fixed string.
    const std::string t = Text.Memo3.Text();
    if (BottomCheck()) {
        DrawPendingIllustrations();
        StartPage();
    }
    TCanvas& c = Canvas();
    c.Font.Color = clBlack;
    Y += LineHeight;
    if (BottomCheck()) StartPage();
    // The star stands at the margin and the lines are shifted right by the indent; the line width
    // below shrinks by the same amount.
    if (indent) {
        SetCanvasFont(BodyFont);
        TextOut(X, Y, "*");
        X += indent;
    }
    int p = 0;
    while (GoOn && p < int(t.size())) {
        const std::string l = Text.GetNextLine(t, p, 2, Right - Left - indent);
        // An empty line means nothing more can be read, even if p has not reached the end.
        if (l.empty()) break;
        if (Text.Bold()) c.Font.Style = fsBold;
        // The paragraph mark is drawn as a blank, which leaves an empty line on the page.
        TextOut(indent ? X : X + 5, Y, l == "`" ? " " : l);
        c.Font.Style = 0;
        Y += LineHeight;
        if (BottomCheck()) {
            DrawPendingIllustrations();
            StartPage();
            if (indent) {
                SetCanvasFont(BodyFont);
                X += indent;
            }
        }
        ProcessMessages();
    }
    X -= indent;
}

void TPreview::PrintSummaryText() { PrintTextLines(0); }

void TPreview::PrintStarredText() { PrintTextLines(200); }
