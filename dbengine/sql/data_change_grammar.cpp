// INSERT, UPDATE and DELETE: the target table as the first source table,
// target columns and values, further source tables and JOIN clauses, WHERE,
// and the COMMIT and NOJOINOPTIMIZE options.
#include "dbengine/core/engine.h"
#include "dbengine/core/utils.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/expression_slots.h"
#include "platform/base/string_utils.h"

namespace {

// Words that can follow a table name and so must not be read as its bare correlation name. Without
// WHERE here, DELETE FROM orders WHERE ... would name the table "WHERE" and lose the clause. No
// length is passed along with the list, so the closing nullptr has to stay last.
constexpr const char* kDataChangeStopWords[] = {"LEFT",   "RIGHT",          "INNER", "JOIN", "WHERE",
                                                "COMMIT", "NOJOINOPTIMIZE", "FULL",  nullptr};
constexpr const char* kUpdateStopWords[] = {"SET", nullptr};

std::string DataExtension() {
    const TDataEngine* engine = DataEngine();
    return engine ? engine->TableDataExtension : std::string(".dat");
}

}  // namespace

// Fills UpdateColumns from the column list, then either UpdateValues or one sub-query. The two
// lists are read independently, and their lengths are not compared here.
void TDataQuery::ParseInsert() {
    Next();  // INSERT
    RequestLive = true;
    ExpectWord("INTO", "INTO keyword expected, instead found '");
    TSourceTable* target = AddSourceTable(ParseTableName());
    if (Parser().IsNameToken() && !IsWord("VALUES") && !IsWord("SELECT")) {
        target->SetCorrelationName(Bounded(TokenText(), "Table correlation name"));
        Next();
    }

    // A parenthesis here opens either the column list or a bracketed query, and the token after it
    // decides. For INSERT INTO t (SELECT ...) the flag skips the column loop, rules out VALUES and
    // later demands the closing parenthesis.
    bool parenthesisedQuery = false;
    if (IsSymbol('(')) {
        Next();
        parenthesisedQuery = IsWord("SELECT");
        while (!parenthesisedQuery) {
            UpdateColumns.push_back(std::make_unique<TUpdateField>(this));
            TUpdateField& column = *UpdateColumns.back();
            column.Column = ReadSlot(sql_slots::InsertColumn, &column.ColumnText);
            CheckPlainColumn(column.Column, column.ColumnText);
            column.ColumnName = column.Column->ColumnName;
            if (!IsSymbol(',')) break;
            Next();
        }
        if (!parenthesisedQuery)
            ExpectSymbol(')', "Right parentheses expected after list of table columns, instead found '");
    }
    // Reached with an empty list when no columns were written, so later code finds at least one
    // entry.
    if (UpdateColumns.empty()) {
        UpdateColumns.push_back(std::make_unique<TUpdateField>(this));
        UpdateColumns.back()->ColumnName.assign(1, '*');  // every column
    }

    if (!parenthesisedQuery && IsWord("VALUES")) {
        Next();
        ExpectSymbol('(', "Left parentheses expected after VALUES keyword, instead found '");
        for (;;) {
            UpdateValues.push_back(std::make_unique<TUpdateValue>(this));
            TUpdateValue& value = *UpdateValues.back();
            value.Value = ReadSlot(sql_slots::Value, &value.ValueText);
            if (!IsSymbol(',')) break;
            Next();
        }
        ExpectSymbol(')', "Right parentheses expected after list of values, instead found '");
    } else {
        if (!IsWord("SELECT")) FailFound("VALUES or SELECT  keyword expected, instead found '");
        // The role is set before the sub-statement is parsed, so it is already known during that
        // parse. The tree takes ownership first as well, so a syntax error inside the SELECT leaks
        // nothing.
        auto created = std::make_unique<TDataQuery>(Statement);
        created->RequestLive = true;
        created->EmbeddedQuery = kInsertSelectQuery;
        ParseSubStatement(AddSubQuery(std::move(created)));
        if (parenthesisedQuery)
            ExpectSymbol(')', "Right parentheses expected after SELECT statement, instead found '");
    }
    ParseCommitClause();
    ParseEndOfStatement();
}

void TDataQuery::ParseUpdate() {
    Next();  // UPDATE
    RequestLive = true;
    TSourceTable* target = AddSourceTable(ParseTableName());
    std::string correlation;
    if (ReadCorrelationName(correlation, kUpdateStopWords)) target->SetCorrelationName(correlation);
    ExpectWord("SET", "SET keyword expected, instead found '");
    // Each round adds one column and one value, so equal positions belong together: SET a = 1, b =
    // 2 gives columns a, b and values 1, 2.
    for (;;) {
        UpdateColumns.push_back(std::make_unique<TUpdateField>(this));
        TUpdateField& column = *UpdateColumns.back();
        column.Column = ReadSlot(sql_slots::SetColumn, &column.ColumnText);
        CheckPlainColumn(column.Column, column.ColumnText);
        column.ColumnName = column.Column->ColumnName;
        ExpectSymbol('=', "Assignment (=) operator expected after column name, instead found '");
        UpdateValues.push_back(std::make_unique<TUpdateValue>(this));
        TUpdateValue& value = *UpdateValues.back();
        value.Value = ReadSlot(sql_slots::Value, &value.ValueText);
        if (!IsSymbol(',')) break;
        Next();
    }

    if (IsWord("FROM")) {
        Next();
        // Counts the parentheses still open. ParseJoins and ParseFromItem take the count by
        // reference, and whatever remains above zero after the last item is an error.
        int parentheses = 0;
        while (IsSymbol('(')) {
            ++parentheses;
            Next();
        }
        // The first item names the table being updated once more.
        const std::string name = ParseTableName();
        // The repeated target is only checked, not added, since it is already the first source
        // table; a second entry would join the table to itself. A correlation name is compared
        // only if given: after UPDATE orders o, both FROM orders and FROM orders o pass, but FROM
        // orders x fails.
        std::string again;
        const bool named = ReadCorrelationName(again, kDataChangeStopWords);
        if (!SameText(ExtractBaseFileName(name, DataExtension()), target->TableName) ||
            (named && !SameText(again, target->CorrelationName)))
            Fail("The first source table specified in FROM clause must match the table being updated in the "
                 "UPDATE statement");
        ParseJoins(parentheses);
        while (IsSymbol(',')) {
            SeveralTables = true;
            Next();
            ParseFromItem(parentheses, kDataChangeStopWords);
        }
        if (parentheses > 0) Fail("Mismatched join parentheses");
    }
    ParseWhere();
    ParseCommitClause();
    ParseNoJoinOptimize();
    ParseEndOfStatement();
}

// Unlike UPDATE, no target is added beforehand: the FROM list itself supplies the source tables,
// with its first entry as the target.
void TDataQuery::ParseDelete() {
    Next();  // DELETE
    RequestLive = true;
    ExpectWord("FROM", "FROM keyword expected, instead found '");
    ParseFromList(kDataChangeStopWords);
    ParseWhere();
    ParseCommitClause();
    ParseNoJoinOptimize();
    ParseEndOfStatement();
}
