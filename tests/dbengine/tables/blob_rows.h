#pragma once

// Rows whose value decides everything else in them, so that a row read
// back tells by itself whether it is whole: table fields 1 Id integer,
// 2 Val integer, 3 Name string ("v" and the value), 4 Data BLOB (up to
// 300 KB of bytes drawn from the id and the value, most of them small).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "dbengine/tables/data_cursor.h"
#include "tables_fixture.h"

namespace blob_rows {

inline std::vector<uint8_t> BlobFor(int32_t id, int32_t value) {
    const size_t size = value % 6 == 0 ? size_t(value % 300001) : size_t(value % 3000);
    std::vector<uint8_t> bytes(size);
    std::mt19937 random(uint32_t(id) * 1000003u + uint32_t(value));
    for (size_t i = 0; i < size; i += 4) {
        const uint32_t r = random();
        std::memcpy(bytes.data() + i, &r, std::min<size_t>(4, size - i));
    }
    return bytes;
}

inline std::string NameFor(int32_t value) { return "v" + std::to_string(value); }

inline std::vector<uint8_t> Row(TDataCursor& c, int32_t id, int32_t value) {
    std::vector<uint8_t> r = c.NewRecordBuffer();
    c.InitRecord(r.data());
    c.PutFieldData(1, r.data(), &id);
    c.PutFieldData(2, r.data(), &value);
    const std::string name = NameFor(value);
    c.PutFieldData(3, r.data(), name.c_str());
    return r;
}

inline void PutBlob(TDataCursor& c, std::vector<uint8_t>& r, const std::vector<uint8_t>& value) {
    int32_t size = 0;
    c.OpenBlob(4, r.data(), false, size, false, false, 2);
    c.TruncateBlob(4, r.data(), false, 0);
    if (!value.empty()) c.PutBlob(4, r.data(), false, int32_t(value.size()), value.data(), 0);
}

inline std::vector<uint8_t> ReadBlob(TDataCursor& c, std::vector<uint8_t>& r) {
    int32_t size = 0, got = 0;
    c.OpenBlob(4, r.data(), false, size, false, false, 1);
    std::vector<uint8_t> v(size_t(std::max(size, 0)));
    if (size > 0) c.GetBlob(4, r.data(), false, got, size, v.data(), 0);
    c.FreeBlob(4, r.data(), 0, false);
    if (got != size) v.resize(size_t(std::max(got, 0)));
    return v;
}

// Appends the row of that id and value with its BLOB.
inline void Append(TDataCursor& c, int32_t id, int32_t value) {
    std::vector<uint8_t> row = Row(c, id, value);
    PutBlob(c, row, BlobFor(id, value));
    std::vector<uint8_t> open = row;  // the stored record gets the blocks
    c.AppendRecord(row.data());
    c.FreeBlob(4, open.data(), 0, false);
}

// Gives the current row of the cursor (read into `found`) that value,
// with its name and BLOB.
inline void Modify(TDataCursor& c, std::vector<uint8_t>& found, int32_t id, int32_t value) {
    c.GetCurrentRecord(found.data(), true);
    c.PutFieldData(2, found.data(), &value);
    const std::string name = NameFor(value);
    c.PutFieldData(3, found.data(), name.c_str());
    PutBlob(c, found, BlobFor(id, value));
    std::vector<uint8_t> open = found;
    c.ModifyRecord(found.data());
    c.FreeBlob(4, open.data(), 0, false);
}

// Whether a row read back is whole: its name and BLOB follow its value.
inline bool Whole(TDataCursor& c, std::vector<uint8_t>& r, int32_t& id, int32_t& value) {
    char name[20] = {};
    c.GetFieldData(1, r.data(), &id);
    c.GetFieldData(2, r.data(), &value);
    c.GetFieldData(3, r.data(), name);
    return NameFor(value) == name && ReadBlob(c, r) == BlobFor(id, value);
}

// Writes "R <id> <value> <whole>" for each row from the cursor's start.
inline void WriteRows(TDataCursor& c, std::ostream& out) {
    std::vector<uint8_t> r = c.NewRecordBuffer();
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == 0) {
        int32_t id = 0, value = 0;
        const bool whole = Whole(c, r, id, value);
        out << "R " << id << " " << value << " " << whole << "\n";
    }
}

// The table's fields and indexes (primary on Id, secondary on Val and Name).
inline void CreateTable(TDataDirectory* database, const std::string& name) {
    std::vector<TFieldDefinition> fields{MakeField(1, "Id", dtInteger), MakeField(2, "Val", dtInteger),
                                         MakeField(3, "Name", dtString, 12), MakeField(4, "Data", dtBlob)};
    std::vector<TIndexDefinition> defs(IndexSlotCount);
    defs[0].SetFieldNumber(0, 1);
    defs[0].SetUnique(true);
    defs[1].SetName("ByVal");
    defs[1].SetFieldNumber(0, 2);
    defs[2].SetName("ByName");
    defs[2].SetFieldNumber(0, 3);
    defs[2].SetUnique(false);
    defs[TextIndexSlot] = TextIndexDefinition();
    TDataCursor c(database);
    c.SetTableName(name);
    c.Exclusive = true;
    c.CreateTable(0, 1, defs.data(), 2, fields.data(), int32_t(fields.size()), true, -1, 1024, 1024, "", "",
                  false, 0);
}

using TRows = std::map<int32_t, int32_t>;  // id -> value

// What a fresh process saw of a table: whether it verified sound (and, if
// not, whether repair made it so), its rows and whether each is whole, and
// the keys and errors of indexes 0-2.
struct TChecked {
    bool Verified = false, Repaired = false;
    TRows Rows;
    int BrokenRows = 0;
    std::map<int32_t, int64_t> Keys;
    std::vector<std::string> IndexErrors;
};

// Runs the check in a new process (its report goes through `scratch`).
TChecked CheckInFreshProcess(const std::string& folder, const std::string& table, const std::string& scratch);

std::string ReadFile(const std::string& path);

}  // namespace blob_rows
