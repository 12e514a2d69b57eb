// The main window's commands that reach outside the program or set where the
// user lives: the home place, the help file and the manual.
#include "appdata/data_collection.h"
#include "appdata/zid_setup.h"
#include "platform/base/paths.h"
#include "platform/gui/application.h"
#include "ui/interp/message_dialog.h"
#include "ui/main/main_form.h"
#include "ui/main/show_msg.h"
#include "ui/persons/search_dlg.h"

namespace {

constexpr int HomeStateText = 673;
constexpr int HomeTownText = 674;
constexpr const char* ManualFile = "MANUAL/Manual.htm";

}  // namespace

bool TMainForm::DefineHere() {
    if (!data_) return false;
    if (!searchDlg_) searchDlg_ = std::make_unique<TSearchDlg>(persons_);
    const std::string caption = ApplicationTitle();
    if (::ShowInformation(Language1.GetText(HomeStateText), caption) != mrOk) return false;
    if (searchDlg_->PickState() != mrOk) return false;
    const std::string state = searchDlg_->PickedText();
    if (::ShowInformation(Language1.GetText(HomeTownText), caption) != mrOk) return false;
    if (searchDlg_->PickPlace(state) != mrOk) return false;
    const std::string place = searchDlg_->PickedText();
    ZidSetup().SetStartupPlace(state + "|" + place);
    data_->SetPrefString(StartupLanguage() + "_Country", state);
    data_->SetPrefString(StartupLanguage() + "_City", place);
    return true;
}

void TMainForm::Help2Click() {
    // The help file has no folder of its own: it is looked for in the program folder.
    const std::string path = ResolvePath(ProgramFolder() + helpFile_);
    if (helpFile_.empty() || !FileExists(path)) {
        ShowMessageOk("The help file \"" + helpFile_ + "\" is not installed in the program folder.",
                      ApplicationTitle());
        return;
    }
    OpenDocument(path);  // a file the desktop cannot open is not reported
}

void TMainForm::ShowHelpTopic(int) {
    // Topics open within the help file of the language.
    Help2Click();
}

void TMainForm::Manual1Click() {
    if (Language1.Country() == "SW") return;
    const std::string path = ResolvePath(ProgramFolder() + ManualFile);
    if (FileExists(path)) {
        OpenDocument(path);
        return;
    }
    if (MessageWithWebButton("Manual not found", "Download from WEB ? ", false) == mrOk)
        OpenInBrowser(ManualWebAddress);
}
