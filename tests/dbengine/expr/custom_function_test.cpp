// Custom functions declared to the engine, and parse errors raised through
// the engine object when one exists.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "dbengine/core/data_types.h"
#include "dbengine/core/engine.h"
#include "dbengine/expr/exp_tree.h"
#include "expr_test_util.h"

namespace {

// Fills the list that the engine reads in LoadCustomFunctions. The second entry leaves
// ArgumentCount at its default, and the test expects it to be called with empty parentheses. The
// names are in mixed case because the tests call them in other spellings.
void DeclareFunctions(void*, std::vector<std::unique_ptr<TCustomFunctionDecl>>& functions, int) {
    auto twoArgs = std::make_unique<TCustomFunctionDecl>();
    twoArgs->Name = "DistanceKm";
    twoArgs->ResultType = dtFloat;
    twoArgs->ArgumentCount = 2;
    functions.push_back(std::move(twoArgs));
    auto none = std::make_unique<TCustomFunctionDecl>();
    none->Name = "Today_Code";
    none->ResultType = dtString;
    none->ResultSubtype = dstGuid;
    functions.push_back(std::move(none));
}

// Gives each test its own engine object. The engine must exist before the hook can be set on it,
// and the hook must be in place before LoadCustomFunctions, which collects the declarations.
// TearDown removes the engine again, so the functions do not stay declared for tests outside this
// fixture.
class CustomFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        TDataEngine* engine = CreateEngineObject();
        engine->SetFunctionListHook(nullptr, DeclareFunctions);
        engine->LoadCustomFunctions();
    }
    void TearDown() override { FreeEngineObject(); }
};

}  // namespace

TEST_F(CustomFunctions, DeclaredFunctionsParseWithTheirArguments) {
    EXPECT_EQ(ParseToDump("distancekm(a, 2) > 10", epoPredicates), "(> (CUSTOM a 2) 10)");
    EXPECT_EQ(ParseToDump("TODAY_CODE()", epoPredicates), "(CUSTOM)");
    // The message shows the function name in upper case, however the filter spelled it. A missing
    // comma is reported before the second argument is read, a surplus argument where the closing
    // parenthesis should stand.
    EXPECT_EQ(
        ParseToDump("DistanceKm(a 2)", epoPredicates),
        "ERROR 10051: Comma separator expected after DISTANCEKM function argument, instead found '2' in "
        "filter expression");
    EXPECT_EQ(
        ParseToDump("DistanceKm(a, 2, 3)", epoPredicates),
        "ERROR 10051: Right parentheses expected after DISTANCEKM function, instead found ',' in filter "
        "expression");

    // The dump shows the shape of the tree but not the result type, so the text is parsed once
    // more by hand. NextToken must load the first token before ParseExpression starts.
    TExpressionParser parser;
    parser.SetText("today_code()");
    parser.NextToken();
    TExpressionHolder tree(parser.ParseExpression(epoPredicates));
    EXPECT_EQ(tree->Operator, eopCustomFunction);
    EXPECT_EQ(tree->DataType, dtString);
    EXPECT_EQ(tree->Subtype, dstGuid);
    // The declaration gives a type and a subtype but no size, so the size has to come from those
    // two.
    EXPECT_EQ(tree->Size, 39);
}

TEST_F(CustomFunctions, ParseErrorsAreRecordedByTheEngine) {
    EXPECT_EQ(ParseToDump("a = ", epoPredicates),
              "ERROR 10051: Unknown or unexpected symbol '' found in filter expression");
    EXPECT_EQ(DataEngine()->LastError().ErrorCode, 10051);
}

TEST(ExpTokenPoolThreads, ConcurrentParsesShareThePool) {
    // The pool is shared by the whole process and other nodes may be out already, so the final
    // count is compared with this one, not with zero.
    const auto before = ExpTokenPool().OutstandingCount();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 2000; ++i) {
                TExpressionParser parser;
                parser.SetText("a = 1 AND UPPER(b) LIKE 'X%' OR c IN (1, 2, 3)");
                parser.NextToken();
                // The holder gives the tree back at the end of each pass, so 8000 parses in four
                // threads must leave no extra node out.
                TExpressionHolder tree(parser.ParseExpression(epoPredicates));
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(ExpTokenPool().OutstandingCount(), before);
    EXPECT_LE(ExpTokenPool().PooledCount(), TExpTokenStack::kMaxPooled);
}
