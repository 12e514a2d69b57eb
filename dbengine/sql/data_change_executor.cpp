// INSERT, UPDATE and DELETE: the target is the first source table; rows are
// written one by one, inside a transaction of the statement's own when the
// database has none, committed every so many rows. INSERT ... SELECT takes
// the rows from the sub-select's scan where it can (StreamsInsertRows),
// else from its result table.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_types.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/expr/compiled_condition.h"
#include "dbengine/expr/evaluator.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/expr/field_conversion.h"
#include "dbengine/expr/type_check.h"
#include "dbengine/expr/type_rules.h"
#include "dbengine/sql/append_batch.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/data_file.h"
#include "dbengine/tables/data_table.h"
#include "dbengine/tables/index_page.h"
#include "platform/base/string_utils.h"

namespace {

// The same table files, also when opened through another database object.
bool SameStoredTable(const TDataTable& a, const TDataTable& b) {
    if (&a == &b) return true;
    if (!a.DataFile || !b.DataFile) return true;
    const std::string& x = a.DataFile->FileName;
    const std::string& y = b.DataFile->FileName;
    if (SameText(x, y)) return true;
    if (a.DataFile->IsMemory || b.DataFile->IsMemory) return false;
    std::error_code error;
    return std::filesystem::equivalent(x, y, error);
}

bool StoredInMemory(const TSourceTable& table) {
    const TDataTable* t = table.Cursor ? table.Cursor->Table : nullptr;
    return t && t->DataFile && t->DataFile->IsMemory;
}

std::string NodeKindName(const TExpToken* node) {
    switch (node->Kind) {
    case etkColumn: return "column";
    case etkConstant: return "constant";
    case etkFunction: return "function";
    default: return "expression";
    }
}

}  // namespace

void TDataQuery::BindUpdateFields(bool starAllowed) {
    for (std::size_t i = 0; i < UpdateColumns.size(); ++i) {
        TUpdateField& column = *UpdateColumns[i];
        const std::string bad = "Invalid column name '" + column.ColumnName +
                                "' or table correlation name '" + column.CorrelationName +
                                "' specified in table columns";
        if (column.ColumnName == "*") {
            TSourceTable* table = starAllowed ? FindSourceTable(column.CorrelationName) : nullptr;
            if (!table || !table->Cursor) PlanError(bad);
            UpdateColumns.erase(UpdateColumns.begin() + std::ptrdiff_t(i));
            AppendTableUpdateFields(table);
            --i;
            continue;
        }
        std::int32_t number = 0;
        TSourceTable* table = FindColumnTable(column.CorrelationName, column.ColumnName, number);
        const TFieldDefinition* d =
            table && table->Cursor && number != 0 ? table->Cursor->GetSourceFieldDef(number) : nullptr;
        if (!d) PlanError(bad);
        BindUpdateField(column, table, number, *d);
    }
    if (UpdateColumns.size() != UpdateValues.size())
        PlanError("The number of values must match the number of table columns");
}

void TDataQuery::BindUpdateField(TUpdateField& column, TSourceTable* table, std::int32_t number,
                                 const TFieldDefinition& d) {
    column.SourceTable = table;
    column.CorrelationName = table->CorrelationName;
    column.ColumnName = d.GetName();
    column.FieldNumber = std::uint16_t(number);
    column.DataType = d.GetDataType();
    column.Subtype = d.GetDataSubtype();
    column.Size = std::uint16_t(d.GetPhysicalSize());
    column.Scale = std::uint8_t(d.GetPhysicalDecimals());
    if (column.DataType == dtBlob) HasBlobColumns = true;
}

void TDataQuery::AppendTableUpdateFields(TSourceTable* table) {
    TDataCursor& cursor = *table->Cursor;
    for (std::int32_t n = 1; n <= cursor.GetFieldCount(); ++n) {
        const TFieldDefinition* d = cursor.GetSourceFieldDef(n);
        if (!d || d->Bytes[485]) continue;  // hidden
        auto column = std::make_unique<TUpdateField>(this);
        BindUpdateField(*column, table, n, *d);
        UpdateColumns.push_back(std::move(column));
    }
}

