// The statement tree and the statement handle: defaults, result column
// names, parameters and sub-selects through the expression grammar's link,
// the state a failed parse leaves, kinds and access, registration with the
// database, and the clause objects' helpers for the executors.
#include <gtest/gtest.h>

#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/data_types.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/query_statement.h"
#include "sql_test_util.h"

namespace {

// Prepares text and expects it to parse.
struct Prepared {
    // If Prepare throws, the exception leaves this constructor and fails the test, so a test body
    // never sees a half-parsed tree through this helper. Without a database argument the statement
    // is unbound.
    explicit Prepared(const std::string& text, TDataDirectory* database = nullptr) : Statement(database) {
        Statement.Prepare(text);
    }
    // The reference points into the tree owned by Statement, so it must not be used after this
    // object is gone.
    TDataQuery& Query() { return *Statement.Query; }
    TQueryStatement Statement;
};

}  // namespace

TEST(StatementTree, NewTreeHasTheDefaults) {
    TQueryStatement statement(nullptr);
    const TDataQuery& q = *statement.Query;
    EXPECT_EQ(q.MaxRowCount, -1);
    EXPECT_EQ(q.TopCount, -1);
    EXPECT_EQ(q.IndexPageSize, 4096);
    EXPECT_EQ(q.BlobBlockSize, 512);
    EXPECT_EQ(q.UserMajorVersion, 1);
    EXPECT_EQ(q.UserMinorVersion, 0);
    EXPECT_EQ(q.LastAutoInc, -1);
    EXPECT_EQ(q.DateFormat, "yyyy-mm-dd");
    EXPECT_EQ(q.TimeFormat, "hh:mm:ss.zzz ampm");
    EXPECT_EQ(q.DecimalSeparator, '.');
    EXPECT_EQ(q.SpaceChars, TCharSet());
    EXPECT_EQ(q.IncludeChars, TCharSet());
    // Nothing has been parsed, so the dump consists only of the name given to an unset kind.
    EXPECT_EQ(DumpQuery(q), "UNKNOWN");
}

TEST(StatementTree, ResultColumnNames) {
    Prepared all("SELECT * FROM t");
    ASSERT_EQ(all.Query().ResultColumns.size(), 1u);
    const TResultField& star = *all.Query().ResultColumns[0];
    EXPECT_EQ(star.ColumnName, "*");
    EXPECT_EQ(star.ResultColumnName, "");
    EXPECT_TRUE(all.Query().SelectAll);

    // The four items take different routes to a name: a column with a correlation name, an
    // aggregate, an expression with a bare alias, and a quoted alias after AS. For x.a only the
    // column part is kept, and NameIsDerived tells such a name from one written in the statement.
    Prepared items("SELECT x.a, SUM(b), a + 1 Total, c AS \"Sum\" FROM t x");
    const auto& r = items.Query().ResultColumns;
    EXPECT_EQ(r[0]->ResultColumnName, "a");  // a plain column names its result column
    EXPECT_TRUE(r[0]->NameIsDerived);
    EXPECT_EQ(r[1]->ResultColumnName, "");  // an aggregate leaves it to the planner
    EXPECT_EQ(r[1]->ColumnName, "b");
    EXPECT_EQ(r[2]->ResultColumnName, "Total");
    EXPECT_FALSE(r[2]->NameIsDerived);
    EXPECT_EQ(r[2]->ExpressionText, "a + 1");
    EXPECT_EQ(r[3]->ResultColumnName, "Sum");

    Prepared count("SELECT COUNT(*) FROM t");
    // Only a star standing as an item of its own sets SelectAll; the one inside COUNT does not.
    EXPECT_FALSE(count.Query().SelectAll);
}

