// The prepare-time planning of a query: opening the source tables, resolving
// columns, building the join tree from the JOIN clauses and the WHERE clause.

#include <algorithm>

#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/data_types.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/utils.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/expr/expr_errors.h"
#include "dbengine/expr/type_check.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/tables/data_cursor.h"
#include "platform/base/string_utils.h"

namespace {

constexpr char kQuote = '"';

// Relies on the comparison operators standing together in the enumeration, from eopEqual to
// eopLessEqual.
bool IsComparison(const TExpToken* node) {
    return node && (node->Kind == etkBinary || node->Kind == etkPartialCompare) &&
           node->Operator >= eopEqual && node->Operator <= eopLessEqual;
}

bool IsAndOr(const TExpToken* node) {
    return node && node->Kind == etkBinary && (node->Operator == eopAnd || node->Operator == eopOr);
}

std::string Quoted(const std::string& name) { return kQuote + name + kQuote; }

}  // namespace

// Callers count on this not returning: BuildJoinTree, for one, uses the outer table straight after
// reporting that it is null.
void TDataQuery::PlanError(const std::string& message) const {
    RaiseExpressionError(ISAM_SQLPARSE, "", "", message);
}

// Opens what is not open yet and numbers the tables from 1 in list order. Levels are what the join
// analysis compares to tell an earlier table from a later one. The first table also supplies the
// locale, unless the statement gave one; without an underlying table the locale is 0.
void TDataQuery::OpenSourceTables() {
    const bool writable = RequestLive || Kind == skInsert || Kind == skUpdate || Kind == skDelete;
    std::uint16_t level = 0;
    for (auto& table : SourceTables) {
        if (!table->IsOpen()) table->Open(writable);
        table->Level = ++level;
        if (level == 1 && !LocaleGiven)
            LocaleId = table->Cursor->Table ? table->Cursor->Table->GetLocaleID() : 0;
    }
}

void TDataQuery::OpenIdentTables() {
    for (auto& table : IdentityTables)
        if (!table->IsOpen()) table->Open(false);
}

void TDataQuery::RefreshSourceTables() {
    // A live result is the first table's cursor and keeps its row; every
    // other scan starts again at the first row.
    for (auto& table : SourceTables) {
        if (!table->IsOpen()) continue;
        if (LiveResult)
            table->Cursor->Refresh();
        else
            table->Cursor->RefreshBeforeFirst();
    }
}

