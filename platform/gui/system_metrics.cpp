/*
 * Answers metric queries: frame and caption sizes are constants, while the screen size and monitor
 * count come from Qt.
 */
#include "platform/gui/system_metrics.h"

#include <QGuiApplication>
#include <QList>
#include <QScreen>

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
        QScreen* s = QGuiApplication::primaryScreen();
        // With no screen, both dimensions read as 0.
        if (!s) return 0;
        return index == SM_CXSCREEN ? s->geometry().width() : s->geometry().height();
    }
    case SM_CYCAPTION: return 19;
    case SM_CXFIXEDFRAME:
    case SM_CYFIXEDFRAME: return 3;
    case SM_CXSIZEFRAME:
    case SM_CYSIZEFRAME: return 4;
    case SM_CYSMCAPTION: return 15;
    // Before the application object exists, one monitor is assumed.
    case SM_CMONITORS: return QGuiApplication::instance() ? int(QGuiApplication::screens().size()) : 1;
    default: return 0;
    }
}

bool NewStyleControls() { return true; }

bool GradientCaptions() { return true; }
