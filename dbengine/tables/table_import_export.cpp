// Delimited text import into and export from a table (delimited_text.h
// holds the text format).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dbengine/core/engine.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/delimited_text.h"
#include "dbengine/tables/remote_cursor.h"
#include "platform/base/string_utils.h"

namespace {

// Reports a percentage when it grew by the step; 100 at the end.
class TPercentReport {
public:
    // The step is at least 1, so a setting of zero or less still reports only when the percentage
    // has grown.
    explicit TPercentReport(TDataCursor& cursor)
        : cursor_(cursor), every_(std::max(1, cursor.GetProgressStepPercent())) {}
    void Report(int percent) {
        // Counts from the last value reported, not from fixed marks: with a step of 5, 3 is passed
        // over, 7 is reported and the next report comes at 12 or above.
        if (percent >= last_ + every_) {
            cursor_.DoProgress(percent);
            last_ = percent;
        }
    }
    void Finish() {
        // Skipped when the loop has already reported 100, so the end is not announced twice.
        if (last_ != 100) cursor_.DoProgress(100);
    }

private:
    TDataCursor& cursor_;
    int every_;
    int last_ = 0;
};

}  // namespace

void TDataCursor::FailTransfer(uint16_t code, const std::string& message, const std::string& field) const {
    TErrorContext context;
    // Database may be null here, in which case the error carries an empty database name.
    context.DatabaseName = Database ? Database->GetNameOrPath() : std::string();
    context.TableName = TableName;
    context.FieldName = field;
    context.Message = message;
    RaiseEngineError(code, context);
}

// The position in fields is the column in the text, and a null entry skips that column. With
// header set, the first line replaces the list the caller passed in. Returns the number of records
// appended; when a later line fails, nothing here takes back those already added.
int32_t TDataCursor::ImportTable(const std::string& fileName, const TDelimitedFormat& format, bool header,
                                 std::vector<const TFieldDefinition*>& fields, int32_t capacity) {
    if (fields.empty() && !header) FailTransfer(ISAM_IMPORTERROR, "No fields specified for import data");
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteTransfer(true, fileName, format, header, fields);
    TErrorContext context;
    context.DatabaseName = Database->GetNameOrPath();
    context.TableName = TableName;
    TDelimitedTextReader reader(fileName, false, format.Delimiter, context);
    std::vector<uint8_t> record = NewRecordBuffer();
    uint8_t value[ValueBufferSize];
    TPercentReport progress(*this);
    bool headerLine = header;
    int32_t appended = 0, blocks = 0;
    TDelimitedLine line;
    while (reader.ReadLine(line)) {
        if (headerLine) {
            headerLine = false;
            if (line.Values.empty()) FailTransfer(ISAM_IMPORTERROR, "No fields specified for import data");
            fields.clear();
            for (const auto& [column, name] : line.Values) {
                if (column >= capacity)
                    FailTransfer(ISAM_IMPORTERROR, "Invalid number of fields in import data");
                const TFieldDefinition* d = FieldDefByName(Trim(name));
                if (!d) Fail(ISAM_OUTOFRANGE, {}, Trim(name));
                // Columns without a name leave null entries: names in columns 0 and 2 give a list
                // of three with a null in the middle.
                if (fields.size() <= size_t(column)) fields.resize(size_t(column) + 1, nullptr);
                fields[size_t(column)] = d;
            }
            continue;
        }
        // A line without content adds no record and is not counted.
        if (line.HasContent) {
            InitRecord(record.data());
            for (const auto& [column, text] : line.Values) {
                if (size_t(column) >= fields.size())
                    FailTransfer(ISAM_IMPORTERROR, "Invalid number of fields in import data");
                const TFieldDefinition* d = fields[size_t(column)];
                if (!d) continue;
                if (d->GetDataType() == dtBlob) {
                    // Blob fields are written without a value whatever the text holds, matching
                    // the export, which leaves them empty.
                    WriteFieldValue(*d, record.data(), nullptr);
                    continue;
                }
                if (!ImportValueBytes(*d, text, format, value))
                    FailTransfer(ISAM_IMPORTERROR, "Invalid data value in import data", d->GetName());
                WriteFieldValue(*d, record.data(), value);
            }
            AppendRecord(record.data());
            ++appended;
        }
        // Reports at most once per block read instead of once per line. The size test also keeps
        // the division from a zero: 300 of 1000 bytes read gives 30.
        if (reader.BlocksRead() != blocks && reader.FileSize() > 0) {
            blocks = reader.BlocksRead();
            progress.Report(int(std::lround(double(reader.BytesRead()) * 100 / double(reader.FileSize()))));
        }
    }
    progress.Finish();
    return appended;
}

int32_t TDataCursor::ExportTable(const std::string& fileName, const TDelimitedFormat& format, bool header,
                                 const std::vector<const TFieldDefinition*>& fields) {
    if (fields.empty()) FailTransfer(ISAM_EXPORTERROR, "No fields specified for export data");
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteTransfer(false, fileName, format, header, fields);
    TDelimitedTextWriter writer(fileName, false, format.Delimiter);
    if (header) {
        for (const TFieldDefinition* d : fields) writer.AddValue(d->GetName(), false);
        writer.EndLine();
    }
    std::vector<uint8_t> record = NewRecordBuffer();
    uint8_t value[ValueBufferSize];
    TPercentReport progress(*this);
    // Taken once before the loop and used for the percentage alone; the loop itself runs until
    // GetNextRecord returns something other than 0.
    const int32_t total = GetRecordCount();
    int32_t written = 0;
    std::string text;
    // The export walks the cursor itself, so its position moves and is not restored here.
    SetToBegin();
    while (GetNextRecord(record.data()) == 0) {
        for (const TFieldDefinition* d : fields) {
            // The type is tested first, so a blob is never read into the value buffer; it is
            // exported like a null, as an empty value.
            const bool isNull = d->GetDataType() == dtBlob || ReadFieldValue(*d, record.data(), value);
            if (isNull) {
                writer.AddValue({}, false);
                continue;
            }
            if (!ExportValueText(*d, value, format, text))
                FailTransfer(ISAM_EXPORTERROR, "Error exporting data value", d->GetName());
            writer.AddValue(text, d->GetDataType() == dtString);
        }
        writer.EndLine();
        ++written;
        // A total of zero would divide by zero, so it reports nothing here; 50 of 200 records
        // gives 25.
        if (total > 0) progress.Report(int(std::lround(double(written) * 100 / total)));
    }
    // The writer finishes first, so a failure there comes before 100 percent is reported.
    writer.Finish();
    progress.Finish();
    return written;
}
