#include "platform/base/language_code.h"

#include <gtest/gtest.h>

namespace {

// Capitals by the language's rules: every accent of every script stays;
// Greek capitals lose the tonos, as Greek typography sets them.
TEST(LanguageCode, CapitalsFollowTheLanguagesRules) {
    const struct {
        const char *Language, *Text, *Capitals;
    } cases[] = {
        {"GE", "Sabine Jürgens", "SABINE JÜRGENS"},
        {"GE", "Strauß", "STRAUSS"},
        {"HU", "Nagy Gábor", "NAGY GÁBOR"},
        {"HU", "Kőrösi Szűcs", "KŐRÖSI SZŰCS"},
        {"DK", "Søren Ærø", "SØREN ÆRØ"},
        {"UK", "Łęczyca İğdır", "ŁĘCZYCA İĞDIR"},
        {"UK", "Новоград", "НОВОГРАД"},
        {"GR", "Νίκος Παπαδόπουλος", "ΝΙΚΟΣ ΠΑΠΑΔΟΠΟΥΛΟΣ"},
        {"GR", "Μαΐου", "ΜΑΪΟΥ"},  // the diaeresis stays: it is no accent
        {"", "Ελένη", "ΕΛΈΝΗ"},    // no language: the tonos stays
    };
    for (const auto& c : cases) EXPECT_EQ(UpperCaseIn(c.Text, c.Language), c.Capitals) << c.Text;
}

TEST(LanguageCode, ProgramCodesNameTheirIsoLanguages) {
    const struct {
        const char *Code, *Iso;
    } cases[] = {{"DK", "da"},    {"GE", "de"}, {"GR", "el"}, {"HU", "hu"},
                 {"BR", "pt_BR"}, {"UK", "en"}, {"XX", "en"}};
    for (const auto& c : cases) EXPECT_EQ(IsoLanguageOf(c.Code), c.Iso) << c.Code;
}

}  // namespace
