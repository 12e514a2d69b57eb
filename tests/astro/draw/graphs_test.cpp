#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "astro/chart_math.h"
#include "astro/draw/compatibility.h"
#include "astro/draw/degree_dial.h"
#include "astro/draw/group_graph.h"
#include "astro/draw/trans_msg.h"
#include "astro/horoscope.h"
#include "astro/language_texts.h"
#include "astro/orb_rows.h"
#include "astro/zovtypes.h"
#include "draw_fixture.h"

namespace {

class GraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        a = MakeChart(kAnna);
        b = MakeChart(kBela);
        LinkCouple(*a, *b);
    }
    std::unique_ptr<THoroscope> a, b;
};

// Every point stands in exactly one modality and one element, so the group
// scores of a chart add up to the sum of all weights (plus any cusp that sits
// exactly on a sign boundary, which counts twice).
TEST_F(GraphTest, GroupScoresShareOutAllWeights) {
    TModality m;
    TElement e;
    m.SetHoroscope1(a.get());
    e.SetHoroscope1(a.get());
    for (int g = 1; g <= 4; ++g) EXPECT_EQ(e.Score(1, g), 0) << "one chart only: empty bars";
    m.SetHoroscope2(b.get());
    e.SetHoroscope2(b.get());
    for (int c = 1; c <= 2; ++c) {
        double ms = 0, es = 0;
        for (int g = 1; g <= 3; ++g) {
            ms += m.Score(c, g);
            EXPECT_DOUBLE_EQ(m.Percent(c, g), std::min(100.0, m.Score(c, g) * 2));
        }
        for (int g = 1; g <= 4; ++g) es += e.Score(c, g);
        EXPECT_EQ(ms, 53 + 10 + 4);
        EXPECT_EQ(es, 53 + 10 + 5);
    }
}

TEST_F(GraphTest, BarClickReportsChartGroupAndWeightedScore) {
    TModality m;
    m.SetBounds(0, 0, 600, 450);
    m.SetHoroscope1(a.get());
    m.SetHoroscope2(b.get());
    m.Layout(m.ClientRect());
    struct Click {
        int user, type, score;
    } got{0, 0, 0};
    int hits = 0;
    m.onBarClick = [&](TControl*, int user, int type, int score) { got = {user, type, score}; };
    m.OnMouseHit = [&](TControl*) { ++hits; };
    for (int c = 1; c <= 2; ++c)
        for (int g = 1; g <= 3; ++g) {
            // The unfilled end of the bar counts as the bar.
            const TRect& full = m.FullBar(c, g);
            m.MousePress(mbLeft, ssLeft, full.Right - 2, full.Top + 2);
            EXPECT_EQ(got.user, c);
            EXPECT_EQ(got.type, g);
            EXPECT_EQ(got.score, int(m.Score(c, g)));
        }
    EXPECT_EQ(hits, 0);  // left presses are the graph's own
    // A picture at another size leaves the screen's bars where they are.
    const TRect bar = m.FullBar(2, 3);
    DrawInto(m.Picture(), 300, 200);
    got = {0, 0, 0};
    m.MousePress(mbLeft, ssLeft, bar.Left + 2, bar.Top + 2);
    EXPECT_EQ(got.user, 2);
    EXPECT_EQ(got.type, 3);
    m.MousePress(mbRight, ssRight, 5, 5);
    EXPECT_EQ(hits, 1);
    m.MouseMotion(0, m.FullBar(1, 1).Left + 3, m.FullBar(1, 1).Top + 3);
    EXPECT_EQ(m.Cursor(), crHandPoint);
    m.MouseMotion(0, 1, 1);
    EXPECT_EQ(m.Cursor(), crDefault);
}

