/*
 * Turns Qt events of top-level widgets into calls of at most two handlers, one per event kind. A
 * single filter on the application object serves both kinds and exists only while a handler is
 * set.
 */
#include "platform/gui/window_events.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include "platform/gui/control_widget.h"

namespace {

TWindowEventHandler gHandlers[2];

class WindowEventFilter : public QObject {
protected:
    bool eventFilter(QObject* object, QEvent* e) override {
        auto* w = qobject_cast<QWidget*>(object);
        // The application filter sees the events of all its objects, child widgets included; these
        // are passed over here.
        if (!w || !w->isWindow()) return false;
        auto* cw = dynamic_cast<TControlWidget*>(w);
        TControl* control = cw ? cw->owner_ : nullptr;
        switch (e->type()) {
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            if (gHandlers[weActivateApp]) gHandlers[weActivateApp](weActivateApp, control);
            break;
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            if (gHandlers[weWindowPosChanged]) gHandlers[weWindowPosChanged](weWindowPosChanged, control);
            break;
        default: break;
        }
        // False lets the event go on to its receiver; the filter only watches.
        return false;
    }
};

WindowEventFilter* gFilter = nullptr;

}  // namespace

void SetWindowEventHandler(TWindowEvent kind, TWindowEventHandler handler) {
    gHandlers[kind] = std::move(handler);
    bool any = gHandlers[0] || gHandlers[1];
    // Without an application object the handler is just stored, and no filter is installed by this
    // call.
    if (!QCoreApplication::instance()) return;
    if (any && !gFilter) {
        gFilter = new WindowEventFilter;
        QCoreApplication::instance()->installEventFilter(gFilter);
    } else if (!any && gFilter) {
        QCoreApplication::instance()->removeEventFilter(gFilter);
        delete gFilter;
        gFilter = nullptr;
    }
}
