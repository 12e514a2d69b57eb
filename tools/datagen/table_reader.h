#pragma once

// Reads the tables of a "Data" folder through the engine: a session that
// knows the table password, one table open at a time (shared) through a
// cursor, its rows as the generator's texts (field_text.h) in the order of
// the selected index. Failures are the engine's errors.

#include <memory>
#include <string>
#include <vector>

#include "tools/datagen/engine_folder.h"

class TDataCursor;

class TTableReader {
public:
    explicit TTableReader(const std::string& folder);
    ~TTableReader();
    TTableReader(const TTableReader&) = delete;
    TTableReader& operator=(const TTableReader&) = delete;

    // Opens a table (closing the one before) on its primary index.
    void Open(const std::string& table);
    void Close();
    TDataCursor& Cursor() { return *cursor_; }
    int CodePage() const { return codePage_; }

    // Selects an index by name ("" the primary) and goes before its first row.
    void SelectIndex(const std::string& name);
    // The next row in the index's order; false after the last.
    bool Next(std::vector<std::string>& row);
    // The row whose first key fields of the selected index equal the texts.
    bool Find(const std::vector<std::string>& keyTexts, std::vector<std::string>& row);

private:
    std::vector<std::string> RowOf(const uint8_t* record);

    TEngineFolder folder_;
    std::unique_ptr<TDataCursor> cursor_;
    std::vector<uint8_t> record_;
    int codePage_ = 1252;
};
