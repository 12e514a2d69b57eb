// Whole-tree operations and the flat form of a tree.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dbengine/core/data_types.h"
#include "dbengine/core/errors.h"
#include "dbengine/expr/evaluator.h"
#include "dbengine/expr/exp_tree.h"
#include "expr_test_util.h"

namespace {

// Leaves out epoSubSelects, so Parse builds no sub-select; the one sub-select node in this file is
// made by hand with AcquireExpToken.
constexpr ExpParseOptions ALL = epoAggregates | epoAllColumns | epoPredicates | epoParameters;

// The returned tree belongs to the caller, which either wraps it in a TExpressionHolder or passes
// it to FreeExpression. NextToken has to run before ParseExpression, because the parser works from
// a current token and SetText alone does not load one. The parser is a local object, so the tree
// must stay usable after the parser is gone.
TExpToken* Parse(const std::string& text) {
    TExpressionParser parser;
    parser.ErrorCode = 10051;
    parser.Context = "filter expression";
    parser.SetText(text);
    parser.NextToken();
    return parser.ParseExpression(ALL);
}

}  // namespace

TEST(ExpTree, FreeReturnsEveryNode) {
    // The token pool is shared by the whole process, so the checks compare against the count at
    // the start instead of against zero.
    const auto before = ExpTokenPool().OutstandingCount();
    TExpToken* tree = Parse("a + b");
    // Three nodes are out: the + and its two columns.
    EXPECT_EQ(ExpTokenPool().OutstandingCount(), before + 3);
    // FreeExpression takes the pointer by reference and clears it, which is what lets the second
    // call below run on an empty tree instead of on returned nodes.
    FreeExpression(tree);
    EXPECT_EQ(tree, nullptr);
    EXPECT_EQ(ExpTokenPool().OutstandingCount(), before);
    FreeExpression(tree);  // empty: nothing
}

TEST(ExpTree, CloneIsDeepAndKeepsNoLinkIntoTheSource) {
    // The shape is + at the root, a on its left and * on its right; under the * are UPPER, with b
    // as its argument, and the constant 2. The copy is therefore checked through Left, Right and
    // Arguments alike.
    TExpressionHolder source(Parse("a + UPPER(b) * 2"));
    // Parent links as type checking sets them.
    source->Left->Parent = source.get();
    source->Right->Parent = source.get();
    source->Right->Left->Parent = source->Right;
    source->Right->Left->Arguments[0]->Parent = source->Right->Left;
    // This makes the root point at its own child. A clone that copied or followed the link would
    // tie the copy to the source, so the copy's root must come out with a null Parent while the
    // links below it are rebuilt among the new nodes.
    source->Parent = source->Right;  // a stale link on the root

    TExpressionHolder copy(CloneExpression(source.get()));
    EXPECT_TRUE(ExpressionsEqual(source.get(), copy.get()));
    EXPECT_NE(copy->Left, source->Left);
    EXPECT_EQ(copy->Parent, nullptr);
    EXPECT_EQ(copy->Left->Parent, copy.get());
    EXPECT_EQ(copy->Right->Left->Parent, copy->Right);
    EXPECT_EQ(copy->Right->Left->Arguments[0]->Parent, copy->Right->Left);

    // Writing 3 over the copy's constant 2 shows that the value buffers are separate: the trees
    // stop being equal, yet the source still dumps with 2.
    std::int32_t two = 3;
    std::memcpy(copy->Right->Right->Value(), &two, 4);
    EXPECT_FALSE(ExpressionsEqual(source.get(), copy.get()));
    EXPECT_EQ(DumpTree(source.get()), "(+ a (* (UPPER b) 2))");
    EXPECT_EQ(CloneExpression(nullptr), nullptr);
}

// Swapping exchanges the operands and mirrors the operator, so the truth value stays the same: a
// <= 5 becomes 5 >= a. The symmetric operators = and <> keep their code and just trade sides.
TEST(ExpTree, SwapComparisonOperands) {
    struct Case {
        const char* Text;
        const char* Swapped;
    } cases[] = {{"a <= 5", "(>= 5 a)"}, {"a < 5", "(> 5 a)"}, {"a >= 5", "(<= 5 a)"},
                 {"a > 5", "(< 5 a)"},   {"a = 5", "(= 5 a)"}, {"a <> 5", "(<> 5 a)"}};
    for (const Case& c : cases) {
        TExpressionHolder tree(Parse(c.Text));
        SwapComparisonOperands(tree.get());
        EXPECT_EQ(DumpTree(tree.get()), c.Swapped) << c.Text;
    }
}

