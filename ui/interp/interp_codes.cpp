/*
 * Builds the list of text codes that apply to a chart and its partner, grouped into four topics.
 * RebuildEntries clears the list and runs the topic builders in turn; they append to entries_
 * through AddEntry and return how many they added. TopicOf and FirstEntryOfTopic find a topic from
 * these counts alone, so the building order must follow the topic numbers. Natal aspect codes go
 * in only when texts_ holds them; the other codes are not checked against it.
 */
#include "ui/interp/interp_codes.h"

#include <algorithm>
#include <initializer_list>

#include "appdata/text_table.h"
#include "ui/interp/interp_chart.h"

namespace {

// Ends of loops over PointCodes: 12 stops before the angles, 14 takes in AS and MC, 16 adds DS and
// IC.
constexpr int UpToSN = 12, UpToMC = 14, UpToIC = 16;

// The first n UTF-8 characters of text.
std::string CutCharacters(const std::string& text, std::size_t n) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (count++ == n) return text.substr(0, i);
    }
    return text;
}

}  // namespace

// Leaves a pair to the point that lists it elsewhere: SU skips VE because VE later runs with SU as
// q, and MO skips SU because SU has already had MO. The lists follow the points the topic builders
// pass in and have to change with them.
bool SkipsPair(const std::string& p, const std::string& q, bool cross) {
    auto in = [&](std::initializer_list<const char*> list) {
        return std::any_of(list.begin(), list.end(), [&](const char* c) { return q == c; });
    };
    if (p == "SU") return in({"VE", "MA"});
    if (p == "MO") return in({"VE", "MA", "SU"});
    if (p == "ME") return in({"VE", "MA", "SU", "MO"});
    if (p == "MA") return in({"VE"});
    if (p == "JU") return cross && in({"VE", "MA", "SU", "MO", "ME"});
    return false;
}

void TInterpEntries::Clear() {
    entries_.clear();
    codes_.clear();
    topicCounts_ = {};
}

void TInterpEntries::RebuildEntries(const TInterpChart* chart1) {
    const TInterpChart* chart2 = chart1 ? chart1->Partner() : nullptr;
    names_[0] = chart1 ? chart1->FirstName() : std::string();
    names_[1] = chart2 ? chart2->FirstName() : std::string();
    // Set before the topics are built, since AddEntry compares against it.
    chart1_ = chart1;
    Clear();
    if (!chart1) return;
    topicCounts_[0] = BuildSunMoonTopic(*chart1);
    topicCounts_[1] = BuildPartnershipTopic(*chart1);
    topicCounts_[2] = BuildVenusMarsTopic(*chart1);
    topicCounts_[3] = BuildOtherTopic(*chart1);
}

// Tells the first chart from the partner by address, so chart1_ itself has to be passed on, not
// another view of the same chart. The name part of the text is cut at 49 characters, the code
// never.
void TInterpEntries::AddEntry(const std::string& code, const TInterpChart& chart) {
    TInterpEntry e;
    e.Partner = !chart1_ || &chart == chart1_ ? 1 : 2;
    e.Code = code;
    e.Text = CutCharacters(chart.FirstName() + ":", 49) + code;
    entries_.push_back(std::move(e));
    codes_.insert(code);
}

// With SU in AR and house 07 the codes are SUAR and SU07, then SUX07Z for a partner house 07. The
// chart's X code is added even without a partner.
void TInterpEntries::AddPlacementEntries(const std::string& p, const TInterpChart& chart) {
    const TInterpChart* partner = chart.Partner();
    AddEntry(p + chart.SignCodeOf(p), chart);
    if (partner) AddEntry(p + partner->SignCodeOf(p), *partner);
    AddEntry(p + chart.HouseCodeOf(p), chart);
    if (partner) AddEntry(p + partner->HouseCodeOf(p), *partner);
    AddEntry(p + "X" + chart.PartnerHouseCodeOf(p) + "Z", chart);
    if (partner) AddEntry(p + "X" + partner->PartnerHouseCodeOf(p) + "Z", *partner);
}

// The natal code of p and q in the order the table holds it; empty when it holds neither.
std::string TInterpEntries::NatalCode(const TInterpChart& chart, const std::string& p, const std::string& q,
                                      bool reverseTone) {
    std::string t = chart.NatalAspectTone(p, q);
    if (reverseTone && t == "U") t = chart.NatalAspectTone(q, p);
    if (texts_.FindCode(p + t + q)) return p + t + q;
    if (texts_.FindCode(q + t + p)) return q + t + p;
    return {};
}

// The first pass lists the chart's codes, each followed by the partner's entry when that has the
// same code; the second adds partner codes that differ. So a shared SU+MO gives two neighbours,
// while a partner's SU-MO comes after the whole first pass.
void TInterpEntries::AddNatalAspectEntries(const std::string& p, const TInterpChart& chart) {
    const TInterpChart* partner = chart.Partner();
    const std::string e = p == "DR" ? chart.DescendantRulerCode() : std::string();
    const std::string e2 = p == "DR" && partner ? partner->DescendantRulerCode() : std::string();
    auto skipped = [&](const std::string& q) {
        return q == p || (!e.empty() && q == e) || q == "MC" || q == "SN" || q == "AS" || q == "DS" ||
               SkipsPair(p, q, false);
    };
    for (int i = 0; i < UpToMC; ++i) {
        const std::string q = PointCodes[std::size_t(i)];
        if (skipped(q)) continue;
        const std::string c = NatalCode(chart, p, q, true);
        if (c.empty()) continue;
        AddEntry(c, chart);
        if (partner && (e2.empty() || q != e2) && NatalCode(*partner, p, q, false) == c)
            AddEntry(c, *partner);
    }
    if (!partner) return;
    for (int i = 0; i < UpToMC; ++i) {
        const std::string q = PointCodes[std::size_t(i)];
        if (skipped(q) || (!e2.empty() && q == e2)) continue;
        const std::string c = NatalCode(chart, p, q, true);
        const std::string c2 = NatalCode(*partner, p, q, false);
        if (!c2.empty() && c2 != c) AddEntry(c2, *partner);
    }
}

