/*
 * Maps the data layer's databases, tables and fields onto one engine session with read-only
 * cursors. TEngineTables starts the engine and owns the session; connecting a database fills the
 * Directory they all share, and tables open their cursors on it. The directory and any password
 * must therefore be in place before a table is activated. A look-up turns its key values into
 * text, writes them into a blank record and lets the cursor search for it. Fields hold no data and
 * read the cursor's current record each time they are asked.
 */
#include "engine_tables.h"

#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/tables/data_cursor.h"
#include "platform/os/locale.h"
#include "tools/datagen/field_text.h"

namespace {

// Gives both kinds of key value the text form PutFieldText takes: the integer 42 becomes "42", a
// string passes unchanged.
std::string KeyText(const TKeyValue& v) {
    return std::holds_alternative<int>(v) ? std::to_string(std::get<int>(v)) : std::get<std::string>(v);
}

// Name and directory are only stored here. The connection itself lives in the owner, where the
// tables find it.
class TEngineDatabase : public TZidDatabase {
public:
    explicit TEngineDatabase(TEngineTables& owner) : owner_(owner) {}
    std::string DatabaseName() const override { return name_; }
    void SetDatabaseName(const std::string& name) override { name_ = name; }
    std::string Directory() const override { return directory_; }
    void SetDirectory(const std::string& directory) override { directory_ = directory; }
    bool Connected() const override { return owner_.Directory != nullptr; }
    // Opens the directory on the first true and keeps it on later ones. False closes nothing, as
    // the directory is freed with the session's databases in ~TEngineTables.
    void SetConnected(bool value) override {
        if (value && !owner_.Directory) owner_.Directory = owner_.Session->OpenDataDirectory("", directory_);
    }
    void AddPassword(const std::string& password) override { owner_.Session->AddPassword(password); }
    void UpgradeNameTables() override {}  // the generator writes the tables in their present form

private:
    TEngineTables& owner_;
    std::string name_, directory_;
};

class TEngineTable;

// Holds just the table and a field number, so one field object shows the new value after every
// move of the cursor.
class TEngineField : public TZidField {
public:
    TEngineField(TEngineTable& table, int32_t number) : table_(table), number_(number) {}
    std::string AsString() const override;
    // std::stoi raises on an empty text, so an empty number is an exception here and not 0.
    int AsInteger() const override { return std::stoi(AsString()); }
    // Flags read as "1" or "0", so an empty flag counts as false.
    bool AsBoolean() const override { return AsString() == "1"; }
    void SetAsString(const std::string&) override { throw std::logic_error("read-only table"); }
    void SaveToStream(TStream&) const override { throw std::logic_error("no BLOB values yet"); }
    void LoadFromStream(TStream&) override { throw std::logic_error("read-only table"); }
    void Clear() override { throw std::logic_error("read-only table"); }

private:
    TEngineTable& table_;
    int32_t number_;
};

class TEngineTable : public TZidTable {
public:
    explicit TEngineTable(TEngineTables& owner) : owner_(owner) {}
    // Closing may raise, and an exception leaving a destructor would end the program, so it is
    // swallowed.
    ~TEngineTable() override {
        try {
            SetActive(false);
        } catch (...) {}
    }
    std::string DatabaseName() const override { return database_; }
    void SetDatabaseName(const std::string& name) override { database_ = name; }
    std::string TableName() const override { return name_; }
    void SetTableName(const std::string& name) override { name_ = name; }
    bool Active() const override { return cursor_ != nullptr; }
    // Closing also drops the field objects, so pointers from FieldByName end with it. Setting the
    // state the table already has changes nothing.
    void SetActive(bool value) override {
        if (!value) {
            if (cursor_) cursor_->Close();
            cursor_.reset();
            fields_.clear();
            return;
        }
        if (cursor_) return;
        // The cursor is opened in a local variable and kept only once Open has succeeded. If it
        // raises, the table stays inactive.
        auto c = std::make_unique<TDataCursor>(owner_.Directory);
        c->SetTableName(name_);
        c->ReadOnly = true;
        c->Open();
        cursor_ = std::move(c);
        // Taken from the table's own locale. It must be set before any key is written or field
        // read, as both convert text with it.
        codePage_ = OsLocaleCodePage(uint32_t(cursor_->LocaleId));
        First();
    }
    void SetIndexName(const std::string& name) override { cursor_->SetIndexName(name); }
    // Takes field names separated by semicolons: "A;B" becomes the numbers of A and B in that
    // order, and the index found for them is made current. An unmatched list raises.
    void SetIndexFieldNames(const std::string& fields) override {
        std::vector<int16_t> numbers;
        std::istringstream in(fields);
        for (std::string f; std::getline(in, f, ';');)
            numbers.push_back(int16_t(cursor_->FieldDefByName(f)->GetNumber()));
        int32_t n = 0;
        if (!cursor_->FindIndexForFields(int32_t(numbers.size()), numbers.data(), n, false))
            throw std::runtime_error("no index on " + fields);
        cursor_->SetIndexNumber(n);
    }
    // A failed search may leave the cursor elsewhere, so the position is marked first and restored
    // on a miss.
    bool FindKey(const TKeyValues& values) override {
        const auto mark = cursor_->GetBookmark();
        if (Search(values, false)) return true;
        cursor_->SetToBookmark(mark.data());
        return false;
    }
    // Unlike FindKey, this leaves the cursor wherever the search ends.
    void FindNearest(const TKeyValues& values) override { Search(values, true); }
    bool Locate(const std::string&, const TKeyValues&, bool) override {
        throw std::logic_error("Locate is not needed here");
    }
    // The cursor is set before the first record and then moved onto it. In an empty table that
    // move fails, so both flags end up true; Last mirrors this.
    void First() override {
        cursor_->SetToBegin();
        bof_ = true;
        eof_ = cursor_->GetNextRecord(nullptr) != 0;
    }
    void Last() override {
        cursor_->SetToEnd();
        eof_ = true;
        bof_ = cursor_->GetPriorRecord(nullptr) != 0;
    }
    void Next() override { Step(true); }
    void Prior() override { Step(false); }
    bool Bof() const override { return bof_; }
    bool Eof() const override { return eof_; }
    // Each field object is made on first use and kept in fields_, so repeated calls return the
    // same pointer.
    TZidField* FieldByName(const std::string& name) override {
        const int32_t n = cursor_->FieldDefByName(name)->GetNumber();
        auto& f = fields_[n];
        if (!f) f = std::make_unique<TEngineField>(*this, n);
        return f.get();
    }
    void Edit() override { throw std::logic_error("read-only table"); }
    void Append() override { throw std::logic_error("read-only table"); }
    void Post() override { throw std::logic_error("read-only table"); }
    void Delete() override { throw std::logic_error("read-only table"); }

