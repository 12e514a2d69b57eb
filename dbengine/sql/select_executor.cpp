// Running a prepared SELECT: a live result only gets its conditions; a
// canned result is filled by walking the combined rows of the join tree,
// with DISTINCT, grouping, aggregates, HAVING, TOP and the row limit.

#include <chrono>
#include <cstring>
#include <map>
#include <set>

#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_types.h"
#include "dbengine/core/errors.h"
#include "dbengine/expr/evaluator.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/tables/data_cursor.h"

namespace {

constexpr std::size_t kSystemBytes = 25;
constexpr std::size_t kValueBytes = 1024;

bool IsCountStarColumn(const TResultField& column) {
    if (column.AggregateKind != agCount || !column.Expression) return false;
    const TExpToken* argument = column.Expression->GetArgument(0);
    return !argument || (argument->Kind == etkColumn && argument->ColumnName == "*");
}

bool IsIntegral(std::uint8_t type) {
    return type == dtSmallInt || type == dtInteger || type == dtWord || type == dtLargeInt ||
           type == dtDate || type == dtTime;
}

long double ReadNumber(std::uint8_t type, const std::uint8_t* value) {
    switch (type) {
    case dtDate:
    case dtTime: {
        std::int32_t v;
        std::memcpy(&v, value, 4);
        return v;
    }
    case dtTimestamp: {
        double v;
        std::memcpy(&v, value, 8);
        return v;
    }
    default: return ValueAsFloat(type, value);
    }
}

void WriteNumber(std::uint8_t type, std::uint8_t* value, long double number) {
    switch (type) {
    case dtSmallInt: {
        auto v = std::int16_t(number);
        std::memcpy(value, &v, 2);
        break;
    }
    case dtWord: {
        auto v = std::uint16_t(number);
        std::memcpy(value, &v, 2);
        break;
    }
    case dtInteger:
    case dtDate:
    case dtTime: {
        auto v = std::int32_t(number);
        std::memcpy(value, &v, 4);
        break;
    }
    case dtLargeInt: {
        auto v = std::int64_t(number);
        std::memcpy(value, &v, 8);
        break;
    }
    default: {
        double v = double(number);
        std::memcpy(value, &v, 8);
    }
    }
}

}  // namespace

// One aggregate column of one group while the scan runs.
struct TDataQuery::TAggregateState {
    bool IsNull = true;
    long double Sum = 0;
    std::int64_t Count = 0;
    std::vector<std::uint8_t> Extreme;  // MIN and MAX: the value so far
};

void TDataQuery::ReportQueryProgress(int percent, bool& stop) {
    if (Statement && Statement->OnQueryProgress) Statement->OnQueryProgress(percent, stop);
}

bool TDataQuery::RowQualifies() {
    if (JoinConditionExpression) {
        if (!joinEvaluator_)
            joinEvaluator_ = std::make_unique<TExpressionEvaluator>(JoinConditionExpression, nullptr,
                                                                    LocaleId, &ReadSourceColumn);
        if (!joinEvaluator_->IsTrue(nullptr)) return false;
    }
    if (RowFilter) {
        if (!rowEvaluator_)
            rowEvaluator_ =
                std::make_unique<TExpressionEvaluator>(RowFilter, nullptr, LocaleId, &ReadSourceColumn);
        if (!rowEvaluator_->IsTrue(nullptr)) return false;
    }
    return true;
}

