/*
 * Wraps the ISAM database and table components in forwarding classes that look at the disk before
 * they connect or open, so that a missing folder or file is reported by name. TProgramDataProvider
 * hands out the wrappers, and everything but SetConnected and SetActive passes straight to the
 * wrapped object. The two classes share gDirectory: connecting a database sets it, and a table
 * opened afterwards is looked for there.
 */
#include "ui/main/program_tables.h"

#include "appdata/isam_tables.h"
#include "dbengine/components/components_unit.h"
#include "platform/base/paths.h"

namespace {

// Empty while no database is connected. There is one value for the whole program, so the last
// SetConnected call that succeeded decides where tables are looked for.
std::string gDirectory;  // the connected database's folder

// The database component, after a check that names a missing folder.
class TProgramDatabase : public TZidDatabase {
public:
    explicit TProgramDatabase(std::unique_ptr<TZidDatabase> real) : real_(std::move(real)) {}
    std::string DatabaseName() const override { return real_->DatabaseName(); }
    void SetDatabaseName(const std::string& name) override { real_->SetDatabaseName(name); }
    std::string Directory() const override { return real_->Directory(); }
    void SetDirectory(const std::string& directory) override { real_->SetDirectory(directory); }
    bool Connected() const override { return real_->Connected(); }
    // Only connecting is checked; disconnecting goes through even when the folder has gone.
    void SetConnected(bool value) override {
        if (value && !DirectoryExists(real_->Directory()))
            throw EProgramDataError("The data folder \"" + ResolvePath(real_->Directory()) +
                                    "\" does not exist.");
        real_->SetConnected(value);
        // Reached only when the call above did not throw, so a failed connect leaves the earlier
        // folder in place.
        gDirectory = value ? real_->Directory() : std::string();
    }
    void AddPassword(const std::string& password) override { real_->AddPassword(password); }
    void UpgradeNameTables() override { real_->UpgradeNameTables(); }

private:
    std::unique_ptr<TZidDatabase> real_;
};

// The table component, after checks that name a missing folder or file.
class TProgramTable : public TZidTable {
public:
    explicit TProgramTable(std::unique_ptr<TZidTable> real) : real_(std::move(real)) {}
    std::string DatabaseName() const override { return real_->DatabaseName(); }
    void SetDatabaseName(const std::string& name) override { real_->SetDatabaseName(name); }
    std::string TableName() const override { return real_->TableName(); }
    void SetTableName(const std::string& name) override { real_->SetTableName(name); }
    bool Active() const override { return real_->Active(); }
    void SetActive(bool value) override {
        // Closing, or opening a table that is already open, skips the disk checks.
        if (value && !real_->Active()) {
            // Without a connected database the program's own Data folder is used. ProgramFolder()
            // has to end in a path delimiter, since the name is appended directly.
            const std::string folder = gDirectory.empty() ? ProgramFolder() + "Data" : gDirectory;
            if (!DirectoryExists(folder))
                throw EProgramDataError("The data folder \"" + ResolvePath(folder) + "\" does not exist.");
            // A table named "Towns" gives "Towns.dat" in that folder. The same resolved path is
            // tested and put in the message.
            const std::string file =
                ResolvePath(IncludeTrailingPathDelimiter(folder) + real_->TableName() + ".dat");
            if (!FileExists(file))
                throw EProgramDataError("Table \"" + real_->TableName() + "\" is missing: the file \"" +
                                        file + "\" does not exist.");
        }
        real_->SetActive(value);
    }
    void SetIndexName(const std::string& name) override { real_->SetIndexName(name); }
    void SetIndexFieldNames(const std::string& fields) override { real_->SetIndexFieldNames(fields); }
    bool FindKey(const TKeyValues& values) override { return real_->FindKey(values); }
    void FindNearest(const TKeyValues& values) override { real_->FindNearest(values); }
    bool Locate(const std::string& fields, const TKeyValues& values, bool caseInsensitive) override {
        return real_->Locate(fields, values, caseInsensitive);
    }
    void First() override { real_->First(); }
    void Last() override { real_->Last(); }
    void Next() override { real_->Next(); }
    void Prior() override { real_->Prior(); }
    bool Bof() const override { return real_->Bof(); }
    bool Eof() const override { return real_->Eof(); }
    TZidField* FieldByName(const std::string& name) override { return real_->FieldByName(name); }
    void Edit() override { real_->Edit(); }
    void Append() override { real_->Append(); }
    void Post() override { real_->Post(); }
    void Delete() override { real_->Delete(); }

private:
    // Owned by the wrapper, so the real table lives exactly as long as the object handed to the
    // caller.
    std::unique_ptr<TZidTable> real_;
};

}  // namespace

TProgramDataProvider::TProgramDataProvider() : real_(std::make_unique<TIsamTables>()) {
    // Runs for each provider made, before a database or table can be asked of it.
    DatabaseComponentsStart();
}

TProgramDataProvider::~TProgramDataProvider() = default;

std::unique_ptr<TZidDatabase> TProgramDataProvider::CreateDatabase() {
    return std::make_unique<TProgramDatabase>(real_->CreateDatabase());
}

std::unique_ptr<TZidTable> TProgramDataProvider::CreateTable() {
    return std::make_unique<TProgramTable>(real_->CreateTable());
}
