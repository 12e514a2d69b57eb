/*
 * Keeps one application-wide cursor in a global and mirrors it as a Qt override cursor, and routes
 * beeps to an installed handler or else to Qt. Each TCursorSaver remembers the value it found, so
 * nested ones must be destroyed in reverse order of creation.
 */
#include "platform/gui/screen.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>

namespace {

TCursor gScreenCursor = crDefault;
std::function<void(unsigned)> gBeepHandler;

}  // namespace

Qt::CursorShape ToQtCursor(TCursor c) {
    switch (c) {
    case crHourGlass: return Qt::WaitCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    case crCross: return Qt::CrossCursor;
    case crIBeam: return Qt::IBeamCursor;
    case crSizeNESW: return Qt::SizeBDiagCursor;
    case crSizeNS: return Qt::SizeVerCursor;
    case crSizeNWSE: return Qt::SizeFDiagCursor;
    case crSizeWE: return Qt::SizeHorCursor;
    case crDrag: return Qt::DragCopyCursor;
    case crNoDrop:
    case crNo: return Qt::ForbiddenCursor;
    default: return Qt::ArrowCursor;
    }
}

TCursor ScreenCursor() { return gScreenCursor; }

void SetScreenCursor(TCursor cursor) {
    if (cursor == gScreenCursor) return;
    bool app = QGuiApplication::instance() != nullptr;
    if (app) {
        if (cursor == crDefault) {
            while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
        } else if (gScreenCursor == crDefault || !QGuiApplication::overrideCursor()) {
            // Pushes an entry on Qt's override stack when none is in use; later changes replace
            // that entry instead of stacking up.
            QGuiApplication::setOverrideCursor(QCursor(ToQtCursor(cursor)));
        } else {
            QGuiApplication::changeOverrideCursor(QCursor(ToQtCursor(cursor)));
        }
    }
    // Recorded even without an application object, so ScreenCursor() and TCursorSaver still work
    // then.
    gScreenCursor = cursor;
}

TCursorSaver::TCursorSaver(TCursor cursor) : saved_(ScreenCursor()) { SetScreenCursor(cursor); }

TCursorSaver::~TCursorSaver() { SetScreenCursor(saved_); }

void MessageBeep(unsigned type) {
    if (gBeepHandler) {
        gBeepHandler(type);
        return;
    }
    // Without a handler the type makes no difference.
    if (QApplication::instance()) QApplication::beep();
}

void SetBeepHandler(std::function<void(unsigned type)> handler) { gBeepHandler = std::move(handler); }