bool TDataQuery::ReadColumnValue(const TResultField& column, std::uint8_t* value, std::uint8_t& type) {
    if (IsCountStarColumn(column)) {
        type = dtInteger;
        const std::int32_t one = 1;
        std::memcpy(value, &one, 4);
        return true;
    }
    if (!column.IsExpression && column.SourceTable) {
        TSourceTable& table = *column.SourceTable;
        const TFieldDefinition* d = table.Cursor->GetSourceFieldDef(std::int16_t(column.FieldNumber));
        if (!d || table.RecordBuffer.empty()) return false;
        if (d->GetDataType() == dtBlob)
            PlanError("BLOB columns are not supported in this result: " + column.ColumnName);
        type = d->GetDataType();
        return !table.Cursor->ReadFieldValue(*d, table.RecordBuffer.data(), value);
    }
    const TExpToken* tree =
        column.AggregateKind != agNone ? column.Expression->GetArgument(0) : column.Expression;
    TExpToken* result = EvaluateExpression(tree, nullptr, nullptr, LocaleId, &ReadSourceColumn);
    const bool present = !result->IsNull;
    type = result->DataType;
    if (type == dtBlob) {
        ReleaseExpToken(result);
        PlanError("BLOB columns are not supported in this result: " + column.ResultColumnName);
    }
    if (present) std::memcpy(value, result->Value(), std::min<std::size_t>(result->Size, kValueBytes));
    ReleaseExpToken(result);
    return present;
}

void TDataQuery::BuildResultRow(std::uint8_t* record) {
    TDataCursor& cursor = *ResultCursor;
    cursor.InitRecord(record);
    std::vector<std::uint8_t> value(kValueBytes, 0);
    for (const auto& column : ResultColumns) {
        std::fill(value.begin(), value.end(), 0);
        std::uint8_t type = 0;
        const TFieldDefinition* d = cursor.FieldDefByNumber(column->ResultColumnNumber);
        const std::uint8_t target = d->GetDataType();
        if (!ReadColumnValue(*column, value.data(), type)) {
            // a NULL counts 0: a COUNT is never NULL, also over a group of NULLs
            if (column->AggregateKind == agCount) WriteNumber(target, value.data(), 0);
            cursor.PutFieldData(column->ResultColumnNumber, record,
                                column->AggregateKind == agCount ? value.data() : nullptr);
            continue;
        }
        if (column->AggregateKind == agCount) {
            WriteNumber(target, value.data(), 1);
        } else if (type != target && IsIntegral(target) | (target == dtFloat)) {
            WriteNumber(target, value.data(), ReadNumber(type, value.data()));
        }
        cursor.PutFieldData(column->ResultColumnNumber, record, value.data());
        if (column->AggregateKind == agAvg && column->AverageCountColumn) {
            const std::int32_t one = 1;
            cursor.PutFieldData(column->AverageCountColumn, record, &one);
        }
    }
}

void TDataQuery::AccumulateRow(const std::uint8_t* row, std::uint8_t* group) {
    TDataCursor& cursor = *ResultCursor;
    std::vector<std::uint8_t> q(kValueBytes, 0), s(kValueBytes, 0);
    for (const auto& column : ResultColumns) {
        if (column->AggregateKind == agNone) continue;
        const std::int32_t n = column->ResultColumnNumber;
        const TFieldDefinition* d = cursor.FieldDefByNumber(n);
        const std::uint8_t type = d->GetDataType();
        std::fill(q.begin(), q.end(), 0);
        std::fill(s.begin(), s.end(), 0);
        if (cursor.GetFieldData(n, row, q.data())) continue;  // NULL adds nothing
        const bool groupNull = cursor.GetFieldData(n, group, s.data());
        switch (column->AggregateKind) {
        case agSum:
        case agRunSum:
        case agAvg:
        case agCount:
            if (groupNull)
                s = q;
            else
                WriteNumber(type, s.data(), ReadNumber(type, s.data()) + ReadNumber(type, q.data()));
            break;
        case agMin:
        case agMax: {
            int order = 0;
            if (groupNull)
                order = column->AggregateKind == agMin ? -1 : 1;
            else if (type == dtString)
                order = std::strcmp(reinterpret_cast<const char*>(q.data()),
                                    reinterpret_cast<const char*>(s.data()));
            else {
                const long double a = ReadNumber(type, q.data()), b = ReadNumber(type, s.data());
                order = a < b ? -1 : a > b ? 1 : 0;
            }
            if ((column->AggregateKind == agMin && order < 0) ||
                (column->AggregateKind == agMax && order > 0))
                s = q;
            break;
        }
        default: break;
        }
        cursor.PutFieldData(n, group, s.data());
        if (column->AggregateKind == agAvg && column->AverageCountColumn) {
            std::int32_t count = 0;
            cursor.GetFieldData(column->AverageCountColumn, group, &count);
            ++count;
            cursor.PutFieldData(column->AverageCountColumn, group, &count);
        }
    }
}

