// Speed of the search dialog's fills: the person list over a table of 10,000
// persons, and the town list of a large country in an atlas of 138,000
// places (200 states, one of them with 20,000 towns and 40,000 other names
// of them), both through tables held in memory. Each iteration is one pick: prepare, fill, cancel.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "astro/language_texts.h"
#include "platform/gui/application.h"
#include "support/data_fixture.h"
#include "ui/persons/search_dlg.h"

namespace {

class TNoTexts : public TLanguageTexts {
public:
    std::string GetText(int) const override { return {}; }
    std::string Country() const override { return "UK"; }
};

std::string Name(unsigned seed) {
    static const char* const syllables[] = {"an", "be", "ko", "li", "ma", "no", "ru", "si", "ta", "ve"};
    std::string s;
    for (int i = 0; i < 3; ++i, seed /= 10) s += syllables[seed % 10];
    s[0] = char(s[0] - 'a' + 'A');
    return s;
}

struct TSearchBench {
    TDataFixture data;
    TNoTexts texts;
    TPersonsContext context{
        [](TForm&) {},
        [](const std::string&) {},
        [](const std::string&) {},
        [](const std::string&) { return false; },
        [](const std::string&, const std::string&, const std::string& fallback) { return fallback; },
        [](const std::string&) {},
        [] {}};
    std::unique_ptr<TSearchDlg> dlg;

    TSearchBench() {
        if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        EnsureGuiApplication();
        for (unsigned i = 0; i < 10000; ++i)
            data.Store.AddRow("NAME", {Name(i * 7919u % 1000) + std::to_string(i), Name(i), "M", "", "",
                                       "19700101", "120000", "False", "0", "0", "0100E", "+0000"});
        // The large state's towns each have two other names in the name
        // index (an atlas town has up to forty), which the search folds too.
        data.Store.AddIndex("PLACES", "Position", "StateID;Latitude;Longitude");
        data.Store.AddTable("PLACENAMES", {"StateID", "PlaceName", "Latitude:I", "Longitude:I"},
                            "StateID;PlaceName");
        data.Store.AddIndex("PLACENAMES", "Position", "StateID;Latitude;Longitude");
        for (int s = 1; s <= 200; ++s) {
            data.Store.AddRow("STATES", {std::to_string(1000 + s), "State " + std::to_string(s)});
            const int towns = s == 100 ? 20000 : 593;
            for (int t = 0; t < towns; ++t) {
                const std::string id = std::to_string(1000 + s), name = Name(unsigned(t * 31 + s));
                const std::string latitude = std::to_string(t / 60), longitude = std::to_string(t % 60);
                data.Store.AddRow("PLACES",
                                  {id, name + std::to_string(t), latitude, longitude, "0001", "0001"});
                if (s == 100)
                    for (const char* other : {"-on-Sea", " Vecchia"})
                        data.Store.AddRow("PLACENAMES",
                                          {id, name + other + std::to_string(t), latitude, longitude});
            }
        }
        data.Data->SetLanguageTables("UK");
        data.Data->EnsureConnected();
        data.Data->SetActiveAll(true);
        context.Data = data.Data.get();
        context.Language = &texts;
        dlg = std::make_unique<TSearchDlg>(context);
    }
    template <class Pick>
    int Run(Pick pick) {
        int count = 0;
        PushModalScript([&](TDialogForm&) {
            dlg->FillPendingList();
            count = dlg->ListBox1->Count();
            dlg->SetModalResult(mrCancel);
        });
        pick();
        return count;
    }
};

TSearchBench& Bench() {
    static TSearchBench bench;
    return bench;
}

void BM_PersonSearchFill(benchmark::State& state) {
    TSearchBench& b = Bench();
    for (auto _ : state) benchmark::DoNotOptimize(b.Run([&] { b.dlg->PickPerson(true); }));
    state.counters["persons"] = b.Run([&] { b.dlg->PickPerson(true); });
}
BENCHMARK(BM_PersonSearchFill)->Unit(benchmark::kMillisecond);

void BM_TownSearchFill(benchmark::State& state) {
    TSearchBench& b = Bench();
    for (auto _ : state) benchmark::DoNotOptimize(b.Run([&] { b.dlg->PickPlace("State 100"); }));
    state.counters["towns"] = b.Run([&] { b.dlg->PickPlace("State 100"); });
}
BENCHMARK(BM_TownSearchFill)->Unit(benchmark::kMillisecond);

// One key typed into the search field over the 20,000 towns listed and
// their 60,000 names: the list selects the town the typed letters begin
// (accents aside) by any of its names, each key within 100 ms.
void BM_TownSearchKey(benchmark::State& state) {
    TSearchBench& b = Bench();
    const std::string word = "Tamänoli";
    PushModalScript([&](TDialogForm&) {
        b.dlg->FillPendingList();
        std::size_t typed = 0;
        for (auto _ : state) {
            typed = typed % word.size() + 1;
            while (typed < word.size() && (static_cast<unsigned char>(word[typed]) & 0xC0) == 0x80) ++typed;
            b.dlg->Edit1->SetText(word.substr(0, typed));
            benchmark::DoNotOptimize(b.dlg->ListBox1->ItemIndex());
        }
        b.dlg->SetModalResult(mrCancel);
    });
    b.dlg->PickPlace("State 100");
}
BENCHMARK(BM_TownSearchKey)->Unit(benchmark::kMillisecond);

}  // namespace
