/*
 * Answers small questions about monitors, forms and scaled integers for the docking code, keeping
 * no state between calls.
 */
#include "ui/docking/dk_utils.h"

#include <cstdlib>

#include "platform/gui/forms.h"
#include "platform/gui/monitors.h"
#include "platform/gui/system_metrics.h"

TRect PrimaryWorkArea() {
    TRect r = PrimaryMonitorWorkArea();
    if (r.Width() <= 0 || r.Height() <= 0)
        return Rect(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    return r;
}

bool HasMultipleMonitors() { return MonitorCount() > 1; }

TRect WorkAreaOfRect(const TRect& r) {
    return HasMultipleMonitors() ? MonitorWorkAreaAt(r) : PrimaryWorkArea();
}

TRect WorkAreaOfPoint(TPoint p) { return HasMultipleMonitors() ? MonitorWorkAreaAt(p) : PrimaryWorkArea(); }

TForm* FormOf(const TControl* control) {
    TForm* found = nullptr;
    // Goes on past the first form found, so a form placed inside another gives the outer one.
    for (const TControl* c = control; c; c = c->Parent())
        if (auto* f = dynamic_cast<const TForm*>(c)) found = const_cast<TForm*>(f);
    return found;
}

// The product is taken in 64 bits, so it cannot overflow. Half the divisor is added to absolute
// values and the sign put back last: 5 * 3 / 2 becomes (15 + 1) / 2 = 8, and -5 gives -8.
int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return 0;
    long long product = static_cast<long long>(number) * numerator;
    long long half = std::llabs(static_cast<long long>(denominator)) / 2;
    bool negative = (product < 0) != (denominator < 0);
    long long q = (std::llabs(product) + half) / std::llabs(static_cast<long long>(denominator));
    return static_cast<int>(negative ? -q : q);
}
