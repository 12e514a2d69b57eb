#pragma once
// The real main window over a copy of the generated program folder, started
// as the program starts it (start-up, shown, FormShow), with its settings in
// a configuration folder of its own. Freed with the copy.

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "astro/astro_fixture.h"
#include "platform/base/paths.h"
#include "platform/gui/dialog_form.h"
#include "support/temp_folder.h"
#include "ui/main/main_form.h"

class TProgramWindow {
public:
    // shown: the window is shown and FormShow runs, as in the program.
    explicit TProgramWindow(bool shown = true) {
        namespace fs = std::filesystem;
        for (const auto& entry : fs::directory_iterator(ZID_PROGRAM_DIR))
            if (entry.path().filename() != "zid")
                fs::copy(entry.path(), folder_.Path() + entry.path().filename().string(),
                         fs::copy_options::recursive);
        setenv("XDG_CONFIG_HOME", folder_.Path("config").c_str(), 1);
        SetProgramFolder(folder_.Path());
        OpenProgramEphemeris();
        form_ = std::make_unique<TMainForm>();
        started_ = form_->StartupGate();
        if (started_ && shown) {
            form_->Show();
            form_->FormShow();
        }
    }
    ~TProgramWindow() {
        form_.reset();
        ClearModalScripts();
        SetProgramFolder("");
    }
    TMainForm& Form() { return *form_; }
    bool Started() const { return started_; }
    std::string Folder() const { return folder_.Path(); }

private:
    TTempFolder folder_;
    std::unique_ptr<TMainForm> form_;
    bool started_ = false;
};
