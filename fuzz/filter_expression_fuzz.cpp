// Filter and SQL expression text: parse, type-check against a table of every
// column type, prepare, evaluate (pooled and cached), copy and send through
// the flat form. Only the engine's errors may come out.
#include "dbengine/core/data_types.h"
#include "dbengine/core/errors.h"
#include "dbengine/expr/evaluator.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/expr/expression_parser.h"
#include "dbengine/expr/filter_prepare.h"
#include "dbengine/expr/type_check.h"
#include "eval_fixture.h"
#include "fuzz_support.h"

namespace {

TStubTable& Table() {
    static TStubTable* table = [] {
        auto* t = new TStubTable();
        t->AddRow();  // all NULL
        const std::size_t r = t->AddRow();
        t->SetString(r, "S", "Smith");
        t->SetString(r, "S2", "ab%_*");
        t->SetInt(r, "I", 42);
        t->SetInt(r, "SI", -7);
        t->SetInt(r, "W", 65535);
        t->SetInt(r, "L", 9007199254740993LL);
        t->SetFloat(r, "F", 19.99);
        t->SetFloat(r, "BC", 19.99);
        t->SetDate(r, "D", 2001, 2, 3);
        return t;
    }();
    return *table;
}

void Exercise(const TExpToken* tree, TStubTable& table) {
    for (std::size_t row = 0; row < table.Rows.size(); ++row) {
        TExpressionHolder value(
            EvaluateExpression(tree, reinterpret_cast<void*>(row), &table, 0, TStubTable::Read));
        TExpressionEvaluator cached(tree, &table, 0, TStubTable::Read);
        cached.Evaluate(reinterpret_cast<void*>(row));
    }
}

// Whether a filter holds for a row (NULL does not); nothing when it raises.
int Holds(const TExpToken* tree, TStubTable& table, std::size_t row) {
    try {
        TExpressionHolder value(
            EvaluateExpression(tree, reinterpret_cast<void*>(row), &table, 0, TStubTable::Read));
        return !value->IsNull && value->Value() && value->Value()[0] != 0 ? 1 : 0;
    } catch (const EIsamEngineError&) { return -1; }
}

// Preparation only speeds a filter up: a prepared filter (without prefix
// comparisons, which give '*' a meaning of its own) holds for the same rows.
void CompareWithPrepared(const TExpToken* tree, TStubTable& table) {
    if (!tree || tree->DataType != dtBoolean) return;
    TExpressionHolder prepared;
    try {
        prepared.reset(PrepareFilterExpression(tree, &table, TStubTable::Read, true, false, 0));
    } catch (const EIsamEngineError&) { return; }
    for (std::size_t row = 0; row < table.Rows.size(); ++row) {
        const int plain = Holds(tree, table, row), fast = Holds(prepared.get(), table, row);
        if (plain >= 0 && fast >= 0 && plain != fast) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    TStubTable& table = Table();
    try {
        TExpressionHolder tree(ParseAndCheck(text, table));
        TExpressionHolder copy(CloneExpression(tree.get()));
        if (!ExpressionsEqual(copy.get(), tree.get())) __builtin_trap();
        try {
            Exercise(tree.get(), table);
        } catch (const EIsamEngineError&) {}
        CompareWithPrepared(tree.get(), table);
        TExpressionHolder prepared(
            PrepareFilterExpression(tree.get(), &table, TStubTable::Read, false, false, 0));
        std::vector<std::uint8_t> flat;
        SerializeExpression(prepared.get(), flat);
        TExpressionHolder received;
        DeserializeExpression(flat, received.ref());
        // Table names do not travel; everything else does, unchanged.
        std::vector<std::uint8_t> again;
        SerializeExpression(received.get(), again);
        if (again != flat) __builtin_trap();
        Exercise(received.get(), table);
    } catch (const EIsamEngineError&) {}
    // The same text as an SQL value expression, where more is allowed.
    try {
        TExpressionParser parser;
        parser.ErrorCode = 11949;
        parser.Context = "SELECT clause";
        parser.SetText(text);
        parser.NextToken();
        TExpressionHolder tree(parser.ParseExpression(epoAggregates | epoPredicates | epoAllColumns));
        TypeCheckExpression(11949, "db", "tbl", "SELECT clause", tree.get(), nullptr, &table,
                            TStubTable::Resolve, true, true);
    } catch (const EIsamEngineError&) {}
    return 0;
}
