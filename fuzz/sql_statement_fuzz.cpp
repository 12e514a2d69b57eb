// Fuzzes the SQL grammar with statement texts: every text either parses or
// raises the engine's error, and every expression node goes back to the pool
// when the statement is freed. The seeds are the files of
// corpus/sql_statement: statements of every kind and each input that once
// failed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/sql/query_statement.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 16384) return 0;
    if (!DataEngine()) CreateEngineObject();
    const auto before = ExpTokenPool().OutstandingCount();
    {
        TQueryStatement statement(nullptr);
        try {
            statement.Prepare(std::string(reinterpret_cast<const char*>(data), size));
        } catch (const EIsamEngineError&) {}
    }
    if (ExpTokenPool().OutstandingCount() != before) std::abort();
    return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
    std::vector<std::vector<std::uint8_t>> seeds;
#ifdef ZID_SQL_CORPUS
    for (const auto& entry : std::filesystem::directory_iterator(ZID_SQL_CORPUS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
#endif
    if (seeds.empty()) std::abort();  // a missing corpus must not pass as a clean run
    return seeds;
}
