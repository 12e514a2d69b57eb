// The entry list of a couple: fake charts given as tables against the
// expected codes per topic, and real charts against what the chart says.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "astro/astro_fixture.h"
#include "astro/horoscope.h"
#include "fakes.h"
#include "ui/interp/code_helpers.h"
#include "ui/interp/interp_codes.h"

namespace {

using TList = std::vector<std::string>;

// Two table charts and a table of texts for one test. The charts are not yet a couple: a case that
// needs a partner calls Pair itself.
struct TCouple {
    TTableChart A, B;
    TMemoryTextTable Texts;
    TCouple() {
        A.Name = "Ann";
        B.Name = "Bob";
    }
};

// The entries of a topic stand next to each other, so the first index and the count cut them out.
// A count of 0 gives an empty list without reading any entry.
TList Topic(const TInterpEntries& e, int topic) {
    TList out;
    const int first = e.FirstEntryOfTopic(topic);
    for (int i = first; i < first + e.TopicCounts()[std::size_t(topic)]; ++i) out.push_back(e.Entry(i).Text);
    return out;
}

struct TCodeCase {
    const char* Name;
    // Changes a fresh couple before the list is built, so cases cannot affect each other.
    std::function<void(TCouple&)> Setup;
    int TopicIndex;
    TList Expected;
};

// Expected lists are compared in order. For each point come the sign, the house and the overlay
// code with X and Z, and with a partner each kind is listed for both persons before the next one
// starts.
const TCodeCase CodeCases[] = {
    {"no partner: placements with the overlay 99",
     [](TCouple& c) {
         // With no partner there is no house to lay the point over, so the overlay code carries 99
         // where a house number would stand.
         c.A.Signs = {{"SU", "LE"}, {"MO", "CN"}};
         c.A.Houses = {{"SU", "05"}, {"MO", "03"}};
     },
     0,
     {"Ann:SULE", "Ann:SU05", "Ann:SUX99Z", "Ann:MOCN", "Ann:MO03", "Ann:MOX99Z"}},
    {"no partner: descendant, ascendant overlay, ruler house, seventh house",
     [](TCouple& c) {
         c.A.Signs = {{"DS", "LI"}};
         // Points in house 07 are listed with "/D"; the Sun in 02 is there to show that other
         // houses add nothing to this topic.
         c.A.Houses = {{"DR", "09"}, {"VE", "07"}, {"SN", "07"}, {"SU", "02"}};
     },
     1,
     {"Ann:DSLI", "Ann:ASX99Z", "Ann:DR09", "Ann:VE07/D", "Ann:SN07/D"}},
    {"inactive chart: no first topic", [](TCouple& c) { c.A.IsActive = false; }, 0, {}},
    {"tone codes stored the other way round are listed once, from the Sun",
     [](TCouple& c) {
         // No signs or houses are set in this case, so they come out as AR and 01 in the expected
         // list.
         Pair(c.A, c.B);
         c.A.Natal = {{"SUMO", "+"}};
         c.B.Natal = {{"SUMO", "+"}};
         // The chart holds SUMO but the text is stored as MO+SU, so it is found with the points
         // exchanged. It appears under the Sun and must not come again under the Moon.
         c.Texts.Add("MO+SU");
     },
     0,
     {"Ann:SUAR", "Bob:SUAR", "Ann:SU01", "Bob:SU01", "Ann:SUX01Z", "Bob:SUX01Z", "Ann:MO+SU", "Bob:MO+SU",
      "Ann:MOAR", "Bob:MOAR", "Ann:MO01", "Bob:MO01", "Ann:MOX01Z", "Bob:MOX01Z"}},
    {"a reversed tone is found from the second point, the partner's own aspects follow",
     [](TCouple& c) {
         Pair(c.A, c.B);
         c.A.Natal = {{"MEJU", "-"}};
         c.B.Natal = {{"MESA", "+"}};
         c.Texts.Add("JU-ME");
         c.Texts.Add("ME+SA");
         // The text exists and the chart below has the aspect, so its absence from the expected
         // list can come from nothing but the skipping of this pair.
         c.Texts.Add("ME+VE");  // skipped pair
         c.A.Natal["MEVE"] = "+";
     },
     3,
     {"Ann:MEAR", "Bob:MEAR", "Ann:ME01", "Bob:ME01", "Ann:MEX01Z", "Bob:MEX01Z", "Ann:JU-ME", "Bob:ME+SA",
      "Ann:JUX01Z", "Bob:JUX01Z", "Ann:SAX01Z", "Bob:SAX01Z"}},
    {"cross aspects: both directions, a code listed once, skip lists",
     [](TCouple& c) {
         Pair(c.A, c.B);
         // Both charts have VESU with the same tone, and VEMA in one is MAVE in the other. Each of
         // these pairs gives one entry, under the first person and with Venus first.
         c.A.Synastry = {{"VESU", "+"}, {"VEMA", "-"}};
         c.B.Synastry = {{"VESU", "+"}, {"MAVE", "-"}};
     },
     2,
     {"Ann:VEAR", "Bob:VEAR", "Ann:VE01", "Bob:VE01", "Ann:VEX01Z", "Bob:VEX01Z", "Ann:VEX+SUZ",
      "Ann:VEX-MAZ", "Ann:MAAR", "Bob:MAAR", "Ann:MA01", "Bob:MA01", "Ann:MAX01Z", "Bob:MAX01Z"}},
};

class EntryListCodes : public ::testing::TestWithParam<TCodeCase> {};

TEST_P(EntryListCodes, PerTopic) {
    TCouple c;
    GetParam().Setup(c);
    TInterpEntries entries(c.Texts);
    // Only the first chart is passed; the second person is reached through it as its partner.
    entries.RebuildEntries(&c.A);
    EXPECT_EQ(Topic(entries, GetParam().TopicIndex), GetParam().Expected);
    // The topics must cover the whole list, with no entry left outside them or counted twice.
    int sum = 0;
    for (auto n : entries.TopicCounts()) sum += n;
    EXPECT_EQ(sum, entries.Count());
    for (const auto& e : entries.Entries()) EXPECT_EQ(e.Text, (e.Partner == 1 ? "Ann:" : "Bob:") + e.Code);
}

INSTANTIATE_TEST_SUITE_P(Cases, EntryListCodes, ::testing::ValuesIn(CodeCases),
                         [](const ::testing::TestParamInfo<TCodeCase>& info) {
                             return "Case" + std::to_string(info.index);
                         });

TEST(EntryListCodes, SplitKeepsPartnersWhoseNamesShareAPrefix) {
    TCouple c;
    c.A.Name = "Jo";
    c.B.Name = "Joan";
    Pair(c.A, c.B);
    // Gives the second person a Sun sign the first does not have, so SUPI must be found under
    // partner 2 and under partner 2 alone, although one name begins with the other.
    c.B.Signs = {{"SU", "PI"}};
    TInterpEntries entries(c.Texts);
    entries.RebuildEntries(&c.A);
    EXPECT_EQ(entries.Entry(1).Text, "Joan:SUPI");
    EXPECT_EQ(entries.Entry(1).Partner, 2);
    EXPECT_EQ(entries.IndexOf(2, "SUPI"), 1);
    EXPECT_EQ(entries.IndexOf(1, "SUPI"), -1);
}

TEST(EntryListCodes, TheRulerLeavesOutItsOwnPoint) {
    TCouple c;
    Pair(c.A, c.B);
    c.A.Ruler = "SA";
    c.A.Natal = {{"DRSA", "+"}, {"DRMO", "-"}};
    c.B.Natal = {{"DRMO", "-"}};
    // A text for the ruler's aspect to its own point is provided on purpose: if the entry is
    // missing, it was left out by rule and not for lack of a text.
    c.Texts.Add("DR+SA");
    c.Texts.Add("DR-MO");
    TInterpEntries entries(c.Texts);
    entries.AddNatalAspectEntries("DR", c.A);
    TList got;
    for (const auto& e : entries.Entries()) got.push_back(e.Text);
    EXPECT_EQ(got, (TList{"Ann:DR-MO", "Bob:DR-MO"}));  // shared; none for the ruler itself
}

TEST(CodeHelpers, PointNumbersAndSignCodes) {
    const std::pair<unsigned, const char*> points[] = {
        {0, ""}, {1, "SU"}, {11, "NN"}, {12, "SN"}, {13, "AS"}, {14, "MC"}, {15, "DS"}, {16, "IC"}, {17, ""}};
    for (auto [n, code] : points) {
        // Starts with a value that is no code, so the numbers 0 and 17 show that the string is
        // really emptied and not just left alone.
        std::string got = "x";
        PlanetNumberToCode(n, got);
        EXPECT_EQ(got, code) << n;
    }
    EXPECT_EQ(SignCodeToNumber("AR"), 1);
    EXPECT_EQ(SignCodeToNumber("PI"), 12);
    // Codes must match exactly, in capitals and with two letters; anything else gives 0, which is
    // no sign number.
    EXPECT_EQ(SignCodeToNumber("ar"), 0);
    EXPECT_EQ(SignCodeToNumber(""), 0);
    EXPECT_EQ(SignCodeToNumber("ARX"), 0);
}

// Two persons computed from the program's ephemeris file.
class RealCouple : public ::testing::Test {
protected:
    THoroscope A, B;
    void SetUp() override {
        OpenProgramEphemeris();
        Build(A, "Astrid", 1965.0412L, 14.25L, -1, 55.41L, -12.34L);
        Build(B, "Bertil", 1970.1105L, 8.10L, -10, -33.52L, -151.13L);
    }
    static void Build(THoroscope& c, const char* name, long double date, long double time, long double zone,
                      long double lat, long double lon) {
        c.SetFirstName(name);
        c.SetBirthDate(date);
        c.SetBirthTime(time);
        c.SetZoneTime(zone);
        c.SetLatitude(lat);
        c.SetLongitude(lon);
        for (int slot = 1; slot <= 13; ++slot)
            for (int point = 1; point <= 14; ++point) c.SetOrb(slot, point, slot == 2 || slot == 6 ? 0 : 6);
        // Comes last, when the birth data and all orbs have been set.
        c.SetActive(true);
    }
};

TEST_F(RealCouple, EntriesAgreeWithTheCharts) {
    // The link is set from both sides, since each chart is asked about the other.
    A.SetPartner(&B);
    B.SetPartner(&A);
    TMemoryTextTable texts;
    // Every natal tone code of the Sun in both orders, so the table test passes whichever the chart gives.
    for (const char* q : PointCodes)
        for (const char* t : {"+", "-", "U"}) texts.Add(std::string("SU") + t + q);
    THoroscopeChart chart(&A);
    TInterpEntries entries(texts);
    entries.RebuildEntries(&chart);
    ASSERT_GT(entries.Count(), 40);
    EXPECT_EQ(entries.FirstName(2), "Bertil");
    // Holds cross codes without the person, so the same code listed once for each partner also
    // counts as a duplicate.
    std::set<std::string> cross;
    for (const auto& e : entries.Entries()) {
        const THoroscope& own = e.Partner == 1 ? A : B;
        const THoroscope& other = e.Partner == 1 ? B : A;
        EXPECT_EQ(e.Code.find("99"), std::string::npos) << e.Text;
        // Sign and house codes both have four characters. In ASCII digits come before letters, so
        // the third character tells SULE from SU05.
        if (e.Code.size() == 4 && e.Code[2] >= 'A') {
            EXPECT_EQ(e.Code.substr(2), own.SignCodeOf(e.Code.substr(0, 2))) << e.Text;
        }
        // Cross codes look like VEX+SUZ: the points are at 0 and 4, and the tone is at 3.
        if (e.Code.size() == 7 && e.Code[2] == 'X' && (e.Code[3] == '+' || e.Code[3] == '-')) {
            EXPECT_TRUE(cross.insert(e.Code).second) << "listed twice: " << e.Text;
            const std::string p = e.Code.substr(0, 2), q = e.Code.substr(4, 2);
            std::string t = own.SynastryAspectTone(p, q);
            // "U" from the person's own chart is not final: the tone may come from the partner's
            // chart, which is asked with the points exchanged.
            if (t == "U") t = other.SynastryAspectTone(q, p);
            EXPECT_EQ(t, e.Code.substr(3, 1)) << e.Text;
        }
        if (e.Code.size() == 5 && e.Code[2] != 'X' && e.Code.find('/') == std::string::npos) {
            const std::string p = e.Code.substr(0, 2), q = e.Code.substr(3), t = e.Code.substr(2, 1);
            // Either order is accepted because a code may be listed with its points exchanged to
            // match the stored text.
            EXPECT_TRUE(t == own.NatalAspectTone(p, q) || t == own.NatalAspectTone(q, p)) << e.Text;
        }
    }
    // The wheel's angle numbers name codes the chart answers for.
    for (unsigned n = 13; n <= 16; ++n) {
        std::string code;
        PlanetNumberToCode(n, code);
        EXPECT_NE(A.SynastryAspectTone(code, "SU"), "") << code;
        // PointCodes counts from 0 and the wheel's numbers from 1, hence n - 1.
        EXPECT_EQ(A.PointNumberOf(code), A.PointNumberOf(PointCodes[n - 1]));
    }
}

TEST_F(RealCouple, AloneTheOverlaysRead99AndNoCrossAspects) {
    TMemoryTextTable texts;
    THoroscopeChart chart(&A);
    TInterpEntries entries(texts);
    entries.RebuildEntries(&chart);
    for (const auto& e : entries.Entries()) {
        EXPECT_EQ(e.Partner, 1);
        // Seven characters with X in the third place is the form of a cross aspect, which needs
        // two persons.
        EXPECT_FALSE(e.Code.size() == 7 && e.Code[2] == 'X') << e.Text;
        if (e.Code.size() == 6 && e.Code[2] == 'X') { EXPECT_EQ(e.Code.substr(3, 2), "99"); }
    }
    // Makes sure that overlays are listed at all; the loop above would also pass on an empty list.
    EXPECT_GE(entries.IndexOf(1, "SUX99Z"), 0);
    EXPECT_GE(entries.IndexOf(1, "ASX99Z"), 0);
}

}  // namespace
