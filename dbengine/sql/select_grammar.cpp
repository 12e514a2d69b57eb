// The SELECT statement: the select list, INTO, FROM with JOIN clauses,
// WHERE, GROUP BY, HAVING, ORDER BY, the trailing clauses and UNION.
#include "dbengine/core/engine.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/expression_slots.h"
#include "dbengine/sql/query_statement.h"

namespace {

// Words that end a FROM item instead of naming its correlation.
constexpr const char* kSelectStopWords[] = {
    "LEFT", "RIGHT", "INNER",     "JOIN",   "WHERE",          "ORDER", "GROUP", "HAVING",
    "TOP",  "RANGE", "ENCRYPTED", "LOCALE", "NOJOINOPTIMIZE", "UNION", "FULL",  nullptr};
// Adds COMMIT to the words above, so that a COMMIT after the last table of an INSERT ... SELECT
// ends the FROM item instead of becoming its correlation name. The closing nullptr ends the list.
constexpr const char* kInsertSelectStopWords[] = {
    "LEFT",  "RIGHT",     "INNER",  "JOIN",           "WHERE", "ORDER", "GROUP",  "HAVING", "TOP",
    "RANGE", "ENCRYPTED", "LOCALE", "NOJOINOPTIMIZE", "UNION", "FULL",  "COMMIT", nullptr};

// Anything but the six aggregate operators gives agNone, which ParseSelectItem takes as an
// ordinary function and so as a calculated column.
std::uint8_t AggregateKindOf(std::uint8_t op) {
    switch (op) {
    case eopSum: return agSum;
    case eopRunSum: return agRunSum;
    case eopMin: return agMin;
    case eopMax: return agMax;
    case eopAvg: return agAvg;
    case eopCount: return agCount;
    default: return agNone;
    }
}

}  // namespace

// One step up to ParentQuery is enough: a UNION member returns from ParseSelect before ParseUnion,
// so it never adds members of its own and they all belong to the first SELECT.
bool TDataQuery::InInsertSelect() const {
    if (EmbeddedQuery == kInsertSelectQuery) return true;
    return UnionMemberKind != 0 && ParentQuery && ParentQuery->EmbeddedQuery == kInsertSelectQuery;
}

void TDataQuery::ParseSelect() {
    Next();  // SELECT
    if (IsWord("ALL")) Next();
    if (IsWord("DISTINCT")) {
        Next();
        Distinct = true;
    }
    for (;;) {
        ParseSelectItem();
        if (!IsSymbol(',')) break;
        Next();
    }
    // Only a lone * counts: "SELECT *, a" has two items, and an aggregate over * is ruled out by
    // its AggregateKind.
    if (ResultColumns.size() == 1) {
        const TResultField& only = *ResultColumns.front();
        SelectAll = only.ColumnName == "*" && only.AggregateKind == agNone && !only.IsExpression;
    }
    ParseInto();
    ExpectWord("FROM", "FROM keyword expected, instead found '");
    ParseFromList(InInsertSelect() ? kInsertSelectStopWords : kSelectStopWords);
    ParseWhere();
    ParseGroupBy();
    ParseHaving();
    // A UNION member leaves ORDER BY and the trailing clauses unread, so that those after the last
    // member reach the first SELECT, which applies them to the whole result.
    if (UnionMemberKind == 0) {
        ParseOrderBy();
        ParseTrailingClauses();
    }
    // The closing parenthesis comes before any UNION, so a parenthesised first SELECT can still be
    // followed by members and by clauses for the whole result.
    if (Parenthesised)
        ExpectSymbol(')', "Right parentheses expected after SELECT statement, instead found '");
    // Back to the loop in ParseUnion of the first SELECT, which reads the next UNION itself and so
    // keeps the members in one flat list.
    if (UnionMemberKind != 0) return;
    ParseUnion();
    // These apply to the whole UNION; each clause is read at most once.
    ParseOrderBy();
    ParseTrailingClauses();
    // An embedded query stops here and leaves the tokens that follow to the statement around it.
    if (EmbeddedQuery == kTopLevelQuery) ParseEndOfStatement();
}