void TDataQuery::BindInsertSelectValues() {
    TDataQuery& source = *SubQueries.front();
    UpdateValues.clear();
    for (const auto& result : source.ResultColumns) {
        auto value = std::make_unique<TUpdateValue>(this);
        value->ValueText = result->ExpressionText;
        TExpToken* column = AcquireExpToken();
        column->Kind = etkColumn;
        column->ColumnName = result->ResultColumnName;
        column->ColumnNumber = result->ResultColumnNumber;
        column->DataType = result->ResultType;
        column->Subtype = result->ResultSubtype;
        column->SetDataSize(result->ResultSize);
        column->Scale = result->ResultScale;
        value->Value = column;
        UpdateValues.push_back(std::move(value));
    }
}

void TDataQuery::CheckUpdateValues() {
    const bool insertSelect = Kind == skInsert && !SubQueries.empty();
    if (insertSelect) return;
    const char* context = Kind == skUpdate ? "update values" : "insert values";
    for (std::size_t i = 0; i < UpdateValues.size() && i < UpdateColumns.size(); ++i) {
        TUpdateValue& value = *UpdateValues[i];
        const TUpdateField& column = *UpdateColumns[i];
        if (Kind == skUpdate)
            TypeCheckExpression(ISAM_SQLPARSE, "", "", context, value.Value, nullptr, this,
                                &ResolveSourceColumn, false, false, this);
        else
            TypeCheckExpression(ISAM_SQLPARSE, "", "", context, value.Value, nullptr, nullptr, nullptr, false,
                                false, this);
        TExpToken* node = value.Value;
        if (node->Kind != etkConstant || node->IsNull || node->DataType == column.DataType) continue;
        if (column.DataType == dtBlob ? BlobTakes(*node)
                                      : ConstantConverts(*node, column.DataType, column.Size, column.Scale))
            continue;
        PlanError("Type mismatch between column '" + column.ColumnName + "' and " + NodeKindName(node) +
                  " '" + value.ValueText + "' in " + context);
    }
}

bool TDataQuery::ConstantConverts(const TExpToken& node, std::uint8_t type, std::int32_t size,
                                  std::uint8_t scale) {
    std::vector<std::uint8_t> probe(ValueBufferSize, 0);
    std::memcpy(probe.data(), node.Value(), std::min<std::size_t>(std::size_t(node.Size), ValueBufferSize));
    return ConvertFieldValue(node.DataType, node.Size, node.Scale, type, size, scale, probe.data());
}

// A BLOB column takes text, memo, byte and BLOB values as their bytes.
bool TDataQuery::BlobTakes(const TExpToken& value) {
    return IsStringOrMemoType(value.DataType, value.Subtype) || value.DataType == dtBlob ||
           value.DataType == dtBytes || value.DataType == dtVarBytes;
}

void TDataQuery::WriteUpdateValue(const TUpdateField& column, const TExpToken& value, const std::string& text,
                                  std::uint8_t* record, const char* statement) {
    TDataCursor& cursor = *column.SourceTable->Cursor;
    if (column.DataType == dtBlob) {
        WriteBlobValue(column, value, text, record, statement);
        return;
    }
    if (value.IsNull) {
        cursor.PutFieldData(column.FieldNumber, record, nullptr);
        return;
    }
    std::vector<std::uint8_t>& buffer = valueArea_;
    buffer.assign(ValueBufferSize + 16, 0);
    std::memcpy(buffer.data(), value.Value(),
                std::min<std::size_t>(std::size_t(value.Size), ValueBufferSize));
    if (value.DataType != column.DataType &&
        !ConvertFieldValue(value.DataType, value.Size, value.Scale, column.DataType, column.Size,
                           column.Scale, buffer.data()))
        TypeMismatch(column, text, statement);
    cursor.PutFieldData(column.FieldNumber, record, buffer.data());
}

