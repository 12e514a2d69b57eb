// The execution-time placing of the WHERE conditions that name one table,
// and the choice of the table that drives an inner join.

#include <algorithm>

#include "dbengine/core/data_types.h"
#include "dbengine/core/errors.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/expr/filter_prepare.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/tables/data_cursor.h"

namespace {

bool IsComparison(const TExpToken* node) {
    return node && (node->Kind == etkBinary || node->Kind == etkPartialCompare) &&
           node->Operator >= eopEqual && node->Operator <= eopLessEqual;
}

// Whether a join's condition reads no table but its own two. Reversing a
// chain evaluates each condition when its new target is positioned; a
// condition that reads a third table too (a WHERE comparison ANDed into the
// join, an ON that names an earlier table) would then read a table that may
// not be positioned yet.
bool ReadsOnlyItsTables(const TExpToken* node, const TJoin& join) {
    if (!node) return true;
    if (node->Kind == etkColumn && node->SourceTable && node->SourceTable != join.Source &&
        node->SourceTable != join.Target)
        return false;
    for (const TExpToken* argument : node->Arguments)
        if (!ReadsOnlyItsTables(argument, join)) return false;
    return ReadsOnlyItsTables(node->Left, join) && ReadsOnlyItsTables(node->Right, join);
}

bool HasSubSelect(const TExpToken* node) {
    if (!node) return false;
    if (node->Kind == etkSubSelect || node->SubQuery) return true;
    if (node->Kind == etkPredicate &&
        (node->Operator % 128 == eopInSelect || node->Operator % 128 == eopNotInSelect))
        return true;
    for (const TExpToken* argument : node->Arguments)
        if (HasSubSelect(argument)) return true;
    return HasSubSelect(node->Left) || HasSubSelect(node->Right);
}

}  // namespace

void TDataQuery::TFreeTree::operator()(TExpToken* tree) const { FreeExpression(tree); }

void TDataQuery::ResetSourceFilters() {
    ratedConditions_.clear();
    for (auto& table : SourceTables) table->ResetScan();
    FreeExpression(RowFilter);
    HasRowFilter = false;
}

void TDataQuery::AppendRowFilter(TExpToken* node) {
    node->Parent = nullptr;
    HasRowFilter = true;
    if (!RowFilter) {
        RowFilter = node;
        return;
    }
    TExpToken* both = AcquireExpToken();
    both->Kind = etkBinary;
    both->Operator = eopAnd;
    both->Text = "AND";
    both->DataType = dtBoolean;
    both->SetDataSize(2);
    both->Left = RowFilter;
    both->Right = node;
    RowFilter->Parent = both;
    node->Parent = both;
    RowFilter = both;
}

// How much of a condition the table's indexes answer (0 when its cursor
// cannot carry it as a filter), as the cursor's optimiser rates it.
std::uint8_t TDataQuery::ConditionLevel(TSourceTable* table, TExpToken* prepared) const {
    if (!table || !table->CursorCanCarry(prepared)) return 0;
    return table->Cursor->GetOptimizeLevel(prepared, false, false);
}

void TDataQuery::PlaceWhereCondition(TExpToken* node, const std::string& correlation, int pass) {
    TSourceTable* table = FindSourceTable(correlation);
    if (!table)
        PlanError("Table correlation name '" + correlation +
                  "' referenced in WHERE clause is not defined in the FROM "
                  "clause");
    // Pass 0 takes what pass 1 made of the condition.
    auto rated = std::find_if(ratedConditions_.begin(), ratedConditions_.end(),
                              [&](const TRatedCondition& r) { return r.Node == node; });
    const bool ratedZero = pass == 0 && rated != ratedConditions_.end();
    if (ratedZero && !rated->Prepared) return;
    TExpressionHolder copy;
    if (ratedZero) {
        copy.ref() = rated->Prepared.release();
        ratedConditions_.erase(rated);
    } else {
        copy.ref() = PrepareFilterExpression(node, nullptr, &ReadSourceColumn, false, false, LocaleId);
    }
    if (LiveResult) {
        table->AddLiveFilter(copy.release());
        return;
    }
    if (UseAggregateShortcut) {
        table->AddTableFilter(copy.release());
        return;
    }
    // A table under a left outer join, directly or through inner joins from
    // its target: a condition on it must drop the combined row, for as a
    // filter of the table's own rows it would bring the outer row back with
    // the table at its end.
    auto underOuterJoin = [&](TSourceTable* t) {
        for (std::size_t guard = SourceTables.size() + 1; t && guard > 0; --guard) {
            if (IsJoinTargetOfKind(t, kLeftOuterJoin)) return true;
            t = JoinSource(kInnerJoin, t);
        }
        return false;
    };
    const bool leftOuterTarget = underOuterJoin(table);
    if (ratedZero || ConditionLevel(table, copy.get()) == 0) {
        if (pass == 1) {
            ratedConditions_.push_back({node, std::unique_ptr<TExpToken, TFreeTree>(copy.release())});
            return;
        }
        if (!SeveralTables || IsJoinTargetOfKind(table, kInnerJoin) || leftOuterTarget)
            AppendRowFilter(copy.release());
        else
            table->AddTableFilter(copy.release());
        return;
    }
    if (pass == 0) return;
    ratedConditions_.push_back({node, nullptr});
    if (SeveralTables && leftOuterTarget)
        AppendRowFilter(copy.release());
    else
        table->AddTableFilter(copy.release());
}

