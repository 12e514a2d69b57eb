// EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR and UPGRADE TABLE: each is
// one call of the target table's cursor, with the cursor's progress, steps
// and log lines handed on to the statement's handlers. With IF EXISTS a
// missing table is left alone.
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/opened_table.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/delimited_text.h"

void TDataQuery::EmptyTable() {
    if (SkipMissingTarget()) return;
    TDataCursor& cursor = TargetCursor();
    TOpenedTable table(cursor);
    // Counted before the table is emptied, as afterwards the number would be gone.
    const std::int32_t count = cursor.GetTableRecordCount();
    cursor.EmptyTable();
    // Closed explicitly before the result is set, so RowsAffected changes only once the close has
    // gone through. Export and import follow the same order.
    table.Close();
    RowsAffected = count;
}

void TDataQuery::OptimizeTable() {
    if (SkipMissingTarget()) return;
    TDataCursor& cursor = TargetCursor();
    // The handlers must be connected before the call, because the whole work happens inside it.
    ForwardProgress(cursor);
    RowsAffected = cursor.OptimizeTable(IndexName, NoBackup);
}

// Without a column list the fields come in the table's own order, otherwise in the order of the
// names. The pointers lead to the cursor's definitions and must not outlive them.
std::vector<const TFieldDefinition*> TDataQuery::TransferFields(TDataCursor& cursor) const {
    std::vector<const TFieldDefinition*> fields;
    if (ColumnNames) {
        for (const std::string& name : *ColumnNames) fields.push_back(cursor.FieldDefByName(name));
    } else {
        for (const TFieldDefinition& d : cursor.FieldDefs) fields.push_back(&d);
    }
    return fields;
}

namespace {

// Shared by export and import, so equal clauses describe an equal file format in both directions.
TDelimitedFormat TransferFormat(const TDataQuery& query) {
    TDelimitedFormat format;
    format.Delimiter = query.Delimiter;
    format.DecimalChar = query.DecimalSeparator;
    format.DateFormat = query.DateFormat;
    format.TimeFormat = query.TimeFormat;
    return format;
}

}  // namespace

void TDataQuery::ExportTable() {
    if (SkipMissingTarget()) return;
    TDataCursor& cursor = TargetCursor();
    TOpenedTable table(cursor);
    const std::vector<const TFieldDefinition*> fields = TransferFields(cursor);
    ForwardProgress(cursor);
    const std::int32_t written = cursor.ExportTable(FileName, TransferFormat(*this), WithHeaders, fields);
    table.Close();
    RowsAffected = written;
}

void TDataQuery::ImportTable() {
    if (SkipMissingTarget()) return;
    TDataCursor& cursor = TargetCursor();
    TOpenedTable table(cursor);
    std::vector<const TFieldDefinition*> fields = TransferFields(cursor);
    ForwardProgress(cursor);
    // The number of fields is passed along with the list, so it has to be taken from the finished
    // list.
    const std::int32_t capacity = std::int32_t(fields.size());
    const std::int32_t appended =
        cursor.ImportTable(FileName, TransferFormat(*this), WithHeaders, fields, capacity);
    table.Close();
    RowsAffected = appended;
}

void TDataQuery::VerifyTable() {
    if (SkipMissingTarget()) return;
    TDataCursor& cursor = TargetCursor();
    ForwardStepsAndLog(cursor);
    // Verifying runs the same cursor method as REPAIR TABLE, told apart by the first argument.
    // RowsAffected is not set here, nor by the repair and the upgrade.
    cursor.RepairTable(true, false, false);
}

void TDataQuery::RepairTable() {
    if (SkipMissingTarget()) return;
    TDataCursor& cursor = TargetCursor();
    ForwardStepsAndLog(cursor);
    cursor.RepairTable(false, false, ForceIndexRebuild);
}

void TDataQuery::UpgradeTable() {
    // Tested before TargetCursor is asked for, as in each statement here, so a skipped statement
    // never touches the cursor.
    if (SkipMissingTarget()) return;
    TDataCursor& cursor = TargetCursor();
    ForwardStepsAndLog(cursor);
    cursor.UpgradeTable();
}
