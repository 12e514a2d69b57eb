/*
 * Converts the primary screen's available geometry into a TRect.
 */
#include "platform/gui/screen_area.h"

#include <QGuiApplication>
#include <QScreen>

#include "platform/gui/application.h"

TRect ScreenWorkArea() {
    EnsureGuiApplication();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return TRect{};
    QRect r = screen->availableGeometry();
    // QRect::right() would be x + width - 1, one pixel short.
    return TRect{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}
