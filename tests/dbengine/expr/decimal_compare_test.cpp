// A decimal column compared with a decimal literal: the literal means the
// decimal the user wrote, prepared or not.
#include <gtest/gtest.h>

#include "dbengine/expr/evaluator.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/expr/filter_prepare.h"
#include "eval_fixture.h"

// Every filter is evaluated twice, on the checked tree and on its prepared copy, and both must
// give the same answer.
TEST(DecimalLiterals, CompareWithDecimalColumnsAsWritten) {
    TStubTable table;
    const std::size_t money = table.AddRow();
    // A double cannot hold 19.99 exactly. SetFloat rounds it to 199900 ten-thousandths for the BCD
    // column BC, while F below keeps the nearest double. That is why BC = 19.99 is true and BC = F
    // is false.
    table.SetFloat(money, "BC", 19.99);
    table.SetFloat(money, "BC3", 0.01);
    table.SetFloat(money, "F", 19.99);
    struct Case {
        const char* Filter;
        bool Expected;
    } cases[] = {
        {"BC = 19.99", true},         {"BC <> 19.99", false},
        {"19.99 = BC", true},         {"BC >= 19.99", true},
        {"BC > 19.99", false},        {"BC < 19.991", true},
        {"BC3 >= 0.01", true},        {"BC3 <= 0.01", true},
        {"BC3 = 0.010", true},        {"BC3 > 0.00999", true},
        {"BC = -(-19.99)", false},    {"-BC = -19.99", true},
        {"BC IN (1.5, 19.99)", true}, {"BC BETWEEN 0.01 AND 19.99", true},
        {"BC = 19.995", false},       {"BC = F", false},  // a float column compares as extended floats
        {"BC * 2 = 39.98", true},     {"BC + 0.01 = 20", true},
    };
    for (const Case& c : cases) {
        TExpressionHolder tree(ParseAndCheck(c.Filter, table));
        // The prepared tree gets its own holder next to the first, so both trees stay alive while
        // the evaluators point into them.
        TExpressionHolder prepared(
            PrepareFilterExpression(tree.get(), &table, TStubTable::Read, false, false, 0));
        for (const TExpToken* t : {tree.get(), prepared.get()}) {
            TExpressionEvaluator evaluator(t, &table, 0, TStubTable::Read);
            // The row index travels as a pointer value, which TStubTable::Read turns back into a
            // number.
            EXPECT_EQ(evaluator.IsTrue(reinterpret_cast<void*>(money)), c.Expected)
                << c.Filter << (t == tree.get() ? "" : " (prepared)");
        }
    }
}
