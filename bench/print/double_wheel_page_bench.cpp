// Speed of a chart print: one double-wheel page (dual wheel, person boxes,
// planet tables and the synastry grid) laid out and written to a PDF at
// 600 dpi. Goal: under 200 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "appdata/print_layout.h"
#include "astro/draw/glyphs.h"
#include "astro/draw/wheel.h"
#include "astro/ephemeris.h"
#include "astro/horoscope.h"
#include "astro/language_texts.h"
#include "platform/gui/application.h"
#include "print/zid_printer.h"

namespace {

// No stored persons and no symbol table.
class TBenchPrintServices : public TPrintServices {
public:
    bool LoadPerson(THoroscope&, const std::string&, const std::string&) override { return false; }
    std::vector<std::string> SymbolExplanationLines() override { return {}; }
    // The name passes through untranslated.
    std::string ShownStateName(const std::string& stateName) override { return stateName; }
};

class TBenchTexts : public TLanguageTexts {
public:
    // Every id gives a non-empty text, for example "Text7" for 7, so the page has labels to lay
    // out without a language file.
    std::string GetText(int id) const override { return id == 100 ? "Page " : "Text" + std::to_string(id); }
    std::string Country() const override { return "UK"; }
};

std::unique_ptr<THoroscope> Chart(const char* name, long double date, long double time) {
    auto h = std::make_unique<THoroscope>();
    h->SetFirstName(name);
    h->SetBirthDate(date);
    h->SetBirthTime(time);
    h->SetZoneTime(-1);
    h->SetLatitude(47.30L);
    h->SetLongitude(-19.03L);
    // Nine slots times fourteen values of p make 126 entries, all set to 6. Slots left out of the
    // list are not touched here.
    for (int slot : {1, 3, 4, 5, 7, 9, 10, 11, 13})
        for (int p = 1; p <= 14; ++p) h->SetOrb(slot, p, 6);
    h->SetOptions(3);
    // Activated last, once the birth data, orbs and options are in place.
    h->SetActive(true);
    return h;
}

void BM_DoubleWheelPageToPdf(benchmark::State& state) {
    EnsureGuiApplication();
    LoadFontFile(std::string(ZID_PROGRAM_DIR) + "/" + SymbolFontFile);
    TEphemerisFile::Instance().Open(std::string(ZID_PROGRAM_DIR) + "/" + EphemerisFileName);
    auto a = Chart("Anna", 1970.0615L, 14.30L);
    auto b = Chart("Bela", 1968.1103L, 8.15L);
    // The partner links are raw pointers in both directions. The two unique_ptrs keep ownership
    // and are declared before the printer, so the charts outlive it.
    a->SetPartner(b.get());
    b->SetPartner(a.get());
    TWheel wheel1, wheel2;
    wheel1.SetHoroscope(a.get());
    wheel2.SetHoroscope(b.get());
    wheel1.RelationWheel = &wheel2;
    wheel2.RelationWheel = &wheel1;

    TBenchTexts texts;
    TPrintLayoutSettings layout;
    // The trailing slash matters, because the PDF name is appended directly to this string further
    // down.
    layout.ProgramDir = std::filesystem::temp_directory_path().string() + "/";
    layout.LoadDoubleWheelPreset();
    TBenchPrintServices services;
    TZidPrinter printer(layout, services);
    printer.Language = &texts;
    printer.Chart1 = a.get();
    printer.Chart2 = b.get();
    printer.Wheel1 = &wheel1;
    printer.Wheel2 = &wheel2;
    printer.Sections[psDoubleWheel] = -1;
    printer.PrintPageMask = 2 | 8;
    printer.Printer.FileName = layout.ProgramDir + "zid-bench-double-wheel.pdf";
    const bool cancelled = false;
    // Fonts, ephemeris and charts are ready by now, so an iteration is one whole print job. Each
    // job is given the same file name.
    for (auto _ : state) printer.RunJob(cancelled);
    // Runs after the loop, so deleting the file is not timed.
    std::filesystem::remove(printer.Printer.FileName);
}
BENCHMARK(BM_DoubleWheelPageToPdf)->Unit(benchmark::kMillisecond);

}  // namespace