TEST(StatementTree, ParametersAreListedInTextualOrder) {
    // The third parameter sits in the sub-select, between two of the outer statement, so the list
    // must follow the text across queries. Collecting the outer query's parameters first would put
    // f before e.
    Prepared p("UPDATE t SET a = ?, b = ? WHERE c IN (SELECT d FROM u WHERE e = ?) AND f = ?");
    const auto& list = p.Statement.Parameters;
    ASSERT_EQ(list.size(), 4u);
    const TDataQuery& q = p.Query();
    // These checks compare node pointers: the list refers to the very nodes in the tree and not to
    // copies.
    EXPECT_EQ(list[0], q.UpdateValues[0]->Value);
    EXPECT_EQ(list[1], q.UpdateValues[1]->Value);
    const TDataQuery& sub = *q.SubQueries.at(0);
    EXPECT_EQ(list[2], sub.WhereExpression->Right);
    // The condition's top node is the AND, its right side is f = ?, and the right side of that is
    // the parameter.
    EXPECT_EQ(list[3], q.WhereExpression->Right->Right);
}

TEST(StatementTree, SubSelectsHangBelowTheQueryThatHoldsThem) {
    Prepared p("SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE b NOT IN (SELECT c FROM v))");
    TDataQuery& top = p.Query();
    ASSERT_EQ(top.SubQueries.size(), 1u);
    TDataQuery& sub = *top.SubQueries[0];
    EXPECT_EQ(sub.ParentQuery, &top);
    EXPECT_EQ(sub.Statement, &p.Statement);
    EXPECT_EQ(sub.ResultMode, 1);
    EXPECT_EQ(sub.EmbeddedQuery, kInSubSelectQuery);
    EXPECT_EQ(top.WhereExpression->GetArgument(1)->SubQuery, &sub);
    ASSERT_EQ(sub.SubQueries.size(), 1u);
    EXPECT_EQ(sub.SubQueries[0]->ParentQuery, &sub);
    // Each sub-select makes itself the current query while it is parsed, so after two levels the
    // parser must have returned to the outermost one.
    EXPECT_EQ(p.Statement.Parser->CurrentQuery, &top);
}

TEST(StatementTree, FailedParseKeepsItsPartialTreeAndDropsTheParameters) {
    // Taken before the statement exists, so the test compares a difference and does not depend on
    // nodes held elsewhere.
    const auto before = ExpTokenPool().OutstandingCount();
    {
        TQueryStatement statement(nullptr);
        // The error comes at the AND with nothing after it, inside the sub-select and after both
        // parameters were read. That is why the parameter list has something to drop and the
        // current query and context have something to restore.
        EXPECT_THROW(
            statement.Prepare("SELECT a FROM t WHERE a = ? AND b IN (SELECT c FROM u WHERE c = ? AND)"),
            EIsamEngineError);
        EXPECT_TRUE(statement.Parameters.empty());
        EXPECT_EQ(statement.Parser->CurrentQuery, statement.Query.get());
        EXPECT_EQ(statement.Query->ResultColumns.size(), 1u);
        EXPECT_EQ(statement.Query->SubQueries.size(), 1u);
        EXPECT_EQ(statement.Parser->Context, "SQL statement");
    }
    // The partial tree is kept until the statement is destroyed, so the count is compared only
    // after the inner scope has ended.
    EXPECT_EQ(ExpTokenPool().OutstandingCount(), before);
}

TEST(StatementTree, ErrorsCarryTheSqlErrorCodeAndText) {
    TQueryStatement statement(nullptr);
    try {
        statement.Prepare("DELETE t");
        FAIL() << "no error";
    } catch (const EIsamEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), ISAM_SQLPARSE);
        // The message is set in quotes without escaping those it already contains, hence the three
        // quotes at the end.
        EXPECT_EQ(e.ErrorText(), "SQL error - 'FROM keyword expected, instead found 't''");
    }
}

TEST(StatementTree, PrepareSetsTheKindAndTheResultRequest) {
    TQueryStatement select(nullptr);
    // RequestLive and the row limit must be set before Prepare, which passes them on to the query.
    // A SELECT takes both, INTO turns the live request off, and DELETE is live without being asked
    // and leaves the limit at -1 despite the 10 set here.
    select.RequestLive = true;
    select.SetMaxRowCount(10);
    select.Prepare("SELECT a FROM t");
    EXPECT_EQ(select.Kind, skSelect);
    EXPECT_TRUE(select.Query->RequestLive);
    EXPECT_EQ(select.Query->MaxRowCount, 10);

    TQueryStatement into(nullptr);
    into.RequestLive = true;
    into.Prepare("SELECT a INTO u FROM t");
    EXPECT_FALSE(into.Query->RequestLive);

    TQueryStatement del(nullptr);
    del.SetMaxRowCount(10);
    del.Prepare("DELETE FROM t");
    EXPECT_EQ(del.Kind, skDelete);
    EXPECT_TRUE(del.Query->RequestLive);
    EXPECT_EQ(del.Query->MaxRowCount, -1);
}

