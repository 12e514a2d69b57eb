// What type checking and evaluation ask of the SQL engine and the table
// layer through their links: sub-selects, identity tables, full-text search.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dbengine/core/data_types.h"
#include "dbengine/core/errors.h"
#include "dbengine/expr/evaluator.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/expr/expr_links.h"
#include "dbengine/expr/expression_parser.h"
#include "dbengine/expr/type_check.h"
#include "eval_fixture.h"
#include "expr_test_util.h"

namespace {

// Stands in for the SQL engine. Tests set Columns to choose the reply, and read Filters, LastValue
// and IdentityTable to see what was asked. The query argument is ignored throughout, so any
// pointer will do for it.
class TStubQueryLink : public TExpressionQueryLink {
public:
    int Columns = 1;
    int Filters = 0;
    std::int32_t LastValue = 0;
    std::string IdentityTable;
    int SubSelectColumnCount(TDataQuery*) override { return Columns; }
    // The sub-select's column is presented as a 4-byte integer, so an integer operand passes the
    // type check and a string operand is refused.
    bool ResolveSubSelectColumn(TDataQuery*, TExpToken* node) override {
        node->DataType = dtInteger;
        node->SetDataSize(4);
        node->ColumnNumber = 1;
        return true;
    }
    // The evaluator passes an equality node whose Left already holds the operand's value for the
    // current row. The value is recorded before the null test, and a null operand matches nothing.
    bool SubSelectHasMatch(TDataQuery*, TExpToken* comparison) override {
        ++Filters;
        EXPECT_EQ(comparison->Kind, etkBinary);
        EXPECT_EQ(comparison->Operator, eopEqual);
        std::memcpy(&LastValue, comparison->Left->Value(), 4);
        return !comparison->Left->IsNull &&
               (LastValue == 5 || LastValue == 7);  // the sub-select holds 5 and 7
    }
    TSourceTable* AddIdentityTable(TDataQuery*, const std::string& tableName) override {
        IdentityTable = tableName;
        // The pointer serves as a non-null handle and is not used as a table; LastRecordID just
        // tests whether it is set.
        return reinterpret_cast<TSourceTable*>(this);
    }
    std::int32_t LastRecordID(TSourceTable* table) override { return table ? 77 : 0; }
};

class TStubTextSearch : public TExpressionTextSearchLink {
public:
    bool TextSearch(void*, const TExpToken& column, std::string_view search, std::string_view text,
                    bool& found) override {
        // For a column other than S the method returns false and leaves found unset; for S it
        // returns true and the answer travels through found.
        if (column.ColumnName != "S") return false;
        found = text.find(search) != std::string_view::npos;
        return true;
    }
    bool TextOccurs(void*, const TExpToken&, std::string_view search, std::string_view text,
                    std::int32_t& count) override {
        count = 0;
        // The search resumes one character after each hit, so overlapping matches count: "aa"
        // occurs twice in "aaa".
        for (std::size_t at = text.find(search); at != std::string_view::npos; at = text.find(search, at + 1))
            ++count;
        return true;
    }
};

// The links are set globally while the stubs are members of the fixture, so TearDown must clear
// them before the stubs are destroyed.
class ExpressionLinks : public ::testing::Test {
protected:
    void SetUp() override {
        SetExpressionQueryLink(&Query);
        SetExpressionTextSearchLink(&Search);
        Row = Table.AddRow();
    }
    void TearDown() override {
        SetExpressionQueryLink(nullptr);
        SetExpressionTextSearchLink(nullptr);
    }

