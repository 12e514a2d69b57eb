// Speed of the interpretation report: the whole report of a couple (title
// page, four topic sections, compatibility graph) laid out and written to a
// PDF at 600 dpi with the program's English texts and the pauses off.
// Goal: under 2 s.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "astro/draw/glyphs.h"
#include "astro/ephemeris.h"
#include "astro/horoscope.h"
#include "astro/language_texts.h"
#include "platform/gui/application.h"
#include "print/preview.h"
#include "print/report_texts.h"
#include "print/zid_printer.h"

namespace {

// No stored persons and no symbol table.
class TBenchPrintServices : public TPrintServices {
public:
    bool LoadPerson(THoroscope&, const std::string&, const std::string&) override { return false; }
    std::vector<std::string> SymbolExplanationLines() override { return {}; }
    std::string ShownStateName(const std::string& stateName) override { return stateName; }
};

// The dictionary's keys as their words.
class TBenchDictionary : public TReportDictionary {
public:
    std::string LookupDictionary(const std::string& key) const override { return key; }
};

// Reads "id=text" lines into a map once, at construction. If the file can't be opened the loop
// ends at once and just the entry for 100 remains.
class TFileTexts : public TLanguageTexts {
public:
    std::map<int, std::string> Texts;
    TFileTexts() {
        std::ifstream in(std::string(ZID_SOURCE_DIR) + "/data/strings/UK.txt");
        for (std::string line; std::getline(in, line);) {
            // Splits at the first equals sign, so a text may contain further ones: "12=a=b" gives
            // id 12 and text "a=b".
            const size_t eq = line.find('=');
            // An empty line has no equals sign and is skipped before line[0] is looked at. The
            // digit test ensures std::stoi finds a number to convert, and the cast is needed
            // because std::isdigit is undefined for negative char values.
            if (eq == std::string::npos || eq == 0 || !std::isdigit(static_cast<unsigned char>(line[0])))
                continue;
            // When an id occurs twice, the later line wins.
            Texts[std::stoi(line.substr(0, eq))] = line.substr(eq + 1);
        }
        // Set after the loop so that it replaces whatever the file holds for 100.
        Texts[100] = "Page";
    }
    // Looks up with find, as operator[] would insert missing ids and can't be used in a const
    // method. An unknown id gives an empty string.
    std::string GetText(int id) const override {
        auto it = Texts.find(id);
        return it == Texts.end() ? "" : it->second;
    }
    std::string Country() const override { return "UK"; }
};

// The date 1968.1103 means 3 November 1968 and the time 8.15 a quarter past eight. Both charts
// share one place and zone. No orbs are set on the chart here; the report gets its rows
// separately.
std::unique_ptr<THoroscope> Chart(const char* name, const char* sex, long double date, long double time) {
    auto h = std::make_unique<THoroscope>();
    h->SetFirstName(name);
    h->SetSex(sex);
    h->SetBirthDate(date);
    h->SetBirthTime(time);
    h->SetZoneTime(-1);
    h->SetLatitude(47.30L);
    h->SetLongitude(-19.03L);
    h->SetOptions(3);
    h->SetActive(true);
    return h;
}

void BM_CoupleReportToPdf(benchmark::State& state) {
    EnsureGuiApplication();
    LoadFontFile(std::string(ZID_PROGRAM_DIR) + "/" + SymbolFontFile);
    TEphemerisFile::Instance().Open(std::string(ZID_PROGRAM_DIR) + "/" + EphemerisFileName);
    auto a = Chart("Anna", "F", 1970.0615L, 14.30L);
    auto b = Chart("Bela", "M", 1968.1103L, 8.15L);
    a->SetPartner(b.get());
    b->SetPartner(a.get());

    TFileTexts texts;
    TReportTextTable table;
    // Loaded before the loop, so reading the interpretation texts doesn't count towards the
    // report's time.
    table.LoadProgramTexts();
    TReportOrbRows orbs;
    TPrintLayoutSettings layout;
    TBenchPrintServices services;
    TZidPrinter printer(layout, services);
    printer.Language = &texts;
    printer.Chart1 = a.get();
    printer.Chart2 = b.get();
    printer.ReportStyle = "Normal";
    // Comes from the strings file, so it is empty if that file has no entry 1016.
    printer.OrbSetName = texts.GetText(1016);
    for (TPrintSection s : {psAlways, psRelationship, psCompatibility, psReport}) printer.Sections[s] = -1;
    printer.PrintPageMask = 2 | 32 | 128;
    printer.Printer.FileName = std::filesystem::temp_directory_path().string() + "/zid-bench-report.pdf";
    TNoWaitClock clock;
    TBenchDictionary dictionary;
    // The report works with objects declared above it, which are therefore destroyed after it.
    // Keep that order when adding more.
    TPreview report(printer, table, texts, dictionary, "");
    report.SetClock(&clock);
    report.OrbRows = &orbs;
    // Connects the printer to the report: when the printer calls this, the report is printed for
    // the first chart. The lambda holds the report by reference, so it must be set before the jobs
    // run and not be called once this function has ended.
    printer.OnPrintReport = [&](TZidPrinter& p) { report.PrintReport(p.Chart1); };
    const bool cancelled = false;
    for (auto _ : state) printer.RunJob(cancelled);
    // Taken from the last job. A sudden change in this counter shows that the timings no longer
    // cover the same amount of work.
    state.counters["pages"] = printer.PageNumber;
    std::filesystem::remove(printer.Printer.FileName);
}
BENCHMARK(BM_CoupleReportToPdf)->Unit(benchmark::kMillisecond);

}  // namespace
