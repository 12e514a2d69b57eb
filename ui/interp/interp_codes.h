#pragma once
// The interpretation of a couple as an ordered list of entries, one per text
// key the text table can hold about the pair, built topic by topic.
//
// Codes (P, Q point codes, S sign code, HH house code, T tone "+", "-" or "U"):
//   P S       SUAR      point in a sign           P HH     SU05     point in own house
//   P X HH Z  SUX05Z    point in partner's house ("99": no partner)
//   P T Q     SU+MO     natal aspect, stored in the order the table holds
//   P X T Q Z SUX+MOZ   cross aspect, this chart's P to the partner's Q
//   P 07/D    VE07/D    point in its own seventh house
//
// An entry keeps its partner (1 or 2) and code beside its display text
// (first name + ":" + code), so readers never split the text again. A set of
// the listed codes stands beside the list for the "already listed" test.

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

class TInterpChart;
class TInterpTextTable;

// The point codes in their fixed order: SU..SN are the first 12, ..MC 14, ..IC 16.
inline constexpr std::array<const char*, 17> PointCodes = {
    "SU", "MO", "ME", "VE", "MA", "JU", "SA", "UR", "NE", "PL", "NN", "SN", "AS", "MC", "DS", "IC", "DR"};

struct TInterpEntry {
    int Partner = 1;   // 1 or 2
    std::string Code;  // the interpretation code
    std::string Text;  // first name + ":" + code
};

// Whether the builders of point p leave out the pair with q (another call
// makes it); cross: for the cross-aspect builder.
bool SkipsPair(const std::string& p, const std::string& q, bool cross);

class TInterpEntries {
public:
    // The text table answers the natal-aspect tests.
    explicit TInterpEntries(TInterpTextTable& texts) : texts_(texts) {}

    // Rebuilds the list for chart 1 and its partner.
    void RebuildEntries(const TInterpChart* chart1);

    void AddEntry(const std::string& code, const TInterpChart& chart);
    void AddPlacementEntries(const std::string& p, const TInterpChart& chart);
    void AddNatalAspectEntries(const std::string& p, const TInterpChart& chart);
    void AddCrossAspectEntries(const std::string& p, const TInterpChart& chart);
    std::uint8_t BuildSunMoonTopic(const TInterpChart& chart);
    std::uint8_t BuildPartnershipTopic(const TInterpChart& chart);
    std::uint8_t BuildVenusMarsTopic(const TInterpChart& chart);
    std::uint8_t BuildOtherTopic(const TInterpChart& chart);

    const std::vector<TInterpEntry>& Entries() const { return entries_; }
    int Count() const { return int(entries_.size()); }
    const TInterpEntry& Entry(int i) const { return entries_[std::size_t(i)]; }
    // Entries of topics 1..4 (index 0..3) at the last rebuild.
    const std::array<std::uint8_t, 4>& TopicCounts() const { return topicCounts_; }
    // The first names of charts 1 and 2 at the last rebuild.
    const std::string& FirstName(int partner) const { return names_[partner == 2 ? 1 : 0]; }
    // True when either partner lists the code.
    bool Contains(const std::string& code) const { return codes_.count(code) != 0; }
    // Index of the entry of that partner and code, -1 when none.
    int IndexOf(int partner, const std::string& code) const;
    // The topic 0..3 that entry i belongs to.
    int TopicOf(int i) const;
    // The first entry of topic 0..3.
    int FirstEntryOfTopic(int topic) const;
    void Clear();

private:
    TInterpTextTable& texts_;
    std::vector<TInterpEntry> entries_;
    std::set<std::string> codes_;
    std::array<std::uint8_t, 4> topicCounts_{};
    std::array<std::string, 2> names_;
    const TInterpChart* chart1_ = nullptr;

    std::string NatalCode(const TInterpChart& chart, const std::string& p, const std::string& q,
                          bool reverseTone);
    std::uint8_t Added(std::size_t before) const { return std::uint8_t(entries_.size() - before); }
};
