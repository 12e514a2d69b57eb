/*
 * Turns rows of UTF-8 text into engine tables. Begin translates a layout into field and index
 * definitions, creates the table and leaves its cursor open; Row fills one record buffer, writes
 * the BLOB values and appends the record; End closes the cursor. Row works from the cursor,
 * layout, code page and buffer that Begin set, so it accepts a row only while a table is open.
 */
#include "tools/datagen/engine_table_writer.h"

#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/data_types.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/data_table.h"
#include "platform/base/code_page.h"
#include "platform/os/locale.h"
#include "tools/datagen/datagen_error.h"
#include "tools/datagen/field_text.h"

namespace {

// A string column of a UTF-8 table takes the size Utf8FieldSize gives, since one character can
// need several bytes; in other code pages the layout's size is used as it is.
TFieldDefinition FieldOf(int32_t number, const TColumnLayout& c, int codePage) {
    TFieldDefinition d;
    d.SetNumber(number);
    d.SetName(c.Name);
    switch (c.Type) {
    case TColumnType::String:
        d.SetDataType(dtString);
        d.SetDeclaredSize(uint16_t(codePage == cpUtf8 ? Utf8FieldSize(c.Size) : c.Size));
        break;
    case TColumnType::Integer: d.SetDataType(dtInteger); break;
    case TColumnType::SmallInt: d.SetDataType(dtSmallInt); break;
    case TColumnType::Boolean: d.SetDataType(dtBoolean); break;
    case TColumnType::Memo:
        d.SetDataType(dtBlob);
        d.SetDataSubtype(dstMemo);
        break;
    case TColumnType::Graphic:
        d.SetDataType(dtBlob);
        d.SetDataSubtype(dstGraphic);
        break;
    }
    d.ComputePhysical();
    return d;
}

// A field-less layout gives the default primary index (slot order); the
// cursor's creation works out the key sizes.
TIndexDefinition IndexOf(const TTableLayout& t, const TIndexLayout& ix) {
    TIndexDefinition d;
    if (ix.Fields.empty()) return d;
    d.SetName(ix.Name);
    d.SetUnique(ix.Unique);
    d.SetCaseInsensitive(ix.CaseInsensitive);
    d.SetCompression(icNone);
    for (size_t i = 0; i < ix.Fields.size(); ++i) {
        // Layouts name the index fields, while the engine numbers them from 1: a ColumnIndex of 2
        // becomes field number 3.
        const int column = t.ColumnIndex(ix.Fields[i]);
        if (column < 0) throw EDataGenError(t.Name + ": index field " + ix.Fields[i] + " is not a field");
        d.SetFieldNumber(int(i), uint16_t(column + 1));
    }
    return d;
}

}  // namespace

// The collation of a table: byte order would break the case-insensitive
// name indexes, so every table gets its language's locale; tables of names
// a user types are UTF-8 under the language-neutral Unicode order.
int32_t LocaleOfCodePage(int codePage) {
    switch (codePage) {
    case cpUtf8: return int32_t(UnicodeLocaleId);
    case 1253: return 0x0408;  // Greek
    case 1250: return 0x040E;  // Hungarian
    default: return 0x0409;    // western
    }
}

TEngineTableWriter::TEngineTableWriter(const std::string& folder) : folder_(folder) {}

// An exception leaving a destructor would end the program, so a failing Close is swallowed. The
// cursor goes before the folder_ member frees the session.
TEngineTableWriter::~TEngineTableWriter() {
    try {
        if (cursor_) cursor_->Close(false);
    } catch (...) {}
    cursor_.reset();
}

void TEngineTableWriter::Begin(const TTableLayout& layout, int codePage) {
    if (cursor_) End();
    std::vector<TFieldDefinition> fields;
    for (size_t i = 0; i < layout.Columns.size(); ++i)
        fields.push_back(FieldOf(int32_t(i + 1), layout.Columns[i], codePage));
    // Slot 0 is the primary index and secondary index i goes to slot i + 1; the count passed to
    // CreateTable leaves the primary out.
    std::vector<TIndexDefinition> defs(IndexSlotCount);
    defs[0] = IndexOf(layout, layout.Primary);
    for (size_t i = 0; i < layout.Secondary.size(); ++i) defs[i + 1] = IndexOf(layout, layout.Secondary[i]);
    auto cursor = std::make_unique<TDataCursor>(folder_.Database());
    cursor->SetTableName(layout.Name);
    cursor->Exclusive = true;
    cursor->CreateTable(LocaleOfCodePage(codePage), 1, defs.data(), int32_t(layout.Secondary.size()),
                        fields.data(), int32_t(fields.size()), true, -1, 512, 4096, layout.Name,
                        TablePassword, true, 0);
    cursor->Open();
    // The member is set only once the table is created and open, so after a failure above there is
    // no current table and Row refuses its rows.
    cursor_ = std::move(cursor);
    layout_ = layout;
    codePage_ = codePage;
    record_ = cursor_->NewRecordBuffer();
    ++tables_;
}

void TEngineTableWriter::Row(const std::vector<std::string>& values) {
    if (!cursor_) throw EDataGenError("A row outside a table");
    if (values.size() != layout_.Columns.size())
        throw EDataGenError(layout_.Name + ": a row of " + std::to_string(values.size()) + " values for " +
                            std::to_string(layout_.Columns.size()) + " fields");
    TDataCursor& c = *cursor_;
    c.InitRecord(record_.data());
    // PutFieldText returns false for a BLOB field and leaves it null; only fields with a value are
    // noted here, so an empty memo stays null.
    std::vector<int32_t> blobs;
    for (size_t i = 0; i < values.size(); ++i)
        if (!PutFieldText(c, int32_t(i + 1), record_.data(), values[i], codePage_) && !values[i].empty())
            blobs.push_back(int32_t(i + 1));
    // BLOB values are checked before any is opened, so a bad one leaves nothing behind.
    std::vector<std::string> bytes;
    for (int32_t f : blobs) bytes.push_back(BlobFieldBytes(c, f, values[size_t(f - 1)], codePage_));
    std::vector<uint8_t> opened;
    try {
        for (size_t k = 0; k < blobs.size(); ++k) {
            int32_t size = 0;
            c.OpenBlob(blobs[k], record_.data(), false, size, false, false, 2);
            c.PutBlob(blobs[k], record_.data(), false, int32_t(bytes[k].size()), bytes[k].data(), 0);
        }
        opened = record_;  // the open values, to be freed after the record stored them
        c.AppendRecord(record_.data(), false);
        for (int32_t f : blobs) c.FreeBlob(f, opened.data(), 0, false);
    } catch (const EIsamEngineError& e) {
        c.FreeAllBlobs(true, true);
        std::string row;
        // Each value is cut to 80 bytes, so a long memo does not swamp the message.
        for (const auto& v : values) row += (row.empty() ? "" : " | ") + v.substr(0, 80);
        throw EDataGenError(std::string(e.what()) + " at the row " + row);
    }
    ++rows_;
}

void TEngineTableWriter::End() {
    if (!cursor_) return;
    // Moving the cursor out first leaves no current table even when Close raises, so neither Begin
    // nor the destructor closes it a second time.
    auto cursor = std::move(cursor_);
    cursor->Close(false);
}
