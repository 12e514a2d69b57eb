#pragma once
// Forms: the top-level windows that hold the other controls.

#include <cstddef>
#include <functional>
#include <string>

#include "platform/gui/controls.h"

// Results of a modal form.
using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;

class TForm : public TWinControl {
public:
    // A form starts hidden.
    TForm();

    std::string Caption() const;
    void SetCaption(const std::string& value);

    // Shows the form and makes it the active window, so that its controls can
    // take the keyboard focus.
    void Show();
    void Hide() { SetVisible(false); }

    // Modal use: ShowModal shows the form and returns when ModalResult is
    // set (a button with a ModalResult sets it) or the window is closed
    // (mrCancel). Every modal form runs through the one modal runner below.
    TModalResult ShowModal();
    bool Modal() const { return modal_; }
    TModalResult ModalResult() const { return modalResult_; }
    void SetModalResult(TModalResult value);
    // Places the form in the middle of the screen.
    void CenterOnScreen();

private:
    bool modal_ = false;
    TModalResult modalResult_ = mrNone;
    std::function<void()> endModal_;
};

// The modal runner. Tests queue scripts: the next ShowModal runs the first
// one with the shown form instead of waiting for the user, and ends with the
// form's ModalResult (mrCancel when the script set none).
using TModalScript = std::function<void(TForm& form)>;
void PushModalScript(TModalScript script);
std::size_t PendingModalScripts();
void ClearModalScripts();
