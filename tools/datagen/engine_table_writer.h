#pragma once

// Creates each table of the "Data" folder through the engine's table layer:
// the data, index and BLOB files with the layout's fields, primary index,
// named secondary indexes and the empty full-text index, enciphered with
// the table password, in the collation of the table's language. Rows are
// counted but not stored yet: the table layer has no record insertion, so
// the rows wait in the row files (row_file_writer.h) and PendingRows() says
// how many. A table that exists is replaced; a failed creation raises the
// engine's error and leaves no files of that table behind.

#include <memory>
#include <string>

#include "tools/datagen/table_writer.h"

class TDataDirectory;
class TDataSession;
class TDirectoryTable;

class TEngineTableWriter : public TTableWriter {
public:
    explicit TEngineTableWriter(const std::string& folder);
    ~TEngineTableWriter() override;
    void Begin(const TTableLayout& layout, int codePage) override;
    void Row(const std::vector<std::string>& values) override;
    void End() override;
    int Tables() const { return tables_; }
    long PendingRows() const { return pendingRows_; }

private:
    TDataSession* session_ = nullptr;
    TDataDirectory* database_ = nullptr;
    TDirectoryTable* table_ = nullptr;
    int tables_ = 0;
    long pendingRows_ = 0;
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
