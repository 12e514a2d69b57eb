#include "platform/gui/dialog_form.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <deque>
#include <exception>
#include <memory>

#include "platform/gui/application.h"
#include "platform/gui/control_widget.h"
#include "platform/gui/std_controls.h"

namespace {

std::deque<TModalScript>& ModalScripts() {
    static std::deque<TModalScript> scripts;
    return scripts;
}

std::deque<std::function<bool(TFont&)>>& FontScripts() {
    static std::deque<std::function<bool(TFont&)>> scripts;
    return scripts;
}

}  // namespace

namespace {

// The virtual key code of a key the form sees (0: none it handles).
int FormKey(const QKeyEvent& k) {
    const bool pad = k.modifiers() & Qt::KeypadModifier;
    switch (k.key()) {
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Plus: return pad ? VK_ADD : VK_OEM_PLUS;
    case Qt::Key_Equal: return VK_OEM_PLUS;  // "+" without its shift
    case Qt::Key_Minus: return pad ? VK_SUBTRACT : VK_OEM_MINUS;
    default: break;
    }
    // Letters and digits are their own codes; the other characters would
    // read as the paging and arrow keys' codes and are not passed on.
    const int key = k.key();
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9) ||
        key == Qt::Key_Space)
        return key;
    return 0;
}

TShiftState KeyShift(const QKeyEvent& k) {
    TShiftState shift = 0;
    if (k.modifiers() & Qt::ShiftModifier) shift |= ssShift;
    if (k.modifiers() & Qt::ControlModifier) shift |= ssCtrl;
    if (k.modifiers() & Qt::AltModifier) shift |= ssAlt;
    return shift;
}

// Hands the keys of the form's window to the form (KeyPreview and Escape) and
// turns the window's close box into the form's Close.
class TDialogWindowFilter : public QObject {
public:
    TDialogWindowFilter(TDialogForm* form, QObject* parent) : QObject(parent), form_(form) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Close) {
            e->ignore();
            form_->Close();
            return true;
        }
        if (e->type() != QEvent::KeyPress) return false;
        const auto* k = static_cast<QKeyEvent*>(e);
        const bool plain = (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (k->key() == Qt::Key_F1 && plain) {
            ApplicationHelpContext(form_->HelpContext);
            return true;
        }
        const bool escape = k->key() == Qt::Key_Escape && plain;
        const bool enter = (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && plain;
        if (!form_->KeyPreview) {
            if (enter) return form_->ConfirmByEnter();
            if (!escape) return false;
            form_->CancelByEscape();
            return true;
        }
        const int key = FormKey(*k);
        if (key == 0) return false;
        form_->KeyDown(key, KeyShift(*k));
        return true;
    }

private:
    TDialogForm* form_;
};

// The visible, enabled cancel (or default) button among the controls of `control`.
TButton* FindButton(TControl* control, bool TButton::*role) {
    if (auto* button = dynamic_cast<TButton*>(control))
        return button->*role && button->Visible() && button->Enabled() ? button : nullptr;
    auto* holder = dynamic_cast<TWinControl*>(control);
    if (!holder || !control->Visible()) return nullptr;
    for (int i = 0; i < holder->ControlCount(); ++i)
        if (TButton* found = FindButton(holder->Controls(i), role)) return found;
    return nullptr;
}

}  // namespace

TDialogForm::TDialogForm() {
    Scaled = true;
    QWidget* window = Internals().widget.get();
    window->installEventFilter(new TDialogWindowFilter(this, window));
}

void TDialogForm::KeyDown(int key, TShiftState shift) {
    if (OnKeyDown) OnKeyDown(this, key, shift);
    if (key == VK_ESCAPE && shift == 0) CancelByEscape();
    if (key == VK_RETURN && shift == 0) ConfirmByEnter();
}

void TDialogForm::CancelByEscape() {
    for (int i = 0; i < ControlCount(); ++i)
        if (TButton* cancel = FindButton(Controls(i), &TButton::Cancel)) {
            cancel->Click();
            return;
        }
    if (modal_) Close();
}

bool TDialogForm::ConfirmByEnter() {
    for (int i = 0; i < ControlCount(); ++i)
        if (TButton* confirm = FindButton(Controls(i), &TButton::Default)) {
            confirm->Click();
            return true;
        }
    return false;
}

void PushModalScript(TModalScript script) { ModalScripts().push_back(std::move(script)); }
void ClearModalScripts() { ModalScripts().clear(); }

void TDialogForm::SetModalResult(TModalResult value) {
    modalResult_ = value;
    if (value != mrNone) EndLoop();
}

void TDialogForm::VisibleChanged() {
    TForm::VisibleChanged();
    if (!Visible()) EndLoop();
}

void TDialogForm::EndLoop() {
    if (loop_) loop_->quit();
}

