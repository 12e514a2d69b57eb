/*
 * Reads tables through an engine cursor and turns their records into rows of text. Open sets up
 * the cursor, the code page and the record buffer that Next and Find both fill, so a table must be
 * open before SelectIndex, Next or Find is called.
 */
#include "tools/datagen/table_reader.h"

#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/tables/data_cursor.h"
#include "platform/os/locale.h"
#include "tools/datagen/datagen_error.h"
#include "tools/datagen/field_text.h"
#include "tools/datagen/table_layout.h"

TTableReader::TTableReader(const std::string& folder) : folder_(folder) {}

TTableReader::~TTableReader() {
    // An exception leaving a destructor would end the program, so errors on closing are dropped
    // here. A caller that needs to see them calls Close itself.
    try {
        Close();
    } catch (...) {}
}

void TTableReader::Open(const std::string& table) {
    Close();
    auto cursor = std::make_unique<TDataCursor>(folder_.Database());
    cursor->SetTableName(table);
    cursor->ReadOnly = true;
    cursor->Open();
    // Stored only once the engine has opened the table, so a failed Open leaves no cursor behind.
    cursor_ = std::move(cursor);
    codePage_ = OsLocaleCodePage(uint32_t(cursor_->LocaleId));
    record_ = cursor_->NewRecordBuffer();
}

void TTableReader::Close() {
    if (!cursor_) return;
    // Moved out first so that cursor_ is empty even if the engine's Close throws; a second Close
    // then does nothing.
    auto cursor = std::move(cursor_);
    cursor->Close();
}

void TTableReader::SelectIndex(const std::string& name) {
    cursor_->SetIndexName(name);
    cursor_->SetToBegin();
}

std::vector<std::string> TTableReader::RowOf(const uint8_t* record) {
    std::vector<std::string> row;
    for (int32_t f = 1; f <= cursor_->GetFieldCount(); ++f)
        row.push_back(FieldText(*cursor_, f, record, codePage_));
    return row;
}

bool TTableReader::Next(std::vector<std::string>& row) {
    // Any result other than 0 ends the reading and leaves the caller's row as it was.
    if (cursor_->GetNextRecord(record_.data()) != 0) return false;
    row = RowOf(record_.data());
    return true;
}

bool TTableReader::Find(const std::vector<std::string>& keyTexts, std::vector<std::string>& row) {
    TDataCursor& c = *cursor_;
    const TIndexDefinition* d = c.Table->GetIndexDef(c.IndexNumber);
    // Fewer texts than the index has fields are accepted and match on the leading ones: with the
    // primary index of SUMMER, one text searches by SummerID alone.
    if (!d || keyTexts.empty() || keyTexts.size() > size_t(d->GetFieldCount()))
        throw EDataGenError(c.TableName + ": " + std::to_string(keyTexts.size()) +
                            " key values for the index " + c.IndexName);
    std::vector<uint8_t> key = c.NewRecordBuffer();
    c.InitRecord(key.data());
    for (size_t i = 0; i < keyTexts.size(); ++i)
        PutFieldText(c, d->GetFieldNumber(int(i)), key.data(), keyTexts[i], codePage_);
    if (!c.Find(false, key.data(), record_.data(), 0, false, int32_t(keyTexts.size()))) return false;
    row = RowOf(record_.data());
    return true;
}