TEST(DialOrder, RanksByPositionWithTiesTogether) {
    struct Case {
        std::array<long double, 14> pos;
        std::array<int, 14> order;
    } cases[] = {
        {{0, 5, 4, 3, 2, 1, 6, 7, 8, 9, 10, 11, 12, 13}, {0, 5, 4, 3, 2, 1, 6, 7, 8, 9, 10, 11, 12, 13}},
        // Points 3, 5 and 7 share 10.00: the lowest number first, then the highest of the rest.
        {{0, 1, 20, 10, 30, 10, 40, 10, 50, 51, 52, 53, 54, 55},
         {0, 1, 3, 7, 5, 2, 4, 6, 8, 9, 10, 11, 12, 13}},
        // All equal.
        {{0, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}, {0, 1, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2}},
    };
    for (const Case& c : cases) EXPECT_EQ(TDDial::RankPositions(c.pos), c.order);
}

TEST(DialLayout, TicksAndSpacingFollowTheAngle) {
    TDDial dial;
    struct Case {
        int angle, ticks, spacing;
    } cases[] = {{30, 5, 2}, {60, 11, 4}, {90, 17, 6}};
    for (const Case& c : cases) {
        dial.SetAngle(c.angle);
        dial.Layout(Rect(0, 10, 600, 400));
        EXPECT_EQ(dial.TickCount(), c.ticks);
        EXPECT_EQ(dial.Spacing(), c.spacing);
    }
}

TEST_F(GraphTest, DialReducesLongitudesByItsAngle) {
    TDDial dial;
    dial.SetHoroscope(a.get());
    for (int angle : {30, 60, 90}) {
        dial.SetAngle(angle);
        for (int n = 1; n <= 11; ++n) {
            long double x = a->PointLongitude(n);
            EXPECT_NEAR(double(dial.Strip(1).Position[n]), double(x - angle * std::trunc(x / angle)), 1e-9);
            EXPECT_LT(dial.Strip(1).Position[n], angle);
        }
        EXPECT_NEAR(double(dial.Strip(2).Position[12]), std::fmod(double(b->CuspLongitude(1)), angle), 1e-6);
    }
}

// The compatibility tiers, with one real synastry aspect of the couple.
TEST_F(GraphTest, CompatibilityWeightsAnAspectByItsTier) {
    // Find an aspect of Anna's area points to one of Bela's points.
    const char* areas[] = {"SU", "MO", "ME", "VE", "MA", "AS", "MC"};
    int area = 0, other = -1;
    for (int t = 0; t < 7 && other < 0; ++t)
        for (int j = 0; j <= 13; ++j) {
            if (j == 11 || PointCode[j] == std::string(areas[t])) continue;
            if (a->SynastryAspectTone(areas[t], PointCode[j]) != "U") {
                area = t + 1;
                other = j;
                break;
            }
        }
    ASSERT_GE(other, 0) << "the couple has no scored synastry aspect";
    const std::string c = areas[area - 1], o = PointCode[other];
    const std::string tone = a->SynastryAspectTone(c, o);
    const int slot = a->SynastryAspectSlot(c, o);
    const double degrees = double(DecimalToDegMin(a->SynastryAspectOrb(c, o) / 60));
    const int column = area <= 5 ? area : area + 7;
    const double weight[14] = {10, 10, 6, 6, 6, 4, 4, 1, 1, 1, 2, 0, 10, 5};
    int whole = int(std::ceil(degrees));
    struct Tier {
        int strong, medium, weak;
        double w;
    } tiers[] = {{whole, whole + 3, whole + 6, 1.0},
                 {whole - 1, whole, whole + 3, 0.8},
                 {whole - 2, whole - 1, whole, 0.6},
                 {whole - 3, whole - 2, whole - 1, 0.0}};
    for (const Tier& t : tiers) {
        TCompatibility g;
        g.SetTierOrb(3, slot + 1, column, t.strong);
        g.SetTierOrb(2, slot + 1, column, t.medium);
        g.SetTierOrb(1, slot + 1, column, t.weak);
        g.SetHoroscope1(a.get());
        g.SetHoroscope2(b.get());
        const auto& codes = tone == "+" ? g.HarmonyCodes(1, area) : g.TensionCodes(1, area);
        const auto& scores = tone == "+" ? g.HarmonyScores(1, area) : g.TensionScores(1, area);
        std::string code = c + "X" + tone + o + "Z";
        auto it = std::find(codes.begin(), codes.end(), code);
        ASSERT_NE(it, codes.end()) << code;  // listed even with weight 0
        EXPECT_EQ(scores[it - codes.begin()], std::to_string(int(std::lround(weight[other] * t.w * 10))));
    }
}