void TDataQuery::FinishAverages(std::uint8_t* record) {
    TDataCursor& cursor = *ResultCursor;
    std::vector<std::uint8_t> value(kValueBytes, 0);
    for (const auto& column : ResultColumns) {
        if (column->AggregateKind != agAvg || !column->AverageCountColumn) continue;
        const std::int32_t n = column->ResultColumnNumber;
        std::int32_t count = 0;
        cursor.GetFieldData(column->AverageCountColumn, record, &count);
        if (cursor.GetFieldData(n, record, value.data())) continue;
        const std::uint8_t type = cursor.FieldDefByNumber(n)->GetDataType();
        long double sum = ReadNumber(type, value.data());
        long double average = count == 0 ? 0 : sum / count;
        if (type == dtDate || type == dtTime) average = std::int64_t(sum) / (count == 0 ? 1 : count);
        WriteNumber(type, value.data(), average);
        cursor.PutFieldData(n, record, value.data());
    }
}

bool TDataQuery::ReachedRowLimit(std::int32_t accepted) const {
    if (MaxRowCount >= 0 && accepted >= MaxRowCount) return true;
    return TopCount >= 0 && UnionMembers.empty() && !HasHaving && !(HasGroupBy && !AllAggregate) &&
           !Distinct && (!HasOrderBy || OrderByIndexUsed) && accepted >= TopCount;
}

bool TDataQuery::ScanRows(const std::function<bool()>& visit) {
    TSourceTable* first = GetFirstSourceTable();
    if (!first) return true;
    const std::int32_t total = std::max<std::int32_t>(first->Cursor->GetTableRecordCount(), 1);
    const int step = std::max(GetProgressPercentStep(), 1);
    int reported = 0, counter = 0;
    std::int32_t lastRecord = -1;
    bool stop = false;
    for (bool more = first->FirstWithJoins(0); more; more = first->NextWithJoins()) {
        const std::int32_t id = TDataCursor::GetRecordID(first->RecordBuffer.data());
        if (id != lastRecord) {
            lastRecord = id;
            const int percent = int(std::min<std::int64_t>(100, std::int64_t(++counter) * 100 / total));
            if (percent >= reported + step) {
                reported = percent;
                ReportQueryProgress(percent, stop);
                if (stop) return false;
            }
        }
        if (!RowQualifies()) continue;
        if (!visit()) break;
    }
    if (reported < 100) ReportQueryProgress(100, stop);
    return true;
}

void TDataQuery::RunPlain() {
    std::vector<std::uint8_t> q = ResultCursor->NewRecordBuffer();
    std::int32_t accepted = 0;
    ScanRows([&] {
        BuildResultRow(q.data());
        if (ReachedRowLimit(accepted)) return false;
        ++accepted;
        ResultCursor->AppendRecord(q.data());
        return true;
    });
}

void TDataQuery::RunDistinct() {
    std::vector<std::uint8_t> q = ResultCursor->NewRecordBuffer();
    std::set<std::string> seen;
    std::int32_t accepted = 0;
    ScanRows([&] {
        BuildResultRow(q.data());
        if (ReachedRowLimit(accepted)) return false;
        ++accepted;
        const std::string fields(q.begin() + kSystemBytes, q.end());
        if (seen.insert(fields).second) ResultCursor->AppendRecord(q.data());
        return true;
    });
}