    std::string Text(int32_t field) {
        return FieldText(*cursor_, field, cursor_->GetCurrentRecordBuffer(), codePage_);
    }

private:
    // Fills only the leading index fields, one for each value: two values on a three-field index
    // search by its first two. The field numbers come from the current index, so the values must
    // be in its field order and no more than it has fields.
    bool Search(const TKeyValues& values, bool nearest) {
        std::vector<uint8_t> key = cursor_->NewRecordBuffer();
        cursor_->InitRecord(key.data());
        const TIndexDefinition* d = cursor_->Table->GetIndexDef(cursor_->IndexNumber);
        for (size_t i = 0; i < values.size(); ++i)
            PutFieldText(*cursor_, d->GetFieldNumber(int(i)), key.data(), KeyText(values[i]), codePage_);
        const bool found = cursor_->Find(false, key.data(), nullptr, 0, nearest, int32_t(values.size()));
        // After a search both flags are true for an empty table and false otherwise.
        bof_ = eof_ = cursor_->GetTableRecordCount() == 0;
        return found;
    }
    // Moves one row; at either end the flag is set and the row stays.
    void Step(bool forward) {
        // The mark is taken before the move, since a failed move takes the cursor off the row.
        // Next on the last of three rows sets eof_ and goes back to row three, whose fields stay
        // readable.
        const auto mark = cursor_->GetBookmark();
        const int r = forward ? cursor_->GetNextRecord(nullptr) : cursor_->GetPriorRecord(nullptr);
        bof_ = !forward && r != 0;
        eof_ = forward && r != 0;
        if (r != 0) cursor_->SetToBookmark(mark.data());
    }

    TEngineTables& owner_;
    std::string database_, name_;
    std::unique_ptr<TDataCursor> cursor_;
    // A starting value only; SetActive replaces it with the table's own code page.
    int codePage_ = 1252;
    bool bof_ = true, eof_ = true;
    std::map<int32_t, std::unique_ptr<TEngineField>> fields_;
};

// Defined here because it needs the complete TEngineTable.
std::string TEngineField::AsString() const { return table_.Text(number_); }

}  // namespace

TEngineTables::TEngineTables() {
    TDataEngine* engine = CreateEngineObject();
    engine->SetSessionFactory(&DataSessionFactory());
    engine->Activate();
    InstallDataTableFactory();
    Session = engine->NewSession();
}

// The session's databases are closed before the session is freed, and the engine goes last. Only
// Session was kept by the constructor, so the engine is reached through CreateEngineObject again.
TEngineTables::~TEngineTables() {
    Session->FreeAllDatabases();
    CreateEngineObject()->FreeSession(Session);
    FreeEngineObject();
}

// The returned object keeps a reference to this provider, which has to outlive it. The same goes
// for tables.
std::unique_ptr<TZidDatabase> TEngineTables::CreateDatabase() {
    return std::make_unique<TEngineDatabase>(*this);
}
std::unique_ptr<TZidTable> TEngineTables::CreateTable() { return std::make_unique<TEngineTable>(*this); }
