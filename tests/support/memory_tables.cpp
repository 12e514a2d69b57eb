/*
 * Serves tables held as rows of strings in memory through the database, table and field
 * interfaces, so tests need no files. TMemoryStore owns the data and hands out databases and
 * tables that refer back to it, so it must outlive them. An open table walks order_, a sorted list
 * of row numbers that SelectIndex rebuilds when the version or the row count has changed. Fields
 * hold no values: they read and write through their table, and edits wait in a buffer until Post.
 * Tables opened on the same name share one set of rows.
 */
#include "support/memory_tables.h"

#include <algorithm>
#include <deque>
#include <numeric>
#include <stdexcept>

#include "platform/base/conversions.h"
#include "platform/base/exceptions.h"
#include "platform/base/streams.h"

namespace {
// The cast to unsigned char is needed because toupper is undefined for negative char values. Names
// and text keys are compared in this form, so their case does not matter.
std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// "A;B" gives A and B, and an empty list gives no parts. A trailing semicolon adds an empty part,
// which would later fail as an unknown field. Spaces are kept.
std::vector<std::string> SplitFields(const std::string& list) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= list.size() && !list.empty()) {
        const size_t semi = list.find(';', start);
        parts.push_back(list.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    return parts;
}

// Turns an integer key into text, since cells are stored as strings.
std::string KeyText(const TKeyValue& v) {
    return std::holds_alternative<int>(v) ? IntToStr(std::get<int>(v)) : std::get<std::string>(v);
}

class TMemoryDatabase : public TZidDatabase {
public:
    explicit TMemoryDatabase(TMemoryStore& store) : store_(store) {}
    std::string DatabaseName() const override { return name_; }
    void SetDatabaseName(const std::string& name) override { name_ = name; }
    std::string Directory() const override { return directory_; }
    void SetDirectory(const std::string& directory) override { directory_ = directory; }
    bool Connected() const override { return connected_; }
    void SetConnected(bool value) override {
        // Only the change from closed to connected counts, so connecting twice adds one. The
        // directory is recorded at that moment; a later SetDirectory does not alter it until the
        // next connect.
        if (value && !connected_) {
            ++store_.Connects;
            store_.ConnectedDirectory = directory_;
        }
        connected_ = value;
    }
    // Passwords go to the store and not to this connection, so a table of the same store can open
    // with one that any of its databases added.
    void AddPassword(const std::string& password) override { store_.Passwords.push_back(password); }
    void UpgradeNameTables() override {}  // the rows hold any text as it is

private:
    TMemoryStore& store_;
    std::string name_, directory_;
    bool connected_ = false;
};

class TMemoryTable;

// Knows only its table and column, so a pointer to it follows the table: after Next the same field
// gives the value of the new row.
class TMemoryField : public TZidField {
public:
    TMemoryField(TMemoryTable& table, size_t column) : table_(table), column_(column) {}
    std::string AsString() const override;
    int AsInteger() const override { return StrToInt(AsString()); }
    bool AsBoolean() const override {
        // 1, TRUE and T count as true in any case; other text, the empty string included, is
        // false.
        const std::string s = Upper(AsString());
        return s == "1" || s == "TRUE" || s == "T";
    }
    void SetAsString(const std::string& value) override;
    void SaveToStream(TStream& stream) const override {
        const std::string s = AsString();
        stream.WriteBuffer(s.data(), static_cast<std::int64_t>(s.size()));
    }
    void LoadFromStream(TStream& stream) override {
        // Takes what lies between the current position and the end, so a stream that was just
        // written must be rewound first.
        std::string bytes(static_cast<size_t>(stream.Size() - stream.Position()), '\0');
        if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        SetAsString(bytes);
    }
    // There is no separate NULL: a cleared field and an empty string are the same.
    void Clear() override { SetAsString(""); }

private:
    TMemoryTable& table_;
    size_t column_;
};

// Two levels of position: pos_ counts along order_, and order_[pos_] is the number of the row in
// the shared data. With bof_ and eof_ both true there is no current record.
class TMemoryTable : public TZidTable {
public:
    explicit TMemoryTable(TMemoryStore& store) : store_(store) {}

    std::string DatabaseName() const override { return databaseName_; }
    void SetDatabaseName(const std::string& name) override { databaseName_ = name; }
    std::string TableName() const override { return tableName_; }
    void SetTableName(const std::string& name) override {
        if (active_) throw Exception("Cannot perform this operation on an open dataset");
        tableName_ = name;
    }
    bool Active() const override { return active_; }
    void SetActive(bool value) override {
        // Setting the present state again does nothing, so Opens counts real openings only.
        if (value == active_) return;
        if (!value) {
            // The table name and the chosen index survive closing and apply again at the next
            // opening.
            active_ = false;
            data_ = nullptr;
            return;
        }
        TMemoryTableData* data = store_.Find(tableName_);
        if (!data) throw Exception("Table does not exist: " + tableName_);
        if (!store_.RequiredPassword.empty() && std::find(store_.Passwords.begin(), store_.Passwords.end(),
                                                          store_.RequiredPassword) == store_.Passwords.end())
            throw Exception("A password is required for table " + tableName_);
        data_ = data;
        ++data_->Opens;
        // The field objects are made anew, so pointers from FieldByName do not outlive a
        // reopening.
        fields_.clear();
        for (size_t c = 0; c < data_->Fields.size(); ++c) fields_.push_back(TMemoryField(*this, c));
        // Must be set before First, which refuses to work on a closed table.
        active_ = true;
        SelectIndex(indexFields_);
        First();
    }

    void SetIndexName(const std::string& name) override {
        // The leading # tells SelectIndex that this is the name of an index and not a field. An
        // empty name selects the primary key. The choice may be made before the table is opened.
        indexFields_ = name.empty() ? std::vector<std::string>{} : std::vector<std::string>{"#" + name};
        if (active_) SelectIndex(indexFields_);
    }
    void SetIndexFieldNames(const std::string& fields) override {
        indexFields_ = SplitFields(fields);
        if (active_) SelectIndex(indexFields_);
    }

    // Fewer values than key fields are allowed: on an index over two fields, one value finds the
    // first row of its group. MoveTo is called only on a match.
    bool FindKey(const TKeyValues& values) override {
        CheckActive();
        SelectIndex(indexFields_);  // rows the test added meanwhile
        const size_t i = LowerBound(values);
        if (i < order_.size() && CompareKey(order_[i], values) == 0) return MoveTo(i);
        return false;
    }
    void FindNearest(const TKeyValues& values) override {
        CheckActive();
        SelectIndex(indexFields_);  // rows the test added meanwhile
        if (order_.empty()) return;
        // Goes to the first key not below the values, or to the last row when they are all below.
        // With keys 10, 20 and 30, both 25 and 35 lead to 30.
        MoveTo(std::min(LowerBound(values), order_.size() - 1));
    }
    bool Locate(const std::string& fields, const TKeyValues& values, bool caseInsensitive) override {
        CheckActive();
        SelectIndex(indexFields_);  // rows the test added meanwhile
        const std::vector<std::string> names = SplitFields(fields);
        // Tries the rows one by one in the current order, so the fields need no index. Cells are
        // compared as text even in integer columns: a stored 07 does not match the key 7. Too few
        // values make at() throw.
        for (size_t i = 0; i < order_.size(); ++i) {
            bool match = true;
            for (size_t k = 0; k < names.size() && match; ++k) {
                const std::string& cell = data_->Rows[order_[i]][Column(names[k])];
                const std::string want = KeyText(values.at(k));
                match = caseInsensitive ? Upper(cell) == Upper(want) : cell == want;
            }
            if (match) return MoveTo(i);
        }
        return false;
    }

    void First() override {
        CheckActive();
        SelectIndex(indexFields_);  // rows the test added meanwhile
        pos_ = 0;
        bof_ = true;
        eof_ = order_.empty();
    }
    void Last() override {
        CheckActive();
        SelectIndex(indexFields_);  // rows the test added meanwhile
        pos_ = order_.empty() ? 0 : order_.size() - 1;
        // The end flag is set although pos_ stands on the last row, which can still be read.
        eof_ = true;
        bof_ = order_.empty();
    }
    void Next() override {
        CheckActive();
        bof_ = false;
        // At the last row the position stays and only eof_ is set. With three rows the third Next
        // leaves pos_ at 2, so a loop until Eof visits each row once. Adding on the left avoids
        // the wraparound of size() - 1 in an empty table.
        if (pos_ + 1 < order_.size()) {
            ++pos_;
        } else {
            eof_ = true;
        }
    }
    void Prior() override {
        CheckActive();
        eof_ = false;
        if (pos_ > 0 && !order_.empty()) {
            --pos_;
        } else {
            bof_ = true;
        }
    }
    bool Bof() const override { return bof_; }
    bool Eof() const override { return eof_; }

    TZidField* FieldByName(const std::string& name) override {
        // Column searches the shared field list, which may have grown, so fields_ has to catch up
        // before it is indexed.
        CheckActive();
        // Fields a test added after the table was opened.
        for (size_t c = fields_.size(); c < data_->Fields.size(); ++c)
            fields_.push_back(TMemoryField(*this, c));
        return &fields_[Column(name)];
    }

    void Edit() override {
        CheckActive();
        if (order_.empty()) throw Exception("Cannot edit an empty table");
        // Works on a copy; the stored row changes only at Post.
        buffer_ = data_->Rows[order_[pos_]];
        editing_ = true;
        appending_ = false;
    }
    void Append() override {
        CheckActive();
        // One empty string per field. No row is added and the position does not move until Post.
        buffer_.assign(data_->Fields.size(), std::string());
        editing_ = true;
        appending_ = true;
    }
    void Post() override {
        if (!editing_) throw Exception("Dataset not in edit or insert mode");
        size_t row;
        if (appending_) {
            data_->Rows.push_back(buffer_);
            row = data_->Rows.size() - 1;
        } else {
            row = order_[pos_];
            data_->Rows[row] = buffer_;
        }
        editing_ = appending_ = false;
        // Changing a row leaves the row count as it was, so without a new version SelectIndex
        // would keep the old order, here and in other tables open on the same data.
        ++data_->Version;
        SelectIndex(indexFields_);
        // The new key may have moved the row, so it is looked up by its row number, which sorting
        // does not change.
        pos_ = static_cast<size_t>(std::find(order_.begin(), order_.end(), row) - order_.begin());
    }

    void Delete() override {
        CheckActive();
        SelectIndex(indexFields_);
        if (order_.empty() || (bof_ && eof_)) throw Exception("Cannot delete from an empty table");
        const size_t row = order_[pos_];
        // Erasing moves later rows down by one number, so order_ is stale until SelectIndex has
        // run again. If a row followed the deleted one in the order, it now stands at the same
        // position and becomes current.
        data_->Rows.erase(data_->Rows.begin() + static_cast<std::ptrdiff_t>(row));
        editing_ = appending_ = false;
        ++data_->Version;
        SelectIndex(indexFields_);
        if (order_.empty()) {
            pos_ = 0;
            bof_ = eof_ = true;
        } else {
            pos_ = std::min(pos_, order_.size() - 1);
            bof_ = eof_ = false;
        }
    }

    // For the fields.
    std::string Cell(size_t column) const {
        // During an edit the buffer is read, so a value just set is visible before Post.
        if (editing_) return buffer_[column];
        if (order_.empty() || (eof_ && bof_)) throw Exception("No current record");
        return data_->Rows[order_[pos_]][column];
    }
    void SetCell(size_t column, const std::string& value) {
        if (!editing_) throw Exception("Dataset not in edit or insert mode");
        buffer_[column] = value;
    }

private:
    void CheckActive() const {
        if (!active_) throw Exception("Cannot perform this operation on a closed dataset");
    }
    size_t Column(const std::string& name) const {
        for (size_t c = 0; c < data_->Fields.size(); ++c)
            if (Upper(data_->Fields[c]) == Upper(name)) return c;
        throw Exception("Field '" + name + "' not found");
    }
    bool IsInteger(size_t column) const {
        return data_->IntegerFields.count(Upper(data_->Fields[column])) > 0;
    }
    int CompareCells(size_t column, const std::string& a, const std::string& b) const {
        // Integer columns compare by number, so 9 comes before 10, and text that is not a number
        // counts as 0. Other columns ignore case.
        if (IsInteger(column)) {
            const long long x = StrToInt64Def(a, 0), y = StrToInt64Def(b, 0);
            return x < y ? -1 : x > y;
        }
        const std::string ua = Upper(a), ub = Upper(b);
        return ua < ub ? -1 : ua > ub;
    }
    int CompareKey(size_t row, const TKeyValues& values) const {
        // Compares only as many parts as both sides have. Without values the result is 0, so any
        // row matches.
        for (size_t k = 0; k < values.size() && k < keyColumns_.size(); ++k)
            if (int c = CompareCells(keyColumns_[k], data_->Rows[row][keyColumns_[k]], KeyText(values[k])))
                return c;
        return 0;
    }
    // The first place in the order whose key is not below the values.
    size_t LowerBound(const TKeyValues& values) const {
        // The binary search needs order_ sorted by keyColumns_, so callers run SelectIndex first.
        // The result is order_.size() when each key is below the values.
        return size_t(std::partition_point(order_.begin(), order_.end(),
                                           [&](size_t row) { return CompareKey(row, values) < 0; }) -
                      order_.begin());
    }
    void SelectIndex(const std::vector<std::string>& fields) {
        // Keeps the order if nothing it depends on has changed. The row count is checked besides
        // the version because a test that holds a reference to the data can add rows without
        // raising the version.
        if (sortedData_ == data_ && sortedFields_ == fields && sortedVersion_ == data_->Version &&
            order_.size() == data_->Rows.size())
            return;
        sortedData_ = data_;
        sortedFields_ = fields;
        sortedVersion_ = data_->Version;
        std::vector<std::string> names = data_->Primary;
        if (!fields.empty() && fields[0].starts_with("#")) {
            auto it = data_->Indexes.find(Upper(fields[0].substr(1)));
            if (it == data_->Indexes.end()) throw Exception("Index '" + fields[0].substr(1) + "' not found");
            names = it->second;
        } else if (!fields.empty()) {
            names = fields;
        }
        keyColumns_.clear();
        for (const auto& n : names) keyColumns_.push_back(Column(n));
        order_.resize(data_->Rows.size());
        std::iota(order_.begin(), order_.end(), size_t{0});
        // The stable sort keeps rows with equal keys in the order they were added; without key
        // fields that is the order of the whole table.
        std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) {
            for (size_t c : keyColumns_)
                if (int r = CompareCells(c, data_->Rows[a][c], data_->Rows[b][c])) return r < 0;
            return false;
        });
        // Keeps pos_ usable after rows have gone; callers that need a certain row set it
        // themselves afterwards.
        if (pos_ >= order_.size()) pos_ = 0;
    }
    bool MoveTo(size_t i) {
        pos_ = i;
        bof_ = eof_ = false;
        return true;
    }

    TMemoryStore& store_;
    std::string databaseName_, tableName_;
    bool active_ = false;
    TMemoryTableData* data_ = nullptr;
    std::deque<TMemoryField> fields_;  // stable addresses while fields are added
    std::vector<std::string> indexFields_;
    std::vector<size_t> keyColumns_, order_;
    // What order_ was last built from. The null pointer makes the first call after opening build
    // it.
    const TMemoryTableData* sortedData_ = nullptr;
    std::vector<std::string> sortedFields_;
    int sortedVersion_ = -1;
    size_t pos_ = 0;
    bool bof_ = true, eof_ = true;
    std::vector<std::string> buffer_;
    bool editing_ = false, appending_ = false;
};

