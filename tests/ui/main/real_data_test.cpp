#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "appdata/data_collection.h"
#include "astro/astro_fixture.h"
#include "platform/base/paths.h"
#include "platform/gui/dialog_form.h"
#include "support/temp_folder.h"
#include "ui/main/main_form.h"

namespace {

// The window over a copy of the generated program folder: its tables open
// through the database components, with no problem to report.
TEST(RealDataStartup, TheWindowStartsOverTheGeneratedDataFolder) {
    TTempFolder folder;
    namespace fs = std::filesystem;
    for (const auto& entry : fs::directory_iterator(ZID_PROGRAM_DIR))
        if (entry.path().filename() != "zid")
            fs::copy(entry.path(), folder.Path() + entry.path().filename().string(),
                     fs::copy_options::recursive);
    setenv("XDG_CONFIG_HOME", folder.Path("config").c_str(), 1);
    SetProgramFolder(folder.Path());
    OpenProgramEphemeris();
    {
        TMainForm form;
        ASSERT_TRUE(form.StartupGate());
        for (const std::string& problem : form.StartupProblems()) ADD_FAILURE() << problem;
        ASSERT_NE(DataCollection(), nullptr);
        EXPECT_FALSE(DataCollection()->LanguageCode().empty());
    }
    ClearModalScripts();
    SetProgramFolder("");
}

}  // namespace
