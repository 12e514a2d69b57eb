#include <gtest/gtest.h>

#include "appdata/data_collection.h"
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

}  // namespace