TEST(StatementTree, AnExecutedTreeIsNotParsedAgain) {
    TQueryStatement statement(nullptr);
    // Set by hand to stand for a tree that has already run. Prepare then leaves it alone even
    // though the text is valid, so the kind stays unset and no source table appears.
    statement.Query->Executed = true;
    statement.Prepare("DELETE FROM t");
    EXPECT_EQ(statement.Kind, skNone);
    EXPECT_TRUE(statement.Query->SourceTables.empty());
}

TEST(StatementTree, KindNamesAndAccessKinds) {
    struct KindCase {
        std::uint8_t Kind;
        const char* Name;
        int Access;
    };
    // Several kinds share one access number, for example DELETE and EMPTY TABLE with 3.
    // Transaction statements have -1, as do the last three rows, which are numbers outside the
    // named kinds up to the largest the type can hold.
    const KindCase cases[] = {
        {skSelect, "SELECT", 0},
        {skInsert, "INSERT", 1},
        {skUpdate, "UPDATE", 2},
        {skDelete, "DELETE", 3},
        {skCreateTable, "CREATE TABLE", 4},
        {skAlterTable, "ALTER TABLE", 5},
        {skEmptyTable, "EMPTY TABLE", 3},
        {skOptimizeTable, "OPTIMIZE TABLE", 8},
        {skExportTable, "EXPORT TABLE", 0},
        {skImportTable, "IMPORT TABLE", 1},
        {skVerifyTable, "VERIFY TABLE", 8},
        {skRepairTable, "REPAIR TABLE", 8},
        {skUpgradeTable, "UPGRADE TABLE", 8},
        {skDropTable, "DROP TABLE", 6},
        {skRenameTable, "RENAME TABLE", 7},
        {skCreateIndex, "CREATE INDEX", 4},
        {skDropIndex, "DROP INDEX", 6},
        {skStartTransaction, "START TRANSACTION", -1},
        {skRollback, "ROLLBACK", -1},
        {skCommit, "COMMIT", -1},
        {skBackup, "BACKUP", 9},
        {skRestore, "RESTORE", 10},
        {0, "UNKNOWN", -1},
        {23, "UNKNOWN", -1},
        {255, "UNKNOWN", -1},
    };
    for (const KindCase& c : cases) {
        // The cast makes a failure print the kind as a number; an 8-bit value would be printed as
        // a character.
        EXPECT_EQ(TDataQuery::GetKindName(c.Kind), c.Name) << int(c.Kind);
        EXPECT_EQ(AccessKindOf(c.Kind), c.Access) << int(c.Kind);
    }
}

namespace {

class StatementWithDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        session = DataEngine()->GetCurrentSession();
        ASSERT_NE(session, nullptr);
        database = session->OpenDataDirectory("Memory", "");
    }
    void TearDown() override {
        // The session belongs to the engine and outlives the fixture, so a hook left in place
        // would still be called in later tests.
        session->SetAccessCheckHook(nullptr, nullptr);
        session->FreeAllDatabases();
    }
    TDataSession* session = nullptr;
    TDataDirectory* database = nullptr;
};

}  // namespace

TEST_F(StatementWithDatabase, AStatementIsRegisteredWhileItLives) {
    {
        TQueryStatement statement(database);
        ASSERT_EQ(database->Statements.size(), 1u);
        // The list holds base class pointers, so the statement's address is converted to that type
        // before the comparison.
        EXPECT_EQ(database->Statements[0], static_cast<TDirectoryMember*>(&statement));
        EXPECT_TRUE(TSafeObject::IsValid(&statement));
    }
    EXPECT_TRUE(database->Statements.empty());
    // A database that goes frees the statements still bound to it.
    new TQueryStatement(database);
    // Frees the statement created just above, so the test must not delete it as well. TearDown
    // repeats this call when no database is left.
    session->FreeAllDatabases();
}

