#pragma once
// The table calls the data layer makes, named as the database components name
// them: the database component `TZidDatabase` (folder, connection, session
// password) and the table component `TZidTable` (open and close by name,
// index choice, key searches, Locate, moving, fields, edit and append).
// A `TZidDataProvider` makes them; the one over the database components is
// the program's, tests give one over tables held in memory.
//
// Positioning follows the dataset rules the callers rely on:
//  - FindKey and Locate move to the row found and answer true; when none is
//    found they answer false and the position stays.
//  - FindNearest moves to the first row at or after the key in the current
//    index; past the last row it stays on the last row. Bof and Eof are
//    false after it unless the table is empty.
//  - Delete on an empty table raises.
//  - First clears Eof and sets Bof; Next past the last row sets Eof, Prior
//    before the first row sets Bof; both stay on the row they had.
// Errors (a missing table, a closed table, a field that does not exist) are
// the components' exceptions and pass through the data layer unchanged.

#include <exception>
#include <memory>
#include <string>
#include <variant>
#include <vector>

class TStream;

// One value of a key or of a Locate: a text or an integer.
using TKeyValue = std::variant<std::string, int>;
using TKeyValues = std::vector<TKeyValue>;

class TZidField {
public:
    virtual ~TZidField() = default;
    virtual std::string AsString() const = 0;
    // The field's conversions: a text that is no number raises EConvertError.
    virtual int AsInteger() const = 0;
    virtual bool AsBoolean() const = 0;
    virtual void SetAsString(const std::string& value) = 0;
    // A memo or BLOB field's bytes.
    virtual void SaveToStream(TStream& stream) const = 0;
    // Replaces a memo or BLOB field's bytes by the stream's, from its position
    // to its end (the row being edited or appended).
    virtual void LoadFromStream(TStream& stream) = 0;
    // Makes the field null (the row being edited or appended).
    virtual void Clear() = 0;
};

class TZidTable {
public:
    virtual ~TZidTable() = default;

    virtual std::string DatabaseName() const = 0;
    virtual void SetDatabaseName(const std::string& name) = 0;
    virtual std::string TableName() const = 0;
    virtual void SetTableName(const std::string& name) = 0;
    virtual bool Active() const = 0;
    virtual void SetActive(bool value) = 0;
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }

    // The index by name, or the index whose fields are the ";"-separated list.
    virtual void SetIndexName(const std::string& name) = 0;
    virtual void SetIndexFieldNames(const std::string& fields) = 0;

    virtual bool FindKey(const TKeyValues& values) = 0;
    virtual void FindNearest(const TKeyValues& values) = 0;
    // Fields ";"-separated; caseInsensitive compares texts without regard to case.
    virtual bool Locate(const std::string& fields, const TKeyValues& values, bool caseInsensitive) = 0;

    virtual void First() = 0;
    virtual void Last() = 0;
    virtual void Next() = 0;
    virtual void Prior() = 0;
    virtual bool Bof() const = 0;
    virtual bool Eof() const = 0;

    // Raises when the table has no such field (names match without regard to case).
    virtual TZidField* FieldByName(const std::string& name) = 0;

    virtual void Edit() = 0;
    virtual void Append() = 0;
    virtual void Post() = 0;
    // Deletes the current row; the row after it becomes current (the one
    // before when it was the last).
    virtual void Delete() = 0;
};

// Whether the table has the field: data folders of older versions lack
// fields that later ones added (the time of day of a zone change).
inline bool HasField(TZidTable& table, const std::string& name) {
    try {
        table.FieldByName(name);
        return true;
    } catch (const std::exception&) { return false; }
}

class TZidDatabase {
public:
    virtual ~TZidDatabase() = default;
    virtual std::string DatabaseName() const = 0;
    virtual void SetDatabaseName(const std::string& name) = 0;
    virtual std::string Directory() const = 0;
    virtual void SetDirectory(const std::string& directory) = 0;
    virtual bool Connected() const = 0;
    virtual void SetConnected(bool value) = 0;
    // Adds a table password to the database's session.
    virtual void AddPassword(const std::string& password) = 0;
    // Makes the tables of names a user types hold text of any script where
    // the folder is of an older version (appdata/unicode_tables.h); a table
    // that cannot be converted now (missing, or open elsewhere) stays as it
    // is. Runs connected, with the table password known, before any table
    // is opened.
    virtual void UpgradeNameTables() = 0;
};

class TZidDataProvider {
public:
    virtual ~TZidDataProvider() = default;
    virtual std::unique_ptr<TZidDatabase> CreateDatabase() = 0;
    virtual std::unique_ptr<TZidTable> CreateTable() = 0;
};
