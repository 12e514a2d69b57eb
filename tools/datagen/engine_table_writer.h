#pragma once

// Writes each table of the "Data" folder through the engine's table layer:
// Begin creates the data, index and BLOB files through a cursor (the
// layout's fields, primary index, named secondary indexes and the empty
// full-text index, enciphered with the table password, in the collation of
// the table's language) and keeps the table open exclusively; Row appends
// one record through the cursor, so every index gets its key; End closes
// the table. A table that exists is replaced.
//
// Values arrive as UTF-8 text and are stored in the table's code page; a
// string longer than its field, a character outside the code page or a
// number that does not fit its field raises EDataGenError before anything
// of that row is written; so does a row the engine refuses (a duplicate
// key), naming the engine's error and the row. The records appended before
// stay.
//
// Memo values are stored in the table's code page, graphic values as their
// bytes; both through the cursor's BLOB calls before the record is
// appended. A memo character outside the code page raises EDataGenError
// before anything of that row is written.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/datagen/engine_folder.h"
#include "tools/datagen/table_writer.h"

class TDataCursor;

class TEngineTableWriter : public TTableWriter {
public:
    explicit TEngineTableWriter(const std::string& folder);
    ~TEngineTableWriter() override;
    void Begin(const TTableLayout& layout, int codePage) override;
    void Row(const std::vector<std::string>& values) override;
    void End() override;
    int Tables() const { return tables_; }
    long Rows() const { return rows_; }

private:
    TEngineFolder folder_;
    std::unique_ptr<TDataCursor> cursor_;
    TTableLayout layout_;
    int codePage_ = 1252;
    std::vector<uint8_t> record_;
    int tables_ = 0;
    long rows_ = 0;
};

// Forwards every call to two writers in turn.
class TTeeWriter : public TTableWriter {
public:
    TTeeWriter(TTableWriter& first, TTableWriter& second) : first_(first), second_(second) {}
    void Begin(const TTableLayout& layout, int codePage) override {
        first_.Begin(layout, codePage);
        second_.Begin(layout, codePage);
    }
    void Row(const std::vector<std::string>& values) override {
        first_.Row(values);
        second_.Row(values);
    }
    void End() override {
        first_.End();
        second_.End();
    }

private:
    TTableWriter& first_;
    TTableWriter& second_;
};

// The collation locale of a table holding text of a code page.
int32_t LocaleOfCodePage(int codePage);
