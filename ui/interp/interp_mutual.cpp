// The other partner's side of the shown entry: the counterpart text and the
// texts about the pair in the mutual memo.
#include <algorithm>
#include <cstdlib>

#include "appdata/language.h"
#include "appdata/text_table.h"
#include "astro/draw/trans_msg.h"
#include "astro/draw/wheel.h"
#include "astro/horoscope.h"
#include "ui/interp/code_helpers.h"
#include "ui/interp/interp_win.h"

namespace {

bool IsHouseCode(const std::string& q) { return q.size() == 2 && q[0] >= '0' && q[0] <= '9'; }

int PlacementCaption(const std::string& code) {
    const std::string p = code.substr(0, 2);
    const char* points[] = {"SU", "MO", "ME", "VE", "MA", "DS"};
    for (int i = 0; i < 6; ++i)
        if (p == points[i]) return 947 + i;
    return 945;
}

}  // namespace

void TInterpWin::ShowMutualTexts(const std::string& code) {
    ClearMutual();
    mutualShown_ = false;
    Memo3->SetVisible(false);
    const int a = activePartner_, o = 3 - a;
    THoroscope* ha = ChartOf(a);
    THoroscope* ho = ChartOf(o);
    if (!ha || !ho || !ho->Active()) return;
    const cResult r = main_.DecodeInterpretationCode(code, a);
    if (main_.WheelType() == 7) ClearWheel(1);
    const std::string& p = r.Point1;
    const std::string& q = r.Point2;
    const std::string& t = r.Aspect;
    TLanguage& lang = main_.Language();
    TMemo* other = Box(o);

    if (r.Kind == "Cross") {
        ClearMutual();
        const bool point = !IsHouseCode(q);
        mutualCode_ = point ? q + "X" + t + p + "Z" : p + "X" + ho->PartnerHouseCodeOf(p) + "Z";
        if (point)
            HighlightCrossAspect(p, q);
        else
            HighlightPointAndHouse(p, std::atoi(q.c_str()), true);
        std::string t2 = ho->SynastryAspectTone(p, q);
        if (t2 == "U" && ho->Partner()) t2 = ho->Partner()->SynastryAspectTone(q, p);
        if (point && t2 != "U") {
            Panel5->SetCaption(lang.GetText(946));
            AppendText(*Memo3, "Q13");
            AppendText(*Memo3, t == "+" && t2 == "+" ? "Q14" : t == "-" && t2 == "-" ? "Q16" : "Q15");
            ExpandMutualText(a);
            if (texts_.FindCode(p + "/" + q)) {
                AppendText(*Memo3, p + "/" + q);
                ExpandMutualText(a);
            } else {
                AppendText(*Memo3, q + "/" + p);
                ExpandMutualText(o);
            }
        }
        if (point) {
            Label6->SetColor(clNavy);
            Label13->SetColor(clNavy);
            if (mutualCode_ != code && texts_.FindCode(mutualCode_)) {
                other->SetLines(texts_.TextK());
                AppendText(*other, mutualCode_ + "/" + (ho->Sex() == "M" ? "M" : "F"));
                const std::string side = ha->CrossAspectSide(p, q);
                AppendText(*other, mutualCode_ + "/" + (side == "X" ? p : side == "Z" ? q : side));
                ExpandPartnerText(o);
                if (Memo1->Empty()) Memo2->SetFocus();
                if (Memo2->Empty()) Memo1->SetFocus();
            } else {
                other->Clear();
            }
            mutualShown_ = false;
            Memo3->SetVisible(false);
            return;
        }
    } else if (r.Kind != "Asps") {
        if (IsHouseCode(q)) {
            HighlightPointAndHouse(p, std::atoi(q.c_str()), false);
            mutualCode_ = p + ho->HouseCodeOf(p);
        } else {
            HighlightPointInSign(p, SignCodeToNumber(q) - 1);
            Panel5->SetCaption(lang.GetText(PlacementCaption(code)));
            mutualCode_ = p + ho->SignCodeOf(p);
            if (texts_.FindCode(code + "/" + mutualCode_)) {
                ClearMutual();
                Memo3->SetLines(texts_.TextK());
                ExpandMutualText(a);
            } else if (texts_.FindCode(mutualCode_ + "/" + code)) {
                ClearMutual();
                Memo3->SetLines(texts_.TextK());
                ExpandMutualText(o);
            }
            const std::string t2 = ho->SynastryAspectTone(p, q);
            if (t2 != "U") {
                if (texts_.FindCode(p + "/" + q)) {
                    AppendText(*Memo3, p + "/" + q);
                    ExpandMutualText(a);
                } else if (texts_.FindCode(p + "X" + t2 + p + "Z")) {
                    AppendText(*Memo3, p + "X" + t2 + p + "Z");
                    ExpandMutualText(a);
                }
            }
        }
    } else {
        const std::string t2 = ho->NatalAspectTone(p, q);
        mutualCode_ = p + t2 + q;
        if (t2 != "U") {
            Panel5->SetCaption(lang.GetText(945));
            MutePanel->SetVisible(true);
            ClearMutual();
            AppendText(*Memo3, "Q07");
            if (t == "+" && t2 == "+" && texts_.FindCode("Q08"))
                AppendText(*Memo3, "Q08");
            else if (t == "-" && t2 == "-" && texts_.FindCode("Q10"))
                AppendText(*Memo3, "Q10");
            else
                AppendText(*Memo3, "Q09");
            AppendText(*Memo3, p + "/" + q);
            ExpandMutualText(a);
        }
        HighlightNatalAspect(p, q);
    }
    (a == 1 ? Label6 : Label13)->SetColor(clNavy);
    (a == 1 ? Label13 : Label6)->SetColor(clGray);
    other->Clear();
}