// Words too wide for a row's label box are drawn smaller, never past the box
// into the gaps beside it.
TEST_F(GraphTest, CompatibilityLabelsStayInsideTheirBoxes) {
    TCompatibility g;
    g.SetHoroscope1(a.get());
    g.SetHoroscope2(b.get());
    for (int row = 1; row <= 7; ++row)
        g.RowLabels[size_t(row)] = {"Συναισθήματα και έκφραση: αρμονία", "Κοινοί στόχοι: ένταση"};
    for (const TSize size : {TSize{580, 380}, TSize{1160, 760}}) {
        TBitmap bmp(size.cx, size.cy);
        bmp.Canvas().Brush = TBrush{clWhite, bsSolid};
        bmp.Canvas().FillRect(Rect(0, 0, size.cx, size.cy));
        g.Layout(Rect(0, 0, size.cx, size.cy));
        g.DrawGraph(bmp.Canvas());
        bmp.Canvas().Release();
        MaybeSavePng(bmp, "compatibility_labels_" + std::to_string(size.cx));
        for (int row = 1; row <= 7; ++row) {
            const TRect& box = g.LabelBox(row);
            const TRect gaps[] = {{g.SymbolBox(1, row).Right, box.Top, box.Left, box.Bottom},
                                  {box.Right, box.Top, g.SymbolBox(2, row).Left, box.Bottom}};
            for (const TRect& gap : gaps) {
                ASSERT_GT(gap.Right, gap.Left) << "row " << row;
                EXPECT_EQ(CountColour(bmp, gap, clWhite), (gap.Right - gap.Left) * (gap.Bottom - gap.Top))
                    << "row " << row << " at width " << size.cx;
            }
        }
    }
}

// Twins: every point stands in conjunction with its twin, the Sun with the Sun.
TEST(CompatibilityTwins, SamePointPairsCountForPersonTwoOnly) {
    auto one = MakeChart(kAnna), two = MakeChart(kAnna);
    LinkCouple(*one, *two);
    ASSERT_NE(one->SynastryAspectTone("SU", "SU"), "U");
    TCompatibility g;
    g.SetHoroscope1(one.get());
    g.SetHoroscope2(two.get());
    auto sunToSun = [&](int person) {
        int n = 0;
        for (const auto* list : {&g.HarmonyCodes(person, 1), &g.TensionCodes(person, 1)})
            for (const std::string& code : *list)
                n += code.size() == 7 && code.rfind("SUX", 0) == 0 && code.substr(4) == "SUZ";
        return n;
    };
    EXPECT_EQ(sunToSun(1), 0);
    EXPECT_EQ(sunToSun(2), 1);
    // No tier loaded: every orb is 0, so only the exact Sun-Sun conjunction weighs, with the Sun's 10.
    EXPECT_DOUBLE_EQ(g.HarmonySum(2, 1) + g.TensionSum(2, 1), 10);
    EXPECT_DOUBLE_EQ(g.HarmonySum(1, 1) + g.TensionSum(1, 1), 0);
}

TEST_F(GraphTest, CompatibilityPercentagesUseTheirFullScales) {
    TCompatibility g;
    for (int tier = 1; tier <= 3; ++tier)
        for (int s = 1; s <= 13; ++s)
            for (int p = 0; p <= 21; ++p) g.SetTierOrb(tier, s, p, 30);
    g.SetHoroscope1(a.get());
    g.SetHoroscope2(b.get());
    double sum = 0;
    for (int p = 1; p <= 2; ++p)
        for (int t = 1; t <= 7; ++t) {
            sum += g.HarmonySum(p, t);
            EXPECT_DOUBLE_EQ(g.HarmonyPercent(p, t), std::min(100.0, g.HarmonySum(p, t) * 100 / 30));
            EXPECT_DOUBLE_EQ(g.TensionPercent(p, t), std::min(100.0, g.TensionSum(p, t) * 100 / 30));
        }
    EXPECT_DOUBLE_EQ(g.OverallHarmony(), sum);
    EXPECT_DOUBLE_EQ(g.OverallHarmonyPercent(), std::min(100.0, sum * 100 / 270));
    // Sun to Sun counts for person 2 only.
    for (const auto& code : g.HarmonyCodes(1, 1)) EXPECT_NE(code.substr(3), "+SUZ");
    for (const auto& code : g.TensionCodes(1, 1)) EXPECT_NE(code.substr(3), "-SUZ");
    // Without a second chart the lists are empty.
    g.SetHoroscope2(nullptr);
    EXPECT_TRUE(g.HarmonyCodes(1, 1).empty());
    EXPECT_EQ(g.HarmonySum(1, 1), 0);
}

