// Speed of the interpretation window on a couple: rebuilding the entry list
// with every subtitle's title looked up and expanded (goal: under 150 ms),
// and showing one entry with its supplements and mutual texts (under 50 ms).
// The texts are the program's English interpretation texts, read from the
// rows the data generator writes ("zadaviUK.tsv"), held in a sorted map
// behind the window's text table interface (the table component that would
// search them in the "Data" folder is not part of the build yet), so the
// timings are the window's own work without the engine's key searches.
// Without the rows file the map is filled with a text for every placement,
// aspect, supplement and mutual key instead (the "synthetic" counter).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>

#include "astro/astro_fixture.h"
#include "platform/gui/application.h"
#include "ui/interp/fake_main_window.h"
#include "ui/interp/fakes.h"
#include "ui/interp/interp_win.h"

namespace {

const char* const Signs[] = {"AR", "TA", "GE", "CN", "LE", "VI", "LI", "SC", "SG", "CP", "AQ", "PI"};

struct Couple {
    Couple() {
        if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        EnsureGuiApplication();
        OpenProgramEphemeris();
        Build(*main.Charts[0], "Astrid", "F", 1965.0412L, 14.25L, -1, 55.41L, -12.34L);
        Build(*main.Charts[1], "Bertil", "M", 1970.1105L, 8.10L, -10, -33.52L, -151.13L);
        main.Charts[0]->SetPartner(main.Charts[1].get());
        main.Charts[1]->SetPartner(main.Charts[0].get());
        LoadTexts(main.Lang, "UK",
                  "1229=Sun and Moon\r\n1230=Partnership\r\n1231=Venus and Mars\r\n1232=Other\r\n");
        if (LoadRows(std::string(ZID_BUILD_DIR) + "/datagen/rows/zadaviUK.tsv")) {
            win = std::make_unique<TInterpWin>(main, texts);
            return;
        }
        synthetic = true;
        const std::string text =
            "%X meets %Z here, and %X5 way of sharing %Z5 days shows in everything the two of them do "
            "%PS.\r\n`\r\nA second paragraph about %X and %Z %DR.\r\n";
        for (const char* p : PointCodes) {
            for (const char* s : Signs) {
                Add(std::string(p) + s, text);
                Add(std::string(p) + s + "/K", "keyword of %X\r\n");
            }
            for (int h = 1; h <= 12; ++h) Add(std::string(p) + (h < 10 ? "0" : "") + std::to_string(h), text);
            for (const char* q : PointCodes)
                for (const char* t : {"+", "-"}) {
                    Add(std::string(p) + t + q, text);
                    Add(std::string(p) + "X" + t + q + "Z", text);
                    Add(std::string(p) + "X" + t + q + "Z/M", "for him\r\n");
                    Add(std::string(p) + "X" + t + q + "Z/F", "for her\r\n");
                }
        }
        for (const char* k : {"Q07", "Q08", "Q09", "Q10", "Q13", "Q14", "Q15", "Q16"}) Add(k, text);
        win = std::make_unique<TInterpWin>(main, texts);
    }
    // Rows "Code\tTitle\tMTitle\tTextK" after a header line; \n, \t and \\ escaped.
    bool LoadRows(const std::string& path) {
        std::ifstream in(path);
        std::string line;
        if (!std::getline(in, line)) return false;
        while (std::getline(in, line)) {
            std::vector<std::string> cells(1);
            for (std::size_t i = 0; i < line.size(); ++i) {
                if (line[i] == '\t') {
                    cells.emplace_back();
                } else if (line[i] == '\\' && i + 1 < line.size()) {
                    const char c = line[++i];
                    cells.back() += c == 'n' ? '\n' : c == 't' ? '\t' : c;
                } else {
                    cells.back() += line[i];
                }
            }
            if (cells.size() != 4) continue;
            std::vector<std::string> lines;
            std::size_t start = 0;
            for (std::size_t end; (end = cells[3].find('\n', start)) != std::string::npos; start = end + 1)
                lines.push_back(cells[3].substr(start, end - start));
            if (start < cells[3].size()) lines.push_back(cells[3].substr(start));
            texts.Records[cells[0]] = {cells[1], cells[2], lines};
        }
        return !texts.Records.empty();
    }
    void Add(const std::string& code, const std::string& text) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back(text.substr(start, end - start));
        texts.Records[code] = {"%X and %Z: " + code, "%X with %Z, " + code, lines};
    }
    static void Build(THoroscope& c, const char* name, const char* sex, long double date, long double time,
                      long double zone, long double lat, long double lon) {
        c.SetFirstName(name);
        c.SetSex(sex);
        c.SetBirthDate(date);
        c.SetBirthTime(time);
        c.SetZoneTime(zone);
        c.SetLatitude(lat);
        c.SetLongitude(lon);
        for (int slot = 1; slot <= 13; ++slot)
            for (int point = 1; point <= 14; ++point) c.SetOrb(slot, point, slot == 2 || slot == 6 ? 0 : 6);
        c.SetActive(true);
    }
    TFakeMainWindow main;
    TMemoryTextTable texts;
    bool synthetic = false;
    std::unique_ptr<TInterpWin> win;
};

Couple& Shared() {
    static Couple c;
    return c;
}

void BM_RebuildEntries(benchmark::State& state) {
    Couple& c = Shared();
    for (auto _ : state) {
        c.win->RebuildEntries();
        benchmark::DoNotOptimize(c.win->Entries().Count());
    }
    state.counters["entries"] = c.win->Entries().Count();
    state.counters["finds"] = benchmark::Counter(double(c.texts.Finds) / double(state.iterations() + 1));
    state.counters["texts"] = double(c.texts.Records.size());
    state.counters["synthetic"] = c.synthetic ? 1 : 0;
}
BENCHMARK(BM_RebuildEntries)->Unit(benchmark::kMillisecond);

void BM_ShowOneEntry(benchmark::State& state) {
    Couple& c = Shared();
    const int n = c.win->Entries().Count();
    int i = 0;
    for (auto _ : state) {
        c.win->Subtitle->SelectItem(i);
        i = (i + 7) % n;
    }
}
BENCHMARK(BM_ShowOneEntry)->Unit(benchmark::kMillisecond);

}  // namespace
