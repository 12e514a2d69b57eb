// The canned result table: its indexes for each kind of query (primary key
// taken over with the record id, ORDER BY, "GroupBy", "Distinct", hidden
// average counters), and the live results that need none.
#include <gtest/gtest.h>

#include "dbengine/core/errors.h"
#include "dbengine/expr/expr_links.h"
#include "dbengine/tables/data_table.h"
#include "sql_fixture.h"

namespace {

// Renders what PrepareSelect decides for a statement as short text, so that whole tables of
// statements can be checked by comparing strings. KeyText writes one index as its name, its fields
// in key order and its flags, as in "GroupBy(1,2)u". The fixture's Result prepares a statement and
// returns the live cursor's index number, the created table's indexes and hidden fields, or the
// engine's error message. Where text is not enough, the tests call PrepareSelect themselves and
// read the query's fields. No test here calls Execute, so only the preparation is checked.
std::string KeyText(const TIndexDefinition& d) {
    std::string out = d.GetName() + "(";
    for (int i = 0; i < d.GetFieldCount(); ++i) {
        if (i > 0) out += ",";
        const std::uint16_t f = d.GetFieldNumber(i);
        // The record id and the record hash have reserved field numbers; they are tested first so
        // that the expectations show words for them and plain numbers for real columns.
        out += f == KeyFieldRecordID     ? "RecordID"
               : f == KeyFieldRecordHash ? "RecordHash"
                                         : std::to_string(f);
        if (d.GetFieldDescending(i)) out += "-";
    }
    out += ")";
    if (d.GetUnique()) out += "u";
    return out;
}

class ResultTable : public SqlFixture {
protected:
    void SetUp() override {
        SqlFixture::SetUp();
        // The number of rows matters: the identity test below expects 2 as the last record id of
        // this table.
        IntegerTable("a", {"Id", "X"}, {{1, 10}, {2, 20}});
        // The final true gives k a primary key on Id, which a lacks; the expected indexes depend
        // on that difference.
        IntegerTable("k", {"Id", "X", "Y"}, {{1, 10, 7}}, true);
    }