// Each row holds the expected answers for one text, and an empty FirstColumn means that
// FindFirstColumn returns null. The rows fix some less obvious rules: the OR test looks through a
// NOT, COUNT(*) counts as a column named *, and function and predicate arguments are searched, so
// MAX is found inside the IN list.
TEST(ExpTree, StructuralQuestions) {
    struct Case {
        const char* Text;
        bool IsOr, IsAnd, HasColumn, HasAggregate;
        const char* FirstColumn;
    } cases[] = {
        {"NOT (a OR b)", true, false, true, false, "a"},
        {"a AND (b OR c)", false, true, true, false, "a"},
        {"1 + 2", false, false, false, false, ""},
        {"UPPER(name)", false, false, true, false, "name"},
        {"SUM(a) + 1", false, false, true, true, "a"},
        {"1 + UPPER(b)", false, false, true, false, "b"},
        {"COUNT(*)", false, false, true, true, "*"},
        {"x BETWEEN 1 AND y", false, false, true, false, "x"},
        {"1 IN (2, MAX(3))", false, false, false, true, ""},
    };
    for (const Case& c : cases) {
        TExpressionHolder tree(Parse(c.Text));
        EXPECT_EQ(ExpressionIsOr(tree.get()), c.IsOr) << c.Text;
        EXPECT_EQ(ExpressionIsAnd(tree.get()), c.IsAnd) << c.Text;
        EXPECT_EQ(ExpressionHasColumn(tree.get()), c.HasColumn) << c.Text;
        EXPECT_EQ(ExpressionHasAggregate(tree.get()), c.HasAggregate) << c.Text;
        const TExpToken* first = FindFirstColumn(tree.get());
        EXPECT_EQ(first ? first->ColumnName : std::string(), c.FirstColumn) << c.Text;
    }
    // A bare sub-select node does not count as a column.
    TExpressionHolder subSelect(AcquireExpToken());
    subSelect->Kind = etkSubSelect;
    EXPECT_FALSE(ExpressionHasColumn(subSelect.get()));
    // Aggregate names match without regard to case, and a name that is no aggregate gives 0.
    EXPECT_EQ(AggregateOperatorCode("runSum"), eopRunSum);
    EXPECT_EQ(AggregateOperatorCode("UPPER"), 0);
}

// IsUnderNot is handed a node's parent, not the node itself, and climbs from there. From equal it
// starts at the AND and reaches the NOT one step higher; from andNode it starts on the NOT
// directly. The Parent links are set by hand because no type check runs here, and a null start
// gives false.
TEST(ExpTree, IsUnderNotFollowsBinaryParents) {
    TExpressionHolder tree(Parse("NOT (a = 1 AND b = 2)"));
    TExpToken* andNode = tree->Left;
    TExpToken* equal = andNode->Left;
    andNode->Parent = tree.get();
    equal->Parent = andNode;
    EXPECT_TRUE(IsUnderNot(equal->Parent));
    EXPECT_TRUE(IsUnderNot(andNode->Parent));
    TExpressionHolder plain(Parse("a = 1 AND b = 2"));
    plain->Left->Parent = plain.get();
    EXPECT_FALSE(IsUnderNot(plain->Left->Parent));
    EXPECT_FALSE(IsUnderNot(nullptr));
}

// Column and table names compare without case, while string values, argument counts and constant
// types all matter: 1 and 1.0 are different trees although the numbers are equal.
TEST(ExpTree, ExpressionsEqual) {
    struct Case {
        const char* A;
        const char* B;
        bool Equal;
    } cases[] = {
        {"a = 1", "A = 1", true},    {"a = 1", "b = 2", false},
        {"SUM(a)", "SUM(b)", false}, {"a", "a + 1", false},
        {"t.a", "T.a", true},        {"'x'", "'y'", false},
        {"1", "1.0", false},         {"COALESCE(a, b)", "COALESCE(a, b, c)", false},
    };
    for (const Case& c : cases) {
        TExpressionHolder a(Parse(c.A)), b(Parse(c.B));
        EXPECT_EQ(ExpressionsEqual(a.get(), b.get()), c.Equal) << c.A << " / " << c.B;
    }
    EXPECT_TRUE(ExpressionsEqual(nullptr, nullptr));
    TExpressionHolder a(Parse("a"));
    EXPECT_FALSE(ExpressionsEqual(a.get(), nullptr));
}