void TDataQuery::ParseSelectItem() {
    ResultColumns.push_back(std::make_unique<TResultField>(this));
    TResultField& item = *ResultColumns.back();
    item.Expression = ReadSlot(sql_slots::SelectItem, &item.ExpressionText);
    const TExpToken* tree = item.Expression;
    // Only the root of the tree is looked at: SUM(a) is an aggregate item, while SUM(a) + 1 has a
    // binary root, gets agNone and fails below as an aggregate within an expression.
    const std::uint8_t aggregate =
        tree->Kind == etkFunction ? AggregateKindOf(tree->Operator) : static_cast<std::uint8_t>(agNone);
    if (tree->Kind == etkColumn) {
        item.CorrelationName = tree->TableName;
        item.SetColumnName(tree->ColumnName);
    } else if (aggregate != agNone) {
        item.AggregateKind = aggregate;
        if (aggregate == agRunSum) HasRunSum = true;
        if (aggregate == agAvg) HasAvg = true;
        if (const TExpToken* argument = tree->GetArgument(0)) {
            if (ExpressionHasAggregate(argument)) Fail("Aggregate functions cannot be nested");
            if (argument->Kind == etkColumn) {
                item.CorrelationName = argument->TableName;
                item.ColumnName = argument->ColumnName;
                // The argument's name says what to aggregate, not what to call the result, so the
                // result name stays empty unless an alias follows.
                item.ResultColumnName.clear();
            } else {
                item.IsExpression = true;
                HasCalculatedColumns = true;
            }
        }
    } else {
        if (ExpressionHasAggregate(tree)) Fail("Aggregate functions cannot be used within expressions");
        item.IsExpression = true;
        HasCalculatedColumns = true;
    }

    // After AS any name token is the alias, INTO and FROM included; without AS those two words end
    // the item and start the next clause.
    if (IsWord("AS")) {
        Next();
        if (!Parser().IsNameToken()) FailFound("Symbol or string expected after AS keyword, instead found '");
    } else if (!Parser().IsNameToken() || IsWord("INTO") || IsWord("FROM")) {
        return;
    }
    std::string name = TokenText();
    Next();
    // Of a qualified alias such as t.Total only the last part, Total, is kept.
    if (IsSymbol('.')) {
        Next();
        if (!Parser().IsNameToken())
            FailFound("Symbol or string expected after table correlation name, instead found '");
        name = TokenText();
        Next();
    }
    item.ResultColumnName = Bounded(name, "Result column name");
    item.NameIsDerived = false;
}

void TDataQuery::ParseInto() {
    if (!IsWord("INTO")) return;
    // This refuses INTO in subqueries and UNION members alike, as both have a parent; only the
    // outermost SELECT can name a target table.
    if (ParentQuery) Fail("The INTO clause can only be used with the parent query");
    Next();
    RequestLive = false;
    TargetTableName = ParseTableName();
}

// Fills either column, with correlation when qualified, or number, and leaves the others as they
// were. The stem opens the error message, so GROUP BY and ORDER BY can share this method.
void TDataQuery::ReadColumnReference(std::string& column, std::string& correlation, std::uint16_t& number,
                                     const char* stem) {
    if (Parser().IsNameToken()) {
        std::string first = Bounded(TokenText(), "Column name");
        Next();
        if (IsSymbol('.')) {
            Next();
            if (!Parser().IsNameToken()) FailFound(stem);
            // The first name was taken for a column until the dot showed otherwise: in c.Name, c
            // becomes the correlation and Name the column.
            correlation = first;
            column = Bounded(TokenText(), "Column name");
            Next();
        } else {
            column = first;
        }
    } else if (IsSymbol(elkInteger)) {
        // The range passed to ReadInteger is what lets the cast to 16 bits keep the value.
        number = static_cast<std::uint16_t>(ReadInteger(stem, 1, UINT16_MAX));
    } else {
        FailFound(stem);
    }
}

void TDataQuery::ParseGroupBy() {
    if (!IsWord("GROUP")) return;
    Next();
    ExpectWord("BY", "BY keyword expected after GROUP keyword, instead found '");
    HasGroupBy = true;
    for (;;) {
        GroupBy.push_back(std::make_unique<TGroupByField>());
        if (GroupBy.size() > kMaxGroupByColumns)
            Fail("Too many columns in GROUP BY clause, at most " + std::to_string(kMaxGroupByColumns) +
                 " are allowed");
        TGroupByField& item = *GroupBy.back();
        ReadColumnReference(item.ColumnName, item.CorrelationName, item.ColumnNumber,
                            "Column name or column number expected in GROUP BY clause, instead found '");
        if (!IsSymbol(',')) break;
        Next();
    }
}