void TDataQuery::TypeMismatch(const TUpdateField& column, const std::string& text,
                              const char* statement) const {
    PlanError("Type mismatch between column " + column.ColumnName + " and constant value " + text + " in " +
              statement + " statement");
}

// The BLOB is opened on the record and emptied, and takes the value's bytes
// (text without its terminating zero); the cursor writes it with the record.
void TDataQuery::WriteBlobValue(const TUpdateField& column, const TExpToken& value, const std::string& text,
                                std::uint8_t* record, const char* statement) {
    if (!value.IsNull && !BlobTakes(value)) TypeMismatch(column, text, statement);
    TDataCursor& cursor = *column.SourceTable->Cursor;
    const std::int32_t field = column.FieldNumber;
    std::int32_t size = 0;
    cursor.OpenBlob(field, record, false, size, true, false, 2);
    cursor.TruncateBlob(field, record, false, 0);
    if (value.IsNull) return;
    const auto* bytes = reinterpret_cast<const char*>(value.Value());
    std::size_t length = std::size_t(std::max<std::int32_t>(std::min(value.Size, value.Capacity()), 0));
    if (IsStringOrMemoType(value.DataType, value.Subtype))
        length = strnlen(bytes, length);
    else if (value.DataType == dtBlob && length > 0)
        --length;  // a BLOB read for an expression ends in a zero of its own
    if (length > 0) cursor.PutBlob(field, record, false, std::int32_t(length), bytes, 0);
}

// --- the transaction of a data change ---

void TDataQuery::BeginChanges() {
    TSourceTable& target = *target_;
    TDataDirectory* database = target.Cursor->Database;
    ownTransaction_ = !database->InTransaction;
    changed_ = 0;
    RowsAffected = 0;
    if (ownTransaction_) {
        if (!CommitIntervalGiven) {
            const TDataEngine* engine = DataEngine();
            const std::int32_t size = std::max(target.Cursor->GetRecordSize(), 1);
            const std::int32_t bufferSize = engine ? engine->MaxTableDataBufferSize : 32768;
            const std::int32_t bufferCount = engine ? engine->MaxTableDataBufferCount : 8192;
            CommitInterval = std::min(bufferSize * 2 / size, bufferCount);
        }
        database->StartTransaction();
    }
    // records larger than twice the buffer, or COMMIT INTERVAL 0, would give 0
    CommitInterval = std::max<std::int32_t>(CommitInterval, 1);
}

void TDataQuery::RowChanged() {
    ++changed_;
    TDataCursor& cursor = *target_->Cursor;
    const bool commitNow = changed_ % CommitInterval == 0 && (ownTransaction_ || CommitIntervalGiven);
    if (commitNow) {
        cursor.Database->Commit(Flush != 0, false);
        cursor.SaveChangeCounters();
    }
    if (!ownTransaction_ || commitNow) RowsAffected = changed_;
}

void TDataQuery::EndChanges(bool stopped) {
    TDataDirectory* database = target_->Cursor->Database;
    if (!ownTransaction_) return;
    if (stopped) {
        database->Rollback();
        return;
    }
    database->Commit(true, true);
    RowsAffected = changed_;
}

void TDataQuery::AbortChanges() {
    if (!ownTransaction_) return;
    try {
        ReleaseTargetTable();
    } catch (...) {
        // the rollback below ends the lock
    }
    try {
        target_->Cursor->Database->Rollback();
    } catch (...) {
        // the error that brought us here is the one to report
    }
}

void TDataQuery::HoldTargetTable() {
    targetTableLocked_ = ownTransaction_ && target_->Cursor->TryLockTable();
}

void TDataQuery::ReleaseTargetTable() {
    // Inside the transaction the release waits for its end.
    if (!targetTableLocked_) return;
    targetTableLocked_ = false;
    target_->Cursor->UnlockTable();
}

void TDataQuery::RunChanges(const std::function<bool()>& body) {
    BeginChanges();
    bool finished = false;
    try {
        HoldTargetTable();
        finished = body();
        ReleaseTargetTable();
    } catch (...) {
        AbortChanges();
        throw;
    }
    EndChanges(!finished);
}