TEST_F(StatementWithDatabase, SourceTablesTakeTheirDatabaseFromTheNameOrTheStatement) {
    // The parser sees single backslashes here. A name is split at its last slash or backslash, the
    // .dat ending is dropped, and a name without a database part takes the statement's database.
    // The correlation name falls back to the table name.
    Prepared p("SELECT * FROM t, \"other/u.dat\" x, [Memory\\v], \"c:\\data\\w\"", database);
    const auto& tables = p.Query().SourceTables;
    ASSERT_EQ(tables.size(), 4u);
    EXPECT_EQ(tables[0]->DatabaseName, "Memory");
    EXPECT_EQ(tables[0]->TableName, "t");
    EXPECT_EQ(tables[0]->CorrelationName, "t");
    EXPECT_EQ(tables[1]->DatabaseName, "other");
    EXPECT_EQ(tables[1]->TableName, "u");
    EXPECT_EQ(tables[1]->CorrelationName, "x");
    EXPECT_EQ(tables[2]->DatabaseName, "Memory");
    EXPECT_EQ(tables[2]->TableName, "v");
    EXPECT_EQ(tables[3]->DatabaseName, "c:\\data");
    EXPECT_EQ(tables[3]->TableName, "w");
}

TEST_F(StatementWithDatabase, AccessIsCheckedForTheStatementKind) {
    // Static so that the lambda can reach it without a capture, which keeps it convertible to a
    // plain function pointer. It survives a repeated run of the test and is therefore cleared
    // first.
    static std::vector<int> asked;
    asked.clear();
    session->SetAccessCheckHook(nullptr, [](void*, TDataDirectory*, int kind) { asked.push_back(kind); });
    for (const char* text :
         {"UPDATE t SET a = 1", "DROP INDEX t.i", "COMMIT", "EXPORT TABLE t TO f DELIMITER ','"}) {
        Prepared p(text, database);
        p.Query().CheckAccess(database);
    }
    // Four statements give three entries: COMMIT has access kind -1 and does not reach the hook.
    EXPECT_EQ(asked, (std::vector<int>{2, 6, 0}));
}

TEST(StatementClauses, DefinitionsAreFilledForTheExecutors) {
    Prepared p("ALTER TABLE t ADD a VARCHAR(20), ADD b DECIMAL(10,3), ADD c BYTES(8), REDEFINE d e INTEGER");
    auto& fields = p.Query().ColumnDefinitions;
    ASSERT_EQ(fields.size(), 4u);
    // The argument becomes the field number; name, type and sizes come from the parsed clause. For
    // DECIMAL(10,3) the second number ends up in Scale, while REDEFINE d e keeps d as Name and
    // puts e in NewName.
    fields[0]->FillDefinition(1);
    EXPECT_EQ(fields[0]->Name, "a");
    EXPECT_EQ(fields[0]->FieldNumber, 1);
    EXPECT_EQ(fields[0]->DataType, dtString);
    EXPECT_EQ(fields[0]->Size, 20);
    fields[1]->FillDefinition(2);
    EXPECT_EQ(fields[1]->DataType, dtBcd);
    EXPECT_EQ(fields[1]->Scale, 3);
    fields[2]->FillDefinition(3);
    EXPECT_EQ(fields[2]->Size, 8);
    fields[3]->FillDefinition(4);
    EXPECT_EQ(fields[3]->Name, "d");
    EXPECT_EQ(fields[3]->NewName, "e");
    EXPECT_EQ(fields[3]->DataType, dtInteger);

    Prepared index("CREATE INDEX i ON t (a, b DESC, c)");
    TCreateIndex& created = *index.Query().IndexDefinitions.at(0);
    // Emptied first so that the three entries checked below can only come from BuildColumnList.
    created.ColumnNames.clear();
    created.BuildColumnList();
    ASSERT_EQ(created.ColumnNames.size(), 3u);
    EXPECT_FALSE(created.ColumnNames[0].Descending);
    EXPECT_TRUE(created.ColumnNames[1].Descending);
    EXPECT_FALSE(created.ColumnNames[2].Descending);
    // The text is joined with bare commas, and only a descending column carries a direction word.
    EXPECT_EQ(created.ColumnsText, "a,b DESC,c");
}
