// The flat form of an expression as it arrives from another process: read it
// back, evaluate it, write it again. Only the engine's errors may come out,
// and what was read must travel unchanged.
#include <vector>

#include "dbengine/core/errors.h"
#include "dbengine/expr/evaluator.h"
#include "dbengine/expr/exp_tree.h"
#include "eval_fixture.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TStubTable* table = [] {
        auto* t = new TStubTable();
        const std::size_t r = t->AddRow();
        t->SetString(r, "S", "Smith");
        t->SetInt(r, "I", 42);
        return t;
    }();
    try {
        TExpressionHolder tree;
        DeserializeExpression(data, size, tree.ref());
        if (!tree.get()) return 0;
        std::vector<std::uint8_t> again;
        SerializeExpression(tree.get(), again);
        TExpressionHolder back;
        DeserializeExpression(again, back.ref());
        if (!ExpressionsEqual(back.get(), tree.get())) __builtin_trap();
        TExpressionHolder value(EvaluateExpression(tree.get(), nullptr, table, 0, TStubTable::Read));
        TExpressionEvaluator cached(tree.get(), table, 0, TStubTable::Read);
        cached.Evaluate(nullptr);
    } catch (const EIsamEngineError&) {}
    return 0;
}
