// TWheel: press tests on the stored geometry, selection and blinking.
#include <cmath>
#include <numbers>

#include "astro/chart_math.h"
#include "astro/draw/wheel.h"
#include "platform/gui/timer.h"

namespace {

// The distance comes out in pixels only if A and B form a unit vector, which the 1.5 and 2.5 pixel
// limits below count on. The line is taken as endless, so callers must check separately which side
// of the centre was pressed.
long double Distance(const TRadialLine& l, int x, int y) { return std::fabs(l.A * x + l.B * y + l.C); }
}  // namespace

// Doubles the distance from the centre so that it compares directly with the widths of the circle
// squares. A press 30 right and 40 below gives 2 * 50 = 100.
int TWheel::PressDiameter(int x, int y) const {
    long double dx = x - cx_, dy = y - cy_;
    return 2 * int(std::sqrt(dx * dx + dy * dy));
}

// Flips dy because pixel rows grow downwards, then returns a counterclockwise angle from the
// right-hand direction within [Pi, 3 * Pi). The jump lies on the left: dx = -10, dy = 0 gives Pi,
// while a point just above it gives almost 3 * Pi. The centre itself gives 3 * Pi / 2.
long double TWheel::ClickAngle(int dx, int dy) const {
    long double a = dx, b = -dy;
    if (a == 0) return b <= 0 ? 3 * Pi / 2 : 5 * Pi / 2;
    long double t = std::atan(b / a);
    if (a > 0) return t + 2 * Pi;
    if (b <= 0) return t + Pi;
    return t + 3 * Pi;
}

void TWheel::Raise(TWheelHitType type, int ref) {
    if (OnMouseHit) OnMouseHit(this, type, ref);
}

void TWheel::AddPoint(TWheelSelection& s, int point) {
    // The list holds each point once and at most 13 entries.
    for (int i = 0; i < s.Count; ++i)
        if (s.Points[i] == point) return;
    if (s.Count < int(s.Points.size())) s.Points[s.Count++] = point;
}

int TWheel::RingAt(int x, int y) const {
    if (!dualMode_) return 1;
    return PressDiameter(x, y) < Square(0.62L).Width() ? 2 : 1;
}

void TWheel::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    TGraphicControl::MouseDown(button, shift, x, y);
    mouseX_ = x;
    mouseY_ = y;
    // If the wheel was blinking, this repaints the old selection in its own colours and empties
    // both selections, so the tests below start afresh. It happens even when no handler is
    // attached.
    SetBlinking(false);
    if (!OnMouseHit) return;
    // Must precede the circle and line tests, which read stored geometry that may still have a
    // picture's size.
    LayOutForScreen();
    if (shift == ssRight) {
        Raise(htRMouse, 0);
        return;
    }
    int d = PressDiameter(x, y);
    bool hit = false;
    if (!dualMode_) {
        // The circles are tried from the centre outwards and the first that holds the press
        // decides, so their order matters.
        if (Inside(d, wcInner)) {
            if (!ShowAspects()) return;
            hit = HitAspect(x, y);
        } else if (Inside(d, wc045)) {
            // The axis test goes first: a house covers the whole angle between two cusps and would
            // otherwise swallow presses on the axis lines.
            hit = HitAxis(x, y) || HitHouse(x, y);
        } else if (Inside(d, wc058) || Inside(d, wcHitMain)) {
            hit = HitPlanet(x, y, false);
        } else if (Inside(d, wcRim)) {
            hit = HitSign(x, y);
        } else {
            // Outside the rim only the axes can be hit. Distance ignores where a line ends, so a
            // press beyond the drawn end counts too.
            hit = HitAxis(x, y);
        }
    } else {
        if (Inside(d, wcInner)) {
            // This return also skips the htLMouse report at the end.
            if (!ShowAspects()) return;
            hit = HitAspect(x, y);
        } else if (Inside(d, wc045)) {
            hit = HitAxis(x, y) || HitHouse(x, y);
        } else if (Inside(d, wc058)) {
            // Between the 0.45 and 0.58 circles the marks of the relation chart are tested; the
            // two circles further out test the wheel's own marks.
            hit = HitPlanet(x, y, true);
        } else if (Inside(d, wc060) || Inside(d, wcHitMain)) {
            hit = HitPlanet(x, y, false);
        } else if (Inside(d, wcRim)) {
            hit = HitSign(x, y);
        } else {
            hit = HitAxis(x, y);
        }
    }
    // Blinking starts only after the hit test has filled the selection, because SetBlinking draws
    // it at once.
    if (hit) SetBlinking(true);
    if (dualMode_ && shift == ssLeft) Raise(htLMouse, 0);
}

// Aspect ends 13 and 14 stand for axes 1 and 4, other numbers for planet marks. An aspect between
// 13 and 5 sets Axis to 1 and adds point 5. There is a single Axis field, so an aspect between
// both axes keeps the one named last.
void TWheel::SelectAspectPoints(TWheelSelection& s, int aspect) {
    const TAspectLine& l = aspects_[aspect];
    for (int p : {l.Point1, l.Point2}) {
        if (p == 13)
            s.Axis = 1;
        else if (p == 14)
            s.Axis = 4;
        else
            AddPoint(s, p);
    }
    s.Aspect = aspect;
}