// --- the executors ---

void TDataQuery::InsertValues() {
    RowsAffected = 0;
    TSourceTable& target = *target_;
    std::vector<std::uint8_t> record = target.Cursor->NewRecordBuffer();
    target.Cursor->InitRecord(record.data());
    for (std::size_t i = 0; i < UpdateValues.size(); ++i) {
        // A constant (a parameter too) is its own value.
        const TExpToken* node = UpdateValues[i]->Value;
        if (node && node->Kind == etkConstant) {
            WriteUpdateValue(*UpdateColumns[i], *node, UpdateValues[i]->ValueText, record.data(), "INSERT");
            continue;
        }
        TExpToken* value = EvaluateExpression(node, nullptr, nullptr, LocaleId, nullptr);
        try {
            WriteUpdateValue(*UpdateColumns[i], *value, UpdateValues[i]->ValueText, record.data(), "INSERT");
        } catch (...) {
            ReleaseExpToken(value);
            throw;
        }
        ReleaseExpToken(value);
    }
    // Nothing reads the target's position after an INSERT: it stands on no
    // record, and no append looks for it again.
    target.Cursor->SetNoCurrentRecord();
    target.Cursor->AppendRecord(record.data(), false);
    RowsAffected = 1;
}

namespace {

struct TResultRecordReader {
    TDataCursor* Cursor;
    const std::uint8_t* Record;
};

void ReadInsertSourceColumn(void* object, void*, TExpToken* result) {
    auto* reader = static_cast<TResultRecordReader*>(object);
    const TFieldDefinition* d = reader->Cursor->FieldDefByNumber(result->ColumnNumber);
    if (!d) {
        result->IsNull = 1;
        return;
    }
    result->DataType = d->GetDataType();
    result->Subtype = d->GetDataSubtype();
    if (d->GetDataType() == dtBlob) {
        ReadBlobColumn(*reader->Cursor, reader->Record + d->GetOffset(), result);
        return;
    }
    result->SetDataSize(std::max<std::int32_t>({result->Size, d->GetPhysicalSize(), 16}));
    std::fill_n(result->Value(), result->Size, 0);
    result->IsNull = reader->Cursor->ReadFieldValue(*d, reader->Record, result->Value()) ? 1 : 0;
}

// Rows of a batch at most: their keys go into each index in key order.
constexpr std::int32_t kAppendBatchRows = 8192;

}  // namespace

