#include "ui/main/program_tables.h"

#include "platform/base/paths.h"

namespace {

std::string gDirectory;  // the connected database's folder

class TProgramDatabase : public TZidDatabase {
public:
    std::string DatabaseName() const override { return name_; }
    void SetDatabaseName(const std::string& name) override { name_ = name; }
    std::string Directory() const override { return directory_; }
    void SetDirectory(const std::string& directory) override { directory_ = directory; }
    bool Connected() const override { return connected_; }
    void SetConnected(bool value) override {
        if (value && !DirectoryExists(directory_))
            throw EProgramDataError("The data folder \"" + ResolvePath(directory_) + "\" does not exist.");
        connected_ = value;
        gDirectory = value ? directory_ : std::string();
    }
    void AddPassword(const std::string&) override {}

private:
    std::string name_, directory_;
    bool connected_ = false;
};

class TProgramTable : public TZidTable {
public:
    std::string DatabaseName() const override { return database_; }
    void SetDatabaseName(const std::string& name) override { database_ = name; }
    std::string TableName() const override { return name_; }
    void SetTableName(const std::string& name) override { name_ = name; }
    bool Active() const override { return false; }
    void SetActive(bool value) override {
        if (!value) return;
        const std::string folder = gDirectory.empty() ? ProgramFolder() + "Data" : gDirectory;
        if (!DirectoryExists(folder))
            throw EProgramDataError("The data folder \"" + ResolvePath(folder) + "\" does not exist.");
        const std::string file = ResolvePath(IncludeTrailingPathDelimiter(folder) + name_ + ".dat");
        if (!FileExists(file))
            throw EProgramDataError("Table \"" + name_ + "\" is missing: the file \"" + file +
                                    "\" does not exist.");
        throw EProgramDataError("Table \"" + name_ +
                                "\" cannot be opened: this version cannot read table files yet.");
    }
    void SetIndexName(const std::string&) override {}
    void SetIndexFieldNames(const std::string&) override {}
    bool FindKey(const TKeyValues&) override { Closed(); }
    void FindNearest(const TKeyValues&) override { Closed(); }
    bool Locate(const std::string&, const TKeyValues&, bool) override { Closed(); }
    void First() override { Closed(); }
    void Last() override { Closed(); }
    void Next() override { Closed(); }
    void Prior() override { Closed(); }
    bool Bof() const override { return true; }
    bool Eof() const override { return true; }
    TZidField* FieldByName(const std::string&) override { Closed(); }
    void Edit() override { Closed(); }
    void Append() override { Closed(); }
    void Post() override { Closed(); }
    void Delete() override { Closed(); }

private:
    [[noreturn]] void Closed() const { throw EProgramDataError("Table \"" + name_ + "\" is not open."); }
    std::string database_, name_;
};

}  // namespace

std::unique_ptr<TZidDatabase> TProgramDataProvider::CreateDatabase() {
    return std::make_unique<TProgramDatabase>();
}
std::unique_ptr<TZidTable> TProgramDataProvider::CreateTable() { return std::make_unique<TProgramTable>(); }
