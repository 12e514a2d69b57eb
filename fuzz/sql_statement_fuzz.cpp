// Fuzz target: statement texts through the whole SQL grammar. Every text
// either parses or raises the engine's error, and every expression node
// goes back to the pool when the statement is freed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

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
