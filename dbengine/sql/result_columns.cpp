// The result columns of a query: expansion of "*", types and names, the
// checks of ORDER BY, GROUP BY and DISTINCT against them, and the decisions
// that follow from them (all-aggregate, live or canned).

#include <algorithm>

#include "dbengine/core/data_types.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/utils.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/expr/expr_errors.h"
#include "dbengine/expr/type_check.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/data_table.h"
#include "platform/base/string_utils.h"

namespace {

// Applied to the column list once "*" has been expanded, and again to the ORDER BY, GROUP BY and
// DISTINCT lists. The messages spell the figure 1024 out, so they have to change together with it.
constexpr std::size_t kMaxResultColumns = 1024;
constexpr std::size_t kMaxResultNameLength = 60;
// A string's result size is one more than its declared size, so 513 goes with a declared size of
// 512. SetLiveFieldDefs and CreateResultTable take the one off again.
constexpr std::uint16_t kMaxResultSize = 513;

std::string Quote(const std::string& text) { return "'" + text + "'"; }

std::string LastCharacters(const std::string& text, std::size_t n) {
    return text.size() > n ? text.substr(text.size() - n) : text;
}

// COUNT without an argument and COUNT of the column "*" are treated alike. A column without an
// expression tree is never one, whatever its aggregate kind.
bool IsCountStar(const TResultField& column) {
    if (column.AggregateKind != agCount || !column.Expression) return false;
    const TExpToken* argument = column.Expression->GetArgument(0);
    return !argument || (argument->Kind == etkColumn && argument->ColumnName == "*");
}

bool IsBlobType(std::uint8_t type) { return type == dtBlob; }

}  // namespace

// The base is the written name, else the aggregate's prefix plus the source column, else a fixed
// expression name. It is then numbered until nothing earlier in the list has it: two sums of Price
// become "Sum Of Price" and "Sum Of Price_1".
std::string TDataQuery::NameResultColumn(const std::string& written, const std::string& source,
                                         std::uint8_t aggregate, const TResultField* self) const {
    static const char* const kPrefixes[] = {"",        "Sum Of ",     "Running Sum Of ", "Min Of ",
                                            "Max Of ", "Average Of ", "Count Of "};
    static const char* const kExpressionNames[] = {"Expression",   "Sum Of Expr", "Running Sum Of Expr",
                                                   "Min Of Expr",  "Max Of Expr", "Average Of Expr",
                                                   "Count Of Expr"};
    // Both tables above are indexed by the aggregate kind, so their order must follow the ag
    // constants. A kind beyond agCount falls back to the plain entry instead of reading past the
    // arrays.
    const std::uint8_t kind = aggregate <= agCount ? aggregate : std::uint8_t(agNone);
    std::string base = LastCharacters(written, kMaxResultNameLength);
    if (base.empty()) base = source.empty() ? kExpressionNames[kind] : kPrefixes[kind] + source;
    // A prefix can push the name over the limit again: "Sum Of " and a source of 58 characters
    // make 65, of which the last 60 are kept. The end survives, not the start.
    base = LastCharacters(base, kMaxResultNameLength);
    auto clashes = [&](const std::string& name) {
        // These two names are taken from the outset, so even a first column called RecordID comes
        // out as "RecordID_1".
        if (SameText(name, "RecordID") || SameText(name, "RecordHash")) return true;
        // Columns after self are named after it.
        for (const auto& column : ResultColumns) {
            if (column.get() == self) break;
            if (SameText(column->ResultColumnName, name)) return true;
        }
        return false;
    };
    std::string name = base;
    // Each try starts from the base, not from the last try, so "_1" is followed by "_2" and not by
    // "_1_2". The base is shortened to make room: with 60 characters it keeps 58 before "_1" and
    // 57 before "_10".
    for (int n = 0; clashes(name);) {
        ++n;
        const std::string suffix = "_" + std::to_string(n);
        name = LastCharacters(base, kMaxResultNameLength - suffix.size()) + suffix;
    }
    return name;
}

// A derived name is dropped and worked out again from the source column, while a name written in
// the query stays as the base. Only earlier columns are compared, so the columns must be named in
// list order.
void TDataQuery::UniqueResultName(TResultField& column) {
    const std::string written = column.NameIsDerived ? std::string() : column.ResultColumnName;
    std::string source = column.IsExpression ? std::string() : column.ColumnName;
    column.ResultColumnName.clear();  // so that the column does not clash with itself
    column.ResultColumnName = NameResultColumn(written, source, column.AggregateKind, &column);
}