void TInterpWin::ClearMutual() {
    Memo3->Clear();
    mutualExpanded_ = 0;
}

// Expands what was added since the last expansion: expanded lines are whole
// paragraphs and would run together if expanded again.
void TInterpWin::ExpandMutualText(int n) {
    if (Memo3->Empty()) return;
    THoroscope* h = ChartOf(n);
    if (!h) return;
    std::vector<std::string> all = Memo3->Lines();
    const std::size_t done = std::min(all.size(), std::size_t(mutualExpanded_));
    if (done == all.size()) return;
    std::vector<std::string> lines(all.begin() + std::ptrdiff_t(done), all.end());
    all.resize(done);
    std::string psKey, drKey;
    const int sel = Subtitle->ItemIndex();
    if (sel >= 0 && sel < entries_.Count()) {
        const std::string p = entries_.Entry(sel).Code.substr(0, 2);
        psKey = p + h->SignCodeOf(p) + "/K";
    }
    drKey = "DR" + h->SignCodeOf(h->DescendantRulerCode()) + "/K";
    TTransMsg t;
    t.TransLines = ExpandKeywordMarkers(lines, texts_, psKey, drKey);
    t.SetMessageFont(Memo3->Font);
    t.Tag = Memo3->Width() - 12;
    t.ExpandPlaceholders(h, ChartOf(3 - n), n, PersonalisingLanguage());
    all.insert(all.end(), t.TransLines.begin(), t.TransLines.end());
    Memo3->SetLines(all);
    mutualExpanded_ = int(all.size());
}

void TInterpWin::Panel5Click(TControl*) {
    if (mutualShown_) {
        Memo3->SetVisible(false);
        mutualShown_ = false;
    } else {
        mutualShown_ = true;
        Memo3->SetVisible(true);
    }
}

// ---- wheel marks

void TInterpWin::ClearWheel(int n) {
    if (TWheel* w = main_.Wheel(n)) w->SetBlinking(false);
}

bool TInterpWin::Mark(int partner, int hitType, int ref, bool clearFirst) {
    const int type = main_.WheelType();
    if (type == 2) {
        TWheel* w = main_.Wheel(partner);
        if (!w) return false;
        w->SelectElement(clearFirst, TWheelHitType(hitType), ref);
        return true;
    }
    if (type == 7) {
        TWheel* w = main_.Wheel(1);
        if (!w) return false;
        w->SelectElementInRing(clearFirst, TWheelHitType(hitType), partner == 2, ref);
        return true;
    }
    return false;
}

bool TInterpWin::MarkPoint(int partner, const std::string& code, bool clearFirst) {
    THoroscope* h = ChartOf(partner);
    if (!h) return false;
    const int k = h->PointNumberOf(code);
    switch (k) {
    case 15: return Mark(partner, htAxis, 1, clearFirst);
    case 21: return Mark(partner, htAxis, 2, clearFirst);
    case 18: return Mark(partner, htAxis, 3, clearFirst);
    case 12: return Mark(partner, htAxis, 4, clearFirst);
    default: return Mark(partner, htPlanet, k + 1, clearFirst);
    }
}

void TInterpWin::HighlightPointInSign(const std::string& p, int sign) {
    const int a = activePartner_;
    if (main_.WheelType() == 2) ClearWheel(3 - a);
    if (MarkPoint(a, p, main_.WheelType() == 2)) Mark(a, htSign, sign + 1, false);
}

void TInterpWin::HighlightCrossAspect(const std::string& p, const std::string& q) {
    const bool separate = main_.WheelType() == 2;
    MarkPoint(activePartner_, p, separate);
    MarkPoint(3 - activePartner_, q, separate);
}

void TInterpWin::HighlightNatalAspect(const std::string& p, const std::string& q) {
    const int a = activePartner_;
    const bool separate = main_.WheelType() == 2;
    if (separate) ClearWheel(3 - a);
    MarkPoint(a, p, separate);
    MarkPoint(a, q, false);
}

void TInterpWin::HighlightPointAndHouse(const std::string& p, int house, bool otherSide) {
    const int a = activePartner_;
    const bool separate = main_.WheelType() == 2;
    if (separate && !otherSide) ClearWheel(3 - a);
    MarkPoint(a, p, separate);
    Mark(otherSide ? 3 - a : a, htHouse, house, separate && otherSide);
}
