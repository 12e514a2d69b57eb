#pragma once

// Ratios of a benchmark against SQLite and the baseline file that keeps
// them: one "name ratio" line per case, copied from a run's "ratio" lines,
// after header lines that start with "#".
// A run prints each ratio and warns when one is more than 20 % worse than
// its baseline.

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

inline std::map<std::string, double> ReadRatioBaseline(const char* path) {
    std::map<std::string, double> ratios;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;  // the header: when and under what load
        std::istringstream fields(line);
        std::string name;
        double ratio;
        if (fields >> name >> ratio) ratios[name] = ratio;
    }
    return ratios;
}

// Warns on stderr when a case's ratio is worse than its baseline (read once
// per program from baselinePath).
inline void WarnIfWorse(const char* baselinePath, const std::string& name, double ratio) {
    static const std::map<std::string, double> baseline = ReadRatioBaseline(baselinePath);
    auto it = baseline.find(name);
    if (it != baseline.end() && ratio > it->second * 1.2)
        std::fprintf(stderr, "WORSE: %s ratio %.2f, baseline %.2f\n", name.c_str(), ratio, it->second);
}

// Prints the ratio line of a case, after the warning when it is worse.
inline void PrintRatio(const char* baselinePath, const std::string& name, double ratio) {
    WarnIfWorse(baselinePath, name, ratio);
    std::printf("ratio %s %.3f\n", name.c_str(), ratio);
}