void TDataQuery::RunGrouped() {
    std::vector<std::uint8_t> q = ResultCursor->NewRecordBuffer();
    std::map<std::string, std::vector<std::uint8_t>> groups;
    std::vector<std::string> order;
    std::vector<std::uint8_t> value(kValueBytes, 0);
    const bool stopped = !ScanRows([&] {
        BuildResultRow(q.data());
        if (MaxRowCount >= 0 && std::int32_t(groups.size()) >= MaxRowCount) {
            // the limit counts result rows: a row of a known group still adds to it
            std::string key = GroupKey(q.data(), value);
            auto it = groups.find(key);
            if (it != groups.end()) AccumulateRow(q.data(), it->second.data());
            return true;
        }
        std::string key = GroupKey(q.data(), value);
        auto it = groups.find(key);
        if (it == groups.end())
            groups.emplace(key, q);
        else
            AccumulateRow(q.data(), it->second.data());
        return true;
    });
    (void)stopped;
    for (auto& [key, row] : groups) {
        FinishAverages(row.data());
        if (HavingExpression && !HavingHolds(row.data())) continue;
        ResultCursor->AppendRecord(row.data());
    }
    TrimToTop();
}

std::string TDataQuery::GroupKey(const std::uint8_t* row, std::vector<std::uint8_t>& value) {
    std::string key;
    for (const auto& item : GroupBy) {
        std::fill(value.begin(), value.end(), 0);
        const TFieldDefinition* d = ResultCursor->FieldDefByNumber(item->ColumnNumber);
        const bool isNull = ResultCursor->GetFieldData(item->ColumnNumber, row, value.data());
        key += isNull ? '\0' : '\1';
        key.append(reinterpret_cast<const char*>(value.data()), std::size_t(d->GetPhysicalSize()));
    }
    return key;
}

namespace {

struct TResultRowReader {
    TDataCursor* Cursor;
    const std::uint8_t* Record;
};

void ReadResultColumn(void* object, void*, TExpToken* result) {
    auto* reader = static_cast<TResultRowReader*>(object);
    const TFieldDefinition* d = reader->Cursor->FieldDefByNumber(result->ColumnNumber);
    if (!d) {
        result->IsNull = 1;
        return;
    }
    result->SetDataSize(std::max<std::int32_t>({result->Size, d->GetPhysicalSize(), 16}));
    std::fill_n(result->Value(), result->Size, 0);
    result->IsNull = reader->Cursor->ReadFieldValue(*d, reader->Record, result->Value()) ? 1 : 0;
}

}  // namespace

bool TDataQuery::HavingHolds(const std::uint8_t* row) {
    TResultRowReader reader{ResultCursor, row};
    TExpressionEvaluator evaluator(HavingExpression, &reader, LocaleId, &ReadResultColumn);
    return evaluator.IsTrue(nullptr);
}

void TDataQuery::TrimToTop() {
    if (TopCount < 0 || !UnionMembers.empty()) return;
    std::vector<std::uint8_t> r = ResultCursor->NewRecordBuffer();
    ResultCursor->Refresh();
    while (ResultCursor->GetRecordCount() > TopCount) {
        ResultCursor->SetToEnd();
        if (ResultCursor->GetPriorRecord(r.data()) != 0) break;
        ResultCursor->DeleteRecord(r.data());
    }
}

void TDataQuery::RunAggregateOnly() {
    std::vector<std::uint8_t> q = ResultCursor->NewRecordBuffer();
    std::vector<std::uint8_t> s = ResultCursor->NewRecordBuffer();
    ResultCursor->InitRecord(s.data());
    for (const auto& column : ResultColumns)
        ResultCursor->PutFieldData(column->ResultColumnNumber, s.data(), nullptr);
    bool any = false;
    const bool finished = ScanRows([&] {
        BuildResultRow(q.data());
        if (!any)
            s = q;
        else
            AccumulateRow(q.data(), s.data());
        any = true;
        return true;
    });
    if (!finished) return;
    if (any) {
        FinishAverages(s.data());
    } else {
        // no qualifying row: COUNT gives 0, every other column NULL
        for (const auto& column : ResultColumns)
            if (column->AggregateKind == agCount) {
                std::vector<std::uint8_t> zero(16, 0);
                ResultCursor->PutFieldData(column->ResultColumnNumber, s.data(), zero.data());
            }
    }
    ResultCursor->AppendRecord(s.data());
}

