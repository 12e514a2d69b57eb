// What the SQL benches share: the sizes they run at, the names of sizes,
// the clock, and the folder a set-up on disk works in.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace sqlbench {

using TClock = std::chrono::steady_clock;

// The row counts of ZID_BENCH_SIZES (comma separated; "10000,100000" by
// default), each at least `least`.
inline std::vector<int32_t> Sizes(int32_t least) {
    const char* text = std::getenv("ZID_BENCH_SIZES");
    std::string list = text && *text ? text : "10000,100000";
    std::vector<int32_t> sizes;
    for (size_t at = 0; at < list.size();) {
        size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        sizes.push_back(std::max(least, std::atoi(list.substr(at, comma - at).c_str())));
        at = comma + 1;
    }
    return sizes;
}

inline std::string SizeName(int32_t rows) {
    return rows % 1000000 == 0 ? std::to_string(rows / 1000000) + "M"
           : rows % 1000 == 0  ? std::to_string(rows / 1000) + "k"
                               : std::to_string(rows);
}

inline double Seconds(TClock::time_point from) {
    return std::chrono::duration<double>(TClock::now() - from).count();
}

// The folder of a set-up on disk ("<kind>-<process>" in the temporary
// folder), removed after both engines closed their files; none in memory.
struct TScratch {
    TScratch(bool memory, const std::string& kind) {
        if (memory) return;
        folder = std::filesystem::temp_directory_path().string() + "/" + kind + "-" +
                 std::to_string(getpid()) + "/";
        std::filesystem::create_directories(folder);
    }
    ~TScratch() {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
    std::string folder;
};

}  // namespace sqlbench