bool TWheel::HitAspect(int x, int y) {
    if (RelationWheel) return false;
    long double best = 10000;
    // Aspect lines are numbered from 1, which leaves 0 free to mean that none was found.
    int found = 0;
    for (int k = 1; k <= aspectCount_; ++k) {
        long double dist = std::fabs(aspects_[k].A * x + aspects_[k].B * y + aspects_[k].C);
        if (dist < best) {
            best = dist;
            found = k;
        }
    }
    if (found == 0 || best >= 1.5L) return false;
    SelectAspectPoints(outerSel_, found);
    Raise(htAspect, found);
    return true;
}

bool TWheel::HitHouse(int x, int y) {
    long double t = ClickAngle(x - cx_, y - cy_) - rotation_;
    // Brings the angle into the turn that starts at cusp 1; entry 13 closes the twelfth house.
    // With cusp 1 at 3.5 and cusp 13 at 9.78, an angle of 3.3 becomes 9.58 and can fall in house
    // 12.
    if (t < cuspAngle_[1]) t += 2 * Pi;
    for (int n = 1; n <= 12; ++n)
        if (cuspAngle_[n] <= t && t < cuspAngle_[n + 1]) {
            outerSel_.House = n;
            Raise(htHouse, n);
            return true;
        }
    return false;
}

namespace {
// Picks the half of an endless axis line that belongs to axis n: left, below, right and above for
// 1 to 4. A press exactly on the centre belongs to none.
bool OnAxisSide(int n, int dx, int dy) {
    switch (n) {
    case 1: return dx < 0;
    case 2: return dy > 0;
    case 3: return dx > 0;
    default: return dy < 0;
    }
}
}  // namespace

// Does not stop at the first match. Near the centre a press can lie within 2.5 pixels of two axes;
// both are reported and the selection keeps the higher number.
bool TWheel::HitAxis(int x, int y) {
    bool any = false;
    for (int n = 1; n <= 4; ++n)
        if (Distance(axisLines_[n], x, y) <= 2.5L && OnAxisSide(n, x - cx_, y - cy_)) {
            outerSel_.Axis = n;
            InnerRingHit = false;
            Raise(htAxis, n);
            any = true;
        }
    return any;
}

bool TWheel::HitInnerAxis(int x, int y) {
    if (!RelationWheel) return false;
    bool any = false;
    for (int n = 1; n <= 4; ++n)
        if (Distance(relAxisLines_[n], x, y) <= 2.5L && OnAxisSide(n, x - cx_, y - cy_)) {
            innerSel_.Axis = n;
            // Set before Raise so that the handler can already read which ring was hit.
            InnerRingHit = true;
            Raise(htAxis, n);
            any = true;
        }
    return any;
}

bool TWheel::HitPlanet(int x, int y, bool inner) {
    bool innerRing = inner && dualMode_ && RelationWheel;
    const auto& marks = innerRing ? relMarks_ : marks_;
    int limit = innerRing ? innerHitSize_ : pointSize_;
    long double best = 1000;
    int winner = 0;
    for (int n = 1; n <= 12; ++n) {
        long double dx = x - marks[n].Centre.X, dy = y - marks[n].Centre.Y;
        // Twice the distance to the mark's centre is compared with the glyph size, so the target
        // is a circle as wide as the glyph. At size 20 a press 8 pixels away gives 16 and hits; 11
        // pixels gives 22 and misses.
        long double e = 2 * std::sqrt(dx * dx + dy * dy);
        if (e <= limit && e < best) {
            best = e;
            winner = n;
        }
    }
    if (winner) {
        outerSel_.Count = 0;
        AddPoint(outerSel_, winner);
        // A press on an inner mark fills both lists with the same point: the outer list then
        // stands for the relation mark and the inner list for the wheel's own mark, so both blink.
        // The other branch adds to the outer list only.
        if (innerRing) {
            innerSel_.Count = 0;
            AddPoint(innerSel_, winner);
            outerSel_.OfRelation = true;
            innerSel_.OfRelation = false;
            InnerRingHit = true;
        } else {
            outerSel_.OfRelation = false;
            innerSel_.OfRelation = dualMode_;
            InnerRingHit = false;
        }
        Raise(htPlanet, winner);
        return true;
    }
    if (dualMode_ && (HitInnerAxis(x, y) || HitAxis(x, y))) return true;
    // Six lines serve twelve cusps, since cusp n + 6 lies opposite cusp n. The sign of the dot
    // product with the outer end P1 tells the side: for n = 2 with P1 at (-80, 30) from the
    // centre, a press at (40, -15) gives -3650, hence cusp 8.
    for (int n = 1; n <= 6; ++n)
        if (Distance(cuspLines_[n], x, y) <= 1.5L) {
            long double ox = cuspLines_[n].P1.X - cx_, oy = cuspLines_[n].P1.Y - cy_;
            bool sameSide = ox * (x - cx_) + oy * (y - cy_) > 0;
            int cusp = sameSide ? n : n + 6;
            outerSel_.Cusp = cusp;
            Raise(htCusp, cusp);
            return true;
        }
    return HitHouse(x, y);
}

