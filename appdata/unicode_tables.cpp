/*
 * Rewrites a table under the Unicode locale unless it already has it. The present structure is
 * copied from an exclusively opened cursor, adjusted, and handed to the engine's restructure after
 * the cursor is closed. A repeated call on a converted table changes nothing.
 */
#include "appdata/unicode_tables.h"

#include "dbengine/core/data_types.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/index_file.h"
#include "platform/base/code_page.h"
#include "platform/os/locale.h"

namespace {

// The table's present structure with the Unicode locale and text fields
// widened for UTF-8.
TTableStructure UnicodeStructure(TDataCursor& cursor) {
    TTableStructure s;
    s.LocaleId = int32_t(UnicodeLocaleId);
    s.Encrypted = cursor.GetEncrypted();
    s.Password = cursor.GetPassword();
    s.Description = cursor.GetDescription();
    s.IndexPageSize = cursor.Table->GetIndexPageSize();
    s.BlobBlockSize = cursor.Table->GetBlobBlockSize();
    s.UserMajorVersion = cursor.Table->GetUserMajorVersion();
    s.UserMinorVersion = cursor.Table->GetUserMinorVersion();
    s.Fields = cursor.FieldDefs;
    // Only string fields grow, since their declared size must now hold UTF-8 text; GUID strings
    // keep theirs.
    for (TFieldDefinition& field : s.Fields)
        if (field.GetDataType() == dtString && field.GetDataSubtype() != dstGuid)
            field.SetDeclaredSize(uint16_t(Utf8FieldSize(field.GetDeclaredSize())));
    s.SecondaryCount = cursor.GetSecondaryIndexCount();
    s.Indexes.resize(IndexSlotCount);
    // The bound is inclusive because slot 0 is copied besides the secondary indexes: with a count
    // of 2, slots 0, 1 and 2 are filled. The text index has its own slot and is copied separately.
    for (int32_t n = 0; n <= s.SecondaryCount; ++n) s.Indexes[size_t(n)] = *cursor.Table->GetIndexDef(n);
    s.Indexes[TextIndexSlot] = *cursor.Table->GetIndexDef(TextIndexSlot);
    return s;
}

}  // namespace

bool ConvertTableToUnicode(TDataDirectory& directory, const std::string& tableName) {
    TDataCursor cursor(&directory);
    cursor.SetTableName(tableName);
    cursor.Exclusive = true;
    cursor.Open();
    if (uint32_t(cursor.Table->GetLocaleID()) == UnicodeLocaleId) {
        cursor.Close();
        return false;
    }
    // Declared outside the try block because it is needed after the cursor has closed. It must be
    // filled while the table is open, as it is read from the cursor.
    TTableStructure s;
    try {
        s = UnicodeStructure(cursor);
    } catch (...) {
        cursor.Close(true);
        throw;
    }
    cursor.Close();
    cursor.AlterTable(std::move(s));
    return true;
}
