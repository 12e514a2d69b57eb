// Long flat chains (a OR b OR ..., a + b + ...) go through every stage of an
// expression's life without recursing once per link, while real nesting
// stays bounded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/core/data_types.h"
#include "dbengine/core/errors.h"
#include "dbengine/expr/evaluator.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/expr/expression_parser.h"
#include "dbengine/expr/filter_prepare.h"
#include "eval_fixture.h"

namespace {

std::string OredEqualities(int count, const char* column) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        if (i > 1) text += " OR ";
        text += std::string(column) + " = " + std::to_string(i);
    }
    return text;
}

// Evaluates the tree along two paths, the reusable evaluator and the one-off EvaluateExpression,
// and expects the same answer from both. The row index travels inside the pointer argument, so row
// 0 is a null pointer and must not be taken for a missing row.
bool Holds(const TExpToken* tree, TStubTable& table, std::size_t row) {
    TExpressionEvaluator evaluator(tree, &table, 0, TStubTable::Read);
    const bool cached = evaluator.IsTrue(reinterpret_cast<void*>(row));
    TExpressionHolder value(
        EvaluateExpression(tree, reinterpret_cast<void*>(row), &table, 0, TStubTable::Read));
    // NULL counts as not true, and it is tested first so that the value bytes are read only when
    // there is a value.
    const bool pooled = !value->IsNull && value->Value()[0] != 0;
    EXPECT_EQ(cached, pooled);
    return cached;
}

}  // namespace

TEST(LongChains, TenThousandOredEqualitiesParsePrepareAndEvaluate) {
    TStubTable table;
    // Rows 0 to 2 match the first, a middle and the last link. Row 3 holds 10001, matches none and
    // so needs the whole chain to be false.
    for (const std::int64_t value : {1, 5000, 10000, 10001}) table.SetInt(table.AddRow(), "I", value);
    const std::string text = OredEqualities(10000, "I");
    TExpressionHolder tree(ParseAndCheck(text, table));
    // Links of one flat chain do not add nesting, so 10000 of them stay within three levels.
    EXPECT_LE(ExpressionNesting(tree.get()), 3);

    TExpressionHolder prepared(
        PrepareFilterExpression(tree.get(), &table, TStubTable::Read, false, false, 0));
    TExpressionHolder copy(CloneExpression(prepared.get()));
    EXPECT_TRUE(ExpressionsEqual(copy.get(), prepared.get()));
    std::vector<std::uint8_t> flat;
    SerializeExpression(copy.get(), flat);
    TExpToken* back = nullptr;
    DeserializeExpression(flat, back);
    // The holder takes over the tree that was read, so it is released even if a later check fails.
    TExpressionHolder read(back);
    EXPECT_TRUE(ExpressionsEqual(read.get(), prepared.get()));

    // The parsed, the prepared and the reread tree must give the same answers for each row.
    for (const TExpToken* t : {tree.get(), prepared.get(), read.get()}) {
        EXPECT_TRUE(Holds(t, table, 0));
        EXPECT_TRUE(Holds(t, table, 1));
        EXPECT_TRUE(Holds(t, table, 2));
        EXPECT_FALSE(Holds(t, table, 3));
    }
}

TEST(LongChains, LongConcatenationsAndSumsEvaluate) {
    TStubTable table;
    const std::size_t row = table.AddRow();
    table.SetString(row, "S", "x");
    table.SetInt(row, "I", 2);
    std::string concat = "S";
    std::string sum = "I";
    for (int i = 0; i < 5000; ++i) {
        concat += " || 'ab'";
        sum += " + I - 1";
    }
    // One character from S and 5000 times two from 'ab' make 10001.
    EXPECT_EQ(EvaluateText("LENGTH(" + concat + ")", table), "10001");
    // Starts at 2, and each link adds 2 - 1, so 5000 links give 5002.
    EXPECT_EQ(EvaluateText(sum, table), "5002");
    EXPECT_EQ(EvaluateText(sum + " = 5002 AND " + OredEqualities(3000, "I"), table), "TRUE");
}

TEST(LongChains, RealNestingStaysBounded) {
    // A right-leaning chain is real nesting, also when read from the flat form.
    TExpToken* chain = AcquireExpToken();
    chain->Kind = etkColumn;
    chain->ColumnName = "a";
    // The chain so far becomes the right operand of a new node, so each pass adds one true level
    // and the result ends up above kMaxExpressionDepth.
    for (int i = 0; i < kMaxExpressionDepth + 5; ++i) {
        TExpToken* up = AcquireExpToken();
        up->Kind = etkBinary;
        up->Operator = eopOr;
        up->DataType = dtBoolean;
        up->Left = AcquireExpToken();
        up->Left->Kind = etkColumn;
        up->Left->ColumnName = "b";
        up->Right = chain;
        chain = up;
    }
    // Owning the root is enough, as every other node hangs below it.
    TExpressionHolder deep(chain);
    std::vector<std::uint8_t> flat;
    // Writing the deep tree is not refused; the limit applies when it is read back.
    SerializeExpression(deep.get(), flat);
    TExpToken* back = nullptr;
    EXPECT_THROW(DeserializeExpression(flat, back), EIsamEngineError);
    // The failed read hands out no partial tree, so the caller has nothing to release.
    EXPECT_EQ(back, nullptr);
}
