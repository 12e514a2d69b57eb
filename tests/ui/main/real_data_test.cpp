#include <gtest/gtest.h>

#include "appdata/data_collection.h"
#include "appdata/orb_table_rows.h"
#include "astro/horoscope.h"
#include "tests/ui/main/program_window.h"

namespace {

// The window over a copy of the generated program folder: its tables open
// through the database components, with no problem to report.
TEST(RealDataStartup, TheWindowStartsOverTheGeneratedDataFolder) {
    TProgramWindow program(false);
    ASSERT_TRUE(program.Started());
    for (const std::string& problem : program.Form().StartupProblems()) ADD_FAILURE() << problem;
    ASSERT_NE(DataCollection(), nullptr);
    EXPECT_FALSE(DataCollection()->LanguageCode().empty());
}

// In every language the four orb sets of the Options menu are found in that
// language's orb table under their shown names, and the start's synastry set
// gives the charts their orbs: Sun and Moon conjunctions of 10 degrees.
TEST(RealDataStartup, EveryLanguagesChartsGetTheOrbsOfItsOrbSets) {
    TProgramWindow program(false);
    ASSERT_TRUE(program.Started());
    TMainForm& main = program.Form();
    for (const char* code : {"UK", "DK", "GE", "GR", "HU"}) {
        SCOPED_TRACE(code);
        program.ChooseLanguage(code);
        ASSERT_EQ(main.Language1.Country(), code);
        TOrbTableRows rows(DataCollection()->OrbValues());
        for (int text = 1014; text <= 1017; ++text) {
            THoroscope chart;
            EXPECT_TRUE(LoadChartOrbs(chart, rows, main.Language1.GetText(text)))
                << main.Language1.GetText(text);
            EXPECT_GT(chart.Orb(0, 1), 0) << main.Language1.GetText(text);
        }
        main.Item("Synastry1")->Click();
        for (int slot = 1; slot <= 2; ++slot) {
            EXPECT_EQ(main.Chart(slot)->Orb(0, 1), 10 * 60) << "slot " << slot;
            EXPECT_EQ(main.Chart(slot)->Orb(0, 2), 10 * 60) << "slot " << slot;
        }
    }
}

}  // namespace