void TDataQuery::InsertSelect() {
    TSourceTable& target = *target_;
    TDataQuery& source = *SubQueries.front();
    TDataCursor& from = *source.ResultCursor;
    std::vector<std::uint8_t> in = from.NewRecordBuffer();
    // A result column stored as its target column is (same type and size,
    // no BLOB) is copied: its evaluation would give the same bytes.
    std::vector<const TFieldDefinition*> copied(UpdateValues.size(), nullptr);
    std::size_t widest = 16;
    for (std::size_t i = 0; i < UpdateValues.size() && i < UpdateColumns.size(); ++i) {
        const TExpToken* value = UpdateValues[i]->Value;
        const TUpdateField& column = *UpdateColumns[i];
        const TFieldDefinition* d =
            value && value->Kind == etkColumn ? from.FieldDefByNumber(value->ColumnNumber) : nullptr;
        const TFieldDefinition* t = target.Cursor->FieldDefByNumber(column.FieldNumber);
        if (!d || !t || d->GetDataType() == dtBlob || d->GetDataType() != t->GetDataType() ||
            d->GetDataType() != column.DataType || d->GetPhysicalSize() != t->GetPhysicalSize())
            continue;
        copied[i] = d;
        widest = std::max(widest, std::size_t(d->GetPhysicalSize()) + 16);
    }
    std::vector<std::uint8_t> bytes(widest, 0);
    // BLOB values stay open on the record they were written into: those
    // rows go one by one.
    TAppendBatch batch(*target.Cursor, HasBlobColumns ? 1 : kAppendBatchRows);
    auto rowChanged = [this] { RowChanged(); };
    // The values read the sub-select's row in its result layout.
    auto insert = [&] {
        std::uint8_t* record = batch.Next();
        target.Cursor->InitRecord(record);
        TResultRecordReader reader{&from, in.data()};
        for (std::size_t i = 0; i < UpdateValues.size(); ++i) {
            if (copied[i]) {
                const bool isNull = from.ReadFieldValue(*copied[i], in.data(), bytes.data());
                target.Cursor->PutFieldData(UpdateColumns[i]->FieldNumber, record,
                                            isNull ? nullptr : bytes.data());
                continue;
            }
            TExpToken* value = EvaluateExpression(UpdateValues[i]->Value, nullptr, &reader, LocaleId,
                                                  &ReadInsertSourceColumn);
            try {
                WriteUpdateValue(*UpdateColumns[i], *value, UpdateValues[i]->ValueText, record, "INSERT");
            } catch (...) {
                ReleaseExpToken(value);
                throw;
            }
            ReleaseExpToken(value);
        }
        batch.Add();
        if (batch.Full(CommitInterval - changed_ % CommitInterval)) batch.Flush(rowChanged);
    };
    // The rows gathered go in at the end, also after a failure or a stop.
    auto flushing = [&](const std::function<bool()>& rows) {
        return [&, rows] { return batch.Gather(rows, rowChanged); };
    };
    if (StreamsInsertRows()) {
        RunChanges(flushing([&] {
            source.PlaceScanFilters();
            return source.ScanRows([&] {
                source.BuildResultRow(in.data());
                insert();
                return true;
            });
        }));
        return;
    }
    RunChanges(flushing([&] {
        from.SetToBegin();
        while (from.GetNextRecord(in.data()) == 0)
            if (in[0] == 0) insert();
        return true;
    }));
}

bool TDataQuery::StreamsInsertRows() const {
    if (Kind != skInsert || SubQueries.size() != 1) return false;
    const TDataQuery& source = *SubQueries.front();
    if (source.LiveResult || !source.ResultCursor || !source.SubQueries.empty() ||
        !source.UnionMembers.empty() || !source.IdentityTables.empty())
        return false;
    if (source.AllAggregate || source.HasGroupBy || source.HasHaving || source.Distinct ||
        source.HasOrderBy || source.TopCount >= 0 || source.MaxRowCount >= 0)
        return false;
    for (const auto& column : source.ResultColumns) {
        const TFieldDefinition* d = source.ResultCursor->FieldDefByNumber(column->ResultColumnNumber);
        if (!d || d->GetDataType() == dtBlob || column->AggregateKind != agNone) return false;
    }
    if (source.ReadsInsertTarget()) return false;
    const TDataTable* written = target_ && target_->Cursor ? target_->Cursor->Table : nullptr;
    if (!written) return false;
    for (const auto& table : source.SourceTables)
        if (!table->Cursor || !table->Cursor->Table || SameStoredTable(*table->Cursor->Table, *written))
            return false;
    return true;
}

namespace {

// Whether an expression reads a column of a source table other than target.
bool ReadsOtherTable(const TExpToken* node, const TSourceTable* target) {
    std::vector<const TExpToken*> pending{node};
    while (!pending.empty()) {
        const TExpToken* n = pending.back();
        pending.pop_back();
        if (!n) continue;
        if (n->Kind == etkColumn && n->SourceTable && n->SourceTable != target) return true;
        pending.push_back(n->Left);
        pending.push_back(n->Right);
        for (const TExpToken* a : n->Arguments) pending.push_back(a);
    }
    return false;
}

}  // namespace

