/*
 * Supplies charts and texts from maps, so that interpretation code can run without computed
 * horoscopes or a stored table. A test fills the maps and links two charts with Pair; without that
 * link the partner-dependent answers stay at fixed values whatever the maps hold. The text table
 * works as a cursor: FindCode moves it to a record, and the title and text methods then read from
 * that record.
 */
#pragma once
// Test doubles of the interpretation: charts given as tables and a text
// table held in memory.

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "appdata/text_table.h"
#include "ui/interp/interp_chart.h"

// A chart whose answers are tables; what a table lacks reads as the default.
struct TTableChart : TInterpChart {
    std::string Name;
    bool IsActive = true;
    // Borrowed, not owned, so the partner must live as long as it is asked for. Null means no
    // partner.
    const TTableChart* Other = nullptr;
    std::map<std::string, std::string> Signs, Houses, PartnerHouses;
    std::map<std::string, std::string> Natal, Synastry;  // "SUMO" -> "+"
    std::string Ruler = "VE";

    static std::string Get(const std::map<std::string, std::string>& m, const std::string& k,
                           const std::string& d) {
        auto it = m.find(k);
        return it == m.end() ? d : it->second;
    }
    std::string FirstName() const override { return Name; }
    bool Active() const override { return IsActive; }
    const TInterpChart* Partner() const override { return Other; }
    std::string SignCodeOf(const std::string& c) const override { return Get(Signs, c, "AR"); }
    std::string HouseCodeOf(const std::string& c) const override { return Get(Houses, c, "01"); }
    std::string PartnerHouseCodeOf(const std::string& c) const override {
        // "99" marks the lack of a partner, while "01" means there is one but the table has no
        // entry for the point.
        return Other ? Get(PartnerHouses, c, "01") : "99";
    }
    std::string NatalAspectTone(const std::string& p, const std::string& q) const override {
        // The order of the codes counts: an entry "SUMO" answers SU with MO, but MO with SU reads
        // "U" unless "MOSU" is entered too. Without a partner even the natal tone is "U".
        return Other ? Get(Natal, p + q, "U") : "U";
    }
    std::string SynastryAspectTone(const std::string& p, const std::string& q) const override {
        return Other ? Get(Synastry, p + q, "U") : "U";
    }
    std::string DescendantRulerCode() const override { return Ruler; }
};

// Links two table charts as partners.
inline void Pair(TTableChart& a, TTableChart& b) {
    a.Other = &b;
    b.Other = &a;
}

struct TTextRecord {
    std::string Title, MTitle;
    std::vector<std::string> TextK;
};

class TMemoryTextTable : public TInterpTextTable {
public:
    std::map<std::string, TTextRecord> Records;
    // Counts every lookup, misses included.
    int Finds = 0;
    // Makes TextK throw while FindCode and the titles go on working, so a failure can strike after
    // a code was found.
    bool FailTextK = false;

    void Add(const std::string& code, std::vector<std::string> text = {"text of " + std::string()},
             const std::string& title = "", const std::string& mtitle = "") {
        // The default argument cannot know the code, so it is completed here: Add("SULE") stores
        // "text of SULE".
        if (text.size() == 1 && text[0] == "text of ") text[0] += code;
        Records[code] = {title, mtitle, std::move(text)};
    }
    bool FindCode(const std::string& code) override {
        ++Finds;
        auto it = Records.find(code);
        // A miss leaves current_ on the record found before, so callers must check the result
        // before reading titles or text.
        if (it == Records.end()) return false;
        // The pointer stays good when other codes are added, because a map does not move its
        // elements.
        current_ = &it->second;
        return true;
    }
    std::string Title() const override { return current_ ? current_->Title : ""; }
    std::string MTitle() const override { return current_ ? current_->MTitle : ""; }
    std::vector<std::string> TextK() const override {
        if (FailTextK) throw std::runtime_error("read failed");
        return current_ ? current_->TextK : std::vector<std::string>{};
    }

private:
    const TTextRecord* current_ = nullptr;
};
