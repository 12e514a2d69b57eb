// The services the chart and interpretation windows take from the main
// window: the names list as a drag source, the colour and picture dialogs,
// the interpretation texts, the video clip and the wheel window's wheels.
#include "appdata/data_collection.h"
#include "appdata/window_placement.h"
#include "appdata/zid_setup.h"
#include "appdata/zid_text_table.h"
#include "platform/base/paths.h"
#include "platform/gui/common_dialogs.h"
#include "ui/charts/wheel_view.h"
#include "ui/charts/wheel_win.h"
#include "ui/main/main_form.h"
#include "ui/persons/win_names.h"

bool TMainForm::IsNamesList(const TControl* control) const {
    // The checks for null keep a missing control from matching and the names window from being
    // read before it exists.
    return control && winNames_ && control == winNames_->Outline;
}

bool TMainForm::ExecuteColorDialog(TColor& color) {
    TColorDialog dialog;
    dialog.Color = color;
    if (!dialog.Execute()) return false;
    // The caller's colour changes only when the dialog is accepted.
    color = dialog.Color;
    return true;
}

bool TMainForm::ExecutePictureDialog(std::string& fileName) {
    TOpenDialog dialog;
    dialog.Title = Language1.GetText(1075);
    // The file types in the user's language; English where the strings lack them.
    const auto text = [this](int id, const char* english) {
        const std::string t = Language1.GetText(id);
        return t.empty() ? std::string(english) : t;
    };
    dialog.Filter = text(1444, "Pictures (*.bmp *.jpg *.jpeg *.png)") + "\n" + text(1445, "All files (*)");
    dialog.InitialDir = ProgramFolder();
    if (!dialog.Execute()) return false;
    fileName = dialog.FileName;
    return true;
}

TInterpTextTable* TMainForm::InterpTexts() const {
    if (!data_) return nullptr;
    const std::string language = Language1.Country();
    // The text table is kept between calls and rebuilt when the language changes. The form owns
    // it, so a pointer from an earlier call is no longer valid after a rebuild.
    if (!interpTexts_ || interpTextsLanguage_ != language) {
        TZidTable& table = data_->InterpretationTexts();
        if (!table.Active()) table.Open();
        interpTexts_ = std::make_unique<TZidTextTable>(table, language);
        interpTextsLanguage_ = language;
    }
    return interpTexts_.get();
}

// Title and text are written only when the code is found; on false the caller's strings are
// untouched.
bool TMainForm::LookupInterpretation(const std::string& code, std::string& title, std::string& text) const {
    if (code.empty()) return false;
    TInterpTextTable* texts = nullptr;
    try {
        texts = InterpTexts();
    } catch (const std::exception&) {
        return false;  // no texts: the window says none is available
    }
    if (!texts) return false;
    // The index is selected before each search, since the table object is shared between calls.
    texts->UseCodeIndex();
    if (!texts->FindCode(code)) return false;
    title = texts->Title();
    text.clear();
    for (const std::string& line : texts->TextK()) {
        // Breaks go between lines, not after the last. "a", "", "b" gives "a\n\nb", but empty
        // lines at the start vanish because the text is still empty then.
        if (!text.empty()) text += "\n";
        text += line;
    }
    return true;
}

void TMainForm::WheelViewClosed(const TRect& bounds) {
    TWindowPlacement& placement = ZidSetup().Windows[wkWheelView];
    // Edges become a position and a size: Left 100 and Right 500 give a Width of 400. The values
    // go into the settings in memory; no file is written here.
    placement.Left = bounds.Left;
    placement.Top = bounds.Top;
    placement.Width = bounds.Right - bounds.Left;
    placement.Height = bounds.Bottom - bounds.Top;
    placement.Set = true;
}

int TMainForm::WheelType() const {
    // 0 also stands for no wheel window.
    return wheelView_ && wheelView_->WheelWin ? wheelView_->WheelWin->WheelType : 0;
}

TWheel* TMainForm::Wheel(int number) const {
    // Wheels are numbered from 1 to 6 and the number is used directly as the index, so element 0
    // is not reached from here.
    if (!wheelView_ || !wheelView_->WheelWin || number < 1 || number > 6) return nullptr;
    return wheelView_->WheelWin->Wheels[std::size_t(number)].get();
}