// Defined here because the table class must be complete before its members can be called.
std::string TMemoryField::AsString() const { return table_.Cell(column_); }
void TMemoryField::SetAsString(const std::string& value) { table_.SetCell(column_, value); }
}  // namespace

TMemoryTableData& TMemoryStore::AddTable(const std::string& name, const std::vector<std::string>& fields,
                                         const std::string& primary) {
    TMemoryTableData& data = tables_[Upper(name)];
    // A table added again under the same name is replaced in place. Its version goes on from the
    // old one instead of restarting, so an open table cannot take its old order for current.
    const int version = data.Version;
    data = {};
    data.Version = version + 1;
    for (const auto& f : fields) {
        // "Id:I" gives a field Id that is compared as an integer. The mark is cut off, and the
        // name is kept in upper case for the lookup in IsInteger.
        if (f.ends_with(":I")) {
            data.Fields.push_back(f.substr(0, f.size() - 2));
            data.IntegerFields.insert(Upper(data.Fields.back()));
        } else {
            data.Fields.push_back(f);
        }
    }
    data.Primary = SplitFields(primary);
    return data;
}

void TMemoryStore::AddIndex(const std::string& table, const std::string& indexName,
                            const std::string& fields) {
    // An index of the same name is replaced. Going through Table raises the version, so open
    // tables sort again.
    Table(table).Indexes[Upper(indexName)] = SplitFields(fields);
}