// ---- flat form ---------------------------------------------------------------

TEST(ExpTreeFlatForm, LayoutOfASmallTree) {
    // The records are laid out root first, then the left operand, then the right.
    // SerializeExpression also writes the offsets into the source nodes, which is why they can be
    // read from tree afterwards. With the root at 0, the left record starts at root and the right
    // one at root + left. An offset of 0 can mean "no child", since that position is taken by the
    // root.
    TExpressionHolder tree(Parse("a = 1"));
    std::vector<std::uint8_t> buffer;
    const std::int32_t size = SerializeExpression(tree.get(), buffer);
    const std::int32_t root = tree->FlatSize(), left = tree->Left->FlatSize(),
                       right = tree->Right->FlatSize();
    EXPECT_EQ(size, root + left + right);
    EXPECT_EQ(tree->LeftOffset, root);
    EXPECT_EQ(tree->RightOffset, root + left);
    EXPECT_EQ(tree->Left->LeftOffset, 0);
    EXPECT_EQ(tree->Right->ArgumentsOffset, 0);

    // The return value is the number of bytes read, which must match the number written. The new
    // tree belongs to the caller, hence the holder.
    TExpToken* back = nullptr;
    EXPECT_EQ(DeserializeExpression(buffer, back), size);
    TExpressionHolder holder(back);
    EXPECT_TRUE(ExpressionsEqual(tree.get(), back));
    EXPECT_EQ(back->Left->Text, "a");

    // A null tree writes nothing and leaves the caller's bytes alone; in the other direction, an
    // empty buffer yields a null tree and a size of 0.
    std::vector<std::uint8_t> untouched{1, 2, 3};
    EXPECT_EQ(SerializeExpression(nullptr, untouched), 0);
    EXPECT_EQ(untouched.size(), 3u);
    TExpToken* none = nullptr;
    EXPECT_EQ(DeserializeExpression(nullptr, 0, none), 0);
    EXPECT_EQ(none, nullptr);
}

namespace {

// A random tree of parseable texts.
std::string RandomExpression(std::mt19937& random, int depth) {
    // At depth 0 just cases 0 to 4 can be drawn, and those are leaves. The recursive cases pass
    // depth - 1, so the recursion must end. Adding a leaf case means moving the upper bound 4 with
    // it.
    std::uniform_int_distribution<int> pick(0, depth > 0 ? 11 : 4);
    switch (pick(random)) {
    case 0: return "col" + std::to_string(random() % 5);
    case 1: return std::to_string(random() % 100000);
    // Lengths run from 0 to 19, so empty strings take part in the round trip too.
    case 2: return "'" + std::string(random() % 20, 'x') + "'";
    case 3: return "[c " + std::to_string(random() % 3) + "]";  // table names do not travel
    case 4: return std::to_string(random() % 1000) + ".25";
    case 5:
        return "(" + RandomExpression(random, depth - 1) + " + " + RandomExpression(random, depth - 1) + ")";
    case 6:
        return "(" + RandomExpression(random, depth - 1) + " = " + RandomExpression(random, depth - 1) + ")";
    case 7: return "(NOT (" + RandomExpression(random, depth - 1) + " < 3))";
    case 8: return "UPPER(" + RandomExpression(random, depth - 1) + ")";
    case 9:
        return "(" + RandomExpression(random, depth - 1) + " IN (1, " + RandomExpression(random, depth - 1) +
               "))";
    case 10: return "-" + std::string("x");
    default:
        return "SUBSTRING(" + RandomExpression(random, depth - 1) + " FROM 1 FOR " +
               RandomExpression(random, depth - 1) + ")";
    }
}

}  // namespace