// Unlike the source tables, a closed table here is an error, so OpenIdentTables has to have run
// before.
void TDataQuery::RefreshIdentTables() {
    for (auto& table : IdentityTables) {
        if (!table->IsOpen()) PlanError("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
        table->Cursor->Refresh();
    }
}

void TDataQuery::AllocSourceRecordBuffers() {
    for (auto& table : SourceTables) table->AllocRecordBuffer();
}

// An empty correlation means the first table in the current list order, or null when there are no
// tables.
TSourceTable* TDataQuery::FindSourceTable(const std::string& correlation) const {
    if (correlation.empty()) return SourceTables.empty() ? nullptr : SourceTables.front().get();
    for (const auto& table : SourceTables)
        if (SameText(table->CorrelationName, correlation)) return table.get();
    return nullptr;
}

// Finds the table a column belongs to and its field number. An empty column name or "*" stands for
// the whole table and leaves the number 0, so a returned table alone does not prove that a field
// was found.
TSourceTable* TDataQuery::FindColumnTable(const std::string& correlation, const std::string& column,
                                          std::int32_t& fieldNumber) const {
    fieldNumber = 0;
    const bool wholeTable = column.empty() || column == "*";
    if (!correlation.empty()) {
        for (const auto& table : SourceTables) {
            if (!SameText(table->CorrelationName, correlation)) continue;
            if (wholeTable) return table.get();
            const std::int32_t n = table->GetFieldNumber(column);
            if (n != 0) {
                fieldNumber = n;
                return table.get();
            }
        }
        return nullptr;
    }
    if (wholeTable) return FindSourceTable("");
    TSourceTable* found = nullptr;
    for (const auto& table : SourceTables) {
        const std::int32_t n = table->GetFieldNumber(column);
        // The list may have been reordered by join reversal, so the place in FROM decides and not
        // the place in the list. With FROM A, B and a column id in both, id means A.id even when B
        // now stands first; the duplicate is not an error.
        if (n != 0 && (!found || table->FromPosition < found->FromPosition)) {
            found = table.get();
            fieldNumber = n;
        }
    }
    return found;
}

// Callback for the type checker, with the query passed as object. On failure the column is left as
// it was. On success it is bound to the table and field, and its TableName becomes the correlation
// name, so later comparisons of names see one spelling.
bool TDataQuery::ResolveSourceColumn(void* object, TExpToken* column) {
    auto* query = static_cast<TDataQuery*>(object);
    std::int32_t number = 0;
    TSourceTable* table = query->FindColumnTable(column->TableName, column->ColumnName, number);
    if (!table || number == 0 || !table->Cursor) return false;
    const TFieldDefinition* d = table->Cursor->GetSourceFieldDef(number);
    if (!d) return false;
    column->SourceTable = table;
    column->ColumnNumber = std::uint16_t(number);
    column->TableName = table->CorrelationName;
    column->DataType = d->GetDataType();
    column->Subtype = d->GetDataSubtype();
    // A blob column gets a fixed size of 8 here in place of its physical size.
    column->SetDataSize(d->GetDataType() == dtBlob ? 8 : d->GetPhysicalSize());
    column->Scale = d->GetPhysicalDecimals();
    return true;
}

namespace {

// Whether the token stands inside the argument of an aggregate function
// (the type checker has set the parents on the way down).
bool InsideAggregate(const TExpToken* node) {
    for (const TExpToken* up = node->Parent; up; up = up->Parent)
        if (up->Kind == etkFunction && up->Operator >= eopSum && up->Operator <= eopAvg) return true;
    return false;
}

}  // namespace

bool TDataQuery::ResolveResultColumn(void* object, TExpToken* column) {
    auto* query = static_cast<TDataQuery*>(object);
    // Inside an aggregate a column names the aggregate's argument, which
    // keeps the source column's type, so that SUM(x) in HAVING equals the
    // result column SUM(x) (and becomes it). Elsewhere it reads a result
    // column's value with its type, a plain column before an aggregate
    // of it.
    const bool inAggregate = InsideAggregate(column);
    std::int32_t n = 0;
    // The two searches differ in the last argument, and an aggregate's argument goes straight to
    // the second. Result numbers start at 1, hence the n - 1 below, and 0 or less means not found.
    if (!inAggregate) n = query->FindResultColumn(column->ColumnName, column->TableName, false);
    if (n <= 0) n = query->FindResultColumn(column->ColumnName, column->TableName, true);
    if (n <= 0) return false;
    const TResultField& field = *query->ResultColumns[size_t(n - 1)];
    column->ColumnNumber = field.ResultColumnNumber;
    column->TableName = field.CorrelationName;
    const bool argument =
        inAggregate && field.AggregateKind != agNone && SameText(field.ColumnName, column->ColumnName);
    column->DataType = argument ? field.SourceType : field.ResultType;
    column->Subtype = argument ? field.SourceSubtype : field.ResultSubtype;
    column->SetDataSize(argument ? field.SourceSize : field.ResultSize);
    column->Scale = argument ? field.SourceScale : field.ResultScale;
    return true;
}

// Returns true when the expression draws on more than one table. On false, correlation holds the
// one table's name, or is empty when there is no column, as in a constant. Columns met on the way
// are bound to their tables as a side effect. After true the walk may have stopped early, so
// correlation is not to be used.
bool TDataQuery::GetReferencedTable(TExpToken* node, std::string& correlation) const {
    correlation.clear();
    if (!node) return false;
    // Merges one operand into the result. For A.x + A.y the second operand repeats A and the
    // answer stays false; for A.x + B.y the names differ and the answer is true. Operands without
    // columns change nothing.
    auto combine = [&](TExpToken* operand) {
        std::string name;
        if (GetReferencedTable(operand, name)) return true;
        if (name.empty()) return false;
        if (!correlation.empty() && correlation != name) return true;
        correlation = name;
        return false;
    };
    switch (node->Kind) {
    case etkColumn: {
        std::int32_t number = 0;
        TSourceTable* table = FindColumnTable(node->TableName, node->ColumnName, number);
        if (table) {
            node->SourceTable = table;
            node->ColumnNumber = std::uint16_t(number);
            node->TableName = table->CorrelationName;
            correlation = table->CorrelationName;
        } else {
            // The column was not found in a source table, so the name as written stands in for it.
            correlation = node->TableName;
        }
        return false;
    }
    case etkUnary: return GetReferencedTable(node->Left, correlation);
    case etkBinary:
    case etkPartialCompare: return combine(node->Left) || combine(node->Right);
    case etkFunction:
    case etkPredicate:
        for (TExpToken* argument : node->Arguments)
            if (combine(argument)) return true;
        return false;
    default: return false;
    }
}

void TDataQuery::RenumberLevels() {
    std::uint16_t level = 0;
    for (auto& table : SourceTables) table->Level = ++level;
}

// --- queries over the join tree ---

bool TDataQuery::IsJoinTarget(const TSourceTable* table, const TJoin* except) const {
    for (const auto& source : SourceTables)
        for (const auto& join : source->Joins)
            if (join.get() != except && join->Kind != kSequenceLink && join->Target == table) return true;
    return false;
}

bool TDataQuery::IsJoinTargetOfKind(const TSourceTable* table, std::uint8_t kind, const TJoin* except) const {
    for (const auto& source : SourceTables)
        for (const auto& join : source->Joins)
            if (join.get() != except && join->Kind == kind && join->Target == table) return true;
    return false;
}

TSourceTable* TDataQuery::JoinSource(std::uint8_t kind, const TSourceTable* table) const {
    for (const auto& source : SourceTables)
        for (const auto& join : source->Joins)
            if (join->Kind == kind && join->Target == table) return source.get();
    return nullptr;
}

// Climbs inner joins from target to source until a table has no such source. The counter ends the
// climb should the joins form a ring.
TSourceTable* TDataQuery::JoinRoot(TSourceTable* table) const {
    std::size_t guard = SourceTables.size();
    while (TSourceTable* source = JoinSource(kInnerJoin, table)) {
        table = source;
        if (guard-- == 0) break;
    }
    return table;
}

// Looks down through joins of all kinds but sequence links. The recursion ends only because the
// joins form no ring.
bool TDataQuery::IsDescendant(const TSourceTable* source, const TSourceTable* table) const {
    for (const auto& join : source->Joins) {
        if (join->Kind == kSequenceLink) continue;
        if (join->Target == table || IsDescendant(join->Target, table)) return true;
    }
    return false;
}

// --- the join tree ---

void TDataQuery::AppendJoinCondition(TExpToken* node) {
    node->Parent = nullptr;
    HasJoinConditions = true;
    if (!JoinConditionExpression) {
        JoinConditionExpression = node;
        return;
    }
    TExpToken* both = AcquireExpToken();
    both->Kind = etkBinary;
    both->Operator = eopAnd;
    both->Text = "AND";
    both->DataType = dtBoolean;
    both->SetDataSize(2);
    both->Left = JoinConditionExpression;
    both->Right = node;
    JoinConditionExpression->Parent = both;
    node->Parent = both;
    JoinConditionExpression = both;
}

// Finds which earlier table the condition of a JOIN clause ties the joined table to, or null if
// none of its comparisons does. The first column on each side of a comparison stands for that
// side.
TSourceTable* TDataQuery::OuterTableOf(TExpToken* node, TSourceTable* joined) {
    if (!node) return nullptr;
    if (node->Kind == etkUnary && node->Operator == eopNot) return OuterTableOf(node->Left, joined);
    if (IsAndOr(node)) {
        TSourceTable* left = OuterTableOf(node->Left, joined);
        TSourceTable* right = OuterTableOf(node->Right, joined);
        // With A at level 1 and B at level 2, a condition on C that names both hangs C below B,
        // the later of the two.
        if (left && right) return left->Level > right->Level ? left : right;
        return left ? left : right;
    }
    if (IsComparison(node) && ExpressionHasColumn(node->Left) && ExpressionHasColumn(node->Right)) {
        std::int32_t n = 0;
        TExpToken* leftColumn = FindFirstColumn(node->Left);
        TExpToken* rightColumn = FindFirstColumn(node->Right);
        TSourceTable* left = FindColumnTable(leftColumn->TableName, leftColumn->ColumnName, n);
        TSourceTable* right = FindColumnTable(rightColumn->TableName, rightColumn->ColumnName, n);
        if (left && left != joined) return left;
        if (right && right != joined) {
            // Brings the outer table to the left, the side AddJoin's source is expected on: for
            // joined table B, B.x = A.y becomes A.y = B.x and A is returned.
            if (left == joined) SwapComparisonOperands(node);
            return right;
        }
    }
    return nullptr;
}

// Builds the tree in a fixed order: sequence links, JOIN clauses, reversal of right outer joins,
// then WHERE. The WHERE analysis asks which joins exist and compares levels, so the earlier steps
// must be complete by then.
void TDataQuery::BuildJoinTree() {
    AllocSourceRecordBuffers();
    // Tables A, B, C get the links A to B and B to C, so that a table without any condition is
    // still reached. Writing i + 1 on the left keeps an empty list from wrapping round.
    for (std::size_t i = 0; i + 1 < SourceTables.size(); ++i)
        SourceTables[i]->AddJoin(kSequenceLink, nullptr, SourceTables[i + 1].get());
    for (auto& clause : Joins) {
        TSourceTable* joined = clause->Table;
        TSourceTable* outer = OuterTableOf(clause->Condition, joined);
        if (!outer)
            PlanError("Internal join error - JOIN clause expression for table " +
                      Quoted(joined->CorrelationName) + " is invalid");
        // A JOIN condition may tie its table only to one that comes earlier, which also keeps
        // these joins from forming a ring.
        if (outer->Level >= joined->Level)
            PlanError("Internal join error - table correlation name " + Quoted(outer->CorrelationName) +
                      " in JOIN clause expression is invalid");
        TExpToken* condition = clause->Condition;
        // The clause frees its condition when destroyed, so it must let go before the join takes
        // the node.
        clause->Condition = nullptr;
        outer->AddJoin(clause->Kind, condition, joined);
    }
    for (bool again = true; again;) {
        again = false;
        for (auto& table : SourceTables) {
            TSourceTable* source = JoinSource(kRightOuterJoin, table.get());
            if (!source) continue;
            // The reversal would put another table in first place, and a statement that is not a
            // SELECT has to keep its first table there.
            if (Kind != skSelect && source == SourceTables.front().get())
                PlanError("Internal join error - table correlation name " + Quoted(table->CorrelationName) +
                          " cannot be the target of a RIGHT OUTER JOIN");
            ReverseJoin(kRightOuterJoin, table.get());
            RenumberLevels();
            // The reversal reorders the list being walked, so the scan has to start afresh. It
            // comes to an end because a reversed right outer join becomes a left outer one and is
            // not found again.
            again = true;
            break;
        }
    }
    // True means that all of WHERE has moved into joins or per-row conditions. The nodes now
    // belong there, so the pointer is cleared without freeing.
    if (HasWhere && WhereExpression && AnalyzeWhere(WhereExpression)) {
        WhereExpression = nullptr;
        HasWhere = false;
    }
}

// Puts the tables in level order and drops sequence links to tables that a real join already
// reaches. Two real joins into one table cannot be carried out and are reported.
void TDataQuery::RemoveRedundantLinks() {
    std::stable_sort(SourceTables.begin(), SourceTables.end(),
                     [](const auto& a, const auto& b) { return a->Level < b->Level; });
    for (auto& table : SourceTables) {
        // Going backwards keeps the indexes still to be visited valid after an erase.
        for (std::size_t i = table->Joins.size(); i-- > 0;) {
            TJoin* join = table->Joins[i].get();
            if (IsJoinTarget(join->Target, join)) {
                if (join->Kind != kSequenceLink)
                    PlanError("Internal join error - table correlation name " +
                              Quoted(join->Target->CorrelationName) +
                              " is target of multiple join conditions in WHERE or JOIN clause");
                table->Joins.erase(table->Joins.begin() + std::ptrdiff_t(i));
            } else if (join->Kind == kSequenceLink && join->Target->Level == 1) {
                table->Joins.erase(table->Joins.begin() + std::ptrdiff_t(i));
            }
        }
    }
}

// Turns the join into table round, so that table becomes the source. Joins of the same kind above
// it are turned first: R to S to T becomes T to S to R. The list order changes but the levels do
// not, so callers run RenumberLevels afterwards.
void TDataQuery::ReverseJoin(std::uint8_t kind, TSourceTable* table) {
    TSourceTable* source = JoinSource(kind, table);
    if (!source) return;
    ReverseJoin(kind, source);
    const bool severalJoins = source->Joins.size() > 1;
    auto it = std::find_if(source->Joins.begin(), source->Joins.end(),
                           [&](const auto& join) { return join->Target == table; });
    if (it == source->Joins.end()) PlanError("Internal join optimization error");
    std::unique_ptr<TJoin> join = std::move(*it);
    source->Joins.erase(it);
    join->Source = table;
    join->Target = source;
    join->SwapConditionSides();
    if (join->Kind == kRightOuterJoin) join->Kind = kLeftOuterJoin;
    table->Joins.push_back(std::move(join));
    auto position = [&](const TSourceTable* t) {
        return std::find_if(SourceTables.begin(), SourceTables.end(),
                            [&](const auto& s) { return s.get() == t; });
    };
    auto s = position(source);
    auto t = position(table);
    if (s == SourceTables.end() || t == SourceTables.end()) PlanError("Internal join optimization error");
    // A source with further joins must stay ahead of their targets. With the list S, X, T and S
    // joined to both, turning S to T moves T to the front and gives T, S, X; a swap would give T,
    // X, S, with X before its source. A source with this join alone just changes places.
    if (severalJoins) {
        std::unique_ptr<TSourceTable> moved = std::move(*t);
        SourceTables.erase(t);
        SourceTables.insert(position(source), std::move(moved));
    } else {
        std::iter_swap(s, t);
    }
}

// --- the WHERE analysis ---

bool TDataQuery::AnalyzeWhere(TExpToken*& slot, bool oneTable) {
    TExpToken* node = slot;
    if (!node) return false;
    std::string name;
    if (node->Kind == etkUnary && node->Operator == eopNot) {
        // A NOT over anything that ties tables together goes whole to the
        // per-row conditions, so that its negation is never lost.
        if (SeveralTables && !oneTable && GetReferencedTable(node->Left, name)) {
            AppendJoinCondition(node);
            slot = nullptr;
            return true;
        }
        return false;
    }
    if (IsAndOr(node)) {
        // The sides of an OR cannot be applied separately, as a row may satisfy only one of them.
        // An OR over several tables therefore moves as a whole, while an AND is split below.
        if (node->Operator == eopOr && !oneTable) {
            if (GetReferencedTable(node, name)) {
                AppendJoinCondition(node);
                slot = nullptr;
                return true;
            }
            // Nothing below ties tables together either: asking again at
            // every OR of a long chain took time of its length squared.
            oneTable = true;
        }
        node->Left->Parent = node;
        node->Right->Parent = node;
        const bool left = AnalyzeWhere(node->Left, oneTable);
        const bool right = AnalyzeWhere(node->Right, oneTable);
        if (!left && !right) return false;
        // At least one side was taken. For A.x = B.y AND A.z = 5 the left side goes to a join, the
        // AND node is released and A.z = 5 takes its place in slot. If both sides were taken, keep
        // is null and nothing is left.
        TExpToken* keep = left ? node->Right : node->Left;
        // The children are detached first so that releasing the AND node does not touch them.
        node->Left = node->Right = nullptr;
        ReleaseExpToken(node);
        if (keep) {
            keep->Parent = nullptr;
            slot = keep;
            return false;
        }
        slot = nullptr;
        return true;
    }
    if (IsComparison(node)) {
        const bool leftColumns = ExpressionHasColumn(node->Left);
        const bool rightColumns = ExpressionHasColumn(node->Right);
        if (leftColumns && rightColumns && SeveralTables) return AnalyzeComparison(slot);
        if (!leftColumns && !rightColumns) return false;
        // Filters are kept with the column on the left, so 5 = A.x becomes A.x = 5.
        if (!leftColumns) SwapComparisonOperands(node);
        if (GetReferencedTable(node, name)) {
            AppendJoinCondition(node);
            slot = nullptr;
            return true;
        }
        return false;
    }
    if ((node->Kind == etkFunction || node->Kind == etkPredicate) && !node->Arguments.empty() &&
        GetReferencedTable(node, name)) {
        AppendJoinCondition(node);
        slot = nullptr;
        return true;
    }
    return false;
}

// Places a comparison with columns on both sides. Each operand must draw on one table only; the
// same table on both sides leaves a plain filter. Otherwise the result depends on how the two
// tables are joined so far, and the order of the tests below matters.
bool TDataQuery::AnalyzeComparison(TExpToken*& slot) {
    TExpToken* node = slot;
    std::string leftName, rightName;
    if (GetReferencedTable(node->Left, leftName) || GetReferencedTable(node->Right, rightName))
        PlanError(
            "The join condition cannot contain multiple table correlation names in either the left or right "
            "operand in WHERE clause");
    if (leftName == rightName) return false;
    TSourceTable* a = leftName.empty() ? nullptr : FindSourceTable(leftName);
    TSourceTable* b = rightName.empty() ? nullptr : FindSourceTable(rightName);
    if (!a || !b)
        PlanError("Internal join error attempting to validate table correlation names involved in join");
    // From here on a is the earlier table and its operand stands on the left.
    if (a->Level > b->Level) {
        SwapComparisonOperands(node);
        std::swap(a, b);
    }
    auto take = [&](TSourceTable* source, TSourceTable* target) {
        source->AddJoin(kInnerJoin, node, target);
        slot = nullptr;
        return true;
    };
    if (a->HasJoin(kInnerJoin, b)) return take(a, b);
    // A WHERE condition has to be tested after the outer join. As part of the join it would only
    // decide which rows match, and rows it should reject would come back with NULLs.
    if (a->HasJoin(kLeftOuterJoin, b) || b->HasJoin(kLeftOuterJoin, a)) {
        AppendJoinCondition(node);
        slot = nullptr;
        return true;
    }
    if (b->HasJoin(kInnerJoin, a)) {
        SwapComparisonOperands(node);
        return take(b, a);
    }
    // Nothing but sequence links leads to b yet, so it can hang directly below a.
    if (!IsJoinTarget(b)) return take(a, b);
    // b is already reached from a through other tables, and a second join would give it two
    // sources. With A to C to B, the condition A.x = B.y is added to the inner join from C to B,
    // since A lies above both. If b is reached by an outer join, the condition is tested per row
    // instead.
    if (IsDescendant(a, b)) {
        if (IsJoinTargetOfKind(b, kInnerJoin)) {
            TSourceTable* source = JoinSource(kInnerJoin, b);
            TJoin* join = source ? source->FindJoin(kInnerJoin, b) : nullptr;
            if (!join) PlanError("Internal join error attempting to combine join expressions");
            join->AddCondition(kInnerJoin, node);
            slot = nullptr;
            return true;
        }
        AppendJoinCondition(node);
        slot = nullptr;
        return true;
    }
    if (IsJoinTarget(a)) return take(a, b);
    // The first table of such a statement must stay first, so the inner joins leading to b are
    // turned round instead. That frees b of its inner source, and it can then be joined below a.
    if (Kind != skSelect && a->Level == 1) {
        ReverseJoin(kInnerJoin, b);
        RenumberLevels();
        return take(a, b);
    }
    SwapComparisonOperands(node);
    std::swap(a, b);
    // a has no source yet, so it is hung below b instead. After the swap the names have changed
    // places: with levels 1 and 3, the table that was at 1 moves to 4, and RaiseLevels carries the
    // change on to the tables below it.
    b->Level = std::uint16_t(a->Level + 1);
    b->RaiseLevels();
    return take(a, b);
}

// --- type checks ---

void TDataQuery::CheckConditions() {
    // NULL may stand as an operand here: IS [NOT] NULL compares with it.
    auto check = [&](TExpToken*& tree, const char* context, const char* message) {
        if (!tree) return;
        TypeCheckExpression(ISAM_SQLPARSE, "", "", context, tree, nullptr, this, &ResolveSourceColumn, true,
                            true, this);
        if (tree->DataType != dtBoolean) PlanError(message);
    };
    check(WhereExpression, "WHERE or JOIN clause", "WHERE clause must be a boolean expression");
    check(JoinConditionExpression, "WHERE or JOIN clause",
          "WHERE or JOIN clause must be a boolean expression");
    for (auto& table : SourceTables)
        for (auto& join : table->Joins)
            check(join->Condition, "JOIN clause", "JOIN clause must be a boolean expression");
}

// Replaces the aggregates in HAVING by references to the result columns that hold them. If
// SUM(Qty) is result column 3, then SUM(Qty) > 10 becomes column 3 > 10. An aggregate with no
// equal in the select list is an error.
void TDataQuery::BindHavingAggregates() {
    // The walk keeps its own stack, so a long chain of conditions does not deepen the call stack.
    std::vector<TExpToken**> stack{&HavingExpression};
    while (!stack.empty()) {
        TExpToken** slot = stack.back();
        stack.pop_back();
        TExpToken* node = *slot;
        if (!node) continue;
        if (node->Kind == etkUnary || node->Kind == etkBinary || node->Kind == etkPartialCompare) {
            stack.push_back(&node->Left);
            stack.push_back(&node->Right);
            continue;
        }
        if (node->Kind != etkFunction || node->Operator < eopSum || node->Operator > eopAvg) continue;
        const TResultField* match = nullptr;
        for (const auto& column : ResultColumns)
            if (column->AggregateKind != agNone && ExpressionsEqual(column->Expression, node)) {
                match = column.get();
                break;
            }
        if (!match) PlanError("Expression in HAVING clause not found in source columns");
        // The node is changed in place, so its parent's pointer stays valid. Its arguments are
        // freed first, because a column node has no further use for them.
        for (TExpToken*& argument : node->Arguments) FreeExpression(argument);
        node->Arguments.clear();
        node->Kind = etkColumn;
        node->Operator = eopNone;
        node->ColumnName = match->ResultColumnName;
        node->ColumnNumber = match->ResultColumnNumber;
        node->DataType = match->ResultType;
        node->Subtype = match->ResultSubtype;
        node->SetDataSize(match->ResultSize);
        node->Scale = match->ResultScale;
    }
}
