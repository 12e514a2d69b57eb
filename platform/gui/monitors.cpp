/*
 * Answers questions about screens from Qt's screen list, making sure the GUI application exists
 * first, since Qt knows no screens without it. A point is treated as a rectangle of one pixel, and
 * the nearest screen is the one with the smallest Distance.
 */
#include "platform/gui/monitors.h"

#include <QGuiApplication>
#include <QScreen>
#include <climits>

#include "platform/gui/application.h"

namespace {

TRect ToRect(const QRect& r) { return Bounds(r.x(), r.y(), r.width(), r.height()); }

// Smaller is nearer. An overlap gives its area negated, so 100 by 50 shared pixels give -5000 and
// beat any gap; otherwise the horizontal and vertical gaps are added.
int Distance(const QRect& area, const QRect& r) {
    if (area.intersects(r)) return -(area.intersected(r).width() * area.intersected(r).height());
    int dx = std::max({0, area.left() - r.right(), r.left() - area.right()});
    int dy = std::max({0, area.top() - r.bottom(), r.top() - area.bottom()});
    return dx + dy;
}

}  // namespace

int MonitorCount() {
    EnsureGuiApplication();
    return int(QGuiApplication::screens().size());
}

TRect PrimaryMonitorWorkArea() {
    EnsureGuiApplication();
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s) return TRect{};
    QRect area = s->availableGeometry();
    return ToRect(area.isEmpty() ? s->geometry() : area);
}

TRect MonitorWorkAreaAt(const TRect& r) {
    EnsureGuiApplication();
    const auto screens = QGuiApplication::screens();
    if (screens.size() < 2) return PrimaryMonitorWorkArea();
    // An empty QRect intersects nothing, so each side is at least 1.
    QRect q(r.Left, r.Top, std::max(1, r.Width()), std::max(1, r.Height()));
    QScreen* best = nullptr;
    int bestDistance = INT_MAX;
    for (QScreen* s : screens) {
        int d = Distance(s->geometry(), q);
        if (d < bestDistance) {
            bestDistance = d;
            best = s;
        }
    }
    return best ? ToRect(best->availableGeometry()) : PrimaryMonitorWorkArea();
}

TRect MonitorWorkAreaAt(TPoint p) { return MonitorWorkAreaAt(Bounds(p.X, p.Y, 1, 1)); }