TEST(ExpTreeFlatForm, RandomTreesRoundTrip) {
    // The fixed seed repeats the same trees on each run of one build, and the text streamed into
    // the assertions shows which expression failed.
    std::mt19937 random(20261212);
    for (int i = 0; i < 300; ++i) {
        const std::string text = RandomExpression(random, 6);
        TExpressionHolder tree(Parse(text));
        std::vector<std::uint8_t> buffer;
        const std::int32_t size = SerializeExpression(tree.get(), buffer);
        ASSERT_EQ(static_cast<std::size_t>(size), buffer.size()) << text;
        TExpToken* back = nullptr;
        ASSERT_EQ(DeserializeExpression(buffer, back), size) << text;
        TExpressionHolder holder(back);
        // The two checks complement each other: ExpressionsEqual ignores the case of names, while
        // the dump compares their exact spelling.
        EXPECT_TRUE(ExpressionsEqual(tree.get(), back)) << text;
        EXPECT_EQ(DumpTree(tree.get()), DumpTree(back)) << text;
    }
}

// 200 trees with 20 damages each give 4000 attempts: 1400 truncations, 1400 changed bytes and 1200
// overwritten words. Each attempt must end either in a usable tree or in ISAM_INVALIDFILTER with
// no tree handed out. The pool count at the end covers nodes that were built before a bad record
// was met.
TEST(ExpTreeFlatForm, DamagedBuffersAreRejectedWithoutLeaks) {
    std::mt19937 random(7);
    const auto before = ExpTokenPool().OutstandingCount();
    int rejected = 0, accepted = 0;
    for (int i = 0; i < 200; ++i) {
        TExpressionHolder tree(Parse(RandomExpression(random, 4)));
        std::vector<std::uint8_t> buffer;
        SerializeExpression(tree.get(), buffer);
        for (int damage = 0; damage < 20; ++damage) {
            std::vector<std::uint8_t> bad = buffer;
            switch (damage % 3) {
            case 0: bad.resize(random() % bad.size()); break;  // truncated
            // The mask lies between 1 and 255, never 0, so the chosen byte really changes.
            case 1: bad[random() % bad.size()] ^= static_cast<std::uint8_t>(1 + random() % 255); break;
            default: {  // a wild length
                // Subtracting 4 keeps the whole overwritten word inside the buffer. The position
                // may be unaligned, which is why the value goes in through memcpy.
                const std::size_t at = random() % (bad.size() - 4);
                const std::uint32_t wild = random();
                std::memcpy(bad.data() + at, &wild, 4);
            }
            }
            TExpToken* back = nullptr;
            try {
                DeserializeExpression(bad, back);
                ++accepted;  // a flip inside a name or value may still be a valid tree
                FreeExpression(back);
            } catch (const EIsamEngineError& e) {
                ++rejected;
                EXPECT_EQ(e.ErrorCode(), ISAM_INVALIDFILTER);
                // After a throw the output pointer must still be null, because the caller has
                // nothing to free.
                EXPECT_EQ(back, nullptr);
            }
        }
    }
    // The two bounds guard the test itself: damage that was nearly always accepted, or never
    // accepted, would leave one of the two paths untried.
    EXPECT_GT(rejected, 1000);
    EXPECT_GT(accepted, 0);
    EXPECT_EQ(ExpTokenPool().OutstandingCount(), before);
}