// The caller's position moves past each inserted column. It therefore ends just behind the table's
// last one, and a further table's columns can follow without any arithmetic by the caller.
void TDataQuery::InsertTableColumns(TSourceTable* table, std::size_t& position) {
    TDataCursor& cursor = *table->Cursor;
    for (std::int32_t n = 1; n <= cursor.GetFieldCount(); ++n) {
        const TFieldDefinition* d = cursor.FieldDefByNumber(n);
        // Byte 485 is the flag CreateResultTable sets on the count columns it adds for averages,
        // so "*" over such a result does not bring them out. A field number without a definition
        // is passed over as well.
        if (!d || d->Bytes[485] != 0) continue;  // hidden fields are not shown
        auto column = std::make_unique<TResultField>(this);
        column->SourceTable = table;
        column->CorrelationName = table->CorrelationName;
        column->ColumnName = d->GetName();
        column->FieldNumber = std::uint16_t(d->GetNumber());
        column->SourceType = column->ResultType = d->GetDataType();
        column->SourceSubtype = column->ResultSubtype = d->GetDataSubtype();
        // A BLOB column counts as 8 bytes here whatever its contents; other fields take their
        // physical size, capped at 513.
        column->SourceSize = column->ResultSize = std::uint16_t(
            d->GetDataType() == dtBlob ? 8 : std::min<std::uint16_t>(d->GetPhysicalSize(), kMaxResultSize));
        column->SourceScale = column->ResultScale = d->GetPhysicalDecimals();
        column->ExpressionText = d->GetName();
        // The token makes the column look like one written by name. As SourceTable is already set
        // and the token is a plain column, BuildResultColumns does not send it through
        // TypeResultColumn.
        TExpToken* token = AcquireExpToken();
        token->Kind = etkColumn;
        token->ColumnName = d->GetName();
        token->TableName = table->CorrelationName;
        token->Text = d->GetName();
        column->Expression = token;
        ResolveSourceColumn(this, token);
        ResultColumns.insert(ResultColumns.begin() + std::ptrdiff_t(position), std::move(column));
        ++position;
    }
}

// The Source fields describe what is read and the Result fields what comes out. For a SUM of a
// column, the source is the argument and the result is the aggregate's own node; without an
// aggregate both come from the same node.
void TDataQuery::TypeResultColumn(TResultField& column) {
    // There is no real column behind "*" to resolve, so this case must leave before the type
    // check. The result is a 4-byte integer.
    if (IsCountStar(column)) {
        HasCountStar = true;
        column.ResultType = dtInteger;
        column.ResultSize = 4;
        return;
    }
    TypeCheckExpression(ISAM_SQLPARSE, "", "", "source columns", column.Expression, nullptr, this,
                        &ResolveSourceColumn, false, false, this);
    const TExpToken* tree = column.Expression;
    const TExpToken* source = column.AggregateKind != agNone ? tree->GetArgument(0) : tree;
    // An aggregate over a bare column stops being an expression here. MAX(Price) thus gets its
    // default name from Price, and CanUseAggregateShortcut can compare its field number with an
    // index; MAX(Price * 2) stays an expression.
    if (source && source->Kind == etkColumn) {
        column.IsExpression = false;
        column.CorrelationName = source->TableName;
        column.ColumnName = source->ColumnName;
        column.FieldNumber = source->ColumnNumber;
        column.SourceTable = source->SourceTable;
    }
    if (source) {
        column.SourceType = source->DataType;
        column.SourceSubtype = source->Subtype;
        // The cap is applied while the size is still 32 bits wide; after the cast a size above
        // 65535 would already have wrapped round.
        column.SourceSize = std::uint16_t(std::min<std::int32_t>(source->Size, kMaxResultSize));
        column.SourceScale = source->Scale;
    }
    column.ResultType = tree->DataType;
    column.ResultSubtype = tree->Subtype;
    column.ResultSize = std::uint16_t(std::min<std::int32_t>(tree->Size, kMaxResultSize));
    column.ResultScale = tree->Scale;
    if (column.ResultType == dtUntyped && EmbeddedQuery == kInsertSelectQuery) {
        // A bare NULL feeding an INSERT has no type of its own; it is NULL
        // in whatever column it goes to.
        column.ResultType = dtInteger;
        column.ResultSubtype = 0;
        column.ResultSize = 4;
        column.ResultScale = 0;
    }
    // The tree's own size is tested because ResultSize is already capped: for a 600-byte
    // expression it holds 513, which no longer tells how large the value is.
    if ((tree->DataType == dtBytes || tree->DataType == dtVarBytes) && tree->Size > 512)
        RaiseExpressionError(ISAM_SQLPARSE, "", "",
                             "Column expression " + Quote(column.ExpressionText) +
                                 " exceeds the maximum allowable field size");
}