TModalResult TDialogForm::ShowModal() {
    if (MessageLoopQuitting()) return mrCancel;
    modalResult_ = mrNone;
    modal_ = true;
    // The window the dialog was opened over gets the keyboard back after it,
    // also where no window manager hands it back.
    const QPointer<QWidget> below = QApplication::activeWindow();
    QWidget* window = Internals().widget.get();
    window->setWindowModality(Qt::ApplicationModal);
    if (below && below != window) PlaceOver(below);
    Show();
    if (OnShow) OnShow(this);
    if (OnActivate) OnActivate(this);
    WaitModal();
    EndModal();
    if (below && below->isVisible() && !window->isVisible()) below->activateWindow();
    return modalResult_;
}

// Centred on the window below, inside the screen, and marked as its window
// (transient for it), so that a window manager keeps the dialog over it.
void TDialogForm::PlaceOver(QWidget* below) {
    const QPoint centre = below->geometry().center();
    int left = centre.x() - Width() / 2, top = centre.y() - Height() / 2;
    // Its top left corner stays on the screen; a dialog larger than the
    // screen keeps its size.
    if (const QScreen* screen = below->screen()) {
        const QRect area = screen->availableGeometry();
        left = std::max(area.left(), std::min(left, area.right() + 1 - Width()));
        top = std::max(area.top(), std::min(top, area.bottom() + 1 - Height()));
    }
    SetBounds(left, top, Width(), Height());
    QWidget* window = Internals().widget.get();
    window->winId();
    if (QWindow* own = window->windowHandle()) own->setTransientParent(below->windowHandle());
}

// The window is hidden while still modal: Qt takes a window off its stack of
// modal windows only when it hides a modal one, and a window left on that
// stack would block every other window for good.
void TDialogForm::EndModal() {
    modal_ = false;
    RunClose();
    QWidget* window = Internals().widget.get();
    const bool stays = window->isVisible();
    if (stays) window->hide();
    window->setWindowModality(Qt::NonModal);
    if (stays) window->show();
}

// The nested loop; a queued script is its first event.
TModalResult TDialogForm::WaitModal() {
    std::exception_ptr failure;
    // The script's timer lives no longer than this wait, so a script never
    // runs after its dialog's wait is over.
    QTimer scriptTimer;
    if (!ModalScripts().empty()) {
        auto script = std::make_shared<TModalScript>(std::move(ModalScripts().front()));
        ModalScripts().pop_front();
        auto run = [this, script, &failure] {
            try {
                (*script)(*this);
            } catch (...) { failure = std::current_exception(); }
            if (modalResult_ == mrNone) SetModalResult(mrCancel);
        };
        if (modalResult_ != mrNone || !Visible()) {
            run();  // closed already by OnShow
        } else {
            scriptTimer.setSingleShot(true);
            QObject::connect(&scriptTimer, &QTimer::timeout, run);
            scriptTimer.start(0);
        }
    }
    QEventLoop loop;
    loop_ = &loop;
    if (modalResult_ == mrNone && Visible() && !MessageLoopQuitting()) loop.exec(QEventLoop::DialogExec);
    loop_ = nullptr;
    if (modalResult_ == mrNone) modalResult_ = mrCancel;
    if (failure) {
        EndModal();
        std::rethrow_exception(failure);
    }
    return modalResult_;
}

void TDialogForm::Close() {
    bool canClose = true;
    if (OnCloseQuery) OnCloseQuery(this, canClose);
    if (!canClose) return;
    if (modal_) {
        if (modalResult_ == mrNone) SetModalResult(mrCancel);
        return;  // ShowModal finishes the closing
    }
    RunClose();
}

void TDialogForm::RunClose() {
    TCloseAction action = caHide;
    if (OnClose) OnClose(this, action);
    lastAction_ = action;
    if (action != caNone) Hide();
}

void PushFontDialogScript(std::function<bool(TFont& font)> script) {
    FontScripts().push_back(std::move(script));
}

bool TFontDialog::Execute() {
    if (!FontScripts().empty()) {
        auto script = std::move(FontScripts().front());
        FontScripts().pop_front();
        return script(Font);
    }
    EnsureGuiApplication();
    QFont initial(QString::fromStdString(Font.Name));
    initial.setPointSize(std::max(1, Font.Size()));
    initial.setBold(Font.Style & fsBold);
    initial.setItalic(Font.Style & fsItalic);
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, initial);
    if (!ok) return false;
    Font.Name = chosen.family().toStdString();
    Font.SetSize(chosen.pointSize());
    Font.Style = (chosen.bold() ? fsBold : 0) | (chosen.italic() ? fsItalic : 0) |
                 (chosen.underline() ? fsUnderline : 0) | (chosen.strikeOut() ? fsStrikeOut : 0);
    return true;
}
