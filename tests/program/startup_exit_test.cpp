// The program's start and end: the tip of the day, Escape, File > Exit.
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