// Works in two passes. The first replaces each "*" by the columns of its tables; the second types,
// binds, numbers and names what is left. Numbers are positions plus one, so they can be given only
// once the list has its final length.
void TDataQuery::BuildResultColumns() {
    for (std::size_t p = 0; p < ResultColumns.size();) {
        TResultField& item = *ResultColumns[p];
        // COUNT(*) may carry the column name "*" too; the aggregate test keeps it from being
        // expanded.
        if (item.ColumnName != "*" || item.AggregateKind != agNone) {
            ++p;
            continue;
        }
        // A single written name cannot serve the several columns that "*" may turn into, so only a
        // derived name is accepted.
        if (!item.NameIsDerived)
            PlanError("Invalid use of column correlation name " + Quote(item.ResultColumnName) + " for " +
                      Quote("*") + " specified in source columns");
        std::vector<TSourceTable*> tables;
        if (!item.CorrelationName.empty()) {
            std::int32_t n = 0;
            TSourceTable* table = FindColumnTable(item.CorrelationName, "*", n);
            if (!table)
                PlanError("Invalid column name " + Quote("*") + " or table correlation name " +
                          Quote(item.CorrelationName) + " specified in source columns");
            tables.push_back(table);
        } else {
            for (auto& table : SourceTables) tables.push_back(table.get());
            // SourceTables need not be in the order of the FROM clause, but "*" lists columns in
            // that order. Only the local pointers are sorted; the list itself stays as it is.
            std::stable_sort(tables.begin(), tables.end(), [](const TSourceTable* a, const TSourceTable* b) {
                return a->FromPosition < b->FromPosition;
            });
        }
        // This destroys the entry that item refers to, so item must not be used from here on.
        // Position p now marks the gap, and InsertTableColumns moves it past the new columns,
        // which is why this branch has no increment.
        ResultColumns.erase(ResultColumns.begin() + std::ptrdiff_t(p));
        for (TSourceTable* table : tables) InsertTableColumns(table, p);
    }
    if (ResultColumns.size() > kMaxResultColumns)
        PlanError("Maximum number of columns (1024) in result set exceeded");
    bool hasAggregate = false, hasPlain = false;
    for (std::size_t i = 0; i < ResultColumns.size(); ++i) {
        TResultField& column = *ResultColumns[i];
        if (column.Expression && column.Expression->Kind != etkColumn)
            TypeResultColumn(column);
        else if (column.Expression && !column.SourceTable)
            TypeResultColumn(column);
        // The flags depend on ResultType, so this has to come after the typing above.
        // HasCalculatedBlob later rules out a live result in CanBeLive.
        if (IsBlobType(column.ResultType)) {
            HasBlobColumns = true;
            if (column.IsExpression) HasCalculatedBlob = true;
        }
        column.ResultColumnNumber = std::uint16_t(i + 1);
        if (column.AggregateKind != agNone) {
            hasAggregate = true;
            // An aggregate may go on without a source table, while for the other columns a failed
            // lookup is an error.
            if (!column.SourceTable) column.SourceTable = FindSourceTable(column.CorrelationName);
        } else {
            std::int32_t n = 0;
            TSourceTable* table = column.IsExpression
                                      ? FindSourceTable(column.CorrelationName)
                                      : FindColumnTable(column.CorrelationName, column.ColumnName, n);
            if (!table)
                PlanError("Invalid column name " + Quote(column.ColumnName) + " or table correlation name " +
                          Quote(column.CorrelationName) + " specified in source columns");
            column.SourceTable = table;
            if (!column.IsExpression) column.FieldNumber = std::uint16_t(n);
            // An expression without columns, such as a constant, does not count as plain.
            // SUM(Price) beside 5 needs no GROUP BY, but SUM(Price) beside City does.
            if (!column.IsExpression || ExpressionHasColumn(column.Expression)) hasPlain = true;
        }
        if (column.SourceTable) column.CorrelationName = column.SourceTable->CorrelationName;
        UniqueResultName(column);
    }
    if (hasAggregate && hasPlain && !HasGroupBy)
        PlanError("Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");
    CheckUnionMembers();
}