    // "live index n" or the created table's indexes and hidden fields.
    std::string Result(const std::string& text, bool live = false) {
        try {
            auto statement = std::make_unique<TQueryStatement>(database);
            statement->RequestLive = live;
            statement->Prepare(text);
            TDataQuery& q = *statement->Query;
            q.PrepareSelect();
            if (q.LiveResult) return "live index " + std::to_string(q.ResultCursor->IndexNumber);
            TDataTable& table = *q.ResultCursor->Table;
            std::string out;
            // Slot 0 is the primary index and is not in the secondary count, hence <=; a table
            // without secondary indexes still gives one entry.
            for (int slot = 0; slot <= table.GetSecondaryIndexCount(); ++slot)
                out += (slot ? " " : "") + KeyText(*table.GetIndexDef(slot));
            for (std::int32_t n = 1; n <= q.ResultCursor->GetFieldCount(); ++n) {
                const TFieldDefinition* d = q.ResultCursor->FieldDefByNumber(n);
                // The hidden mark is read by its raw position in the definition, so a change of
                // that layout must be followed here.
                if (d->Bytes[485]) out += " hidden " + d->GetName();
            }
            return out;
        } catch (const EIsamEngineError& e) { return "ERROR " + e.Context().Message; }
    }
};

// Field numbers are those of the result's columns, not the source's: in "SELECT X, Id ... ORDER BY
// Id DESC, X" Id is column 2, which gives "(2-,1,RecordID)u". A grouped query needs a separate
// "GroupBy" index only when its ORDER BY differs from the grouping.
TEST_F(ResultTable, IndexesOfTheCannedTable) {
    const struct {
        const char* sql;
        const char* indexes;
    } cases[] = {
        // the first table's primary key (a primary index is always unique), with the record id when it
        // is not all shown
        {"SELECT X, Id FROM k", "(2)u"},
        {"SELECT X FROM k", "(RecordID)u"},
        {"SELECT Id, X FROM k, a", "(1,RecordID)u"},
        {"SELECT Id FROM a", "(RecordID)u"},
        {"SELECT X, Id FROM a ORDER BY Id DESC, X", "(2-,1,RecordID)u"},
        // DISTINCT drops repeated rows by their bytes; TOP finds them on an index
        {"SELECT DISTINCT Id, X FROM a ORDER BY X", "(2,RecordID)u"},
        {"SELECT DISTINCT Id, X FROM a ORDER BY X TOP 1", "(2,RecordID)u Distinct(RecordHash)u"},
        {"SELECT X, COUNT(*) FROM a GROUP BY X", "(1)u"},
        {"SELECT X, Id, COUNT(*) FROM a GROUP BY X, Id ORDER BY Id", "(2,RecordID)u GroupBy(1,2)u"},
        {"SELECT X, Id, COUNT(*) FROM a GROUP BY X, Id ORDER BY X, Id", "(1,2)u"},
        {"SELECT X, AVG(Id) FROM a GROUP BY X", "(1)u hidden Sys__Avg__Count3"},
        {"SELECT COUNT(*), 1 FROM a", "(RecordID)u"},
        {"SELECT X FROM a HAVING X > 1",
         "ERROR A GROUP BY clause must exist in order to use the HAVING clause"},
        {"SELECT X, SUM(Id) FROM a GROUP BY X HAVING SUM(X) > 1",
         "ERROR Expression in HAVING clause not found in source columns"},
        {"SELECT X, Id FROM a ORDER BY 3", "ERROR Invalid column number '3' specified in ORDER BY clause"},
        {"SELECT X FROM a GROUP BY Y",
         "ERROR Invalid column name 'Y' or table correlation name '' specified in GROUP BY clause"},
    };
    for (const auto& c : cases) EXPECT_EQ(Result(c.sql), c.indexes) << c.sql;
}

TEST_F(ResultTable, LiveResultsReadTheTableThroughItsIndex) {
    EXPECT_EQ(Result("SELECT X, Id FROM k ORDER BY Id", true), "live index 0");
    EXPECT_EQ(Result("SELECT X, Id FROM k", true), "live index 0");
    // no index serves the order: canned
    EXPECT_EQ(Result("SELECT X, Id FROM k ORDER BY X", true), "(1,RecordID)u");
    // ORDER BY 1 means the calculated X + 1, so the key starts with result column 1.
    EXPECT_EQ(Result("SELECT X + 1, Id FROM k ORDER BY 1", true), "(1,RecordID)u");
}

// An index of -1 does not by itself mean that there is no shortcut: COUNT(*) takes it without an
// index, while MAX(Id) uses k's primary index 0. A second table or a second column rules it out.
TEST_F(ResultTable, SingleAggregateShortcutAndTheColumnLimit) {
    const struct {
        const char* sql;
        bool shortcut;
        std::int32_t index;
    } cases[] = {
        {"SELECT COUNT(*) FROM a", true, -1},    {"SELECT MAX(Id) FROM k", true, 0},
        {"SELECT MIN(X) FROM k", false, -1},  // no index starts with X
        {"SELECT MAX(Id) FROM k, a", false, -1}, {"SELECT MAX(Id), 1 FROM k", false, -1},
    };
    for (const auto& c : cases) {
        auto statement = Prepare(c.sql);
        TDataQuery& q = *statement->Query;
        q.PrepareSelect();
        EXPECT_EQ(q.UseAggregateShortcut, c.shortcut) << c.sql;
        EXPECT_EQ(q.AggregateIndex, c.index) << c.sql;
    }
    std::string many = "SELECT Id";
    // Adds 1024 columns to the leading Id, 1025 in all, one more than the limit.
    for (int i = 1; i < 1025; ++i) many += ", X";
    EXPECT_EQ(Result(many + " FROM a"), "ERROR Maximum number of columns (1024) in result set exceeded");
}

// Both aggregates are SUM, so the function alone cannot decide: the argument X must select column
// 3 and not SUM(Id) in column 2.
TEST_F(ResultTable, HavingBindsToTheMatchingAggregate) {
    auto statement = Prepare("SELECT X, SUM(Id), SUM(X) FROM a GROUP BY X HAVING SUM(X) > 1");
    TDataQuery& q = *statement->Query;
    q.PrepareSelect();
    ASSERT_NE(q.HavingExpression, nullptr);
    const TExpToken* column = q.HavingExpression->Left;
    ASSERT_EQ(column->Kind, etkColumn);
    EXPECT_EQ(column->ColumnNumber, 3);
}

}  // namespace

namespace {

TEST_F(ResultTable, SubSelectsAndIdentityTablesThroughTheExpressionLink) {
    // rfind from position 0 gives 0 only when the text starts with this prefix, so the rest of the
    // message is left open.
    EXPECT_EQ(
        Result("SELECT Id FROM a WHERE X IN (SELECT Y, Id FROM k)").rfind("ERROR More than 1 column", 0), 0u);
    EXPECT_EQ(Result("SELECT Id FROM a WHERE Id IN (SELECT Y FROM k)"), "(RecordID)u");
    auto statement = Prepare("SELECT LASTAUTOINC('a'), IDENT_CURRENT('a') FROM k");
    TDataQuery& q = *statement->Query;
    q.PrepareSelect();
    // Both functions name the same table, which is listed once, although FROM reads only k.
    ASSERT_EQ(q.IdentityTables.size(), 1u);
    q.RefreshIdentTables();
    EXPECT_EQ(ExpressionQueryLink()->LastRecordID(q.IdentityTables.front().get()), 2);
}

}  // namespace