// Orb rows in table order, as the data layer hands them out.
class FakeOrbRows : public TOrbRows {
public:
    std::vector<TOrbRow> rows;
    bool Locate(const std::string& name, int point) override {
        auto upper = [](std::string s) {
            for (char& ch : s) ch = char(std::toupper(static_cast<unsigned char>(ch)));
            return s;
        };
        for (at_ = 0; at_ < rows.size(); ++at_)
            if (upper(rows[at_].OrbisName) == upper(name) && rows[at_].OrbisPlanetOrCusp == point)
                return true;
        return false;
    }
    bool ReadRow(TOrbRow& row) override {
        if (at_ >= rows.size()) return false;
        row = rows[at_++];
        return true;
    }

private:
    size_t at_ = 0;
};

TEST(CompatibilityOrbs, TierFilledFromItsSetUntilTheNameChanges) {
    auto row = [](const char* name, int point, int base) {
        TOrbRow r{name, point, {}};
        for (int col = 0; col < OrbColumnCount; ++col) r.Degrees[col] = base + col;
        return r;
    };
    FakeOrbRows table;
    table.rows = {row("Wide", 1, 90), row("Close", 1, 10), row("CLOSE", 3, 20), row("close", 14, 30),
                  row("Wide", 2, 80)};
    TCompatibility g;
    g.SetTierOrb(2, 2, 5, 77);   // cleared by loading
    g.SetTierOrb(2, 1, 16, 66);  // outside points 1..14: kept
    g.LoadOrbs(table, 2, "close");
    // Columns D_0, D_30, D_45, D_60, D_90, D_120, D_135, D_150, D_180 fill slot numbers 1, 3, 4, 5, 7, 9, 10,
    // 11, 13.
    const int slotOfColumn[] = {1, 3, 4, 5, 7, 9, 10, 11, 13};
    for (int col = 0; col < OrbColumnCount; ++col) {
        EXPECT_EQ(g.TierOrb(2, slotOfColumn[col], 1), 10 + col);
        EXPECT_EQ(g.TierOrb(2, slotOfColumn[col], 3), 20 + col);
        EXPECT_EQ(g.TierOrb(2, slotOfColumn[col], 14), 30 + col);
        EXPECT_EQ(g.TierOrb(2, slotOfColumn[col], 2), 0) << "a row of the next set";
    }
    for (int slot : {2, 6, 8, 12}) EXPECT_EQ(g.TierOrb(2, slot, 3), 0);
    EXPECT_EQ(g.TierOrb(2, 2, 5), 0);
    EXPECT_EQ(g.TierOrb(2, 1, 16), 66);
    EXPECT_EQ(g.TierOrb(1, 1, 1), 0) << "other tiers untouched";
    // An unknown set clears the tier and loads nothing.
    g.LoadOrbs(table, 2, "Missing");
    EXPECT_EQ(g.TierOrb(2, 1, 1), 0);
}

class FakeLanguage : public TLanguageTexts {
public:
    explicit FakeLanguage(std::string country) : country_(std::move(country)) {}
    std::string GetText(int id) const override {
        switch (id) {
        case 953: return "He";
        case 954: return "he";
        case 955: return "She";
        case 956: return "she";
        case 969: return "'s";
        default: return "<" + std::to_string(id) + ">";
        }
    }
    std::string Country() const override { return country_; }

private:
    std::string country_;
};

