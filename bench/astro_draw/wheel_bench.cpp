// Speed of the chart wheel: layout and drawing of a dual wheel, one blink of a
// selection, and a page-sized picture at printer resolution.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "astro/draw/glyphs.h"
#include "astro/draw/wheel.h"
#include "astro/ephemeris.h"
#include "astro/horoscope.h"
#include "platform/gui/application.h"
#include "platform/gui/bitmap.h"

namespace {

// Returns a chart that is already active. Date, time, place, orbs and options are all set before
// SetActive(true), so the chart is switched on with its full input. Slots and points of SetOrb
// count from 1; the slots left out of the list get no orb here.
std::unique_ptr<THoroscope> Chart(long double date, long double time) {
    auto h = std::make_unique<THoroscope>();
    h->SetBirthDate(date);
    h->SetBirthTime(time);
    h->SetZoneTime(-1);
    h->SetLatitude(47.30L);
    h->SetLongitude(-19.03L);
    for (int slot : {1, 3, 4, 5, 7, 9, 10, 11, 13})
        for (int p = 1; p <= 14; ++p) h->SetOrb(slot, p, 6);
    h->SetOptions(3);
    h->SetActive(true);
    return h;
}

// Two charts linked as partners and shown by two wheels that refer to each other; outer shows a
// and is the one put in dual mode. Members are destroyed in reverse order, so both wheels go
// before the charts they point to.
struct Couple {
    Couple() {
        EnsureGuiApplication();
        LoadFontFile(std::string(ZID_PROGRAM_DIR) + "/" + SymbolFontFile);
        TEphemerisFile::Instance().Open(std::string(ZID_PROGRAM_DIR) + "/" + EphemerisFileName);
        a = Chart(1970.0615L, 14.30L);
        b = Chart(1968.1103L, 8.15L);
        a->SetPartner(b.get());
        b->SetPartner(a.get());
        outer.SetBounds(0, 0, 800, 800);
        outer.SetHoroscope(a.get());
        inner.SetHoroscope(b.get());
        outer.RelationWheel = &inner;
        inner.RelationWheel = &outer;
        outer.SetDualMode(true);
    }
    std::unique_ptr<THoroscope> a, b;
    TWheel outer, inner;
};

// Built on the first call, which each case makes before its timed loop, so setup is not measured.
// The wheels keep their state from one case to the next.
Couple& Shared() {
    static Couple c;
    return c;
}

void BM_DualWheelLayout800(benchmark::State& state) {
    Couple& c = Shared();
    for (auto _ : state) c.outer.Layout(Rect(0, 0, 800, 800));
}
BENCHMARK(BM_DualWheelLayout800)->Unit(benchmark::kMicrosecond);

void BM_DualWheelLayoutAndDraw800(benchmark::State& state) {
    Couple& c = Shared();
    TBitmap bmp(800, 800);
    for (auto _ : state) {
        c.outer.Layout(Rect(0, 0, 800, 800));
        c.outer.DrawWheel(bmp.Canvas());
        // Release stands inside the loop, so its cost counts in each drawing.
        bmp.Canvas().Release();
    }
}
BENCHMARK(BM_DualWheelLayoutAndDraw800)->Unit(benchmark::kMillisecond);

void BM_BlinkOverlay(benchmark::State& state) {
    Couple& c = Shared();
    c.outer.SelectElement(true, htPlanet, 1);
    c.outer.SelectElementInRing(false, htAxis, false, 1);
    for (auto _ : state) c.outer.BlinkTimer();
    // Blinking is switched off again because the next cases use the same wheel.
    c.outer.SetBlinking(false);
}
BENCHMARK(BM_BlinkOverlay)->Unit(benchmark::kMicrosecond);

void BM_HitTest(benchmark::State& state) {
    Couple& c = Shared();
    c.outer.Layout(Rect(0, 0, 800, 800));
    // The mark's centre is read after the layout, so the press lands on mark 5 as placed for 800
    // by 800.
    TPoint p = c.outer.Mark(5).Centre;
    c.outer.OnMouseHit = [](TWheel*, TWheelHitType, int) {};
    for (auto _ : state) c.outer.MousePress(mbLeft, ssLeft, p.X, p.Y);
    c.outer.SetBlinking(false);
}
BENCHMARK(BM_HitTest)->Unit(benchmark::kMicrosecond);

void BM_PagePicture600dpi(benchmark::State& state) {
    Couple& c = Shared();
    // A 180 mm square on an A4 page at 600 dpi.
    const int side = 180 * 600 * 10 / 254;
    // Multiplying before dividing keeps the precision: 1,080,000 / 254 gives 4251 pixels.
    TBitmap page(side, side);
    for (auto _ : state) {
        page.Canvas().StretchDraw(Rect(0, 0, side, side), c.outer.Picture());
        page.Canvas().Release();
    }
}
BENCHMARK(BM_PagePicture600dpi)->Unit(benchmark::kMillisecond);

}  // namespace