// The members' columns must be complete by now, which PrepareSelect sees to by preparing the
// members first. Types must agree exactly, but sizes may differ: CreateResultTable widens string
// columns to the widest member.
void TDataQuery::CheckUnionMembers() const {
    for (const auto& member : UnionMembers) {
        const std::string word = member->UnionMemberKind == kUnionAllMember ? "UNION ALL" : "UNION";
        if (member->ResultColumns.size() != ResultColumns.size())
            PlanError("The number of columns  in the " + word + " queries must match");
        // Looking at this query's own flag is enough: a member with a BLOB where this query has
        // none fails the type comparison below. UNION ALL lets BLOB columns through.
        if (HasBlobColumns && member->UnionMemberKind == kUnionMember)
            PlanError("You cannot " + word + " queries containing BLOB columns");
        for (std::size_t i = 0; i < ResultColumns.size(); ++i)
            if (member->ResultColumns[i]->ResultType != ResultColumns[i]->ResultType)
                PlanError("Type mismatch between column expression " +
                          Quote(member->ResultColumns[i]->ExpressionText) + " and column expression " +
                          Quote(ResultColumns[i]->ExpressionText) + " in the " + word + " queries");
    }
}

// Returns the 1-based number of the first match in list order, or 0 when there is none. A
// qualified name is compared only with the source table and column; a bare one is tried against
// each field's source column and then its result name.
std::int32_t TDataQuery::FindResultColumn(const std::string& column, const std::string& correlation,
                                          bool includeAggregates) const {
    for (const auto& field : ResultColumns) {
        const bool eligible = includeAggregates || field->AggregateKind == agNone;
        if (!correlation.empty()) {
            if (eligible && SameText(field->CorrelationName, correlation) &&
                SameText(field->ColumnName, column))
                return field->ResultColumnNumber;
            continue;
        }
        if (eligible && SameText(field->ColumnName, column)) return field->ResultColumnNumber;
        // The result name is tried whether or not aggregates are included, so ORDER BY can reach
        // an aggregate through its result name even though CheckOrderBy passes false.
        if (SameText(field->ResultColumnName, column)) return field->ResultColumnNumber;
    }
    return 0;
}

// Turns names into column numbers. MatchOrderByIndex and CreateResultTable read only ColumnNumber,
// so this has to run before either of them.
void TDataQuery::CheckOrderBy() {
    if (OrderBy.size() > kMaxResultColumns)
        PlanError("Maximum number of columns (1024) in ORDER BY clause exceeded");
    for (auto& item : OrderBy) {
        if (item->ColumnName.empty()) {
            // The two range tests come first so that the subtraction and the lookup behind them
            // are reached only with a valid number.
            if (item->ColumnNumber == 0 || item->ColumnNumber > ResultColumns.size() ||
                IsBlobType(ResultColumns[item->ColumnNumber - 1u]->ResultType))
                PlanError("Invalid column number " + Quote(std::to_string(item->ColumnNumber)) +
                          " specified in ORDER BY clause");
            continue;
        }
        const std::int32_t n = FindResultColumn(item->ColumnName, item->CorrelationName, false);
        if (n <= 0)
            PlanError("Invalid column name " + Quote(item->ColumnName) + " or table correlation name " +
                      Quote(item->CorrelationName) + " specified in ORDER BY clause");
        item->ColumnNumber = std::uint16_t(n);
    }
}

void TDataQuery::CheckGroupBy() {
    if (GroupBy.size() > kMaxResultColumns)
        PlanError("Maximum number of columns (1024) in GROUP BY clause exceeded");
    for (auto& item : GroupBy) {
        if (item->ColumnName.empty()) {
            if (item->ColumnNumber == 0 || item->ColumnNumber > ResultColumns.size())
                PlanError("Invalid column number " + Quote(std::to_string(item->ColumnNumber)) +
                          " specified in GROUP BY clause");
        } else {
            const std::int32_t n = FindResultColumn(item->ColumnName, item->CorrelationName, false);
            if (n <= 0)
                PlanError("Invalid column name " + Quote(item->ColumnName) + " or table correlation name " +
                          Quote(item->CorrelationName) + " specified in GROUP BY clause");
            item->ColumnNumber = std::uint16_t(n);
        }
        // Both branches leave a number between 1 and the column count, so the lookup is in range
        // and one BLOB check serves names and numbers alike.
        const TResultField& column = *ResultColumns[item->ColumnNumber - 1u];
        if (IsBlobType(column.ResultType))
            PlanError("Invalid BLOB column " + Quote(column.ResultColumnName) +
                      " specified in GROUP BY clause");
    }
}

