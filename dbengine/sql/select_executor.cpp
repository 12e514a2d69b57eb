// Running a prepared SELECT: a live result only gets its conditions; a
// canned result is filled by walking the combined rows of the join tree,
// with DISTINCT, grouping, aggregates, HAVING, TOP and the row limit.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "dbengine/core/collation.h"
#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_types.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/utils.h"
#include "dbengine/expr/compiled_condition.h"
#include "dbengine/expr/evaluator.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/expr/filter_prepare.h"
#include "dbengine/sql/append_batch.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/data_table.h"

namespace {

constexpr std::size_t kValueBytes = 1024;
constexpr std::size_t kBcdBytes = 64;
static_assert(sizeof(TBcd) <= kBcdBytes);
constexpr std::size_t kHashOffset = 9;  // RecordHash in the record's system bytes
constexpr std::size_t kHashSize = 16;
const char* const kDistinctIndex = "Distinct";

// Result rows appended together: their keys go into the result's indexes in
// key order, and into an empty index (the first batch of a result) as a
// tree built from the bottom up; so a result's rows are held in memory up
// to kResultBatchBytes and go in at once. A row carrying BLOB values goes
// alone (its values stay open on the record they were written into).
std::int32_t ResultBatchRows(const TDataCursor& cursor, bool blobs) {
    constexpr std::int32_t kLeastBatchRows = 1024;
    constexpr std::int64_t kResultBatchBytes = std::int64_t(16) << 20;
    if (blobs) return 1;
    const std::int64_t rows = kResultBatchBytes / std::max<std::int32_t>(cursor.GetRecordSize(), 1);
    return std::int32_t(std::max<std::int64_t>(kLeastBatchRows, rows));
}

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

Currency ReadCurrency(const std::uint8_t* value) {
    TBcd bcd;
    std::memcpy(&bcd, value, sizeof bcd);
    return BcdToCurrency(bcd);
}

// A BCD value rounded at the column's scale.
void WriteCurrency(std::uint8_t* value, Currency c, int scale) {
    const TBcd bcd = CurrencyToBcd(scale, RoundCurrency(scale, c));
    std::memcpy(value, &bcd, sizeof bcd);
}

// sum += value for SUM, RUNSUM, AVG and COUNT: BCD through the currency
// type at the column's scale, everything else by its own type.
void AddValue(std::uint8_t type, int scale, std::uint8_t* sum, const std::uint8_t* value) {
    if (type == dtBcd)
        WriteCurrency(sum, ReadCurrency(sum) + ReadCurrency(value), scale);
    else
        WriteNumber(type, sum, ReadNumber(type, sum) + ReadNumber(type, value));
}

}  // namespace

// One aggregate column of one group while the scan runs.
// TOP over rows that do not arrive in the result's order: the rows kept so
// far in a heap whose top is the one that sorts last (on the ORDER BY
// columns of the result's primary index, then by arrival, so that of tied
// rows the earlier stays). A row is compared with that one only.
class TTopRows {
public:
    TTopRows(TDataCursor& cursor, const TIndexDefinition& primary, std::int32_t limit)
        : cursor_(cursor), limit_(std::size_t(std::max(limit, 0))) {
        int fields = primary.GetFieldCount();
        if (fields > 0 && primary.GetFieldNumber(fields - 1) == KeyFieldRecordID) --fields;
        length_ = cursor.PrefixLength(fields, 0);
        key_.assign(std::size_t(MaxKeyBytes) + 8, 0);
    }
    // Keeps the row (true) or not; a row it keeps may push out the last
    // one, which then takes its place in record (false).
    bool Offer(std::vector<std::uint8_t>& record) {
        if (limit_ == 0) return false;
        cursor_.BuildKey(record.data(), key_.data());
        const std::uint64_t arrival = ++arrivals_;
        if (rows_.size() < limit_) {
            rows_.push_back(
                {std::vector<std::uint8_t>(key_.begin(), key_.begin() + length_), arrival, record});
            std::push_heap(rows_.begin(), rows_.end(), Before());
            return true;
        }
        TRow& last = rows_.front();
        if (length_ == 0 || cursor_.CompareKeys(key_.data(), last.Key.data(), length_) >= 0) return false;
        std::pop_heap(rows_.begin(), rows_.end(), Before());
        TRow& out = rows_.back();
        std::copy(key_.begin(), key_.begin() + length_, out.Key.begin());
        out.Arrival = arrival;
        out.Record.swap(record);
        std::push_heap(rows_.begin(), rows_.end(), Before());
        return false;
    }
    // The rows kept, in the order they arrived.
    std::vector<std::vector<std::uint8_t>> TakeRows() {
        std::sort(rows_.begin(), rows_.end(),
                  [](const TRow& a, const TRow& b) { return a.Arrival < b.Arrival; });
        std::vector<std::vector<std::uint8_t>> rows;
        for (auto& row : rows_) rows.push_back(std::move(row.Record));
        rows_.clear();
        return rows;
    }

private:
    struct TRow {
        std::vector<std::uint8_t> Key;
        std::uint64_t Arrival;
        std::vector<std::uint8_t> Record;
    };
    // Whether a sorts before b: the max-heap's order.
    struct TBefore {
        const TTopRows* Rows;
        bool operator()(const TRow& a, const TRow& b) const {
            const int c = Rows->cursor_.CompareKeys(a.Key.data(), b.Key.data(), Rows->length_);
            return c != 0 ? c < 0 : a.Arrival < b.Arrival;
        }
    };
    TBefore Before() const { return TBefore{this}; }
    TDataCursor& cursor_;
    std::size_t limit_;
    std::int32_t length_ = 0;
    std::uint64_t arrivals_ = 0;
    std::vector<std::uint8_t> key_;
    std::vector<TRow> rows_;
};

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
            rowEvaluator_ = std::make_unique<TCompiledCondition>(RowFilter, &PlaceSourceField, nullptr,
                                                                 LocaleId, &ReadSourceColumn);
        if (!rowEvaluator_->IsTrue()) return false;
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
        type = d->GetDataType();
        // Of a BLOB outside a BLOB column (COUNT) only its presence counts.
        if (type == dtBlob) return table.RecordBuffer[std::size_t(d->GetOffset())] != 0;
        return !table.Cursor->ReadFieldValue(*d, table.RecordBuffer.data(), value);
    }
    const TExpToken* tree =
        column.AggregateKind != agNone ? column.Expression->GetArgument(0) : column.Expression;
    TExpToken* result = EvaluateExpression(tree, nullptr, nullptr, LocaleId, &ReadSourceColumn);
    const bool present = !result->IsNull;
    type = result->DataType;
    if (present && type != dtBlob)
        std::memcpy(value, result->Value(), std::min<std::size_t>(std::size_t(result->Size), kValueBytes));
    ReleaseExpToken(result);
    return present;
}

void TDataQuery::PutResultBlob(std::int32_t column, std::uint8_t* record, const std::uint8_t* bytes,
                               std::size_t size) {
    TDataCursor& cursor = *ResultCursor;
    if (size == 0) {
        cursor.PutFieldData(column, record, nullptr);
        return;
    }
    cursor.WriteBlobValue(record + cursor.FieldDefByNumber(column)->GetOffset(), bytes, size);
}