// Each pair is asked in both directions, chart to partner and back; a tone U is asked once more
// from the other chart with the points swapped. Contains is not told which chart a code belongs
// to, so SUX+MOZ found on both sides is entered once, for the chart.
void TInterpEntries::AddCrossAspectEntries(const std::string& p, const TInterpChart& chart) {
    const TInterpChart* partner = chart.Partner();
    if (!partner) return;
    for (int i = 0; i < UpToIC; ++i) {
        const std::string q = PointCodes[std::size_t(i)];
        if (SkipsPair(p, q, true)) continue;
        std::string t = chart.SynastryAspectTone(p, q);
        if (t == "U") t = partner->SynastryAspectTone(q, p);
        if (t != "U") {
            const std::string c = p + "X" + t + q + "Z";
            if (!Contains(c)) AddEntry(c, chart);
        }
        if (q == p) continue;
        t = partner->SynastryAspectTone(p, q);
        if (t == "U") t = chart.SynastryAspectTone(q, p);
        if (t != "U") {
            const std::string c = p + "X" + t + q + "Z";
            if (!Contains(c)) AddEntry(c, *partner);
        }
    }
}

std::uint8_t TInterpEntries::BuildSunMoonTopic(const TInterpChart& chart) {
    const std::size_t before = entries_.size();
    // An inactive chart loses only this topic; the others are still built.
    if (!chart.Active()) return 0;
    for (const char* p : {"SU", "MO"}) {
        AddPlacementEntries(p, chart);
        AddNatalAspectEntries(p, chart);
        AddCrossAspectEntries(p, chart);
    }
    return Added(before);
}

std::uint8_t TInterpEntries::BuildPartnershipTopic(const TInterpChart& chart) {
    const std::size_t before = entries_.size();
    const TInterpChart* partner = chart.Partner();
    AddEntry("DS" + chart.SignCodeOf("DS"), chart);
    if (partner) AddEntry("DS" + partner->SignCodeOf("DS"), *partner);
    AddEntry("ASX" + chart.PartnerHouseCodeOf("AS") + "Z", chart);
    if (partner) AddEntry("ASX" + partner->PartnerHouseCodeOf("AS") + "Z", *partner);
    AddNatalAspectEntries("AS", chart);
    AddCrossAspectEntries("AS", chart);
    AddEntry("DR" + chart.HouseCodeOf("DR"), chart);
    if (partner) AddEntry("DR" + partner->HouseCodeOf("DR"), *partner);
    AddNatalAspectEntries("DR", chart);
    // The /D keeps these codes apart from the placement codes: SU07/D beside SU07. The partner may
    // be null here.
    for (const TInterpChart* c : {&chart, partner}) {
        if (!c) continue;
        for (int i = 0; i < UpToSN; ++i)
            if (c->HouseCodeOf(PointCodes[std::size_t(i)]) == "07")
                AddEntry(std::string(PointCodes[std::size_t(i)]) + "07/D", *c);
    }
    return Added(before);
}

std::uint8_t TInterpEntries::BuildVenusMarsTopic(const TInterpChart& chart) {
    const std::size_t before = entries_.size();
    for (const char* p : {"VE", "MA"}) {
        AddPlacementEntries(p, chart);
        AddNatalAspectEntries(p, chart);
        AddCrossAspectEntries(p, chart);
    }
    return Added(before);
}

std::uint8_t TInterpEntries::BuildOtherTopic(const TInterpChart& chart) {
    const std::size_t before = entries_.size();
    const TInterpChart* partner = chart.Partner();
    AddPlacementEntries("ME", chart);
    AddNatalAspectEntries("ME", chart);
    AddCrossAspectEntries("ME", chart);
    for (const char* p : {"JU", "SA"}) {
        AddEntry(std::string(p) + "X" + chart.PartnerHouseCodeOf(p) + "Z", chart);
        if (partner) AddEntry(std::string(p) + "X" + partner->PartnerHouseCodeOf(p) + "Z", *partner);
        AddCrossAspectEntries(p, chart);
    }
    AddCrossAspectEntries("MC", chart);
    return Added(before);
}

// Needs the partner number as well, because both charts can hold the same code.
int TInterpEntries::IndexOf(int partner, const std::string& code) const {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].Partner == partner && entries_[i].Code == code) return int(i);
    return -1;
}

// With counts 3, 0, 5 and 2, entry 2 is in topic 0 and entry 3 in topic 2, the empty topic being
// passed over. An index of -1, as from IndexOf, gives 0, and one past the end gives 3.
int TInterpEntries::TopicOf(int i) const {
    int end = 0;
    for (int t = 0; t < 3; ++t) {
        end += topicCounts_[std::size_t(t)];
        if (i <= end - 1) return t;
    }
    return 3;
}

// With counts 3, 0, 5 and 2, topic 2 begins at 3, and so does the empty topic 1; a topic of 4 or
// more gives the total, 10.
int TInterpEntries::FirstEntryOfTopic(int topic) const {
    int first = 0;
    for (int t = 0; t < topic && t < 4; ++t) first += topicCounts_[std::size_t(t)];
    return first;
}