// Each qualifying row is changed once. A table on disk alone, walked in
// record order and testing each row itself (no key range, no filter of its
// cursor, no sub-select), changes its rows as the scan meets them: a
// change moves no row ahead of or behind the scan, and each record is read
// once. Otherwise the rows are found first and changed after the scan, in
// record order, each with the values of the first combined row the scan
// found it in: the scan may walk an index on a changed column, or read the
// table again. In memory a scan that only finds the rows reads them in
// blocks past the cache, which costs less than a pass through it.
void TDataQuery::UpdateRows() {
    TSourceTable& target = *target_;
    PlaceScanFilters();
    if (!StoredInMemory(target) && SourceTables.size() == 1 && SubQueries.empty() && !target.HasKeyRange() &&
        !target.HasCursorFilters()) {
        UpdateInRecordOrder(target);
        return;
    }
    // The joined tables' rows travel with a row whose values read them.
    std::vector<TSourceTable*> others;
    for (const auto& value : UpdateValues)
        if (ReadsOtherTable(value->Value, &target)) {
            for (const auto& table : SourceTables)
                if (table.get() != &target) others.push_back(table.get());
            break;
        }
    struct TPendingRow {
        std::int32_t Slot;
        std::size_t Joined;  // the joined rows' bytes in joinedRows
    };
    std::vector<TPendingRow> pending;
    std::vector<std::uint8_t> joinedRows;
    // Driving the scan, the target reads its rows in record order, unless
    // a stretch of an index holds the rows to change.
    if (GetFirstSourceTable() == &target && !target.HasKeyRange()) target.Cursor->SetIndexNumber(NoIndex);
    RunChanges([&] {
        // The progress follows the changes, which the handler may stop.
        const bool finished = ScanRows(
            [&] {
                // Below an outer join the target may stand at its end: no row of its own.
                if (target.AtEnd || target.AtBeginning) return true;
                const std::int32_t slot = target.RowSlot();
                if (!pending.empty() && pending.back().Slot == slot) return true;
                pending.push_back({slot, joinedRows.size()});
                for (const TSourceTable* table : others)
                    joinedRows.insert(joinedRows.end(), table->RecordBuffer.begin(),
                                      table->RecordBuffer.end());
                return true;
            },
            false, !target.Cursor->IsRemote());
        if (!finished) return false;
        std::stable_sort(pending.begin(), pending.end(),
                         [](const TPendingRow& a, const TPendingRow& b) { return a.Slot < b.Slot; });
        pending.erase(
            std::unique(pending.begin(), pending.end(),
                        [](const TPendingRow& a, const TPendingRow& b) { return a.Slot == b.Slot; }),
            pending.end());
        target.ResetScan();
        return GotoPendingRows(
            target, pending.size(), [&](std::size_t i) { return pending[i].Slot; },
            [&](std::size_t i, std::vector<std::uint8_t>& record) {
                std::size_t at = pending[i].Joined;
                for (TSourceTable* table : others) {
                    std::copy_n(joinedRows.begin() + std::ptrdiff_t(at), table->RecordBuffer.size(),
                                table->RecordBuffer.begin());
                    at += table->RecordBuffer.size();
                }
                target.RecordBuffer = record;
                ChangeRow(target, record);
            });
    });
}

void TDataQuery::UpdateInRecordOrder(TSourceTable& target) {
    target.Cursor->SetIndexNumber(NoIndex);
    std::vector<std::uint8_t> record = target.Cursor->NewRecordBuffer();
    RunChanges([&] {
        return ScanRows([&] {
            record = target.RecordBuffer;
            if (target.Cursor->GetCurrentRecord(record.data(), true) != 0) return true;
            target.RecordBuffer = record;
            ChangeRow(target, record);
            target.Cursor->GetCurrentRecord(target.RecordBuffer.data());
            return true;
        });
    });
}

// Writes the SET values into the target's current row (read into record
// and into the target's record buffer, which the values read).
void TDataQuery::ChangeRow(TSourceTable& target, std::vector<std::uint8_t>& record) {
    try {
        for (std::size_t i = 0; i < UpdateValues.size(); ++i) {
            TExpToken* value =
                EvaluateExpression(UpdateValues[i]->Value, nullptr, nullptr, LocaleId, &ReadSourceColumn);
            try {
                WriteUpdateValue(*UpdateColumns[i], *value, UpdateValues[i]->ValueText, record.data(),
                                 "UPDATE");
            } catch (...) {
                ReleaseExpToken(value);
                throw;
            }
            ReleaseExpToken(value);
        }
        target.Cursor->ModifyRecord(record.data());
    } catch (...) {
        target.Cursor->CancelRecord();
        throw;
    }
    RowChanged();
}