void TDataQuery::DropRowBlobs(std::uint8_t* record) {
    if (!HasBlobColumns) return;
    TDataCursor& cursor = *ResultCursor;
    for (const auto& column : ResultColumns) {
        const TFieldDefinition* d = cursor.FieldDefByNumber(column->ResultColumnNumber);
        std::uint8_t* at = record + d->GetOffset();
        if (d->GetDataType() == dtBlob && at[0] != 0) cursor.FreeBlobAt(at);
    }
}

void TDataQuery::WriteBlobColumn(const TResultField& column, std::uint8_t* record) {
    const std::int32_t n = column.ResultColumnNumber;
    if (!column.IsExpression && column.SourceTable) {
        TSourceTable& table = *column.SourceTable;
        const TFieldDefinition* d = table.Cursor->GetSourceFieldDef(std::int16_t(column.FieldNumber));
        if (!d || table.RecordBuffer.empty() || table.RecordBuffer[std::size_t(d->GetOffset())] == 0) {
            ResultCursor->PutFieldData(n, record, nullptr);
            return;
        }
        const std::vector<std::uint8_t> bytes =
            table.Cursor->ReadBlobValue(table.RecordBuffer.data() + d->GetOffset());
        PutResultBlob(n, record, bytes.data(), bytes.size());
        return;
    }
    const TExpToken* tree =
        column.AggregateKind != agNone ? column.Expression->GetArgument(0) : column.Expression;
    TExpToken* result = EvaluateExpression(tree, nullptr, nullptr, LocaleId, &ReadSourceColumn);
    try {
        std::size_t size = result->IsNull ? 0 : std::size_t(std::max(result->Size, 0));
        // Text is written without its terminating zero.
        const bool text = result->DataType == dtString || result->Subtype == dstMemo;
        if (text && size > 0) size = strnlen(reinterpret_cast<const char*>(result->Value()), size);
        PutResultBlob(n, record, result->Value(), size);
    } catch (...) {
        ReleaseExpToken(result);
        throw;
    }
    ReleaseExpToken(result);
}

void TDataQuery::PlanResultRow() {
    TDataCursor& cursor = *ResultCursor;
    copiedColumns_.assign(ResultColumns.size(), TCopiedColumn());
    for (std::size_t i = 0; i < ResultColumns.size(); ++i) {
        const TResultField& column = *ResultColumns[i];
        if (column.IsExpression || column.AggregateKind != agNone || !column.SourceTable ||
            !column.SourceTable->Cursor || std::int16_t(column.FieldNumber) < 1)
            continue;
        const TFieldDefinition* from =
            column.SourceTable->Cursor->GetSourceFieldDef(std::int16_t(column.FieldNumber));
        const TFieldDefinition* to = cursor.FieldDefByNumber(column.ResultColumnNumber);
        if (!from || !to || to->GetCalculated() || from->GetDataType() != to->GetDataType() ||
            from->GetPhysicalSize() != to->GetPhysicalSize())
            continue;
        // The cursor trims and cases text, and gives booleans and BLOBs their own form.
        const std::uint8_t type = to->GetDataType();
        if (type == dtString || type == dtBoolean || type == dtBlob) continue;
        copiedColumns_[i] = {column.SourceTable, std::uint32_t(from->GetOffset()),
                             std::uint32_t(to->GetOffset()), std::uint32_t(to->GetPhysicalSize())};
    }
    resultRowPlanned_ = true;
}

void TDataQuery::BuildResultRow(std::uint8_t* record) {
    TDataCursor& cursor = *ResultCursor;
    cursor.InitRecord(record);
    if (!resultRowPlanned_) PlanResultRow();
    alignas(16) std::array<std::uint8_t, kValueBytes> value;
    std::size_t i = 0;
    for (const auto& column : ResultColumns) {
        const TCopiedColumn& copied = copiedColumns_[i++];
        if (copied.Table) {
            const std::uint8_t* from = copied.Table->RecordBuffer.data() + copied.From;
            std::uint8_t* to = record + copied.To;
            if (copied.Table->RecordBuffer.empty() || from[0] == 0) {
                to[0] = 0;
                std::memset(to + 1, 0, copied.Size);
            } else {
                to[0] = 1;
                std::memcpy(to + 1, from + 1, copied.Size);
            }
            continue;
        }
        std::uint8_t type = 0;
        const TFieldDefinition* d = cursor.FieldDefByNumber(column->ResultColumnNumber);
        const std::uint8_t target = d->GetDataType();
        if (target == dtBlob) {
            WriteBlobColumn(*column, record);
            continue;
        }
        // The column's field takes at most its size from the value (text up
        // to its first zero): the bytes a shorter value leaves read zero.
        std::memset(value.data(), 0, std::min(kValueBytes, std::size_t(d->GetPhysicalSize()) + 16));
        if (!ReadColumnValue(*column, value.data(), type)) {
            // a NULL counts 0: a COUNT is never NULL, also over a group of NULLs
            if (column->AggregateKind == agCount) WriteNumber(target, value.data(), 0);
            cursor.PutFieldData(column->ResultColumnNumber, record,
                                column->AggregateKind == agCount ? value.data() : nullptr);
            continue;
        }
        if (column->AggregateKind == agCount) {
            WriteNumber(target, value.data(), 1);
        } else if (type != target && target == dtBcd && type != dtString) {
            Currency c = 0;
            if (!FloatToCurrency(double(ReadNumber(type, value.data())), c)) c = 0;
            WriteCurrency(value.data(), c, d->GetPhysicalDecimals());
        } else if (type != target && (IsIntegral(target) || target == dtFloat)) {
            WriteNumber(target, value.data(), ReadNumber(type, value.data()));
        }
        cursor.PutFieldData(column->ResultColumnNumber, record, value.data());
        if (column->AggregateKind == agAvg && column->AverageCountColumn) {
            const std::int32_t one = 1;
            cursor.PutFieldData(column->AverageCountColumn, record, &one);
        }
    }
}

namespace {

// SUM, COUNT, MIN and MAX of a plain number added to the group's field
// where both records hold it, as the value-by-value way below would (false
// for any other column).
bool AddNumberInPlace(std::uint8_t kind, const TFieldDefinition& d, const std::uint8_t* row,
                      std::uint8_t* group) {
    const std::uint8_t type = d.GetDataType();
    const auto size = std::size_t(d.GetPhysicalSize());
    const bool number =
        type == dtSmallInt || type == dtInteger || type == dtWord || type == dtLargeInt || type == dtFloat;
    const bool kindServed =
        kind == agSum || kind == agRunSum || kind == agCount || kind == agMin || kind == agMax;
    if (!number || !kindServed || size > 8) return false;
    const std::uint8_t* r = row + d.GetOffset();
    std::uint8_t* g = group + d.GetOffset();
    if (r[0] == 0) return true;  // NULL adds nothing
    if (g[0] == 0) {
        g[0] = 1;
        std::memcpy(g + 1, r + 1, size);
        return true;
    }
    alignas(8) std::uint8_t a[8] = {}, b[8] = {};
    std::memcpy(a, g + 1, size);
    std::memcpy(b, r + 1, size);
    const long double sum = ReadNumber(type, a), value = ReadNumber(type, b);
    if (kind == agMin || kind == agMax) {
        if (kind == agMin ? value < sum : value > sum) std::memcpy(g + 1, r + 1, size);
        return true;
    }
    WriteNumber(type, a, sum + value);
    std::memcpy(g + 1, a, size);
    return true;
}

}  // namespace