bool TWheel::HitSign(int x, int y) {
    if (HitAxis(x, y)) return true;
    long double t = ClickAngle(x - cx_, y - cy_) - rotation_;
    if (t < signStart_[1]) t += 2 * Pi;
    for (int n = 1; n <= 12; ++n)
        if (signStart_[n] <= t && t < signStart_[n + 1]) {
            // Within 0.05 radians, nearly 3 degrees, on either side of the start of sign 1 the
            // press reports htZeroAries and selects no sign.
            if ((n == 1 && t - signStart_[1] < 0.05L) || (n == 12 && signStart_[13] - t < 0.05L)) {
                Raise(htZeroAries, 0);
            } else {
                outerSel_.Sign = n;
                Raise(htSign, n);
            }
            return true;
        }
    return false;
}

// ---------------------------------------------------------------- blinking and selection

void TWheel::SetBlinking(bool value) {
    // A repeated true keeps the running timer and phase, so elements can be added to a blinking
    // selection.
    if (value == blinking_) return;
    if (value) {
        blinking_ = true;
        // Starting in the true phase shows the selection in black at once instead of after the
        // first 500 ms.
        phase_ = true;
        timer_ = std::make_unique<TTimer>();
        timer_->SetInterval(500);
        timer_->SetOnTimer([this] { BlinkTimer(); });
        if (Visible()) DrawSelection();
    } else {
        // The flag must fall before the drawing, so that SelectionColor returns the own colours,
        // and the selections may be emptied only after it, or nothing would be restored.
        blinking_ = false;
        phase_ = false;
        if (Visible()) DrawSelection();
        outerSel_ = TWheelSelection{};
        innerSel_ = TWheelSelection{};
        timer_.reset();
    }
}

void TWheel::BlinkTimer() {
    phase_ = !phase_;
    if (Visible()) DrawSelection();
}

// Selects from code rather than by a press and raises no event. In dual mode the element goes into
// the inner selection, otherwise into the outer one. With stop false it joins what is already
// selected.
void TWheel::SelectElement(bool stop, TWheelHitType hitType, int ref) {
    if (!dualMode_) outerSel_.OfRelation = innerSel_.OfRelation = false;
    if (stop) SetBlinking(false);
    bool selected = false;
    if (dualMode_) {
        switch (hitType) {
        case htPlanet:
            phase_ = false;
            AddPoint(innerSel_, ref);
            selected = true;
            break;
        case htSign:
            innerSel_.Sign = ref;
            selected = true;
            break;
        case htHouse:
            innerSel_.House = ref;
            selected = true;
            break;
        case htCusp:
            innerSel_.Cusp = ref;
            selected = true;
            break;
        case htAxis:
            innerSel_.Axis = ref;
            selected = true;
            break;
        case htAspect:
            if (ShowAspects() && ref >= 1 && ref <= aspectCount_) {
                SelectAspectPoints(innerSel_, ref);
                selected = true;
            }
            break;
        default: break;
        }
    } else {
        switch (hitType) {
        case htPlanet:
            if (outerSel_.Count > 0 && Visible()) DrawSelection();
            AddPoint(outerSel_, ref);
            selected = true;
            break;
        case htSign:
            outerSel_.Sign = ref;
            selected = true;
            break;
        case htHouse:
            outerSel_.House = ref;
            selected = true;
            break;
        case htCusp:
            outerSel_.Cusp = ref;
            selected = true;
            break;
        case htAxis:
            outerSel_.Axis = ref;
            selected = true;
            break;
        case htAspect:
            if (ShowAspects() && ref >= 1 && ref <= aspectCount_) {
                SelectAspectPoints(outerSel_, ref);
                selected = true;
            }
            break;
        default: break;
        }
    }
    if (selected) SetBlinking(true);
}

void TWheel::SelectElementInRing(bool stop, TWheelHitType hitType, bool inner, int ref) {
    if (stop) SetBlinking(false);
    // Set after SetBlinking(false), which may reset both selections and with them these flags.
    // Here the outer list means the wheel's own marks and the inner list the relation marks.
    outerSel_.OfRelation = false;
    innerSel_.OfRelation = true;
    TWheelSelection& s = inner ? innerSel_ : outerSel_;
    bool selected = false;
    switch (hitType) {
    case htPlanet:
        if (inner)
            phase_ = false;
        else if (s.Count > 0 && Visible())
            DrawSelection();
        AddPoint(s, ref);
        selected = true;
        break;
    case htSign:
        s.Sign = ref;
        selected = true;
        break;
    case htHouse:
        s.House = ref;
        selected = true;
        break;
    case htCusp:
        s.Cusp = ref;
        selected = true;
        break;
    case htAxis:
        s.Axis = ref;
        selected = true;
        break;
    case htAspect:
        if (ShowAspects() && ref >= 1 && ref <= aspectCount_) {
            SelectAspectPoints(s, ref);
            selected = true;
        }
        break;
    default: break;
    }
    if (selected) SetBlinking(true);
}
