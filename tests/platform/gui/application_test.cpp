// The application object: exceptions that leave event handlers, the menu
// tree and the registry file.
#include <gtest/gtest.h>

#include <QTimer>
#include <cstdlib>

#include "platform/base/exceptions.h"
#include "platform/base/registry.h"
#include "platform/gui/application.h"
#include "platform/gui/menus.h"
#include "support/temp_folder.h"

namespace {

TEST(Application, ExceptionOfAnEventHandlerGoesToTheHandlerAndAbortIsSilent) {
    std::vector<std::string> seen;
    SetExceptionHandler([&](const std::exception& e) { seen.push_back(e.what()); });
    // Queued ahead of the other exception, so it would be the first entry in seen if it were
    // reported.
    QTimer::singleShot(0, [] { throw EAbort(); });
    QTimer::singleShot(0, [] { throw EConvertError("'x' is not a number"); });
    // At most five passes, so an exception that never arrives fails the test instead of hanging
    // it.
    for (int i = 0; i < 5 && seen.empty(); ++i) ProcessMessages();
    // The handler holds a reference to the local vector and must be gone before the test returns.
    SetExceptionHandler(nullptr);
    EXPECT_EQ(seen, std::vector<std::string>{"'x' is not a number"});
}

TEST(Menus, ItemsFoundByNameAndClickedThroughTheCommandHook) {
    TMainMenu menu;
    TMenuItem* file = menu.Items().Add("&File", "File1");
    TMenuItem* exit = file->Add("E&xit", "Exit1");
    file->Add("-", "N1");
    EXPECT_EQ(menu.Items().Find("Exit1"), exit);
    EXPECT_EQ(menu.Items().Find("Nothing"), nullptr);
    std::vector<std::string> order;
    SetMenuCommandHook([&] { order.push_back("hook"); });
    exit->OnClick = [&](TMenuItem* sender) { order.push_back(sender->Name); };
    exit->Click();
    // The hook refers to the local vector too, so it is taken out before the test ends.
    SetMenuCommandHook(nullptr);
    EXPECT_EQ(order, (std::vector<std::string>{"hook", "Exit1"}));
    // A check mark stays what the program set, also after a click.
    exit->SetChecked(true);
    exit->Click();
    EXPECT_TRUE(exit->Checked());
}

TEST(Registry, ValuesLiveInTheUsersConfigurationFolder) {
    TTempFolder folder;
    // Points the registry at a temporary folder, so the test does not touch the user's own
    // settings.
    setenv("XDG_CONFIG_HOME", folder.Path().c_str(), 1);
    EXPECT_EQ(TRegistry::FileName(), folder.Path() + "zid/registry.ini");
    {
        TRegistry reg;
        reg.RootKey = HKEY_LOCAL_MACHINE;
        EXPECT_FALSE(reg.OpenKey("\\SOFTWARE\\Maker\\Program", false));
        // The last argument allows the key to be created; without it the same call failed just
        // before.
        ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Maker\\Program", true));
        reg.WriteString("SystemPath", "/opt/zid/");
    }
    // The writing object is gone by now, so the value must have outlived it.
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Maker\\Program", false));
    EXPECT_EQ(reg.ReadString("SystemPath"), "/opt/zid/");
    reg.RootKey = HKEY_CURRENT_USER;
    // The same path under another root key is a different key, and nothing was written there.
    EXPECT_FALSE(reg.OpenKey("\\SOFTWARE\\Maker\\Program", false));
    // A folder that cannot be made is the registry's error.
    folder.WriteFile("blocked", "");
    // A plain file now stands where the folder is needed, so the folder cannot be created.
    setenv("XDG_CONFIG_HOME", folder.Path("blocked").c_str(), 1);
    TRegistry blocked;
    EXPECT_THROW(blocked.OpenKey("\\SOFTWARE\\Maker\\Program", true), EIniFileException);
    // The environment belongs to the whole process, and later tests must not inherit the blocked
    // path.
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