void TDataQuery::AccumulateRow(const std::uint8_t* row, std::uint8_t* group) {
    TDataCursor& cursor = *ResultCursor;
    alignas(16) std::array<std::uint8_t, kValueBytes> q, s;
    for (const auto& column : ResultColumns) {
        if (column->AggregateKind == agNone) continue;
        const std::int32_t n = column->ResultColumnNumber;
        const TFieldDefinition* d = cursor.FieldDefByNumber(n);
        const std::uint8_t type = d->GetDataType();
        if (type == dtBlob) continue;
        if (AddNumberInPlace(column->AggregateKind, *d, row, group)) continue;
        // A value takes at most its field's size (a BCD value read whole at
        // most kBcdBytes): the bytes after it read zero.
        const std::size_t used =
            std::min(kValueBytes, std::max(std::size_t(d->GetPhysicalSize()) + 16, kBcdBytes));
        std::memset(q.data(), 0, used);
        std::memset(s.data(), 0, used);
        if (cursor.GetFieldData(n, row, q.data())) continue;  // NULL adds nothing
        const bool groupNull = cursor.GetFieldData(n, group, s.data());
        switch (column->AggregateKind) {
        case agSum:
        case agRunSum:
        case agAvg:
        case agCount:
            if (groupNull)
                std::memcpy(s.data(), q.data(), used);
            else
                AddValue(type, d->GetPhysicalDecimals(), s.data(), q.data());
            break;
        case agMin:
        case agMax: {
            int order = 0;
            if (groupNull)
                order = column->AggregateKind == agMin ? -1 : 1;
            else if (type == dtString)
                order = CompareLocaleStrings(LocaleId, reinterpret_cast<const char*>(q.data()),
                                             reinterpret_cast<const char*>(s.data()), false);
            else if (type == dtBcd)
                order = ReadCurrency(q.data()) < ReadCurrency(s.data())   ? -1
                        : ReadCurrency(q.data()) > ReadCurrency(s.data()) ? 1
                                                                          : 0;
            else {
                const long double a = ReadNumber(type, q.data()), b = ReadNumber(type, s.data());
                order = a < b ? -1 : a > b ? 1 : 0;
            }
            if ((column->AggregateKind == agMin && order < 0) ||
                (column->AggregateKind == agMax && order > 0))
                std::memcpy(s.data(), q.data(), used);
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
        std::fill(value.begin(), value.end(), 0);
        const bool isNull = cursor.GetFieldData(n, record, value.data());
        const TFieldDefinition* d = cursor.FieldDefByNumber(n);
        const std::uint8_t type = d->GetDataType();
        if (isNull || count == 0) {
            // no value to average: 0
            std::fill(value.begin(), value.end(), 0);
            if (type == dtBcd)
                WriteCurrency(value.data(), 0, d->GetPhysicalDecimals());
            else
                WriteNumber(type, value.data(), 0);
        } else if (type == dtBcd) {
            const long double average = static_cast<long double>(ReadCurrency(value.data())) / count;
            WriteCurrency(value.data(), static_cast<Currency>(std::llroundl(average)),
                          d->GetPhysicalDecimals());
        } else if (type == dtDate || type == dtTime) {
            WriteNumber(type, value.data(),
                        static_cast<long double>(std::int64_t(ReadNumber(type, value.data())) / count));
        } else {
            WriteNumber(type, value.data(), ReadNumber(type, value.data()) / count);
        }
        cursor.PutFieldData(n, record, value.data());
    }
}

bool TDataQuery::ReachedRowLimit(std::int32_t accepted) const {
    if (MaxRowCount >= 0 && accepted >= MaxRowCount) return true;
    return TopCount >= 0 && UnionMembers.empty() && !HasHaving && !(HasGroupBy && !AllAggregate) &&
           !Distinct && (!HasOrderBy || OrderByIndexUsed) && accepted >= TopCount;
}

bool TDataQuery::ScanRows(const std::function<bool()>& visit, bool reportProgress, bool visitReads) {
    TSourceTable* first = GetFirstSourceTable();
    if (!first) return true;
    const std::int32_t total = std::max<std::int32_t>(first->Cursor->GetTableRecordCount(), 1);
    const int step = std::max(GetProgressPercentStep(), 1);
    int reported = 0, counter = 0;
    std::int32_t lastRecord = -1;
    bool stop = false;
    // A SELECT's driving table is only read: in blocks (a data change
    // changing rows as it meets them works on the cursor's current row; the
    // joins read their targets' own cursors). The rows an INSERT ... SELECT
    // writes may be those a join reads: there only a single table; so too
    // for a data change that lists the rows it will change.
    struct TBlocks {
        TSourceTable& Table;
        ~TBlocks() { Table.ReadInBlocks(false); }
    } blocks{*first};
    first->ReadInBlocks(
        (Kind == skSelect && (SourceTables.size() == 1 || EmbeddedQuery != kInsertSelectQuery)) ||
        (visitReads && SourceTables.size() == 1));
    for (bool more = first->FirstWithJoins(0); more; more = first->NextWithJoins()) {
        const std::int32_t id = TDataCursor::GetRecordID(first->RecordBuffer.data());
        if (reportProgress && id != lastRecord) {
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
    if (reportProgress && reported < 100) ReportQueryProgress(100, stop);
    return true;
}

void TDataQuery::RunPlain() {
    FillPlainResult([&](const std::function<bool()>& visit) { ScanRows(visit); });
}

void TDataQuery::FillPlainResult(const std::function<void(const std::function<bool()>&)>& walk) {
    std::vector<std::uint8_t> q = ResultCursor->NewRecordBuffer();
    std::int32_t accepted = 0;
    // Without a primary index of its own, a result of one table keeps the
    // RecordIDs of the source records.
    TSourceTable* first = GetFirstSourceTable();
    const bool keepIDs = SourceTables.size() == 1 && ResultCursor->IsPrimaryIndexDefault();
    struct TKeepIDs {
        TDataCursor& Cursor;
        ~TKeepIDs() { Cursor.KeepRecordIDs = false; }
    } restore{*ResultCursor};
    ResultCursor->KeepRecordIDs = keepIDs;
    std::unique_ptr<TTopRows> top;
    if (UsesTopAppend()) top = std::make_unique<TTopRows>(*ResultCursor, ResultIndexes.front(), TopCount);
    // Rows that keep their source's RecordIDs, the only unique key, or
    // show the one table's primary key, cannot repeat one: each source
    // record comes once.
    TAppendBatch batch(*ResultCursor, ResultBatchRows(*ResultCursor, HasBlobColumns),
                       keepIDs || ResultKeysAreFresh() || KeyedBySingleSource());
    batch.Gather([&] {
        walk([&] {
            if (ReachedRowLimit(accepted)) return false;
            std::uint8_t* row = top ? q.data() : batch.Next();
            BuildResultRow(row);
            if (keepIDs) TDataCursor::SetRecordID(row, TDataCursor::GetRecordID(first->RecordBuffer.data()));
            ++accepted;
            if (!top) {
                batch.Add();
                if (batch.Full()) batch.Flush();
            } else if (!top->Offer(q)) {
                DropRowBlobs(q.data());  // q now holds the row that left the heap, or the row itself
            }
            return true;
        });
    });
    if (top) {
        const bool freshTop = ResultKeysAreFresh();
        for (auto& row : top->TakeRows()) ResultCursor->AppendRecord(row.data(), false, false, freshTop);
    }
}

bool TDataQuery::KeyedBySingleSource() const {
    const bool grouped = HasGroupBy && !AllAggregate;
    return SourceTables.size() == 1 && !HasOrderBy && !grouped && !Distinct && UnionMembers.empty();
}

bool TDataQuery::ResultKeysAreFresh() const {
    TDataTable* table = ResultCursor ? ResultCursor->Table : nullptr;
    if (!table || ResultCursor->KeepRecordIDs) return false;
    for (std::int32_t slot = 0; slot <= table->GetSecondaryIndexCount(); ++slot) {
        const TIndexDefinition* index = table->GetIndexDef(slot);
        if (!index || !index->GetUnique()) continue;
        const int fields = index->GetFieldCount();
        if (fields == 0 || index->GetFieldNumber(fields - 1) != KeyFieldRecordID) return false;
    }
    return true;
}

void TDataQuery::RunDistinct() {
    std::int32_t accepted = 0;  // duplicates count too
    if (UsesDistinctIndex()) {
        std::vector<std::uint8_t> q = ResultCursor->NewRecordBuffer(), s = ResultCursor->NewRecordBuffer();
        ScanRows([&] {
            if (ReachedRowLimit(accepted)) return false;
            BuildResultRow(q.data());
            ++accepted;
            AppendDistinctRow(q.data(), UsesTopAppend() ? s.data() : nullptr);
            return true;
        });
        return;
    }
    // The rows are built a batch at a time and looked up among the rows
    // kept together; the new ones are appended in the order they came.
    constexpr std::size_t kBatchRows = 32;
    const std::size_t stride = ResultCursor->NewRecordBuffer().size();
    std::vector<std::uint8_t> batch(kBatchRows * stride);
    std::array<bool, kBatchRows> isNew{};
    std::size_t held = 0;
    TAppendBatch appends(*ResultCursor, ResultBatchRows(*ResultCursor, HasBlobColumns), ResultKeysAreFresh());
    auto keepBatch = [&] {
        distinctRows_.InsertMany(batch.data() + RecordHeaderSize, stride, held, isNew.data());
        for (std::size_t i = 0; i < held; ++i) {
            std::uint8_t* row = batch.data() + i * stride;
            if (!isNew[i]) {
                DropRowBlobs(row);
                continue;
            }
            std::memcpy(appends.Next(), row, stride);
            appends.Add();
            if (appends.Full()) appends.Flush();
        }
        held = 0;
    };
    appends.Gather([&] {
        ScanRows([&] {
            if (ReachedRowLimit(accepted)) return false;
            BuildResultRow(batch.data() + held * stride);
            ++accepted;
            if (++held == kBatchRows) keepBatch();
            return true;
        });
        keepBatch();
    });
    distinctRowsHeld_ = true;
}

bool TDataQuery::UsesDistinctIndex() const {
    return UsesTopAppend() || (!UnionMembers.empty() && HasBlobColumns);
}

void TDataQuery::ClearDistinctRows() {
    distinctRowsHeld_ = false;
    if (ResultCursor && !LiveResult)
        distinctRows_.Clear(std::size_t(ResultCursor->GetStoredRecordSize() - RecordHeaderSize));
}

bool TDataQuery::KeepDistinctRow(const std::uint8_t* record) {
    // The bytes a RecordHash is computed from.
    return distinctRows_.Insert(record + RecordHeaderSize);
}

void TDataQuery::HoldDistinctRows() {
    if (distinctRowsHeld_) return;
    TDataCursor& cursor = *ResultCursor;
    ClearDistinctRows();
    cursor.SetIndexNumber(0);
    std::vector<std::vector<std::uint8_t>> repeated;  // their bookmarks
    std::vector<std::uint8_t> r = cursor.NewRecordBuffer();
    cursor.SetToBegin();
    while (cursor.GetNextRecord(r.data()) == 0)
        if (!KeepDistinctRow(r.data())) repeated.push_back(cursor.GetBookmark());
    for (auto& mark : repeated)
        if (cursor.SetToBookmark(mark.data()) && cursor.GetCurrentRecord(r.data()) == 0)
            cursor.DeleteRecord(r.data());
    distinctRowsHeld_ = true;
}

bool TDataQuery::AppendDistinctRow(std::uint8_t* record, std::uint8_t* topScratch) {
    TDataCursor& cursor = *ResultCursor;
    cursor.ComputeRecordHash(record);
    std::vector<std::uint8_t> key(std::size_t(MaxKeyBytes) + 8, 0);
    cursor.BuildKey(record, key.data());
    if (cursor.KeyExists(key.data())) {
        DropRowBlobs(record);
        return false;
    }
    if (topScratch) return TopAppend(record, topScratch);
    cursor.AppendRecord(record);
    return true;
}

bool TDataQuery::UsesTopAppend() const {
    return TopCount >= 0 && UnionMembers.empty() && (Distinct || (HasOrderBy && !OrderByIndexUsed));
}

bool TDataQuery::TopAppend(std::uint8_t* record, std::uint8_t* scratch) {
    TDataCursor& cursor = *ResultCursor;
    struct TRestoreIndex {
        TDataCursor& Cursor;
        std::int32_t Number;
        ~TRestoreIndex() {
            try {
                Cursor.SetIndexNumber(Number);
            } catch (...) {
                // the next index change reports it
            }
        }
    } restore{cursor, cursor.IndexNumber};
    cursor.SetIndexNumber(0);
    if (cursor.GetRecordCount() < TopCount) {
        cursor.AppendRecord(record);
        return true;
    }
    // Full: the row takes the place of the last one when it sorts before
    // it on the ORDER BY columns; on a tie the earlier row stays.
    cursor.SetToEnd();
    bool better = false;
    if (TopCount > 0 && cursor.GetPriorRecord(scratch) == 0) {
        const TIndexDefinition& primary = ResultIndexes.front();
        int fields = primary.GetFieldCount();
        if (fields > 0 && primary.GetFieldNumber(fields - 1) == KeyFieldRecordID) --fields;
        const std::int32_t length = cursor.PrefixLength(fields, 0);
        std::vector<std::uint8_t> a(std::size_t(MaxKeyBytes) + 8, 0), b(std::size_t(MaxKeyBytes) + 8, 0);
        cursor.BuildKey(record, a.data());
        cursor.BuildKey(scratch, b.data());
        better = length > 0 && cursor.CompareKeys(a.data(), b.data(), length) < 0;
    }
    if (!better) {
        DropRowBlobs(record);
        return false;
    }
    cursor.DeleteRecord(scratch);
    cursor.AppendRecord(record);
    return true;
}

void TDataQuery::UseDistinctIndex() {
    TDataCursor& cursor = *ResultCursor;
    if (!cursor.IndexNameExists(kDistinctIndex)) {
        // The index is unique: rows already there that repeat an earlier
        // row go first.
        cursor.SetIndexNumber(0);
        std::set<std::string> seen;
        std::vector<std::vector<std::uint8_t>> repeated;  // their bookmarks
        std::vector<std::uint8_t> r = cursor.NewRecordBuffer();
        cursor.SetToBegin();
        while (cursor.GetNextRecord(r.data()) == 0) {
            cursor.ComputeRecordHash(r.data());  // a row kept canned has none yet
            if (!seen.emplace(reinterpret_cast<const char*>(r.data()) + kHashOffset, kHashSize).second)
                repeated.push_back(cursor.GetBookmark());
        }
        for (auto& mark : repeated)
            if (cursor.SetToBookmark(mark.data()) && cursor.GetCurrentRecord(r.data()) == 0)
                cursor.DeleteRecord(r.data());
        TIndexDefinition distinct;
        distinct.SetName(kDistinctIndex);
        distinct.SetFieldNumber(0, KeyFieldRecordHash);
        distinct.SetFieldCount(1);
        distinct.SetUnique(true);
        distinct.SetCompression(icFull);
        cursor.AddSecondaryIndex(distinct);
    }
    cursor.SetIndexName(kDistinctIndex);
}

void TDataQuery::DropDistinctIndex() {
    TDataCursor& cursor = *ResultCursor;
    if (cursor.IndexNameExists(kDistinctIndex)) cursor.DeleteIndex(kDistinctIndex);
    cursor.SetIndexNumber(0);
}

void TDataQuery::MergeUnionMembers() {
    if (UnionMembers.empty()) return;
    TDataCursor& cursor = *ResultCursor;
    cursor.Refresh();
    const bool lastAll = UnionMembers.back()->UnionMemberKind == kUnionAllMember;
    std::vector<std::uint8_t> value(kValueBytes, 0);
    const bool byIndex = UsesDistinctIndex();
    for (auto& member : UnionMembers) {
        const bool compare = !(member->UnionMemberKind == kUnionAllMember && lastAll);
        if (compare && !byIndex)
            HoldDistinctRows();
        else if (compare)
            UseDistinctIndex();
        else
            DropDistinctIndex();
        if (!compare) distinctRowsHeld_ = false;  // the rows appended now may repeat
        TDataCursor& source = *member->ResultCursor;
        // With the "Distinct" index each row is looked up among those
        // appended before it: those go one by one.
        TAppendBatch batch(cursor, byIndex ? 1 : ResultBatchRows(*ResultCursor, HasBlobColumns),
                           ResultKeysAreFresh());
        std::vector<std::uint8_t> m = source.NewRecordBuffer();
        source.SetToBegin();
        batch.Gather([&] {
            while (source.GetNextRecord(m.data()) == 0)
                AppendUnionRow(source, m.data(), compare, batch, value);
        });
        DropDistinctIndex();
    }
}

// A member's row in the result's layout, appended unless it repeats one
// (compare) or, with the "Distinct" index, directly.
void TDataQuery::AppendUnionRow(TDataCursor& source, const std::uint8_t* m, bool compare, TAppendBatch& batch,
                                std::vector<std::uint8_t>& value) {
    TDataCursor& cursor = *ResultCursor;
    std::uint8_t* r = batch.Next();
    cursor.InitRecord(r);
    const auto columns = std::int32_t(ResultColumns.size());
    for (std::int32_t n = 1; n <= columns; ++n) {
        const TFieldDefinition* from = source.FieldDefByNumber(n);
        const std::uint8_t* at = m + from->GetOffset();
        if (from->GetDataType() == dtBlob) {
            if (at[0] == 0) {
                cursor.PutFieldData(n, r, nullptr);
                continue;
            }
            const std::vector<std::uint8_t> bytes = source.ReadBlobValue(at);
            PutResultBlob(n, r, bytes.data(), bytes.size());
            continue;
        }
        std::fill(value.begin(), value.end(), 0);
        const bool isNull = source.GetFieldData(n, m, value.data());
        cursor.PutFieldData(n, r, isNull ? nullptr : value.data());
    }
    if (compare && UsesDistinctIndex()) {
        AppendDistinctRow(r);
        return;
    }
    if (compare && !KeepDistinctRow(r)) {
        DropRowBlobs(r);
        return;
    }
    batch.Add();
    if (batch.Full()) batch.Flush();
}

void TDataQuery::RunGrouped() {
    TDataCursor& cursor = *ResultCursor;
    // The group rows are found on the GROUP BY index of the result table:
    // its primary index, or "GroupBy" when an ORDER BY index sorts it.
    if (HasOrderBy && !GroupByIndexUsed)
        cursor.SetIndexName("GroupBy");
    else
        cursor.SetIndexNumber(0);
    const auto keyFields = std::int32_t(std::min(GroupBy.size(), kMaxGroupByColumns));
    // The groups are kept in memory while the scan runs, found by the key
    // of that index over the GROUP BY columns, and written in the order
    // they first appeared.
    const std::int32_t length = cursor.PrefixLength(keyFields, 0);
    auto less = [&](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
        return cursor.CompareKeys(a.data(), b.data(), length) < 0;
    };
    std::map<std::vector<std::uint8_t>, std::size_t, decltype(less)> index(less);
    std::vector<std::vector<std::uint8_t>> rows;
    std::vector<std::uint8_t> q = cursor.NewRecordBuffer();
    std::vector<std::uint8_t> key(std::size_t(MaxKeyBytes) + 8, 0);
    ScanRows([&] {
        BuildResultRow(q.data());
        cursor.BuildKey(q.data(), key.data());
        key.resize(std::size_t(length));
        auto found = index.find(key);
        if (found != index.end()) {
            AccumulateRow(q.data(), rows[found->second].data());
            DropRowBlobs(q.data());
        } else if (MaxRowCount >= 0 && std::int32_t(rows.size()) >= MaxRowCount) {
            // the limit counts result rows: only rows of the groups kept still add
            DropRowBlobs(q.data());
        } else {
            index.emplace(key, rows.size());
            rows.push_back(q);
        }
        key.resize(std::size_t(MaxKeyBytes) + 8);
        return true;
    });
    // One row per key of the GROUP BY index: none repeats another.
    TAppendBatch batch(cursor, ResultBatchRows(*ResultCursor, HasBlobColumns), true);
    batch.Gather([&] {
        for (const auto& row : rows) {
            std::copy(row.begin(), row.end(), batch.Next());
            batch.Add();
            if (batch.Full()) batch.Flush();
        }
    });
    if (HasAvg || HasRunSum || HavingExpression) FinishGroupRows();
    if (UnionMembers.empty()) TrimToTop();
}

void TDataQuery::FinishGroupRows() {
    TDataCursor& cursor = *ResultCursor;
    cursor.SetIndexNumber(0);
    std::vector<std::vector<std::uint8_t>> rows, marks;
    std::vector<std::uint8_t> r = cursor.NewRecordBuffer();
    cursor.SetToBegin();
    while (cursor.GetNextRecord(r.data()) == 0) {
        rows.push_back(r);
        marks.push_back(cursor.GetBookmark());
    }
    if (HasAvg)
        for (auto& row : rows) FinishAverages(row.data());
    // Running sums over the rows in primary-index order; a running total
    // starts with the first value that is not NULL.
    if (HasRunSum) {
        std::vector<std::uint8_t> total = cursor.NewRecordBuffer();
        cursor.InitRecord(total.data());
        std::vector<std::uint8_t> q(kValueBytes, 0), t(kValueBytes, 0);
        for (const auto& column : ResultColumns)
            if (column->AggregateKind == agRunSum)
                cursor.PutFieldData(column->ResultColumnNumber, total.data(), nullptr);
        for (auto& row : rows) {
            for (const auto& column : ResultColumns) {
                if (column->AggregateKind != agRunSum) continue;
                const std::int32_t n = column->ResultColumnNumber;
                const TFieldDefinition* d = cursor.FieldDefByNumber(n);
                std::fill(q.begin(), q.end(), 0);
                std::fill(t.begin(), t.end(), 0);
                const bool totalNull = cursor.GetFieldData(n, total.data(), t.data());
                if (!cursor.GetFieldData(n, row.data(), q.data())) {
                    if (totalNull)
                        t = q;
                    else
                        AddValue(d->GetDataType(), d->GetPhysicalDecimals(), t.data(), q.data());
                    cursor.PutFieldData(n, total.data(), t.data());
                } else if (totalNull) {
                    continue;
                }
                cursor.PutFieldData(n, row.data(), t.data());
            }
        }
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const bool drop = HavingExpression && !HavingHolds(rows[i].data());
        if (!drop && !HasRunSum && !HasAvg) continue;
        if (!cursor.SetToBookmark(marks[i].data()) || cursor.GetCurrentRecord(r.data()) != 0) continue;
        if (drop)
            cursor.DeleteRecord(r.data());
        else
            cursor.ModifyRecord(rows[i].data());
    }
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
    if (TopCount < 0) return;
    TDataCursor& cursor = *ResultCursor;
    cursor.SetIndexNumber(0);
    std::vector<std::uint8_t> r = cursor.NewRecordBuffer();
    cursor.Refresh();
    while (cursor.GetRecordCount() > TopCount) {
        cursor.SetToEnd();
        if (cursor.GetPriorRecord(r.data()) != 0) break;
        cursor.DeleteRecord(r.data());
    }
}

void TDataQuery::RunAggregateShortcut(std::uint8_t* record) {
    TSourceTable& table = *GetFirstSourceTable();
    const TResultField& column = *ResultColumns.front();
    TDataCursor& cursor = *ResultCursor;
    if (IsCountStarColumn(column)) {
        // the records that pass the table's filters, which hold the WHERE conditions
        const TFieldDefinition* d = cursor.FieldDefByNumber(column.ResultColumnNumber);
        std::vector<std::uint8_t> value(16, 0);
        WriteNumber(d->GetDataType(), value.data(), table.FilteredRecordCount());
        cursor.PutFieldData(column.ResultColumnNumber, record, value.data());
        return;
    }
    TDataCursor& source = *table.Cursor;
    source.SetIndexNumber(AggregateIndex);
    const TIndexDefinition* index = source.Table->GetIndexDef(AggregateIndex);
    const bool fromStart = (column.AggregateKind == agMin) != (index && index->SortsDescending(0));
    const TFieldDefinition* d = source.GetSourceFieldDef(std::int16_t(column.FieldNumber));
    auto isNull = [&] { return !d || table.RecordBuffer[std::size_t(d->GetOffset())] == 0; };
    // NULLs stand at one end of the index: they are no value for MIN or MAX.
    bool found = fromStart ? table.First() : table.Last();
    while (found && isNull()) found = fromStart ? table.Next() : table.Prior();
    if (found) BuildResultRow(record);
    source.SetIndexNumber(NoIndex);
}

void TDataQuery::RunAggregateOnly() {
    std::vector<std::uint8_t> q = ResultCursor->NewRecordBuffer();
    std::vector<std::uint8_t> s = ResultCursor->NewRecordBuffer();
    ResultCursor->InitRecord(s.data());
    for (const auto& column : ResultColumns)
        ResultCursor->PutFieldData(column->ResultColumnNumber, s.data(), nullptr);
    if (UseAggregateShortcut) {
        RunAggregateShortcut(s.data());
        bool stop = false;
        ReportQueryProgress(100, stop);
        ResultCursor->AppendRecord(s.data());
        return;
    }
    bool any = false;
    const bool finished = ScanRows([&] {
        BuildResultRow(q.data());
        if (!any) {
            s = q;
        } else {
            AccumulateRow(q.data(), s.data());
            DropRowBlobs(q.data());
        }
        any = true;
        return true;
    });
    if (!finished) return;
    if (!any) {
        // no qualifying row: COUNT gives 0, every other column NULL
        for (const auto& column : ResultColumns)
            if (column->AggregateKind == agCount) {
                std::vector<std::uint8_t> zero(16, 0);
                ResultCursor->PutFieldData(column->ResultColumnNumber, s.data(), zero.data());
            }
    }
    FinishAverages(s.data());
    ResultCursor->AppendRecord(s.data());
}

bool TDataQuery::KeepsCannedRows() const {
    return !LiveResult && ResultCursor && TargetTableName.empty() && !HasBlobColumns;
}

void TDataQuery::EmptyResult() {
    TDataCursor& cursor = *ResultCursor;
    // Rows kept canned are forgotten at once.
    if (cursor.HoldsCannedRows()) {
        cursor.DropCannedRows();
        return;
    }
    // The rows of a small result go one by one: truncating the table's
    // files costs more than that, and an empty result keeps its files. A
    // result that keeps its rows canned wants fresh files.
    constexpr std::int32_t kDeletedRows = 64;
    const std::int32_t rows = cursor.GetTableRecordCount();
    if (rows == 0) return;
    if (rows > kDeletedRows || HasBlobColumns || KeepsCannedRows()) {
        cursor.EmptyTable();
        return;
    }
    std::vector<std::uint8_t> r = cursor.NewRecordBuffer();
    for (std::int32_t n = 0; n < rows; ++n) {
        cursor.SetToBegin();
        if (cursor.GetNextRecord(r.data()) != 0) break;
        cursor.DeleteRecord(r.data());
    }
    if (cursor.GetTableRecordCount() > 0) cursor.EmptyTable();
}

TDataCursor* TDataQuery::ExecuteSelect() {
    DropSubSelectFilter();
    resultDeferred_ = false;
    resultRowPlanned_ = false;
    ClearDistinctRows();
    ResetSourceFilters();
    joinEvaluator_.reset();
    rowEvaluator_.reset();
    RefreshIdentTables();
    if (LiveResult) {
        RefreshSourceTables();
        if (HasWhere) ApplyWhereFilters(0);
    } else {
        const bool grouped = HasGroupBy && !AllAggregate;
        ResultCursor->SetIndexNumber(0);
        EmptyResult();
        // A UNION leaves its result without the "Distinct" index.
        if (Distinct && !grouped && UsesDistinctIndex())
            UseDistinctIndex();
        else if (Distinct && !grouped && !UnionMembers.empty())
            DropDistinctIndex();
        if (KeepsCannedRows()) ResultCursor->BeginCannedRows();
        if (!RunPointLookup()) RunScan(grouped);
        MergeUnionMembers();
        distinctRows_ = TRowSet();  // its memory goes with the scan
        if (!grouped || !UnionMembers.empty()) TrimToTop();
        ResultCursor->RefreshBeforeFirst();
        ResultCursor->SetIndexNumber(0);
        ResultCursor->SetToBegin();
    }
    RowsAffected = ResultCursor->GetRecordCount();
    Executed = true;
    return ResultCursor;
}

void TDataQuery::RunScan(bool grouped) {
    RefreshSourceTables();
    ApplyWhereFilters(1);
    if (ShouldReorderJoins()) ReorderJoins();
    ApplyWhereFilters(0);
    for (auto& table : SourceTables) table->AllocRecordBuffer();
    if (AllAggregate)
        RunAggregateOnly();
    else if (grouped)
        RunGrouped();
    else if (Distinct)
        RunDistinct();
    else if (const TFieldDefinition* keyed = KeyedResultColumn())
        RunKeysOnly(*keyed);
    else
        RunPlain();
}

// IN (sub-select): the comparison, the result's column on the left and the
// value converted to its type, filters the result cursor (from an index that
// starts with the column, where there is one); a row left holds the value.
//
// Before that, the value is looked up among the column's values, read once
// per execution into a hash set of their keys. A key equates two values
// exactly when the evaluator's = does: numbers by value (an integer's and a
// float's alike), dates, times and booleans each with their own type, texts
// by their bytes up to the first zero where no locale collates them. A NULL
// equals a NULL (the engine's two-valued rules). Any other pair, and a
// result holding a float that equals nothing (NaN) or an integer a double
// does not hold (2^53 and beyond), goes through the filter.
namespace {

bool IsPlainNumber(std::uint8_t type) {
    return type == dtSmallInt || type == dtInteger || type == dtWord || type == dtLargeInt || type == dtFloat;
}

enum TInKeyKind : std::uint8_t { ikNone, ikNumber, ikDate, ikTime, ikBoolean, ikText };

TInKeyKind InKeyKindOf(std::uint8_t type) {
    if (IsPlainNumber(type)) return ikNumber;
    switch (type) {
    case dtDate: return ikDate;
    case dtTime: return ikTime;
    case dtBoolean: return ikBoolean;
    case dtString: return ikText;
    default: return ikNone;
    }
}

// The key of a value that is not NULL that is not a text; false when none
// equates it as = does.
bool InKeyOf(TInKeyKind kind, std::uint8_t type, const std::uint8_t* value, std::uint64_t& key) {
    switch (kind) {
    case ikNumber: {
        // The double that holds the value (-0 as 0): exact for every float
        // and for integers below 2^53, where integers and floats compare alike.
        const long double v = ValueAsFloat(type, value);
        if (v != v || (v == std::floor(v) && std::fabs(v) >= 9007199254740992.0L)) return false;
        const double d = v == 0 ? 0.0 : double(v);
        std::memcpy(&key, &d, sizeof key);
        return true;
    }
    case ikDate:
    case ikTime: {
        std::int32_t v = 0;
        std::memcpy(&v, value, sizeof v);
        key = std::uint64_t(std::int64_t(v));
        return true;
    }
    case ikBoolean: {
        std::uint16_t v = 0;
        std::memcpy(&v, value, sizeof v);
        key = v != 0 ? 1 : 0;
        return true;
    }
    default: return false;
    }
}

std::string TextKeyOf(const std::uint8_t* value, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(value),
                       strnlen(reinterpret_cast<const char*>(value), size));
}

}  // namespace

void TDataQuery::TInKeySet::Clear() {
    slots_.assign(16, kEmpty);
    count_ = 0;
    holdsEmpty_ = false;
}

std::size_t TDataQuery::TInKeySet::SlotOf(std::uint64_t key) const {
    // Every bit of the key moves the slot: a double's low bits are mostly zero.
    key ^= key >> 33;
    key *= 0xFF51AFD7ED558CCDull;
    key ^= key >> 33;
    key *= 0xC4CEB9FE1A85EC53ull;
    key ^= key >> 33;
    return std::size_t(key) & (slots_.size() - 1);
}

void TDataQuery::TInKeySet::Insert(std::uint64_t key) {
    if (key == kEmpty) {
        holdsEmpty_ = true;
        return;
    }
    if ((count_ + 1) * 2 > slots_.size()) {
        std::vector<std::uint64_t> old(slots_.size() * 2, kEmpty);
        old.swap(slots_);
        count_ = 0;
        for (std::uint64_t k : old)
            if (k != kEmpty) Insert(k);
    }
    for (std::size_t i = SlotOf(key);; i = (i + 1) & (slots_.size() - 1)) {
        if (slots_[i] == key) return;
        if (slots_[i] == kEmpty) {
            slots_[i] = key;
            ++count_;
            return;
        }
    }
}

bool TDataQuery::TInKeySet::Contains(std::uint64_t key) const {
    if (key == kEmpty) return holdsEmpty_;
    for (std::size_t i = SlotOf(key);; i = (i + 1) & (slots_.size() - 1)) {
        if (slots_[i] == key) return true;
        if (slots_[i] == kEmpty) return false;
    }
}

bool TDataQuery::FindValueInResult(const TExpToken& comparison, bool& found) {
    if (comparison.Kind != etkBinary || comparison.Operator != eopEqual || !comparison.Left ||
        !comparison.Right)
        return false;
    return FindValueInResult(*comparison.Left, *comparison.Right, found);
}

bool TDataQuery::FindValueInResult(const TExpToken& valueToken, const TExpToken& columnToken, bool& found) {
    const TExpToken* value = &valueToken;
    const TExpToken* column = &columnToken;
    if (LiveResult || !ResultCursor || !ResultCursor->Opened || column->SourceTable) return false;
    const TInKeyKind kind = InKeyKindOf(column->DataType);
    if (kind == ikNone || InKeyKindOf(value->DataType) != kind) return false;
    // Texts are compared by the enclosing query's locale.
    if (kind == ikText && (LocaleId != 0 || !ParentQuery || ParentQuery->LocaleId != 0)) return false;
    TDataCursor& cursor = *ResultCursor;
    const TFieldDefinition* d = cursor.FieldDefByNumber(column->ColumnNumber);
    if (!d || InKeyKindOf(d->GetDataType()) != kind) return false;
    if (!resultKeysRead_ || resultKeysKind_ != kind) ReadResultKeys(*d, kind);
    if (!resultKeysUsable_) return false;
    if (value->IsNull) {
        found = resultHoldsNull_;
        return true;
    }
    if (kind == ikText) {
        found = resultTexts_.count(TextKeyOf(value->Value(), std::size_t(std::max(value->Size, 0)))) != 0;
        return true;
    }
    std::uint64_t key = 0;
    if (!InKeyOf(kind, value->DataType, value->Value(), key)) return false;
    found = resultKeys_.Contains(key);
    return true;
}

void TDataQuery::StartResultKeys(std::uint8_t kind) {
    resultKeys_.Clear();
    resultTexts_.clear();
    resultHoldsNull_ = false;
    resultKeysUsable_ = true;
    resultKeysKind_ = kind;
    resultKeysRead_ = true;
}

bool TDataQuery::AddResultKey(const TFieldDefinition& d, const std::uint8_t* record,
                              std::vector<std::uint8_t>& value) {
    std::fill(value.begin(), value.end(), 0);
    std::uint64_t key = 0;
    if (ResultCursor->ReadFieldValue(d, record, value.data()))
        resultHoldsNull_ = true;
    else if (resultKeysKind_ == ikText)
        resultTexts_.insert(TextKeyOf(value.data(), value.size()));
    else if (InKeyOf(TInKeyKind(resultKeysKind_), d.GetDataType(), value.data(), key))
        resultKeys_.Insert(key);
    else
        resultKeysUsable_ = false;
    return resultKeysUsable_;
}

void TDataQuery::ReadResultKeys(const TFieldDefinition& d, std::uint8_t kind) {
    TDataCursor& cursor = *ResultCursor;
    StartResultKeys(kind);
    std::vector<std::uint8_t> r = cursor.NewRecordBuffer();
    std::vector<std::uint8_t> v(std::size_t(d.GetPhysicalSize()) + 16, 0);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(r.data()) == 0)
        if (!AddResultKey(d, r.data(), v)) return;
}

// The result column whose keys alone serve the enclosing query's IN: a
// plain scan (no grouping, DISTINCT, TOP, UNION, row limit or BLOB) into a
// canned result of a column whose values FindValueInResult looks up
// (nil for every other query).
const TFieldDefinition* TDataQuery::KeyedResultColumn() const {
    if (EmbeddedQuery != kInSubSelectQuery || Kind != skSelect || LiveResult || !ResultCursor ||
        !ResultCursor->Opened || ResultColumns.size() != 1 || HasBlobColumns || Distinct || HasGroupBy ||
        AllAggregate || !UnionMembers.empty() || TopCount >= 0 || MaxRowCount >= 0)
        return nullptr;
    const TFieldDefinition* d = ResultCursor->FieldDefByNumber(ResultColumns.front()->ResultColumnNumber);
    if (!d) return nullptr;
    const TInKeyKind kind = InKeyKindOf(d->GetDataType());
    if (kind == ikNone) return nullptr;
    if (kind == ikText && (LocaleId != 0 || !ParentQuery || ParentQuery->LocaleId != 0)) return nullptr;
    return d;
}

void TDataQuery::RunKeysOnly(const TFieldDefinition& column) {
    std::vector<std::uint8_t> q = ResultCursor->NewRecordBuffer();
    std::vector<std::uint8_t> value(std::size_t(column.GetPhysicalSize()) + 16, 0);
    StartResultKeys(InKeyKindOf(column.GetDataType()));
    resultDeferred_ = true;
    ScanRows([&] {
        BuildResultRow(q.data());
        return AddResultKey(column, q.data(), value);
    });
    // A value no key equates: the tests go through the result's rows.
    if (!resultKeysUsable_) FillDeferredResult();
}

void TDataQuery::FillDeferredResult() {
    if (!resultDeferred_) return;
    resultDeferred_ = false;
    RunPlain();
    ResultCursor->RefreshBeforeFirst();
    ResultCursor->SetIndexNumber(0);
    ResultCursor->SetToBegin();
}

bool TDataQuery::FilterSubSelect(const TExpToken& comparison) {
    TDataCursor* cursor = ResultCursor;
    if (!cursor || !cursor->Opened) return false;
    // The value looked up among the result's values, which are read once.
    bool found = false;
    if (FindValueInResult(comparison, found)) return found;
    FillDeferredResult();
    TExpressionHolder tree(CloneExpression(&comparison));
    if (tree->Kind != etkBinary || !tree->Left || !tree->Right) return false;
    // The value tested stands on the left, already read (a column of the
    // enclosing query keeps its token kind): a constant now.
    tree->Left->Kind = etkConstant;
    tree->Left->SourceTable = nullptr;
    SwapComparisonOperands(tree.get());
    TExpressionHolder prepared(
        PrepareFilterExpression(tree.get(), nullptr, &ReadSourceColumn, false, false, LocaleId));
    if (SubSelectFilter && cursor->HasFilter(SubSelectFilter)) {
        cursor->SetFilterExpression(prepared.get(), SubSelectFilter);  // frees the tree it replaces
        prepared.release();
    } else {
        TFilter* filter = nullptr;
        cursor->AddFilter(0, std::string(), filter, false, false, false, false, true, {}, true,
                          prepared.get());
        prepared.release();
        SubSelectFilter = filter;
        cursor->ActivateFilter(filter);
    }
    TSourceTable* first = LiveResult ? GetFirstSourceTable() : nullptr;
    return (first ? first->FilteredRecordCount() : cursor->GetRecordCount()) > 0;
}

void TDataQuery::DropSubSelectFilter() {
    resultKeys_.Clear();
    resultTexts_.clear();
    resultKeysRead_ = false;
    if (SubSelectFilter && ResultCursor && ResultCursor->Opened && ResultCursor->HasFilter(SubSelectFilter))
        ResultCursor->DropFilter(SubSelectFilter);
    SubSelectFilter = nullptr;
}

void TDataQuery::SaveResult(const std::string& databaseName, const std::string& tableName, bool copyIndexes) {
    TSourceTable* first = GetFirstSourceTable();
    TDataCursor* cursor = LiveResult && first ? first->Cursor.get() : ResultCursor;
    if (Kind != skSelect || !cursor) PlanError("Only the result of a SELECT statement can be saved");
    if (Statement && Statement->OnProgress)
        cursor->SetProgressHandler(Statement->OnProgress);
    else
        cursor->SetProgressHandler(nullptr);
    try {
        cursor->CopyTable(databaseName, tableName, copyIndexes);
    } catch (...) {
        cursor->SetProgressHandler(nullptr);
        throw;
    }
    cursor->SetProgressHandler(nullptr);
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
    // A streamed INSERT ... SELECT runs its sub-select's scan itself.
    if (!StreamsInsertRows())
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