// An open table keeps a pointer to its data, so close it before removing the table here.
void TMemoryStore::RemoveTable(const std::string& name) { tables_.erase(Upper(name)); }

void TMemoryStore::AddRow(const std::string& table, const std::vector<std::string>& values) {
    TMemoryTableData& data = Table(table);
    std::vector<std::string> row = values;
    // Missing values become empty strings and surplus ones are cut, so each row has a cell for
    // each field known now.
    row.resize(data.Fields.size());
    data.Rows.push_back(row);
    ++data.Version;
}

TMemoryTableData* TMemoryStore::Find(const std::string& name) {
    auto it = tables_.find(Upper(name));
    // Gives null for an unknown name and leaves the version alone, which suits opening a table;
    // Table throws instead.
    return it == tables_.end() ? nullptr : &it->second;
}

TMemoryTableData& TMemoryStore::Table(const std::string& name) {
    TMemoryTableData* data = Find(name);
    if (!data) throw std::logic_error("no table " + name);
    // Raised once per call, before the change is made. A caller that keeps the reference and
    // alters a cell later should call Table again, or an order built in between stays in use.
    ++data->Version;  // the caller may change the rows
    return *data;
}

std::unique_ptr<TZidDatabase> TMemoryStore::CreateDatabase() {
    return std::make_unique<TMemoryDatabase>(*this);
}
std::unique_ptr<TZidTable> TMemoryStore::CreateTable() { return std::make_unique<TMemoryTable>(*this); }