    // Parses SQL-style (sub-selects allowed) and type-checks within the statement's first query.
    TExpToken* ParseSql(const std::string& text) {
        TExpressionParser parser(nullptr, &Statement);
        parser.ErrorCode = 11949;
        parser.Context = "WHERE clause";
        // Has to be set before ParseExpression, because the fake statement skips a sub-select's
        // tokens through this pointer.
        Statement.Parser = &parser;
        parser.SetText(text);
        parser.NextToken();
        // The holder frees the tree if type checking throws; release hands it to the caller only
        // on success.
        TExpressionHolder tree(parser.ParseExpression(epoPredicates | epoSubSelects));
        TDataQuery* query = Statement.Created.empty() ? nullptr : Statement.Created.front();
        TypeCheckExpression(11949, "db", "", "WHERE clause", tree.get(), nullptr, &Table, TStubTable::Resolve,
                            true, true, query ? query : reinterpret_cast<TDataQuery*>(&Statement));
        return tree.release();
    }

    std::string Evaluate(const TExpToken* tree) {
        // Row is a number carried in the pointer-sized row argument, not an address.
        TExpressionHolder value(
            EvaluateExpression(tree, reinterpret_cast<void*>(Row), &Table, 0, TStubTable::Read));
        return ValueText(value.get());
    }

    TStubQueryLink Query;
    TStubTextSearch Search;
    TFakeStatement Statement;
    TStubTable Table;
    std::size_t Row = 0;
};

}  // namespace

// Both forms ask the link, and NOT IN inverts its answer: 5 is in the sub-select, giving TRUE and
// FALSE, and 6 is not. Three evaluations make three calls.
TEST_F(ExpressionLinks, InWithSubSelectAsksTheQuery) {
    TExpressionHolder in(ParseSql("I IN (SELECT x FROM t)"));
    TExpressionHolder notIn(ParseSql("I NOT IN (SELECT x FROM t)"));
    Table.SetInt(Row, "I", 5);
    EXPECT_EQ(Evaluate(in.get()), "TRUE");
    EXPECT_EQ(Query.LastValue, 5);
    EXPECT_EQ(Evaluate(notIn.get()), "FALSE");
    Table.SetInt(Row, "I", 6);
    EXPECT_EQ(Evaluate(in.get()), "FALSE");
    EXPECT_EQ(Query.Filters, 3);
}

TEST_F(ExpressionLinks, SubSelectOfMoreThanOneColumnIsRefused) {
    Query.Columns = 2;
    try {
        TExpressionHolder tree(ParseSql("I IN (SELECT x, y FROM t)"));
        FAIL() << "no error";
    } catch (const EIsamEngineError& e) {
        // The double space belongs to the exact message.
        EXPECT_EQ(e.Context().Message, "More than 1 column for sub-select  specified in WHERE clause");
    }
    Query.Columns = 1;
    try {
        TExpressionHolder tree(ParseSql("S IN (SELECT x FROM t)"));
        FAIL() << "no error";
    } catch (const EIsamEngineError& e) {
        EXPECT_EQ(e.Context().Message,
                  "Type mismatch between IN operator and expression 'SELECT' in WHERE clause");
    }
}

TEST_F(ExpressionLinks, LastAutoIncReadsTheIdentityTable) {
    TExpressionHolder tree(ParseSql("LASTAUTOINC('orders') = 77"));
    // Checked before any evaluation, since the table is requested during type checking; evaluation
    // then reads 77 from it.
    EXPECT_EQ(Query.IdentityTable, "orders");
    EXPECT_EQ(Evaluate(tree.get()), "TRUE");
}

TEST_F(ExpressionLinks, FullTextSearchThroughTheTableLayer) {
    Table.SetString(Row, "S", "the cat and the hat");
    TExpressionHolder search(ParseSql("TEXTSEARCH('cat' IN S)"));
    TExpressionHolder other(ParseSql("TEXTSEARCH('cat' IN S2)"));
    TExpressionHolder occurs(ParseSql("TEXTOCCURS('the' IN S)"));
    EXPECT_EQ(Evaluate(search.get()), "TRUE");
    EXPECT_EQ(Evaluate(other.get()), "FALSE");  // a column on no cursor
    // "the" is found at positions 0 and 12.
    EXPECT_EQ(Evaluate(occurs.get()), "2");
}
