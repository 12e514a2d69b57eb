/*
 * Turns a parsed statement tree into one line of text that a test can compare with a literal.
 * PrepareToDump drives it: it prepares the text on a handle without a database, passes the tree to
 * DumpQuery and turns an engine error into a line as well. DumpQuery gathers fragments in a fixed
 * order and joins them with spaces; it and DumpExpression call each other, because queries hold
 * expressions and an expression can hold a sub-select. The code also registers the environment
 * that starts the engine before the first test and frees it after the last.
 */
#include "sql_test_util.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "dbengine/core/data_session.h"
#include "dbengine/core/data_types.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/file_catalogue.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/query_statement.h"

namespace {

// One active engine with its default session for every test of the program
// (locale names, custom functions and the data file extension come from it).
class TEngineEnvironment : public ::testing::Environment {
public:
    // Google Test calls this once before the first test of the program and TearDown once after the
    // last, not around each test.
    void SetUp() override {
        TDataEngine* engine = CreateEngineObject();
        engine->SetSessionFactory(&DataSessionFactory());
        engine->Activate();
    }
    void TearDown() override {
        // Takes no pointer kept from SetUp, since a fixture may have put another engine in place
        // in the meantime.
        FreeEngineObject();
        EngineFiles().FreeAll();
    }
};

// The initialiser runs before main, so the environment is registered by the time the tests start.
// Google Test takes ownership of the object, which is why nothing here deletes it; the variable
// exists only to make the call happen.
[[maybe_unused]] ::testing::Environment* const kEngine =
    ::testing::AddGlobalTestEnvironment(new TEngineEnvironment);

// The separator depends on the text built so far, not on the position: empty parts at the front
// leave no separator, while {"a", "", "b"} with a comma gives "a,,b".
std::string Join(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

std::string TypeName(std::uint8_t type) {
    switch (type) {
    case dtString: return "STRING";
    case dtDate: return "DATE";
    case dtBlob: return "BLOB";
    case dtBoolean: return "BOOLEAN";
    case dtSmallInt: return "SMALLINT";
    case dtInteger: return "INTEGER";
    case dtFloat: return "FLOAT";
    case dtBcd: return "BCD";
    case dtBytes: return "BYTES";
    case dtTime: return "TIME";
    case dtTimestamp: return "TIMESTAMP";
    case dtWord: return "WORD";
    case dtVarBytes: return "VARBYTES";
    case dtLargeInt: return "LARGEINT";
    // An unlisted type still gives a distinct text, for instance TYPE77, so a mismatch shows which
    // number came back.
    default: return "TYPE" + std::to_string(type);
    }
}

std::string ColumnRef(const std::string& correlation, const std::string& column) {
    return correlation.empty() ? column : correlation + "." + column;
}

// A column without a type prints as its bare name, which is how the d of DROP d comes out.
// Otherwise the type, an optional /subtype, the size and an optional scale follow: b VARCHAR(20)
// gives "b STRING:21" and c DECIMAL(20,2) gives "c BCD:34,2". A subtype or scale of zero is left
// out.
std::string DumpColumnNode(const TExpToken* column) {
    std::string out = column->ColumnName;
    if (column->DataType != dtUntyped) {
        out += " " + TypeName(column->DataType);
        if (column->Subtype) out += "/" + std::to_string(column->Subtype);
        out += ":" + std::to_string(column->Size);
        if (column->Scale) out += "," + std::to_string(column->Scale);
    }
    return out;
}

std::string DumpField(const TCreateField& f) {
    // In CREATE TABLE none of the three flags is expected, so the field starts with its name;
    // ALTER TABLE puts its action in front.
    std::string out = f.Add ? "ADD " : f.Redefine ? "REDEFINE " : f.Drop ? "DROP " : "";
    // Set when a redefinition also renames: REDEFINE e f VARCHAR(30) prints as "REDEFINE e>f
    // STRING:31".
    if (f.PreviousColumn) out += f.PreviousColumn->ColumnName + ">";
    out += DumpColumnNode(f.Column);
    if (f.Position) out += " at " + std::to_string(f.Position);
    // The clauses from here on, apart from NOT NULL, are tested by their Given flags and not by
    // their values, so an empty description or default still shows up, as ''.
    if (f.DescriptionGiven) out += " desc '" + f.Description + "'";
    if (f.NotNull) out += " notnull";
    if (f.DefaultGiven) out += " default '" + f.DefaultText + "'";
    if (f.MinimumGiven) out += " min '" + f.MinimumText + "'";
    if (f.MaximumGiven) out += " max '" + f.MaximumText + "'";
    if (f.CharCaseGiven) out += " charcase " + std::to_string(f.CharCase);
    if (f.CompressionGiven) out += " compress " + std::to_string(f.Compression);
    return out;
}

std::string DumpIndex(const TCreateIndex& index) {
    // Dropping a primary key carries no columns or options worth printing, so the rest is skipped.
    if (index.Drop) return "DROP PRIMARY KEY";
    std::string out = index.Add ? "ADD " : index.Redefine ? "REDEFINE " : "";
    if (index.Unique) out += "UNIQUE ";
    if (index.NoCase) out += "NOCASE ";
    // May be empty, as for the primary keys in the tests, whose dump goes straight to the column
    // list, for example "UNIQUE (b)".
    out += index.Name;
    std::vector<std::string> columns;
    for (const TIndexColumnName& c : index.ColumnNames)
        columns.push_back(c.Name + (c.Descending ? " DESC" : ""));
    out += "(" + Join(columns, ", ") + ")";
    if (index.Compression) out += " compress " + std::to_string(index.Compression);
    return out;
}

const char* AggregateName(std::uint8_t kind) {
    static const char* const names[] = {"", "SUM", "RUNSUM", "MIN", "MAX", "AVG", "COUNT"};
    // The bound check keeps an unexpected kind from reading past the seven names; kind 0 stands
    // for no aggregate.
    return kind < 7 ? names[kind] : "?";
}

std::string DumpResultField(const TResultField& item) {
    std::string out = item.IsExpression ? "'" + item.ExpressionText + "'"
                                        : ColumnRef(item.CorrelationName, item.ColumnName);
    // A column goes inside brackets, as in SUM(a). An expression's text already includes the
    // function, so the name is only put in front: RUNSUM(a + 1) gives "RUNSUM 'RUNSUM(a + 1)'".
    if (item.AggregateKind)
        out = std::string(AggregateName(item.AggregateKind)) +
              (item.IsExpression ? " " + out : "(" + out + ")");
    // Shown only when the statement names the column itself, so a plain a stays "a" while c AS x
    // gives "c AS x".
    if (!item.NameIsDerived) out += " AS " + item.ResultColumnName;
    return out;
}

// The leading position is the number by which the joins list refers back to a source. The
// correlation name is added only when it differs from the table name: t gives "1:t", t x gives
// "1:t x".
std::string DumpSource(const TSourceTable& table) {
    std::string out = std::to_string(table.FromPosition) + ":";
    if (!table.DatabaseName.empty()) out += table.DatabaseName + "\\";
    out += table.TableName;
    if (table.CorrelationName != table.TableName) out += " " + table.CorrelationName;
    return out;
}

std::string Quoted(char c) { return "'" + std::string(1, c) + "'"; }

}  // namespace

// Writes the operator before its operands and brackets each operation, so the text shows how the
// parser grouped them without precedence rules: b + ? gives "(+ b ?1)". A missing operand becomes
// "_". The statement may be null, and parameters then stay unnumbered.
std::string DumpExpression(const TExpToken* t, const TQueryStatement* statement) {
    if (!t) return "_";
    switch (t->Kind) {
    case etkColumn: return ColumnRef(t->TableName, t->ColumnName);
    case etkConstant: {
        if (t->Text == "?") {
            if (statement) {
                const auto& list = statement->Parameters;
                // Looks for the node itself by its address, since the text "?" is the same for
                // every parameter. The number is the place in the list plus one; a node that is
                // not listed prints as a bare "?".
                const auto at = std::find(list.begin(), list.end(), t);
                if (at != list.end()) return "?" + std::to_string(at - list.begin() + 1);
            }
            return "?";
        }
        return t->DataType == dtString ? "'" + t->Text + "'" : t->Text;
    }
    case etkSubSelect: return t->SubQuery ? "{" + DumpQuery(*t->SubQuery) + "}" : "{}";
    case etkUnary: return "(" + t->Text + " " + DumpExpression(t->Left, statement) + ")";
    case etkBinary:
    case etkPartialCompare:
        return "(" + t->Text + " " + DumpExpression(t->Left, statement) + " " +
               DumpExpression(t->Right, statement) + ")";
    // Kinds without a case of their own, such as function calls, list however many arguments they
    // have: SUM(c) gives "(SUM c)".
    default: {
        std::string out = "(" + t->Text;
        for (const TExpToken* a : t->Arguments) out += " " + DumpExpression(a, statement);
        return out + ")";
    }
    }
}

// Builds the line as a list of parts, adding most properties only when they are set, so a plain
// statement stays short. The order of the add calls is the order in the expected texts of the
// tests; moving one changes those texts.
std::string DumpQuery(const TDataQuery& q) {
    const TQueryStatement* st = q.Statement;
    auto expr = [st](const TExpToken* t) { return DumpExpression(t, st); };
    std::vector<std::string> parts{TDataQuery::GetKindName(q.Kind)};
    // The text argument is built before the call even when the condition is false. An expression
    // passed here must therefore be valid in both cases, which is why the pointers for the text
    // index and the column names are tested again inside their arguments.
    auto add = [&parts](bool when, const std::string& text) {
        if (when) parts.push_back(text);
    };
    add(q.Parenthesised, "paren");
    add(q.Distinct, "DISTINCT");
    add(q.IfExists, "ifexists");
    add(q.IfNotExists, "ifnotexists");
    add(!q.TargetTableName.empty(), "table " + q.TargetTableName);
    add(!q.NewTableName.empty(), "to " + q.NewTableName);
    add(!q.IndexName.empty(), "index " + q.IndexName);
    add(!q.FileName.empty(), "file " + q.FileName);

    std::vector<std::string> items;
    for (const auto& r : q.ResultColumns) items.push_back(DumpResultField(*r));
    add(!items.empty(), "cols[" + Join(items, ", ") + "]");
    add(q.SelectAll, "all");
    // The same vector serves list after list, so it has to be cleared before the next one is
    // gathered, or the earlier entries would be printed again.
    items.clear();
    for (const auto& s : q.SourceTables) items.push_back(DumpSource(*s));
    add(!items.empty(), "from[" + Join(items, ", ") + "]");
    items.clear();
    static const char* const joinNames[] = {"?", "JOIN", "LEFT", "RIGHT"};
    // Names the joined table by its position in the from list: "LEFT 2 (= x.a y.a)" joins source
    // 2. The mask keeps the index within the four names.
    for (const auto& j : q.Joins)
        items.push_back(std::string(joinNames[j->Kind & 3]) + " " + std::to_string(j->Table->FromPosition) +
                        " " + expr(j->Condition));
    add(!items.empty(), "joins[" + Join(items, ", ") + "]");
    add(q.SeveralTables, "several");

    items.clear();
    // An update pairs column i with value i and prints "set[a=1, b=(+ b ?1)]". Other statements
    // print the columns as targets and the values as a separate list, as the two may differ in
    // length.
    const bool assignments = q.Kind == skUpdate;
    for (std::size_t i = 0; i < q.UpdateColumns.size(); ++i) {
        std::string item = q.UpdateColumns[i]->ColumnName;
        if (assignments && i < q.UpdateValues.size()) item += "=" + expr(q.UpdateValues[i]->Value);
        items.push_back(item);
    }
    add(!items.empty(), (assignments ? "set[" : "targets[") + Join(items, ", ") + "]");
    items.clear();
    if (!assignments)
        for (const auto& v : q.UpdateValues) items.push_back(expr(v->Value));
    add(!items.empty(), "values[" + Join(items, ", ") + "]");

    // The flag decides, not the tree, so a clause whose tree is missing would show as "where _".
    add(q.HasWhere, "where " + expr(q.WhereExpression));
    items.clear();
    // A column given by its number prints with a hash, so GROUP BY a, 2 gives "group[a, #2]";
    // ORDER BY does the same.
    for (const auto& g : q.GroupBy)
        items.push_back(g->ColumnNumber ? "#" + std::to_string(g->ColumnNumber)
                                        : ColumnRef(g->CorrelationName, g->ColumnName));
    add(q.HasGroupBy, "group[" + Join(items, ", ") + "]");
    add(q.HasHaving, "having " + expr(q.HavingExpression));
    items.clear();
    for (const auto& o : q.OrderBy)
        items.push_back((o->ColumnNumber ? "#" + std::to_string(o->ColumnNumber)
                                         : ColumnRef(o->CorrelationName, o->ColumnName)) +
                        (o->Descending ? " DESC" : ""));
    add(q.HasOrderBy, "order[" + Join(items, ", ") + "]" + (q.OrderByNoCase ? " NOCASE" : ""));
    // A negative count stands for no TOP clause, so TOP 0 would still be printed.
    add(q.TopCount >= 0, "top " + std::to_string(q.TopCount));

    items.clear();
    for (const auto& f : q.ColumnDefinitions) items.push_back(DumpField(*f));
    add(!items.empty(), "fields[" + Join(items, "; ") + "]");
    items.clear();
    for (const auto& i : q.IndexDefinitions) items.push_back(DumpIndex(*i));
    add(!items.empty(), "keys[" + Join(items, "; ") + "]");
    add(q.TextIndexDefinition != nullptr,
        "text" + (q.TextIndexDefinition ? DumpIndex(*q.TextIndexDefinition) : ""));
    add(q.StopWordsGiven, "stopwords[" + Join(q.StopWords, ",") + "]");
    add(q.SpaceChars != TCharSet(), "space '" + CharSetToString(q.SpaceChars) + "'");
    add(q.IncludeChars != TCharSet(), "include '" + CharSetToString(q.IncludeChars) + "'");
    add(q.DescriptionGiven, "description '" + q.Description + "'");
    add(q.IndexPageSizeGiven, "pagesize " + std::to_string(q.IndexPageSize));
    add(q.BlobBlockSizeGiven, "blocksize " + std::to_string(q.BlobBlockSize));
    add(q.LocaleGiven, "locale " + std::to_string(q.LocaleId));
    // Gives three outcomes: nothing without the clause, the password when encryption is on, and
    // "unencrypted" for ENCRYPTED WITH ''.
    add(q.EncryptedGiven, q.Encrypted ? "encrypted '" + q.Password + "'" : "unencrypted");
    add(q.UserMajorVersionGiven, "major " + std::to_string(q.UserMajorVersion));
    add(q.UserMinorVersionGiven, "minor " + std::to_string(q.UserMinorVersion));
    add(q.LastAutoInc != -1, "lastautoinc " + std::to_string(q.LastAutoInc));
    add(q.NoBackup, "nobackup");
    add(q.ForceIndexRebuild, "force");

    add(q.Delimiter != 0, "delimiter " + Quoted(q.Delimiter));
    add(q.WithHeaders, "headers");
    add(q.ColumnNames != nullptr, "columns[" + (q.ColumnNames ? Join(*q.ColumnNames, ", ") : "") + "]");
    // These options have no Given flag and are compared with their defaults, so a statement that
    // spells out the default format prints the same as one that leaves it out.
    add(q.DateFormat != "yyyy-mm-dd", "date '" + q.DateFormat + "'");
    add(q.TimeFormat != "hh:mm:ss.zzz ampm", "time '" + q.TimeFormat + "'");
    add(q.DecimalSeparator != '.', "decimal " + Quoted(q.DecimalSeparator));

    add(q.CommitIntervalGiven, "interval " + std::to_string(q.CommitInterval));
    add(q.Flush != 0, "flush");
    add(q.NoJoinOptimize, "nojoinoptimize");
    add(q.HasCalculatedColumns, "calc");
    add(q.HasAvg, "avg");
    add(q.HasRunSum, "runsum");
    // Only the query that feeds an INSERT is printed here. Sub-selects inside expressions are
    // already written in place by DumpExpression and would otherwise appear twice.
    for (const auto& sub : q.SubQueries)
        if (sub->EmbeddedQuery == kInsertSelectQuery) parts.push_back("query{" + DumpQuery(*sub) + "}");
    // Members come after all parts of the first query, so an ORDER BY at the end of the whole
    // union stands before the first UNION in the dump.
    for (const auto& member : q.UnionMembers)
        parts.push_back(std::string(member->UnionMemberKind == kUnionAllMember ? "UNION ALL {" : "UNION {") +
                        DumpQuery(*member) + "}");
    return Join(parts, " ");
}

std::string PrepareToDump(const std::string& text) {
    // Compared again after the inner block, whose end destroys the statement; counting before that
    // point would include nodes the tree still holds.
    const auto before = ExpTokenPool().OutstandingCount();
    std::string result;
    {
        TQueryStatement statement(nullptr);
        // Caught inside the block so that a failed parse goes through the same node check as a
        // good one. Other exception types pass through and fail the test.
        try {
            statement.Prepare(text);
            result = DumpQuery(*statement.Query);
        } catch (const EIsamEngineError& e) {
            result = "ERROR " + std::to_string(e.ErrorCode()) + ": " + e.Context().Message;
        }
    }
    // An EXPECT is needed because the ASSERT macros return without a value and do not compile in a
    // function that returns a string. The dump still goes back to the caller, so a leak and a
    // wrong tree are both reported.
    EXPECT_EQ(ExpTokenPool().OutstandingCount(), before) << "nodes leaked preparing " << text;
    return result;
}
