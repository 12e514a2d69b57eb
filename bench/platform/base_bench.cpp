// Speed of the string list and the ini file in the ways the program uses them:
// a sorted list filled and searched, and a settings file of some 200 keys
// read key by key and written as one batch.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/ini_file.h"
#include "platform/base/strings.h"
#include "support/temp_folder.h"

namespace {

std::vector<std::string> Words(int n) {
    std::vector<std::string> words;
    unsigned x = 12345;
    for (int i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        words.push_back("Place" + std::to_string(x % 1000003) + "_" + std::to_string(i));
    }
    return words;
}

void BM_SortedStringListAdd(benchmark::State& state) {
    auto words = Words(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        TStringList list;
        list.SetSorted(true);
        for (const auto& w : words) list.Add(w);
        benchmark::DoNotOptimize(list.Count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortedStringListAdd)->Arg(1000)->Arg(10000);

void IndexOf(benchmark::State& state, bool sorted) {
    auto words = Words(static_cast<int>(state.range(0)));
    TStringList list;
    for (const auto& w : words) list.Add(w);
    list.SetSorted(sorted);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(list.IndexOf(words[i]));
        i = (i + 7919) % words.size();
    }
    state.SetItemsProcessed(state.iterations());
}
void BM_StringListIndexOfSorted(benchmark::State& state) { IndexOf(state, true); }
void BM_StringListIndexOfUnsorted(benchmark::State& state) { IndexOf(state, false); }
BENCHMARK(BM_StringListIndexOfSorted)->Arg(1000);
BENCHMARK(BM_StringListIndexOfUnsorted)->Arg(1000);

class TSettingsFile {
public:
    TSettingsFile() {
        Name = Folder.Path("ZAZED.INI");
        TIniFile ini(Name);
        for (int s = 0; s < 12; ++s)
            for (int k = 0; k < 17; ++k)
                ini.WriteString("Section" + std::to_string(s), "Key" + std::to_string(k),
                                std::to_string(s * 100 + k) + ",10,20,30,0");
    }
    TTempFolder Folder;
    std::string Name;
};

// One settings load: open the file and read every key with its default.
void BM_IniLoadSettings(benchmark::State& state) {
    TSettingsFile file;
    for (auto _ : state) {
        TIniFile ini(file.Name);
        for (int s = 0; s < 12; ++s)
            for (int k = 0; k < 17; ++k)
                benchmark::DoNotOptimize(
                    ini.ReadString("SECTION" + std::to_string(s), "key" + std::to_string(k), ""));
    }
    state.SetItemsProcessed(state.iterations() * 12 * 17);
}
BENCHMARK(BM_IniLoadSettings);

// One settings save: every key written, the file written once.
void BM_IniSaveSettings(benchmark::State& state) {
    TSettingsFile file;
    int round = 0;
    for (auto _ : state) {
        TIniFile ini(file.Name);
        for (int s = 0; s < 12; ++s)
            for (int k = 0; k < 17; ++k)
                ini.WriteInteger("Section" + std::to_string(s), "Key" + std::to_string(k), round + k);
        ini.UpdateFile();
        ++round;
    }
    state.SetItemsProcessed(state.iterations() * 12 * 17);
}
BENCHMARK(BM_IniSaveSettings);

}  // namespace