// DISTINCT has no list of its own: the whole row is what gets compared, so a single BLOB column
// anywhere in the result is enough to refuse it.
void TDataQuery::CheckDistinct() {
    if (ResultColumns.size() > kMaxResultColumns)
        PlanError("Maximum number of columns (1024) in DISTINCT clause exceeded");
    for (const auto& column : ResultColumns)
        if (IsBlobType(column->ResultType))
            PlanError("Invalid BLOB column " + Quote(column->ResultColumnName) +
                      " specified in DISTINCT clause");
}

bool TDataQuery::IsAllAggregate() const {
    // The test for an empty list is needed because all_of is true for an empty range.
    return !ResultColumns.empty() &&
           std::all_of(ResultColumns.begin(), ResultColumns.end(), [](const auto& c) {
               // Expressions without columns are let in, since they have the same value whichever
               // row is read: COUNT(*) beside a constant still counts as all-aggregate.
               return c->AggregateKind != agNone || (c->IsExpression && !ExpressionHasColumn(c->Expression));
           });
}

// The answer is also left in UseAggregateShortcut, and for MIN and MAX the index slot in
// AggregateIndex. PrepareSelect ignores the return value and relies on these fields.
bool TDataQuery::CanUseAggregateShortcut() {
    UseAggregateShortcut = false;
    if (HasGroupBy || SourceTables.size() != 1 || ResultColumns.size() != 1) return false;
    const TResultField& column = *ResultColumns.front();
    if (IsCountStar(column)) return UseAggregateShortcut = true;
    // An index orders stored fields, so MIN(Price) can use one but MIN(Price * 2) cannot.
    if ((column.AggregateKind != agMin && column.AggregateKind != agMax) || column.IsExpression) return false;
    const TSourceTable& table = *SourceTables.front();
    if (!table.Cursor || !table.Cursor->Table) return false;
    TDataTable& data = *table.Cursor->Table;
    // A case-insensitive index orders strings by their upper-case forms, not
    // as MIN and MAX compare them: its ends may hold a case variant of the
    // answer.
    const bool text = column.SourceType == dtString;
    // Slot 0 is the primary index and the secondary ones follow, hence the inclusive bound. Only
    // the first key field matters, as it alone decides what lies at the ends of the index. The
    // first fitting slot is taken.
    for (std::int32_t slot = 0; slot <= data.GetSecondaryIndexCount(); ++slot) {
        const TIndexDefinition* index = data.GetIndexDef(slot);
        if (index && index->GetFieldCount() > 0 && index->GetFieldNumber(0) == column.FieldNumber &&
            !(text && index->GetCaseInsensitive())) {
            AggregateIndex = slot;
            return UseAggregateShortcut = true;
        }
    }
    return false;
}

// The target of the INSERT is the parent query's first source table. It counts as read wherever it
// stands in this query's FROM list, and both table and database name must agree.
bool TDataQuery::ReadsInsertTarget() const {
    if (EmbeddedQuery != kInsertSelectQuery || !ParentQuery || ParentQuery->SourceTables.empty())
        return false;
    const TSourceTable& target = *ParentQuery->SourceTables.front();
    for (const auto& table : SourceTables)
        if (SameText(table->TableName, target.TableName) &&
            SameText(table->DatabaseName, target.DatabaseName))
            return true;
    return false;
}

// Reads decisions made earlier in PrepareSelect: the column flags from BuildResultColumns,
// AllAggregate, and the index found by MatchOrderByIndex. Calling it sooner would judge by values
// not yet set.
bool TDataQuery::CanBeLive() const {
    if (!RequestLive || !TargetTableName.empty() || Distinct || SourceTables.size() != 1) return false;
    // A UNION member or the query of an INSERT is read in record order, where
    // a filtered view of the cursor is not kept: with conditions, canned.
    if (HasWhere && (UnionMemberKind != 0 || EmbeddedQuery == kInsertSelectQuery)) return false;
    if (HasGroupBy || AllAggregate || HavingGiven || HasHaving) return false;
    // A live result is not sorted, so its order has to come from an existing index of the table.
    if (HasOrderBy && (!OrderByIndexUsed || CalculatedOrderBy)) return false;
    if (HasCalculatedBlob || TopCount >= 0 || !UnionMembers.empty()) return false;
    // Calculated columns become the cursor's computed fields; a query that
    // feeds an INSERT takes stored values only.
    if (HasCalculatedColumns && EmbeddedQuery == kInsertSelectQuery) return false;
    // Read live, the rows an INSERT appends to its own source would be read
    // again without end.
    if (EmbeddedQuery == kInsertSelectQuery && ReadsInsertTarget()) return false;
    return true;
}