TDataCursor* TDataQuery::ExecuteSelect() {
    ResetSourceFilters();
    joinEvaluator_.reset();
    rowEvaluator_.reset();
    RefreshSourceTables();
    RefreshIdentTables();
    if (LiveResult) {
        if (HasWhere) ApplyWhereFilters(0);
    } else {
        ResultCursor->SetIndexNumber(0);
        ResultCursor->EmptyTable();
        ApplyWhereFilters(1);
        if (ShouldReorderJoins()) ReorderJoins();
        ApplyWhereFilters(0);
        for (auto& table : SourceTables) table->AllocRecordBuffer();
        if (AllAggregate)
            RunAggregateOnly();
        else if (HasGroupBy)
            RunGrouped();
        else if (Distinct)
            RunDistinct();
        else
            RunPlain();
        if (!(HasGroupBy && !AllAggregate)) TrimToTop();
        ResultCursor->Refresh();
        ResultCursor->SetIndexNumber(0);
        ResultCursor->SetToBegin();
    }
    RowsAffected = ResultCursor->GetRecordCount();
    Executed = true;
    return ResultCursor;
}

void TDataQuery::Prepare() {
    if (Kind == skSelect) {
        PrepareSelect();
        return;
    }
    for (auto& sub : SubQueries) sub->Prepare();
    for (auto& member : UnionMembers) member->Prepare();
    if (Kind == skInsert || Kind == skUpdate || Kind == skDelete) PrepareDataChange();
    if (Kind >= skCreateTable && Kind <= skDropIndex) OpenTargetTable(TargetTableName);
}

TDataCursor* TDataQuery::Execute() {
    const auto start = std::chrono::steady_clock::now();
    for (auto& sub : SubQueries) sub->Execute();
    for (auto& member : UnionMembers) member->Execute();
    TDataCursor* result = nullptr;
    switch (Kind) {
    case skSelect: result = ExecuteSelect(); break;
    case skStartTransaction:
    case skRollback:
    case skCommit: ExecuteTransaction(); break;
    case skInsert:
        ResetSourceFilters();
        if (!Statement->Parameters.empty()) CheckUpdateValues();
        if (SubQueries.empty()) {
            InsertValues();
        } else {
            RefreshSourceTables();
            RefreshIdentTables();
            InsertSelect();
        }
        break;
    case skUpdate:
        if (!Statement->Parameters.empty()) CheckUpdateValues();
        UpdateRows();
        break;
    case skDelete: DeleteRows(); break;
    case skCreateTable:
    case skAlterTable:
    case skEmptyTable:
    case skOptimizeTable:
    case skExportTable:
    case skImportTable:
    case skVerifyTable:
    case skRepairTable:
    case skUpgradeTable:
    case skDropTable:
    case skRenameTable:
    case skCreateIndex:
    case skDropIndex: ExecuteTableStatement(); break;
    default: PlanError(GetKindName(Kind) + " statements cannot be executed yet");
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    ExecutionTime = elapsed.count() > 0 ? double(elapsed.count()) / 1000.0 : 0;
    return result;
}

void TDataQuery::ExecuteTransaction() {
    TDataDirectory* database = Statement ? Statement->Database : nullptr;
    if (!database) PlanError("Invalid use of a statement without a database");
    const std::string name = database->GetNameOrPath();
    if (Kind == skStartTransaction) {
        if (database->InTransaction) PlanError("Transaction already in progress for database '" + name + "'");
        database->StartTransaction();
        return;
    }
    if (!database->InTransaction) PlanError("Transaction not in progress for database '" + name + "'");
    if (Kind == skRollback)
        database->Rollback();
    else
        database->Commit(Flush != 0, true);
}