TEST_F(GraphTest, TextExpanderFillsPersonAndPartner) {
    TTransMsg msg;
    FakeLanguage uk("UK");
    msg.TransLines = {"%Z1 loves %X. Then %Z1 smiles.", "%X6 and %Z5 dog`new line"};
    msg.ExpandPlaceholders(a.get(), b.get(), 2, uk);
    ASSERT_EQ(msg.TransLines.size(), 2u);
    // Line breaks of the stored text go; "`" makes the new ones.
    EXPECT_EQ(msg.TransLines[0], "He loves Anna. Then he smiles.Anna Kovacs and Bela's dog");
    EXPECT_EQ(msg.TransLines[1], "new line");
    EXPECT_EQ(msg.LastWhich(), 2);

    msg.TransLines = {"with %Z1 and %X1"};
    msg.ExpandPlaceholders(b.get(), nullptr, 1, uk);
    EXPECT_EQ(msg.TransLines[0], "with she and he");

    FakeLanguage sw("SW");
    b->SetFirstName("Janos");
    msg.TransLines = {"%Z5"};
    msg.ExpandPlaceholders(a.get(), nullptr, 1, sw);
    EXPECT_EQ(msg.TransLines[0], "Janos");
}

// The possessive of a first name: text 969 appended, but for a name ending
// in a hissing sound in Danish and German an apostrophe, in English after an
// "s" an apostrophe, and in Swedish the name as it stands.
TEST(TextExpander, PossessivesOfFirstNames) {
    const struct {
        const char *Country, *Name, *Want;
    } cases[] = {
        {"UK", "Lars", "Lars'"},    {"UK", "Anna", "Anna's"},    {"UK", "Felix", "Felix's"},
        {"DK", "Lars", "Lars'"},    {"DK", "Anna", "Anna's"},    {"DK", "Max", "Max'"},
        {"GE", "Hans", "Hans'"},    {"GE", "Strauß", "Strauß'"}, {"GE", "Fritz", "Fritz'"},
        {"GE", "Karin", "Karin's"}, {"SW", "Janos", "Janos"},    {"HU", "Lars", "Lars's"},
        {"NR", "Lars", "Lars'"},    {"DU", "Anna", "Anna's"},    {"DU", "Peter", "Peters"},
        {"DU", "Anne", "Annes"},    {"DU", "René", "René's"},    {"DU", "Max", "Max'"},
        {"FI", "Lars", "Larsin"},   {"FI", "Mikko", "Miko's"},   {"FI", "Antti", "Anti's"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PossessiveOfName(c.Country, c.Name, FakeLanguage(c.Country)), c.Want)
            << c.Country << " " << c.Name;
}

TEST(TextExpander, ReplacementHoldingItsOwnTokenEnds) {
    std::string text = "a %X b %X";
    TTransMsg::ReplaceToken(text, "%X", "[%X]", "");
    EXPECT_EQ(text, "a [%X] b [%X]");
    std::string longText(100000, 'x');
    longText += "%X";
    TTransMsg::ReplaceToken(longText, "%X", "y", "");
    EXPECT_EQ(longText.size(), 100001u);
}

// The sentence-start form follows the end of any sentence and a paragraph
// mark, also across a line break; within a sentence the normal form stays.
TEST(TextExpander, TheStartFormBeginsEverySentence) {
    const struct {
        const char* Text;
        const char* Want;
    } cases[] = {
        {"%X. %X", "S. S"},         {"%X? %X! %X", "S? S! S"}, {"Yes.\r\n%X", "Yes.\r\nS"},
        {"end.`%X", "end.`S"},      {"no`%X", "no`S"},         {"\"Go.\" %X", "\"Go.\" S"},
        {"and %X, %X", "and n, n"}, {"so: %X", "so: n"},       {"a.m %X", "a.m n"},
    };
    for (const auto& c : cases) {
        std::string text = c.Text;
        TTransMsg::ReplaceToken(text, "%X", "n", "S");
        EXPECT_EQ(text, c.Want) << c.Text;
    }
}

}  // namespace
