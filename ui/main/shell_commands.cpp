// The main window's commands that reach outside the program or set where the
// user lives: the home place, the help pages and the manual.
#include "appdata/data_collection.h"
#include "appdata/help_topics.h"
#include "appdata/zid_setup.h"
#include "platform/base/paths.h"
#include "platform/gui/application.h"
#include "platform/gui/forms.h"
#include "ui/interp/message_dialog.h"
#include "ui/main/main_form.h"
#include "ui/main/show_msg.h"
#include "ui/persons/search_dlg.h"

namespace {

constexpr int HomeStateText = 673;
constexpr int HomeTownText = 674;
constexpr const char* ManualFile = "MANUAL/Manual.htm";
// "No program to show the help page was found ... %s".
constexpr int NoHelpViewerText = 908;

}  // namespace

bool TMainForm::DefineHere() {
    if (!data_) return false;
    if (!searchDlg_) searchDlg_ = std::make_unique<TSearchDlg>(persons_);
    const std::string caption = ApplicationTitle();
    if (::ShowInformation(Language1.GetText(HomeStateText), caption) != mrOk) return false;
    if (searchDlg_->PickState() != mrOk) return false;
    std::string state = searchDlg_->PickedText();
    if (::ShowInformation(Language1.GetText(HomeTownText), caption) != mrOk) return false;
    if (searchDlg_->PickPlace(state) != mrOk) return false;
    std::string place = searchDlg_->PickedText();
    // Kept by the names the atlas stores, which every language finds.
    std::string stateId, storedState;
    if (data_->FindState(state, stateId, storedState)) {
        state = storedState;
        if (data_->FindTown(stateId, place)) place = data_->Places().FieldByName("PlaceName")->AsString();
    }
    ZidSetup().SetStartupPlace(state + "|" + place);
    data_->SetPrefString(StartupLanguage() + "_Country", state);
    data_->SetPrefString(StartupLanguage() + "_City", place);
    return true;
}

void TMainForm::ShowHelpTopic(int context) {
    const std::string folder = HelpFolderOf(ProgramFolder(), Language1.Country());
    const THelpTopic topic = FindHelpTopic(folder, context);
    if (topic.Page.empty()) {
        ShowMessageOk("The help pages are not installed in the program folder (\"" + folder + "\").",
                      ApplicationTitle());
        return;
    }
    if (OpenDocument(topic.Page, topic.Anchor)) return;
    // Without a program to show it the user learns where the page is.
    std::string text = Language1.GetText(NoHelpViewerText);
    const std::size_t at = text.find("%s");
    if (at == std::string::npos)
        text += (text.empty() ? "" : "\n") + topic.Page;
    else
        text.replace(at, 2, topic.Page);
    ShowMessageOk(text, ApplicationTitle());
}

void TMainForm::ContextHelp1Click() {
    TForm* form = ActiveForm();
    ShowHelpTopic(form ? form->HelpContext : 0);
}

void TMainForm::Manual1Click() {
    if (Language1.Country() == "SW") return;
    const std::string path = ResolvePath(ProgramFolder() + ManualFile);
    if (FileExists(path)) {
        OpenLocalFile(path);
        return;
    }
    if (MessageWithWebButton(LookupDictionaryOrDefault("ManualNotFound", "Manual not found"),
                             LookupDictionaryOrDefault("DownloadFromWeb", "Download from WEB ? "),
                             false) == mrOk)
        OpenWebPage(ManualWebAddress);
}
