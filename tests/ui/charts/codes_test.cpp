/*
 * Checks the functions that turn chart scores, signs and bar numbers into the short codes that
 * texts are looked up by. Tables of inputs sit next to the exact codes expected, with values
 * picked close to the band limits and just outside the valid range. No window or chart is built,
 * as the functions take plain values.
 */
#include <gtest/gtest.h>

#include "ui/charts/chart_codes.h"

TEST(ChartCodes, OverallScoresRoundHalfToEvenIntoBands) {
    struct Case {
        char kind;
        double score;
        const char* code;
    };
    // Rounding comes before the choice of band: 40.5 becomes 40 (D), 65.5 becomes 66 (A), 50.5
    // becomes 50 (C). The range check follows it too, so 100.4 counts as 100 but 100.6 gives no
    // code.
    const Case cases[] = {
        {'P', 40.5, "8PD"}, {'P', 65.5, "8PA"},  {'P', 25.4, "8PE"}, {'P', 25.5, "8PD"}, {'N', 50.5, "8NC"},
        {'N', 51.0, "8NB"}, {'P', 100.4, "8PA"}, {'P', 100.6, ""},   {'N', -0.6, ""},    {'N', -0.4, "8NE"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OverallScoreCode(c.kind, c.score), c.code) << c.kind << " " << c.score;
}

TEST(ChartCodes, PlanetSymbolClassAndLevels) {
    struct Case {
        int row;
        double harmony, tension;
        const char *text, *level;
    };
    // Text and Level can fail separately: a harmony of 120 still gets class A, but its Level is
    // empty.
    const Case cases[] = {
        {4, 70, 62, "4XA", "4523"},   {1, 34.4, 34.6, "1XD", "0123"}, {7, 0, 0, "7XE", "0101"},
        {2, 67.5, 41, "2XB", "4523"}, {5, 120, 40, "5XA", ""},
    };
    for (const Case& c : cases) {
        const TSymbolCodes codes = PlanetSymbolCodes(c.row, c.harmony, c.tension);
        EXPECT_EQ(codes.Text, c.text) << c.row;
        EXPECT_EQ(codes.Level, c.level) << c.row;
    }
}

TEST(ChartCodes, CentreButtonAndBars) {
    const TCentreCodes c = CentreButtonCodes("VE", "AR", "LI");
    EXPECT_EQ(c.Text, "VEAR/VELI");
    EXPECT_EQ(c.Reversed, "VELI/VEAR");
    const char* points[] = {"", "VE", "MA", "SU", "ME", "MO", "DS", "MC", ""};
    // Bars 0 and 8 have no point and give row 0; bars 1 to 7 reach each row from 1 to 7 once.
    const int rows[] = {0, 4, 5, 1, 3, 2, 6, 7, 0};
    for (int bar = 0; bar <= 8; ++bar) {
        EXPECT_EQ(CompatibilityBarPoint(bar), points[bar]);
        EXPECT_EQ(CompatibilityBarRow(bar), rows[bar]);
    }
}

TEST(ChartCodes, ElementAndModalityClasses) {
    struct Case {
        bool element;
        int cType, score;
        double other;
        const char *first, *second;
    };
    // The flag decides how cType is read: type 1 is XA as an element, XC as a modality. Second
    // adds Z and a letter to First, except at 68 against 69.
    const Case cases[] = {
        {true, 2, 20, 33.5, "XFC", "XFCZA"}, {true, 1, 7, 7.5, "XAE", "XAEZD"},
        {true, 3, 8, 31.5, "XWD", "XWDZA"},  {true, 4, 68, 69, "XEA", "XEA"},
        {false, 1, 69, 10, "XC", "XCZD"},    {false, 2, 39, 40, "XSB", "XSBZA"},
        {false, 3, 0, 9.5, "XME", "XMEZD"},  {false, 3, 29, 8.5, "XMC", "XMCZE"},
    };
    for (const Case& c : cases) {
        const TGroupCodes codes = GroupBarCodes(c.element, c.cType, c.score, c.other);
        EXPECT_EQ(codes.First, c.first) << c.element << c.cType << " " << c.score;
        EXPECT_EQ(codes.Second, c.second) << c.element << c.cType << " " << c.score;
    }
}