// Goes to each of count rows by its record number (slotOf(i), ascending),
// locks it and hands it to change, skipping rows deleted meanwhile. The
// progress counts the rows gone to; false when the handler stopped it.
bool TDataQuery::GotoPendingRows(TSourceTable& target, std::size_t count,
                                 const std::function<std::int32_t(std::size_t)>& slotOf,
                                 const std::function<void(std::size_t, std::vector<std::uint8_t>&)>& change) {
    std::vector<std::uint8_t> record = target.Cursor->NewRecordBuffer();
    // On disk, going to a row reads the live ones after it along (the
    // scan's filters dropped, every live slot counts); in memory a read
    // costs less than loading rows that are not needed.
    const int direction = StoredInMemory(target) ? TBufferedFile::dirNone : TBufferedFile::dirForward;
    target.Cursor->SetIndexNumber(NoIndex);  // positions by physical record number
    const int step = std::max(GetProgressPercentStep(), 1);
    int reported = 0;
    bool stop = false;
    for (std::size_t i = 0; i < count; ++i) {
        const int percent = int(std::uint64_t(i + 1) * 100 / count);
        if (percent >= reported + step) {
            reported = percent;
            ReportQueryProgress(percent, stop);
            if (stop) return false;
        }
        if (slotOf(i) < 1) continue;
        target.Cursor->GotoPhysicalRecNo(slotOf(i), direction);
        if (target.Cursor->GetCurrentRecord(record.data()) != 0 ||
            target.Cursor->GetCurrentRecord(record.data(), true) != 0)
            continue;
        if (record[0] != 0) continue;  // deleted
        change(i, record);
    }
    if (reported < 100) ReportQueryProgress(100, stop);
    return true;
}

void TDataQuery::DeleteRows() {
    TSourceTable& target = *target_;
    PlaceScanFilters();
    std::vector<std::int32_t> doomed;
    // The rows are found first and deleted after the scan, so that the
    // scan never stands on a deleted record.
    RunChanges([&] {
        const bool finished = ScanRows(
            [&] {
                if (target.AtEnd || target.AtBeginning) return true;
                const std::int32_t slot = target.RowSlot();
                if (doomed.empty() || doomed.back() != slot) doomed.push_back(slot);
                return true;
            },
            false, !target.Cursor->IsRemote());
        if (!finished) return false;
        std::sort(doomed.begin(), doomed.end());
        doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
        target.ResetScan();
        return GotoPendingRows(
            target, doomed.size(), [&](std::size_t i) { return doomed[i]; },
            [&](std::size_t, std::vector<std::uint8_t>& record) {
                // The next one is gone to by its number: no repositioning.
                target.Cursor->DeleteRecord(record.data(), false);
                RowChanged();
            });
    });
}

void TDataQuery::PlaceScanFilters() {
    ResetSourceFilters();
    joinEvaluator_.reset();
    rowEvaluator_.reset();
    RefreshSourceTables();
    RefreshIdentTables();
    ApplyWhereFilters(1);
    if (ShouldReorderJoins()) ReorderJoins();
    ApplyWhereFilters(0);
    for (auto& table : SourceTables) table->AllocRecordBuffer();
}

void TDataQuery::PrepareDataChange() {
    OpenSourceTables();
    AllocSourceRecordBuffers();
    target_ = GetFirstSourceTable();
    CheckAccess(target_->Cursor->Database);
    if (Kind == skInsert) {
        if (!SubQueries.empty()) BindInsertSelectValues();
        BindUpdateFields(true);
        CheckUpdateValues();
        OpenIdentTables();
        return;
    }
    OpenIdentTables();
    BuildJoinTree();
    RemoveRedundantLinks();
    if (Kind == skUpdate) {
        BindUpdateFields(false);
        CheckUpdateValues();
    }
    CheckConditions();
}
