// For random couples, the codes the interpretation builders list (placements,
// overlays, cross aspects, the seventh house, the Descendant and its ruler)
// and the mutual texts they look up all have an English text.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>
#include <string>

#include "astro/astro_fixture.h"
#include "astro/horoscope.h"
#include "interp_files.h"

namespace {

// Takes what stands between "@@ " and the first tab. In "@@ SU07", tab, title, the tab is at
// position 7, so 7 - 3 = 4 characters are kept: "SU07".
std::set<std::string> TextCodes() {
    std::ifstream in(std::string(ZID_SOURCE_DIR) + "/data/interp/UK.txt");
    std::set<std::string> codes;
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("@@ ", 0) == 0) codes.insert(line.substr(3, line.find('\t') - 3));
    return codes;
}

// The order matters: the seventh-house loop below uses just the first twelve, SU to SN, which
// leaves out AS, MC, DS and IC.
const char* const Points[] = {"SU", "MO", "ME", "VE", "MA", "JU", "SA", "UR",
                              "NE", "PL", "NN", "SN", "AS", "MC", "DS", "IC"};

}  // namespace

TEST(InterpretationTexts, EveryCodeListedForRandomCouplesHasAText) {
    OpenProgramEphemeris();
    const auto texts = TextCodes();
    ASSERT_GT(texts.size(), 2500u);
    // The fixed seed repeats the same couples on every run, so a reported couple number can be
    // found again.
    std::mt19937 random(7);
    for (int couple = 0; couple < 100; ++couple) {
        THoroscope a, b;
        RandomBirth(a, random);
        RandomBirth(b, random);
        // Each chart points to the other, and both are linked before either is activated.
        a.SetPartner(&b);
        b.SetPartner(&a);
        a.SetActive(true);
        b.SetActive(true);
        std::vector<std::string> codes;
        for (THoroscope* h : {&a, &b}) {
            THoroscope* other = h == &a ? &b : &a;
            for (const std::string p : {"SU", "MO", "ME", "VE", "MA"}) {
                codes.push_back(p + h->SignCodeOf(p));
                codes.push_back(p + h->HouseCodeOf(p));
                // A point in the partner's house: SU in house 07 gives "SUX07Z".
                codes.push_back(p + "X" + h->PartnerHouseCodeOf(p) + "Z");
                // The mutual sign pair, in either order.
                const std::string mine = p + h->SignCodeOf(p), theirs = p + other->SignCodeOf(p);
                // One order is enough. If the first is missing, the reversed pair is listed, and
                // the check below fails only when that is missing too.
                if (!texts.count(mine + "/" + theirs)) codes.push_back(theirs + "/" + mine);
            }
            for (const std::string p : {"AS", "JU", "SA"})
                codes.push_back(p + "X" + h->PartnerHouseCodeOf(p) + "Z");
            codes.push_back("DS" + h->SignCodeOf("DS"));
            codes.push_back("DR" + h->HouseCodeOf("DR"));
            // The ruler's house is asked for under "DR", but its sign needs the code of the actual
            // point, which DescendantRulerCode supplies.
            codes.push_back("DR" + h->SignCodeOf(h->DescendantRulerCode()) + "/K");
            for (int i = 0; i < 12; ++i)
                if (h->HouseCodeOf(Points[i]) == "07") codes.push_back(std::string(Points[i]) + "07/D");
            for (const std::string p : {"SU", "MO", "ME", "VE", "MA", "AS", "JU", "SA", "MC"})
                for (const char* q : Points) {
                    // "U" yields no code. Before giving up, the other chart is asked with the two
                    // points swapped, so a tone known to only one side still counts.
                    std::string t = h->SynastryAspectTone(p, q);
                    if (t == "U") t = other->SynastryAspectTone(q, p);
                    if (t != "U") codes.push_back(p + "X" + t + q + "Z");
                }
        }
        for (const auto& code : codes) EXPECT_TRUE(texts.count(code)) << "couple " << couple << ": " << code;
    }
}