void TDataQuery::ParseHaving() {
    if (!IsWord("HAVING")) return;
    Next();
    HavingExpression = ReadSlot(sql_slots::Having);
    HasHaving = true;
    HavingGiven = true;
}

void TDataQuery::ParseOrderBy() {
    // ParseSelect calls this before and after ParseUnion; the HasOrderBy test keeps the second
    // call from appending to a list already read.
    if (!IsWord("ORDER") || HasOrderBy) return;
    Next();
    ExpectWord("BY", "BY keyword expected after ORDER keyword, instead found '");
    HasOrderBy = true;
    for (;;) {
        OrderBy.push_back(std::make_unique<TOrderByField>());
        if (OrderBy.size() > kMaxOrderByColumns)
            Fail("Too many columns in ORDER BY clause, at most " + std::to_string(kMaxOrderByColumns) +
                 " are allowed");
        TOrderByField& item = *OrderBy.back();
        ReadColumnReference(item.ColumnName, item.CorrelationName, item.ColumnNumber,
                            "Column name or column number expected in ORDER BY clause, instead found '");
        if (IsWord("ASC") || IsWord("ASCENDING")) {
            Next();
        } else if (IsWord("DESC") || IsWord("DESCENDING")) {
            Next();
            item.Descending = 1;
        }
        if (!IsSymbol(',')) break;
        Next();
    }
    // NOCASE is read once after the last column and holds for the whole ORDER BY, unlike ASC and
    // DESC, which belong to one column.
    if (IsWord("NOCASE")) {
        Next();
        OrderByNoCase = true;
    }
}

void TDataQuery::ParseTop() {
    // A negative TopCount means that no TOP was read, so TOP 0 counts as given.
    if (!IsWord("TOP") || TopCount >= 0) return;
    Next();
    TopCount = ReadInteger("Integer value expected after TOP keyword, instead found '", 0, INT32_MAX);
}

void TDataQuery::ParseLocale() {
    if (!IsWord("LOCALE") || LocaleGiven) return;
    Next();
    // The name is copied before the checks because the error message quotes it, even when the
    // token is no name at all.
    const std::string name = TokenText();
    const TDataEngine* engine = DataEngine();
    if (!Parser().IsNameToken() || !engine || !engine->IsLocaleName(name))
        Fail("Invalid locale '" + name + "'" + " specified after LOCALE keyword");
    LocaleId = engine->LocaleIdFromName(name);
    LocaleGiven = true;
    Next();
}

void TDataQuery::ParseEncryption() {
    if (!IsWord("ENCRYPTED") || EncryptedGiven) return;
    Next();
    ExpectWord("WITH", "WITH keyword expected after ENCRYPTED keyword, instead found '");
    if (!Parser().IsStringToken())
        FailFound("String constant expected after ENCRYPTED WITH keywords, instead found '");
    Password = Bounded(TokenText(), "Password");
    // An empty password leaves the result unencrypted, yet the clause still counts as given.
    Encrypted = !Password.empty();
    EncryptedGiven = true;
    Next();
}

// One pass takes the clauses in this order only. In a SELECT that is no UNION member, the second
// pass of ParseSelect can still pick up one written out of order: "LOCALE x TOP 5" gets its TOP
// there.
void TDataQuery::ParseTrailingClauses() {
    ParseTop();
    ParseLocale();
    ParseEncryption();
    if (!NoJoinOptimize) ParseNoJoinOptimize();
}

void TDataQuery::ParseUnion() {
    while (IsWord("UNION")) {
        // At this point HasOrderBy can only come from an ORDER BY written before the UNION; one
        // after the last member is read when this loop is done.
        if (HasOrderBy) Fail("You cannot use an ORDER BY clause within a query involved in a UNION");
        auto created = std::make_unique<TDataQuery>(Statement);
        created->RequestLive = true;
        TDataQuery* member = AddUnionMember(std::move(created));
        Next();
        if (IsWord("ALL")) {
            Next();
            // The kind must be set before ParseSubStatement, since the member's ParseSelect tests
            // it to leave ORDER BY and further UNIONs alone. In "A UNION B UNION ALL C" this loop
            // runs twice and marks B kUnionMember and C kUnionAllMember.
            member->UnionMemberKind = kUnionAllMember;
        } else {
            member->UnionMemberKind = kUnionMember;
        }
        ParseSubStatement(member);
    }
}
