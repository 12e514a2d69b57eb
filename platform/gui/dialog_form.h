#pragma once
// Dialog windows shown modally, and the font dialog.
//
// ShowModal shows the form application-modal, centred on the window that was
// active (and transient for it), runs OnShow and OnActivate and
// then waits in a nested event loop until ModalResult is set or the form is
// hidden. The loop sleeps while no event comes, and the application's idle
// handler runs whenever its queue runs empty, as in the main loop. A test's
// modal script is posted to that same loop as its first event; a script that
// leaves ModalResult unset makes ShowModal return mrCancel, and an exception
// it raises leaves ShowModal. The form is hidden afterwards and OnClose runs.
// Once the message loop has been told to quit, ShowModal shows nothing and
// returns mrCancel at once.
//
// The window's close box (or Alt+F4) asks Close, so OnCloseQuery may refuse.
// Escape in the form, when KeyPreview's OnKeyDown lets it through, clicks the
// form's cancel button (TButton::Cancel) when it is visible and enabled, or
// else closes a modal form; Enter, likewise, clicks its default button
// (TButton::Default). Enter reaches the form only when the focused control
// leaves it (an edit field does, a memo does not). F1 shows the help page of
// the form's HelpContext.

#include <functional>
#include <string>

#include "platform/gui/forms.h"

using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;

enum TCloseAction { caNone, caHide, caFree, caMinimize };

class TDialogForm;
class QEventLoop;
class QWidget;
using TModalScript = std::function<void(TDialogForm& form)>;
using TCloseEvent = std::function<void(TControl* sender, TCloseAction& action)>;
using TCloseQueryEvent = std::function<void(TControl* sender, bool& canClose)>;
// A key pressed while the form is active (virtual key code; 0 drops it).
using TKeyEvent = std::function<void(TControl* sender, int& key, TShiftState shift)>;
constexpr int VK_RETURN = 13;

class TDialogForm : public TForm {
public:
    TDialogForm();

    TModalResult ModalResult() const { return modalResult_; }
    // A result other than mrNone ends the modal loop.
    void SetModalResult(TModalResult value);
    bool Modal() const { return modal_; }

    TModalResult ShowModal();
    // Asks OnCloseQuery; when allowed ends the modal loop (mrCancel unless a
    // result is set) or hides the form, and runs OnClose.
    void Close();

    TNotifyEvent OnShow;
    TNotifyEvent OnActivate;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;
    // With KeyPreview the form sees every key before its controls do.
    bool KeyPreview = false;
    TKeyEvent OnKeyDown;
    // Input as the platform delivers it: a key pressed in the form.
    void KeyDown(int key, TShiftState shift = 0);

    // The action OnClose chose the last time the form closed.
    TCloseAction LastCloseAction() const { return lastAction_; }

    // Escape pressed in the form (after KeyPreview): the cancel button, or
    // closing a modal form.
    void CancelByEscape();
    // Enter pressed in the form (after KeyPreview): the default button, when
    // it is visible and enabled; false when there is none.
    bool ConfirmByEnter();

protected:
    void VisibleChanged() override;

private:
    TModalResult modalResult_ = mrNone;
    bool modal_ = false;
    TCloseAction lastAction_ = caHide;
    QEventLoop* loop_ = nullptr;
    void RunClose();
    void EndLoop();
    TModalResult WaitModal();
    void EndModal();
    void PlaceOver(QWidget* below);
};

// Tests: queue a script for the next ShowModal (scripts run in queue order,
// also for dialogs opened by a script).
void PushModalScript(TModalScript script);
void ClearModalScripts();

// The common font dialog: Execute shows it with Font and, when the user
// confirms, leaves the choice in Font and returns true.
class TFontDialog {
public:
    TFont Font;
    bool Execute();
};

// Tests: answers the next font dialog instead of the user (return true to confirm).
void PushFontDialogScript(std::function<bool(TFont& font)> script);
