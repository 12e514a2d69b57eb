/*
 * Keeps one mouse and keyboard capture for the whole program, along with the last known cursor
 * position and modifier keys. While a handler is set, an application-wide event filter takes Qt's
 * key events and passes them through KeyInput to that handler. Without a capture, KeyInput turns a
 * key into a Qt event for the focused widget. The state is plain globals without locking, so calls
 * belong on the GUI thread.
 */
#include "platform/gui/mouse_capture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>

namespace {

TControl* gHolder = nullptr;
TCaptureHandler* gHandler = nullptr;
TPoint gCursor;
TShiftState gKeys = 0;

TShiftState ModifierBit(int key) {
    switch (key) {
    case VK_SHIFT: return ssShift;
    case VK_CONTROL: return ssCtrl;
    case VK_MENU: return ssAlt;
    default: return 0;
    }
}

int VirtualKeyOf(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Escape: return VK_ESCAPE;
    // Qt's codes from space to tilde equal ASCII and pass unchanged, so Key_A gives 65; other keys
    // give 0, meaning no translation.
    default: return qtKey >= Qt::Key_Space && qtKey <= Qt::Key_AsciiTilde ? qtKey : 0;
    }
}

int QtKeyOf(int vk) {
    switch (vk) {
    case VK_SHIFT: return Qt::Key_Shift;
    case VK_CONTROL: return Qt::Key_Control;
    case VK_MENU: return Qt::Key_Alt;
    case VK_ESCAPE: return Qt::Key_Escape;
    default: return vk;
    }
}

Qt::KeyboardModifiers QtModifiers(TShiftState s) {
    Qt::KeyboardModifiers m;
    if (s & ssShift) m |= Qt::ShiftModifier;
    if (s & ssCtrl) m |= Qt::ControlModifier;
    if (s & ssAlt) m |= Qt::AltModifier;
    return m;
}

TShiftState ShiftOf(Qt::KeyboardModifiers m) {
    TShiftState s = 0;
    if (m & Qt::ShiftModifier) s |= ssShift;
    if (m & Qt::ControlModifier) s |= ssCtrl;
    if (m & Qt::AltModifier) s |= ssAlt;
    return s;
}

// While a capture is held, the platform's own key presses go to it.
class KeyFilter : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (!gHandler || (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease)) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        int vk = VirtualKeyOf(k->key());
        if (vk) KeyInput(vk, e->type() == QEvent::KeyPress, ShiftOf(k->modifiers()));
        // Keys without a translation are swallowed as well, so no widget reacts to typing during a
        // capture.
        return true;
    }
};

KeyFilter* gFilter = nullptr;

void InstallFilter(bool on) {
    // Without an application object there is nothing to filter, but the capture itself is still
    // recorded by the caller.
    if (!QCoreApplication::instance()) return;
    if (on && !gFilter) {
        gFilter = new KeyFilter;
        QCoreApplication::instance()->installEventFilter(gFilter);
    } else if (!on && gFilter) {
        QCoreApplication::instance()->removeEventFilter(gFilter);
        delete gFilter;
        gFilter = nullptr;
    }
}

}  // namespace

void SetCapture(TControl* holder, TCaptureHandler* handler) {
    TCaptureHandler* previous = gHandler;
    gHolder = handler ? holder : nullptr;
    gHandler = handler;
    InstallFilter(handler != nullptr);
    // The previous handler is told last, when GetCapture and ActiveCapture already answer with the
    // new state. Setting the same handler again sends it no CaptureLost.
    if (previous && previous != handler) previous->CaptureLost();
}

// A release by choice does not call CaptureLost, unlike ForgetCapture and a replacement by
// SetCapture.
void ReleaseCapture() {
    gHolder = nullptr;
    gHandler = nullptr;
    InstallFilter(false);
}

TControl* GetCapture() { return gHolder; }

TCaptureHandler* ActiveCapture() { return gHandler; }

void ForgetCapture(TControl* control) {
    if (!control || control != gHolder) return;
    // Remembered first, because ReleaseCapture clears gHandler.
    TCaptureHandler* lost = gHandler;
    ReleaseCapture();
    if (lost) lost->CaptureLost();
}

TPoint CursorPos() { return gCursor; }

TShiftState KeyboardState() { return gKeys; }

void NoteMouseInput(TPoint screen, TShiftState shift) {
    gCursor = screen;
    // Other bits of shift are dropped, so KeyboardState reports modifier keys only.
    gKeys = shift & (ssShift | ssCtrl | ssAlt);
}

void KeyInput(int key, bool down, TShiftState shift) {
    gKeys = shift & (ssShift | ssCtrl | ssAlt);
    // The key's own bit follows the event, whatever shift says: Ctrl going down with shift 0 gives
    // ssCtrl, and Ctrl going up with shift ssCtrl gives 0.
    if (TShiftState bit = ModifierBit(key)) gKeys = down ? (gKeys | bit) : (gKeys & ~bit);
    if (gHandler) {
        gHandler->CaptureKey(key, down, gKeys);
        return;
    }
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return;
    QKeyEvent e(down ? QEvent::KeyPress : QEvent::KeyRelease, QtKeyOf(key), QtModifiers(gKeys));
    // sendEvent delivers before it returns and does not take ownership, so the event can live on
    // the stack.
    QApplication::sendEvent(focus, &e);
}