void TDataQuery::WalkWhereFilters(TExpToken* node, int pass) {
    if (!node) return;
    std::string name, other;
    if (node->Kind == etkUnary && node->Operator == eopNot) {
        if (!GetReferencedTable(node->Left, name))
            PlaceWhereCondition(node, name, pass);
        else
            WalkWhereFilters(node->Left, pass);
        return;
    }
    if (node->Kind == etkBinary && (node->Operator == eopAnd || node->Operator == eopOr)) {
        const bool leftSeveral = GetReferencedTable(node->Left, name);
        const bool rightSeveral = GetReferencedTable(node->Right, other);
        // An AND with a sub-select on one side is placed side by side: the
        // other side's conditions can still narrow the table's cursor.
        const bool split = node->Operator == eopAnd && HasSubSelect(node);
        if (!split && !leftSeveral && !rightSeveral && (name == other || name.empty() || other.empty())) {
            PlaceWhereCondition(node, name.empty() ? other : name, pass);
            return;
        }
        WalkWhereFilters(node->Left, pass);
        WalkWhereFilters(node->Right, pass);
        return;
    }
    if (IsComparison(node)) {
        const bool leftColumns = ExpressionHasColumn(node->Left);
        const bool rightColumns = ExpressionHasColumn(node->Right);
        const bool leftSeveral = GetReferencedTable(node->Left, name);
        const bool rightSeveral = GetReferencedTable(node->Right, other);
        if (leftColumns && rightColumns) {
            if (leftSeveral || rightSeveral || name != other) PlanError("Internal table filter error");
        } else if (leftColumns || rightColumns) {
            if (leftColumns ? leftSeveral : rightSeveral) PlanError("Internal table filter error");
            if (!leftColumns) name = other;
        } else {
            name.clear();
        }
        PlaceWhereCondition(node, name, pass);
        return;
    }
    if (node->Kind == etkPredicate && !node->Arguments.empty()) {
        if (GetReferencedTable(node->Arguments.front(), name)) PlanError("Internal table filter error");
        PlaceWhereCondition(node, name, pass);
    }
}

void TDataQuery::ApplyWhereFilters(int pass) {
    if (HasWhere) WalkWhereFilters(WhereExpression, pass);
}

bool TDataQuery::ShouldReorderJoins() const { return SeveralTables && !NoJoinOptimize && !OrderByIndexUsed; }

void TDataQuery::ReorderJoins() {
    if (!ShouldReorderJoins() || SourceTables.empty()) return;
    for (const auto& table : SourceTables)
        for (const auto& join : table->Joins)
            if (!ReadsOnlyItsTables(join->Condition, *join)) return;
    TSourceTable* first = SourceTables.front().get();
    TSourceTable* winner = nullptr;
    std::int32_t best = 0;
    for (auto& candidate : SourceTables) {
        TSourceTable* q = candidate.get();
        TSourceTable* source = JoinSource(kInnerJoin, q);
        if (!source || IsJoinTargetOfKind(source, kLeftOuterJoin)) continue;
        if (Kind != skSelect && (q == first || JoinRoot(q) == first)) continue;
        const std::int32_t count = q->FilteredRecordCount();
        if (!winner || count < best) {
            winner = q;
            best = count;
        }
    }
    if (!winner || winner == first || best >= first->FilteredRecordCount()) return;
    ReverseJoin(kInnerJoin, winner);
    RenumberLevels();
}
