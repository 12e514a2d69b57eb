// A full recalculation of one chart (time base, eleven bodies, houses, aspects) and
// of a couple (two charts with their synastry), against the reference library
// computing the same eleven points and the houses for the same moments. Each case
// reports the library's time per operation and the ratio library / ours.
#include <benchmark/benchmark.h>
#include <swephexp.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "astro/chart_math.h"
#include "astro/ephemeris.h"
#include "astro/horoscope.h"

namespace {

using Clock = std::chrono::steady_clock;

struct TMoment {
    long double Date, Time, Zone, Latitude, Longitude;
    double JulianDay, LatitudeDegrees, EastDegrees;
};

const std::vector<TMoment>& Moments() {
    static const std::vector<TMoment> moments = [] {
        std::mt19937 random(1965);
        auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
        std::vector<TMoment> m(1024);
        THoroscope chart;
        for (auto& x : m) {
            x.Date = pick(1600, 2099) + pick(1, 12) / 100.0L + pick(1, 28) / 10000.0L;
            x.Time = pick(0, 23) + pick(0, 59) / 100.0L;
            x.Zone = pick(-11, 11);
            x.Latitude = pick(-59, 59) + pick(0, 59) / 100.0L;
            x.Longitude = pick(-179, 179) + pick(0, 59) / 100.0L;
            chart.SetBirthDate(x.Date);
            chart.SetBirthTime(x.Time);
            chart.SetZoneTime(x.Zone);
            x.JulianDay = double(chart.JulianDay());
            x.LatitudeDegrees = double(HmsToDecimal(x.Latitude));
            x.EastDegrees = -double(HmsToDecimal(x.Longitude));
        }
        return m;
    }();
    return moments;
}

void Prepare() {
    static bool done = false;
    if (done) return;
    TEphemerisFile::Instance().Open(std::string(ZID_PROGRAM_DIR) + "/" + EphemerisFileName);
    static char path[] = ZID_SWE_DATA;
    swe_set_ephe_path(path);
    done = true;
}

void Orbs(THoroscope& chart) {
    const int degrees[13] = {8, 0, 2, 2, 5, 0, 7, 0, 7, 2, 2, 0, 8};
    for (int slot = 0; slot <= 12; ++slot)
        for (int point = 1; point <= 14; ++point) chart.SetOrb(slot + 1, point, degrees[slot]);
}

void Place(THoroscope& chart, const TMoment& m) {
    chart.SetBirthDate(m.Date);
    chart.SetBirthTime(m.Time);
    chart.SetZoneTime(m.Zone);
    chart.SetLatitude(m.Latitude);
    chart.SetLongitude(m.Longitude);
}

// The library: eleven points and the houses of one moment.
double Reference(const TMoment& m) {
    static const int bodies[] = {SE_SUN,    SE_MOON,   SE_MERCURY, SE_VENUS, SE_MARS,     SE_JUPITER,
                                 SE_SATURN, SE_URANUS, SE_NEPTUNE, SE_PLUTO, SE_MEAN_NODE};
    double xx[6], cusps[13], ascmc[10], sum = 0;
    char error[AS_MAXCH];
    for (int body : bodies) {
        swe_calc_ut(m.JulianDay, body, SEFLG_SWIEPH, xx, error);
        sum += xx[0];
    }
    swe_houses(m.JulianDay, m.LatitudeDegrees, m.EastDegrees, 'P', cusps, ascmc);
    return sum + cusps[1];
}

// Times the library over the same moments as the case just measured and reports it.
void ReportAgainstReference(benchmark::State& state, Clock::duration ours, int chartsPerOperation) {
    const auto& moments = Moments();
    const std::int64_t n = state.iterations();
    const auto start = Clock::now();
    double sink = 0;
    for (std::int64_t i = 0; i < n; ++i)
        for (int c = 0; c < chartsPerOperation; ++c)
            sink += Reference(moments[(i * chartsPerOperation + c) & 1023]);
    benchmark::DoNotOptimize(sink);
    const double referenceNs =
        std::chrono::duration<double, std::nano>(Clock::now() - start).count() / double(n);
    const double oursNs = std::chrono::duration<double, std::nano>(ours).count() / double(n);
    state.counters["library_ns"] = referenceNs;
    state.counters["ratio"] = referenceNs / oursNs;
}

void BM_ChartRecalculation(benchmark::State& state) {
    Prepare();
    const auto& moments = Moments();
    THoroscope chart;
    Orbs(chart);
    std::int64_t i = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        Place(chart, moments[i++ & 1023]);  // five setters; the time base follows once
        chart.Recalculate();                // bodies, houses, aspects
        benchmark::DoNotOptimize(chart.AspectCount());
    }
    ReportAgainstReference(state, Clock::now() - start, 1);
}
BENCHMARK(BM_ChartRecalculation);

void BM_CoupleRecalculation(benchmark::State& state) {
    Prepare();
    const auto& moments = Moments();
    THoroscope a, b;
    Orbs(a);
    Orbs(b);
    a.SetPartner(&b);
    b.SetPartner(&a);
    std::int64_t i = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        Place(a, moments[(2 * i) & 1023]);
        Place(b, moments[(2 * i + 1) & 1023]);
        ++i;
        b.Recalculate();
        a.Recalculate();  // also rebuilds the partner's synastry
        benchmark::DoNotOptimize(a.SynastryAspectCount() + b.SynastryAspectCount());
    }
    ReportAgainstReference(state, Clock::now() - start, 2);
}
BENCHMARK(BM_CoupleRecalculation);

}  // namespace
