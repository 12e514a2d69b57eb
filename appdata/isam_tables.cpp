/*
 * Adapts the database components to the data layer's interfaces for databases, tables and fields.
 * TIsamTables hands out the database and table adapters, each owning one component and passing
 * calls through to it; a table in turn creates field adapters on request. Key values are turned
 * into Variants on the way down. Beyond forwarding, the adapters check texts against the table's
 * code page, cache the field adapters and convert the name tables to Unicode.
 */
#include "appdata/isam_tables.h"

#include <algorithm>
#include <map>

#include "appdata/unicode_tables.h"
#include "dbengine/components/components_unit.h"
#include "dbengine/components/isam_database.h"
#include "dbengine/components/isam_session.h"
#include "dbengine/components/isam_table.h"
#include "platform/base/code_page.h"
#include "platform/base/streams.h"

namespace {

// Presents one component field to the data layer. Streams are handled by the field's kind: a blob
// transfers its own content, other fields go through their string value.
class TIsamZidField : public TZidField {
public:
    explicit TIsamZidField(TField* field) : field_(field) {}
    std::string AsString() const override { return field_->AsString(); }
    int AsInteger() const override { return field_->AsInteger(); }
    bool AsBoolean() const override { return field_->AsBoolean(); }
    // A text the table's code page cannot hold is refused, never narrowed:
    // the row being edited or appended is given up, nothing of it written.
    void SetAsString(const std::string& value) override {
        TDataSet* table = field_->DataSet();
        // A field without a dataset skips this check, as there is no code page to compare with.
        if (table && !Utf8FitsCodePage(value, table->TextCodePage())) {
            table->Cancel();
            throw EDatabaseError("\"" + value + "\" has characters that the field " + field_->FieldName() +
                                 " of this data folder cannot store.");
        }
        field_->SetAsString(value);
    }
    void SaveToStream(TStream& stream) const override {
        auto* blob = dynamic_cast<TBlobField*>(field_);
        if (blob) {
            blob->SaveToStream(stream);
            return;
        }
        // The bytes go out bare, with neither a length nor a terminator, so the reader must take
        // the end of the stream as the end of the text.
        const std::string text = field_->AsString();
        stream.Write(text.data(), int64_t(text.size()));
    }