TEST(ExpTreeFlatForm, InconsistentRecordsAreRejected) {
    TExpressionHolder tree(Parse("a = 1"));
    std::vector<std::uint8_t> good;
    SerializeExpression(tree.get(), good);
    // True requires both the exception and a null output pointer. A tree that is accepted after
    // all is freed first, so a failing case does not leak its nodes as well.
    auto rejects = [](std::vector<std::uint8_t> buffer) {
        TExpToken* back = nullptr;
        try {
            DeserializeExpression(buffer, back);
        } catch (const EIsamEngineError&) { return back == nullptr; }
        FreeExpression(back);
        return false;
    };
    // Item 2 (the kind) of the root sits after the 1-character text item.
    const std::size_t kindAt = 4 + 1 + 4;
    std::vector<std::uint8_t> badKind = good;
    badKind[kindAt] = 99;
    EXPECT_TRUE(rejects(badKind));
    // The root keeps its left and right offsets while its kind now says constant, so each field is
    // valid alone and the combination is what must be refused.
    std::vector<std::uint8_t> constantWithOperands = good;
    constantWithOperands[kindAt] = etkConstant;
    EXPECT_TRUE(rejects(constantWithOperands));
    std::vector<std::uint8_t> badOperator = good;
    badOperator[kindAt + 5] = 200;
    EXPECT_TRUE(rejects(badOperator));
    EXPECT_TRUE(rejects(std::vector<std::uint8_t>(good.begin(), good.end() - 1)));

    // Operators that do not suit the node's kind or its argument count; the
    // evaluator reads the arguments an operator needs without looking.
    struct Reshape {
        const char* Text;
        std::uint8_t Operator;
    } reshapes[] = {
        {"UPPER(a)", eopLeft},           // LEFT needs two arguments
        {"LEFT(a, 2)", eopReplace},      // REPLACE needs three
        {"PI()", eopAbs},                // ABS needs one
        {"ABS(a)", eopPi},               // PI takes none
        {"a = 1", eopUpper},             // a function code on a binary node
        {"-a", eopAnd},                  // a binary code on a unary node
        {"a LIKE 'x'", eopInSelect},     // a sub-select predicate without its sub-select
        {"a BETWEEN 1 AND 2", eopUpper}  // a function code on a predicate
    };
    for (const Reshape& r : reshapes) {
        TExpressionHolder reshaped(Parse(r.Text));
        // Changing the operator before serializing produces a buffer with correct lengths and
        // offsets, so the mismatch between operator and node is the one thing left to reject.
        reshaped->Operator = r.Operator;
        std::vector<std::uint8_t> buffer;
        SerializeExpression(reshaped.get(), buffer);
        EXPECT_TRUE(rejects(buffer)) << r.Text;
    }

    // A chain deeper than the limit, built by hand.
    TExpToken* chain = AcquireExpToken();
    chain->Kind = etkColumn;
    chain->ColumnName = "a";
    // Each new node takes the chain so far as its Left, so the last one made is the root and owns
    // the rest. Serializing and freeing must cope with this depth; the limit is checked on
    // reading.
    for (int i = 0; i < kMaxExpressionDepth + 5; ++i) {
        TExpToken* up = AcquireExpToken();
        up->Kind = etkUnary;
        up->Operator = eopNegate;
        up->Left = chain;
        chain = up;
    }
    TExpressionHolder deep(chain);
    std::vector<std::uint8_t> deepBuffer;
    SerializeExpression(deep.get(), deepBuffer);
    EXPECT_TRUE(rejects(deepBuffer));
}

TEST(ExpTreeFlatForm, ReadNodesHoldAWholeValueBuffer) {
    // A constant that claims an integer type but carries no value bytes.
    TExpToken* eq = AcquireExpToken();
    eq->Kind = etkBinary;
    eq->Operator = eopEqual;
    eq->DataType = dtBoolean;
    eq->Left = AcquireExpToken();
    eq->Left->Kind = etkConstant;
    eq->Left->DataType = dtInteger;
    eq->Left->SetDataSize(4);
    // Unlike the left operand, this one gets no SetDataSize call, so its record names an integer
    // type without the bytes to go with it.
    eq->Right = AcquireExpToken();
    eq->Right->Kind = etkConstant;
    eq->Right->DataType = dtInteger;
    TExpressionHolder tree(eq);
    std::vector<std::uint8_t> buffer;
    SerializeExpression(tree.get(), buffer);

    // Fill the pool with nodes that come back without a value buffer.
    std::vector<TExpToken*> grown;
    // All nodes are taken before the first is returned, since taking and returning them one by one
    // could hand out the same node again. Four more than kMaxPooled is enough to fill the pool, so
    // the read below draws on these nodes.
    for (std::size_t i = 0; i < TExpTokenStack::kMaxPooled + 4; ++i) grown.push_back(AcquireExpToken());
    for (TExpToken*& node : grown) {
        node->SetCapacity(2000);
        ReleaseExpToken(node);
    }
    TExpToken* back = nullptr;
    DeserializeExpression(buffer, back);
    TExpressionHolder holder(back);
    // The buffer must have full size whatever the record said, because the evaluator reads a value
    // by its type and not by the stored length.
    for (const TExpToken* node : {back, back->Left, back->Right}) {
        ASSERT_NE(node->Value(), nullptr);
        EXPECT_GE(node->Capacity(), static_cast<std::int32_t>(ValueBufferSize));
    }
    // Both operands are constants, so no row, table or column reader is needed. The result is a
    // single node owned by the caller, returned with ReleaseExpToken.
    TExpToken* result = EvaluateExpression(back, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(result->IsNull, 0);
    ReleaseExpToken(result);
}
