#pragma once
// The main window over a copy of the generated program folder, started as the
// program starts; the copy and the user's configuration folder go at the end.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "astro/astro_fixture.h"
#include "platform/base/paths.h"
#include "platform/gui/dialog_form.h"
#include "support/temp_folder.h"
#include "ui/main/main_form.h"

class TProgramCopy {
public:
    TProgramCopy() {
        namespace fs = std::filesystem;
        for (const auto& entry : fs::directory_iterator(ZID_PROGRAM_DIR))
            if (entry.path().filename() != "zid")
                fs::copy(entry.path(), folder_.Path() + entry.path().filename().string(),
                         fs::copy_options::recursive);
        setenv("XDG_CONFIG_HOME", folder_.Path("config").c_str(), 1);
        SetProgramFolder(folder_.Path());
        OpenProgramEphemeris();
    }
    ~TProgramCopy() {
        form_.reset();
        ClearModalScripts();
        SetProgramFolder("");
    }
    TProgramCopy(const TProgramCopy&) = delete;
    TProgramCopy& operator=(const TProgramCopy&) = delete;

    // Starts the main window (again, after the last one shut down).
    TMainForm& Start() {
        form_.reset();
        form_ = std::make_unique<TMainForm>();
        EXPECT_TRUE(form_->StartupGate());
        return *form_;
    }
    // Shuts the main window down as the user's exit does.
    void Stop() {
        if (form_) form_->FormClose();
        form_.reset();
    }
    TMainForm& Form() { return *form_; }
    const TTempFolder& Folder() const { return folder_; }

    // Chooses the language of that code from the Language menu.
    void ChooseLanguage(const std::string& code) {
        for (int tag = 1; tag <= 14; ++tag)
            if (LanguageCodeOfTag(tag) == code) form_->LanguageItem(tag)->Click();
        ASSERT_EQ(form_->Language1.Country(), code);
    }

private:
    TTempFolder folder_;
    std::unique_ptr<TMainForm> form_;
};
