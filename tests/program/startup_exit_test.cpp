// The program's start and end: the tip of the day, Escape, File > Exit.
#include <fstream>

#include "program_harness.h"

namespace {

TEST_F(ProgramScenario, TheTipOfTheDayClosesByEscapeAndExitEndsTheProgram) {
    const int result = RunWithTip([](TUser& user) {
        TWindow tip = user.WaitWindow("Tip of the Day");
        ASSERT_TRUE(tip);
        EXPECT_NE(user.Texts(tip).find("Did you know"), std::string::npos) << user.Texts(tip);
        user.Key(Qt::Key_Escape);
        EXPECT_TRUE(user.WaitWindowGone("Tip of the Day")) << "Escape left the tip of the day open";
        user.Menu({"File", "Exit"});
    });
    EXPECT_EQ(result, 0);
}

}  // namespace

namespace {

// An installation file that offers no language: the program says so and ends
// instead of starting in a language that does not exist.
TEST_F(ProgramScenario, WithoutALanguageTheProgramSaysSoAndEnds) {
    {
        std::ofstream installation(ProgramFolder() + "ZAZed.STD", std::ios::trunc);
        installation << "[Installation]\nSourcePath=\n\n[Languages]\n";
    }
    std::string said;
    RunWithTip(
        [&](TUser& user) {
            TWindow message = user.WaitDialog();
            ASSERT_TRUE(message);
            said = user.Texts(message);
            user.Key(Qt::Key_Return);
        },
        std::chrono::seconds(30));
    EXPECT_NE(said.find("Missing Country settings!"), std::string::npos) << said;
}

}  // namespace
