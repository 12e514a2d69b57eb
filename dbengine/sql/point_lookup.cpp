// The look-up of one row by its key: a canned SELECT of one table whose
// WHERE is "column = value", the column the only field of the unique index
// the table's cursor reads by, finds its row on that index instead of
// placing the WHERE as filters and scanning. A prepared statement run again
// with new parameter values then costs one descent of the index.

#include "dbengine/core/data_types.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/expr/filter_prepare.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/tables/data_cursor.h"

namespace {

// Types whose key bytes equate two values exactly as = does.
bool IsWholeNumberKey(std::uint8_t type) {
    return type == dtSmallInt || type == dtInteger || type == dtWord || type == dtLargeInt ||
           type == dtDate || type == dtTime;
}

// Seeks the key with the cursor reading as a look-up, as it was set
// before afterwards.
bool SeekAsLookup(TSourceTable& table, const std::uint8_t* probe) {
    TDataCursor& cursor = *table.Cursor;
    struct TRestore {
        TDataCursor& cursor;
        bool was;
        ~TRestore() { cursor.ReadsAreLookups = was; }
    } restore{cursor, cursor.ReadsAreLookups};
    cursor.ReadsAreLookups = true;
    return table.SeekUniqueKey(probe);
}

}  // namespace

bool TDataQuery::HasPointLookupShape() const {
    return Kind == skSelect && !LiveResult && SourceTables.size() == 1 && SubQueries.empty() &&
           UnionMembers.empty() && !Distinct && !HasGroupBy && !AllAggregate && !UseAggregateShortcut &&
           !HasOrderBy && !HasHaving && TopCount < 0 && MaxRowCount != 0 && !JoinConditionExpression &&
           SourceTables.front()->Joins.empty() && HasWhere && WhereExpression &&
           WhereExpression->Kind == etkBinary && WhereExpression->Operator == eopEqual;
}

const TExpToken* TDataQuery::PointLookupColumn(const TExpToken*& value) const {
    if (!HasPointLookupShape()) return nullptr;
    const TSourceTable* table = SourceTables.front().get();
    for (const auto& [column, other] : {std::pair{WhereExpression->Left, WhereExpression->Right},
                                        std::pair{WhereExpression->Right, WhereExpression->Left}}) {
        if (!column || !other || column->Kind != etkColumn || column->SourceTable != table) continue;
        if (std::int16_t(column->ColumnNumber) < 1 || ExpressionHasColumn(other)) continue;
        value = other;
        return column;
    }
    return nullptr;
}

bool TDataQuery::RunPointLookup() {
    const TExpToken* given = nullptr;
    const TExpToken* column = PointLookupColumn(given);
    if (!column) return false;
    TSourceTable& table = *SourceTables.front();
    TDataCursor& cursor = *table.Cursor;
    if (!cursor.Opened || cursor.IsRemote()) return false;
    const std::int32_t field = column->ColumnNumber;
    const TFieldDefinition* d = cursor.FieldDefByNumber(field);
    const TIndexState* index = cursor.CurrentIndexState();
    if (!d || !IsWholeNumberKey(d->GetDataType()) || !index || !index->Unique || index->Text ||
        index->Fields.size() != 1 || index->Fields.front().Number != field)
        return false;
    // The value as the column's type (a constant or parameter of that type
    // as it is); one that does not convert exactly (NULL, a fraction, out
    // of range) goes the general way.
    TExpressionHolder converted;
    const TExpToken* value = given;
    if (given->Kind != etkConstant || given->DataType != d->GetDataType()) {
        converted.reset(EvaluateConstantAs(column, given, nullptr, LocaleId, &ReadSourceColumn));
        value = converted.get();
    }
    if (!value || value->IsNull || value->DataType != d->GetDataType()) return false;
    probeRecord_.assign(std::size_t(cursor.GetRecordSize()), 0);
    cursor.ClearRecordBuffer(probeRecord_.data());
    cursor.PutFieldData(field, probeRecord_.data(), value->Value());
    // The look-up reads the table as it stands now: its cursor's view
    // needs no refresh as a scan's does. Its cursor reads as a look-up
    // (see ReadsAreLookups).
    const bool found = SeekAsLookup(table, probeRecord_.data());
    FillPlainResult([&](const std::function<bool()>& visit) {
        if (found) visit();
        bool stop = false;
        ReportQueryProgress(100, stop);
    });
    return true;
}