    void LoadFromStream(TStream& stream) override {
        if (auto* blob = dynamic_cast<TBlobField*>(field_)) {
            blob->LoadFromStream(stream);
            return;
        }
        // Takes what lies between the current position and the end, so the caller must position
        // the stream first: size 10 at position 4 gives 6 bytes. The lower bound of 0 keeps a
        // position past the end from turning into a huge unsigned length.
        std::string bytes(size_t(std::max<int64_t>(0, stream.Size() - stream.Position())), '\0');
        if (!bytes.empty()) stream.ReadBuffer(bytes.data(), int64_t(bytes.size()));
        field_->SetAsString(bytes);
    }
    void Clear() override { field_->Clear(); }

private:
    // Borrowed from the table component, so this adapter must not outlive the field.
    TField* field_;
};

// An integer key stays an integer in the Variant; anything else is taken as a string.
Variant ValueOf(const TKeyValue& v) {
    if (std::holds_alternative<int>(v)) return Variant(std::get<int>(v));
    return Variant(std::get<std::string>(v));
}

// The order is kept, since each value is matched to a key field by its position.
std::vector<Variant> ValuesOf(const TKeyValues& values) {
    std::vector<Variant> out;
    for (const auto& v : values) out.push_back(ValueOf(v));
    return out;
}

class TIsamZidTable : public TZidTable {
public:
    TIsamZidTable() : table_(std::make_unique<TIsamTable>(nullptr)) {}
    std::string DatabaseName() const override { return table_->DatabaseName(); }
    void SetDatabaseName(const std::string& name) override { table_->SetDatabaseName(name); }
    std::string TableName() const override { return table_->TableName(); }
    void SetTableName(const std::string& name) override { table_->SetTableName(name); }
    bool Active() const override { return table_->Active(); }
    void SetActive(bool value) override {
        // Closing destroys the field adapters, so pointers obtained from FieldByName become
        // invalid and must be fetched again after reopening. They go first, while the fields they
        // point to still belong to an open table.
        if (!value) fields_.clear();
        table_->SetActive(value);
    }
    void SetIndexName(const std::string& name) override { table_->SetIndexName(name); }
    void SetIndexFieldNames(const std::string& fields) override { table_->SetIndexFieldNames(fields); }
    bool FindKey(const TKeyValues& values) override { return table_->FindKey(ValuesOf(values)); }
    void FindNearest(const TKeyValues& values) override { table_->FindNearest(ValuesOf(values)); }
    bool Locate(const std::string& fields, const TKeyValues& values, bool caseInsensitive) override {
        TLocateOptions options;
        if (caseInsensitive) options.Include(loCaseInsensitive);
        // A single value is passed as a plain Variant, several as one Variant holding the whole
        // list in field order.
        if (values.size() == 1) return table_->Locate(fields, ValueOf(values[0]), options);
        return table_->Locate(fields, Variant(ValuesOf(values)), options);
    }
    void First() override { table_->First(); }
    void Last() override { table_->Last(); }
    void Next() override { table_->Next(); }
    void Prior() override { table_->Prior(); }
    bool Bof() const override { return table_->Bof(); }
    bool Eof() const override { return table_->Eof(); }
    TZidField* FieldByName(const std::string& name) override {
        TField* field = table_->FieldByName(name);
        // The first request for a field creates its adapter and later ones return the same
        // pointer. The table keeps ownership, so callers must not delete it.
        auto& slot = fields_[field];
        if (!slot) slot = std::make_unique<TIsamZidField>(field);
        return slot.get();
    }
    void Edit() override { table_->Edit(); }
    void Append() override { table_->Append(); }
    void Post() override { table_->Post(); }
    void Delete() override { table_->Delete(); }

private:
    std::unique_ptr<TIsamTable> table_;
    // Declared after table_ and therefore destroyed before it, so the adapters are gone before the
    // component whose fields they point to.
    std::map<TField*, std::unique_ptr<TIsamZidField>> fields_;
};

class TIsamZidDatabase : public TZidDatabase {
public:
    TIsamZidDatabase() : database_(std::make_unique<TIsamDatabase>(nullptr)) {}
    std::string DatabaseName() const override { return database_->DatabaseName(); }
    void SetDatabaseName(const std::string& name) override { database_->SetDatabaseName(name); }
    std::string Directory() const override { return database_->Directory(); }
    void SetDirectory(const std::string& directory) override { database_->SetDirectory(directory); }
    bool Connected() const override { return database_->Connected(); }
    void SetConnected(bool value) override { database_->SetConnected(value); }
    void AddPassword(const std::string& password) override {
        // The database's own session is preferred, then the global one; with neither, the call
        // does nothing.
        TIsamSession* session = database_->Session() ? database_->Session() : GlobalSession();
        if (session) session->AddPassword(password);
    }
    void UpgradeNameTables() override {
        // Without a directory handle there is nothing to convert, and the call returns quietly.
        TDataDirectory* directory = database_->Handle();
        if (!directory) return;
        for (const char* table : UnicodeNameTables) {
            // The try block sits inside the loop so that one table that fails to convert does not
            // keep the following ones from their turn.
            try {
                ConvertTableToUnicode(*directory, table);
            } catch (const std::exception&) {
                // Kept in its code page; a name it cannot hold is refused
                // when it is written (TIsamZidField::SetAsString).
            }
        }
    }

private:
    std::unique_ptr<TIsamDatabase> database_;
};

}  // namespace

// Every call builds a separate object that belongs to the caller.
std::unique_ptr<TZidDatabase> TIsamTables::CreateDatabase() { return std::make_unique<TIsamZidDatabase>(); }

std::unique_ptr<TZidTable> TIsamTables::CreateTable() { return std::make_unique<TIsamZidTable>(); }
