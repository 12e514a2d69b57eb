// The driver of a fuzz target without libFuzzer: runs each file named on the
// command line once (every file below a folder named), or, without
// arguments, the target's seed inputs and a bounded number of deterministic
// mutations of them (fewer for a long seed). A failing input crashes or raises out of the entry
// point; each file's name is printed before it runs. `--write-seeds <folder>`
// writes the target's seed inputs there as files seed-000, seed-001, ...
// (how a target's seed corpus is made).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Seed inputs of the target; a target whose seeds are a corpus folder has none.
std::vector<std::vector<uint8_t>> FuzzSeeds() __attribute__((weak));

namespace {

// The bytes of mutated input a seed gets at most (3000 mutations of 512 bytes).
constexpr size_t MutationBytes = 3000 * 512;

int ReplayFiles(int argc, char** argv) {
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
                if (entry.is_regular_file()) files.push_back(entry.path());
        } else {
            files.push_back(path);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "no inputs\n");
        return 1;
    }
    for (const auto& file : files) {
        std::printf("%s\n", file.c_str());
        std::fflush(stdout);
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("%zu inputs replayed\n", files.size());
    return 0;
}

int WriteSeeds(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const auto seeds = FuzzSeeds();
    for (size_t i = 0; i < seeds.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "seed-%03zu", i);
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(seeds[i].data()), std::streamsize(seeds[i].size()));
    }
    std::printf("%zu seeds written\n", seeds.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--write-seeds" && FuzzSeeds) return WriteSeeds(argv[2]);
    if (argc > 1) return ReplayFiles(argc, argv);
    if (!FuzzSeeds) {
        std::fprintf(stderr, "no seed inputs: name the corpus folder\n");
        return 1;
    }
    std::mt19937 random(20261212);
    const auto seeds = FuzzSeeds();
    int runs = 0;
    for (const auto& seed : seeds) {
        LLVMFuzzerTestOneInput(seed.data(), seed.size());
        // Each seed runs itself and its mutations; a long seed runs fewer of
        // them, so that every seed costs about the same.
        const int rounds =
            int(std::clamp<size_t>(MutationBytes / std::max<size_t>(seed.size(), 1), 100, 3000));
        for (int round = 0; round < rounds; ++round, ++runs) {
            std::vector<uint8_t> input = seed;
            int edits = 1 + int(random() % 4);
            for (int e = 0; e < edits; ++e) {
                switch (random() % 4) {
                case 0:  // flip a byte
                    if (!input.empty()) input[random() % input.size()] ^= uint8_t(1 + random() % 255);
                    break;
                case 1:  // cut the tail
                    if (!input.empty()) input.resize(random() % input.size());
                    break;
                case 2:  // insert bytes
                    input.insert(input.begin() + std::ptrdiff_t(input.empty() ? 0 : random() % input.size()),
                                 size_t(1 + random() % 8), uint8_t(random()));
                    break;
                default:  // an extreme 32-bit value somewhere
                    if (input.size() >= 4) {
                        size_t at = random() % (input.size() - 3);
                        uint32_t v = (random() % 2) ? 0xFFFFFFFFu : uint32_t(random() % 64);
                        for (int b = 0; b < 4; ++b) input[at + size_t(b)] = uint8_t(v >> (8 * b));
                    }
                }
            }
            LLVMFuzzerTestOneInput(input.data(), input.size());
        }
    }
    std::printf("%d inputs run\n", runs);
    return 0;
}
