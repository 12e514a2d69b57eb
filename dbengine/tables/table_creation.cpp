// Creating a table after checking its definition, and the other
// whole-table operations of a cursor.

#include <algorithm>
#include <cstring>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/collation.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/key_encoding.h"
#include "dbengine/core/remote_requests.h"
#include "dbengine/core/utils.h"
#include "dbengine/expr/canonical_text.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/remote_cursor.h"
#include "dbengine/tables/table_format.h"
#include "platform/base/string_utils.h"

// The guards here fail by raising an engine error, so a method calls them first, before it has
// changed anything.
void TDataCursor::RequireExclusive() const {
    if (!Exclusive) Fail(ISAM_NEEDEXCLACCESS);
}
void TDataCursor::RequireWritable() const {
    if (ReadOnly) Fail(ISAM_OSEACCES);
}
void TDataCursor::RequireClosed() const {
    if (Opened) Fail(ISAM_TABLEOPEN);
}
// The flag belongs to the database, so a transaction blocks the operation even when it has not
// touched this table.
void TDataCursor::RequireNoTransaction() const {
    if (Database->InTransaction) Fail(ISAM_INTRANS);
}

namespace {

bool ValidFirstChar(const std::string& name) {
    if (name.empty()) return false;
    // std::isalpha is undefined for negative values, which a plain char above 127 may have. Byte
    // 255 is refused as a first character, while 128 to 254 pass.
    const auto c = static_cast<unsigned char>(name[0]);
    return std::isalpha(c) || c == '_' || (c >= 128 && c <= 254);
}

// The limit counts bytes and is applied after trimming, so two names that differ only behind byte
// 60 are duplicates to the checks below.
std::string TrimmedName(const std::string& name) { return Trim(name).substr(0, 60); }

}  // namespace

// Normalizes the definitions in place while checking them, so the caller's array may be partly
// changed when it fails. With assignOffsets, each stored field starts where the one before ended,
// each taking its physical size plus one byte: sizes 4 and 20 behind a header of H bytes start at
// H and H + 5, and the record ends at H + 26.
void TDataCursor::CheckFieldDefs(TFieldDefinition* fields, int32_t fieldCount, bool assignOffsets,
                                 bool allowComputed) {
    int32_t offset = RecordHeaderSize;
    for (int32_t i = 0; i < fieldCount; ++i) {
        TFieldDefinition& d = fields[i];
        const std::string name = TrimmedName(d.GetName());
        d.SetName(name);
        if (name.empty() || SameTextShort(name, "RecordID") || SameTextShort(name, "RecordHash") ||
            !ValidFirstChar(name))
            Fail(ISAM_INVALIDFIELDNAME, {}, name);
        // Comparing with the earlier fields is enough: each pair meets once, when the later field
        // is checked.
        for (int32_t j = 0; j < i; ++j)
            if (SameTextShort(TrimmedName(fields[j].GetName()), name)) Fail(ISAM_INVALIDFIELDNAME, {}, name);
        // A cursor's list may show RecordID or RecordHash more than once.
        const int32_t number = int16_t(d.GetNumber());
        const bool pseudo = number == FieldNumberRecordID || number == FieldNumberRecordHash;
        // Both conditions are needed for a repeated number to pass: the caller allows computed
        // fields and the number is one of the two pseudo fields.
        for (int32_t j = 0; j < i; ++j)
            if (fields[j].GetNumber() == d.GetNumber() && !(allowComputed && pseudo))
                Fail(ISAM_INVALIDFLDTYPE, {}, name);
        const uint8_t type = d.GetDataType();
        if (type == dtUntyped) Fail(ISAM_INVALIDFLDTYPE, {}, name);
        if (type == dtString || type == dtBytes || type == dtVarBytes) {
            if (d.GetDeclaredSize() < 1 || d.GetDeclaredSize() > 512) Fail(ISAM_INVALIDFLDTYPE, {}, name);
        } else {
            // A size left over from the caller means nothing for the other types. It is cleared
            // before ComputePhysical runs, as are the decimals of a field that is not BCD.
            d.SetDeclaredSize(0);
        }
        // An empty text means that no default or bound is set. One that is set must be valid for
        // the field's own type.
        for (const std::string& text : {d.GetDefault(), d.GetMinimum(), d.GetMaximum()})
            if (!text.empty() && !IsValidValueText(text, type)) Fail(ISAM_INVALIDVCHKSTRUCT, {}, name);
        // Zero, for no compression, is valid with every type; levels 1 to 9 need a blob field.
        if (d.GetCompression() != 0 && (type != dtBlob || d.GetCompression() > 9))
            Fail(ISAM_INVALIDFLDTYPE, {}, name);
        if (d.GetCalculated() && !allowComputed) Fail(ISAM_INVALIDFLDTYPE, {}, name);
        if (type != dtBcd) d.SetDeclaredDecimals(0);
        d.ComputePhysical();
        // Computed fields live behind the stored record (SetFieldDefs).
        if (d.GetCalculated()) continue;
        // The running size is kept and tested even when the offsets are left alone, so an
        // oversized record is refused either way.
        if (assignOffsets) d.SetOffset(uint16_t(offset));
        offset += d.GetPhysicalSize() + 1;
        // Tested after each field, so the error names the first one that takes the record past the
        // limit. A record of exactly MaxRecordSize bytes passes.
        if (offset > MaxRecordSize) Fail(ISAM_INVALIDFLDTYPE, {}, name);
    }
}

// Slot 0 of defs is the primary index, slots 1 to secondaryCount are the secondary ones and
// TextIndexSlot is the full-text index, so the array must reach that slot even when there are no
// secondary indexes. The definitions are completed in place with field counts and key sizes.
void TDataCursor::CheckIndexDefs(int32_t pageSize, TIndexDefinition* defs, int32_t secondaryCount,
                                 const TFieldDefinition* fields, int32_t fieldCount) {
    // A key may take at most a third of what the page has behind its header, and never more than
    // MaxKeyBytes.
    const int32_t limit = std::min(MaxKeyBytes, (pageSize - PageHeaderSize) / 3);
    for (int32_t n = 0; n <= secondaryCount; ++n) {
        TIndexDefinition& d = defs[n];
        std::string name;
        if (n == 0) {
            // Whatever the caller put there, the primary index has no name and is unique.
            d.SetName("");
            d.SetUnique(true);
            // Without a first field the primary index is replaced by the default one, which skips
            // the checks below.
            if (d.GetFieldNumber(0) == 0) {
                d = TIndexDefinition::DefaultPrimary();
                continue;
            }
            // This name appears in errors alone; the definition keeps its empty one.
            name = "Primary";
        } else {
            name = TrimmedName(d.GetName());
            d.SetName(name);
            if (name.empty()) Fail(ISAM_INDEXNAMEREQUIRED, name);
            if (!ValidFirstChar(name)) Fail(ISAM_INVALIDINDEXNAME, name);
            // Starts at 1 because the primary index in slot 0 has no name to clash with.
            for (int32_t m = 1; m < n; ++m)
                if (SameTextShort(TrimmedName(defs[m].GetName()), name)) Fail(ISAM_INDEXEXISTS, name);
        }
        int count = 0;
        while (count < MaxKeyFields && d.GetFieldNumber(count) != 0) ++count;
        // The field list must have no gaps: for 3, 0, 5 the count stops at 1, and the 5 behind the
        // zero makes the definition invalid.
        for (int i = count; i < MaxKeyFields; ++i)
            if (d.GetFieldNumber(i) != 0) Fail(ISAM_INVALIDIDXDESC, name);
        int32_t size = ComputeKeySize(d, fields, fieldCount, name);
        if (size > limit || size == 0) Fail(ISAM_INVALIDKEY, name);
        // The four bytes that a non-unique index adds come after the limit test, so a computed
        // size of 20 is stored as 24 and the stored size may exceed the limit by up to 4.
        if (!d.GetUnique()) size += 4;
        d.SetFieldCount(uint8_t(count));
        d.SetKeySize(uint16_t(size));
    }
    // The caller chooses just the fields of the text index; its name, key size, compression and
    // uncounted flag are overwritten here. An empty field list is accepted and leaves a field
    // count of 0.
    TIndexDefinition& text = defs[TextIndexSlot];
    text.SetName(TextIndexName);
    text.SetKeySize(68);
    text.SetCompression(icFull);
    text.SetUncounted(true);
    int count = 0;
    for (; count < MaxKeyFields && text.GetFieldNumber(count) != 0; ++count) {
        const int16_t number = int16_t(text.GetFieldNumber(count));
        const TFieldDefinition* f = nullptr;
        for (int32_t j = 0; j < fieldCount; ++j)
            if (fields[j].GetNumber() == number) f = &fields[j];
        // Fail does not return, which the use of f on the next line relies on.
        if (!f) Fail(ISAM_INVALIDIDXDESC, TextIndexName);
        if (f->GetDataType() != dtString && !(f->GetDataType() == dtBlob && f->GetDataSubtype() == dstMemo))
            Fail(ISAM_SEARCHCOLREQD, TextIndexName);
    }
    text.SetFieldCount(uint8_t(count));
}

// Checks the plain numbers first, then the fields, then the indexes. The fields must come before
// the indexes, because key sizes are worked out from the normalized field definitions.
void TDataCursor::CheckTableDefinition(int32_t localeId, TIndexDefinition* indexDefs,
                                       int32_t secondaryIndexCount, TFieldDefinition* fieldDefs,
                                       int32_t fieldCount, int32_t blobBlockSize, int32_t indexPageSize,
                                       const std::string& password, bool encrypted) {
    if (encrypted) {
        // A password of blanks alone counts as missing. The trimmed copy serves this test only;
        // the caller's text is not changed.
        std::string p = Trim(password);
        if (p.empty() || p.size() > 128) Fail(ISAM_INVALIDPASSWORD);
    }
    // Locale 0 needs no installed locale and skips the test.
    if (localeId != 0 && !IsLocaleInstalled(localeId)) Fail(ISAM_CANNOTLOADLDDRV);
    if (fieldCount <= 0 || fieldCount > MaxTableFields) Fail(ISAM_FLDLIMIT);
    if (indexPageSize < MinIndexPageSize || indexPageSize > MaxIndexPageSize || secondaryIndexCount < 0 ||
        secondaryIndexCount > MaxSecondaryIndexes)
        Fail(ISAM_INDEXLIMIT);
    if (blobBlockSize < MinBlobBlockSize || blobBlockSize > MaxBlobBlockSize) Fail(ISAM_BLOBLIMIT);
    CheckFieldDefs(fieldDefs, fieldCount, true);
    CheckIndexDefs(indexPageSize, indexDefs, secondaryIndexCount, fieldDefs, fieldCount);
}

// Checks everything before it touches the disk, so a bad definition with overwrite set does not
// cost the existing table. The caller's definitions come back normalized. The cursor is opened
// only to store full-text parameters, and is closed again on return.
void TDataCursor::CreateTable(int32_t localeId, uint16_t userMajorVersion, TIndexDefinition* indexDefs,
                              int32_t secondaryIndexCount, TFieldDefinition* fieldDefs, int32_t fieldCount,
                              bool overwrite, int32_t lastAutoInc, int32_t blobBlockSize,
                              int32_t indexPageSize, const std::string& description,
                              const std::string& password, bool encrypted, uint16_t userMinorVersion,
                              const TLocaleStringList* stopWords, const TCharSet* spaceChars,
                              const TCharSet* includeChars) {
    RequireExclusive();
    RequireWritable();
    RequireNoTransaction();
    // Rounds up to a multiple of 8 before the limits are tested, so the limits apply to the sizes
    // really used: 4090 becomes 4096, and 4097 becomes 4104.
    indexPageSize = (indexPageSize + 7) / 8 * 8;
    blobBlockSize = (blobBlockSize + 7) / 8 * 8;
    CheckTableDefinition(localeId, indexDefs, secondaryIndexCount, fieldDefs, fieldCount, blobBlockSize,
                         indexPageSize, password, encrypted);
    // The remote request takes the rounded sizes, the normalized definitions and the full-text
    // parameters together, so none of the local steps below apply to it.
    if (remote_)
        return RemoteCreateTable(localeId, userMajorVersion, indexDefs, secondaryIndexCount, fieldDefs,
                                 fieldCount, overwrite, lastAutoInc, blobBlockSize, indexPageSize,
                                 description, password, encrypted, userMinorVersion, stopWords, spaceChars,
                                 includeChars);
    if (Database->TableExists(TableName)) {
        if (!overwrite) Fail(ISAM_TABLEEXISTS);
        Database->DeleteTable(TableName);
    }
    TDirectoryTable* made = Database->CreateTable(TableName, TemporaryTable, [&](TDirectoryTable& table) {
        // The cast is unchecked: it relies on the database handing the callback a TDataTable.
        static_cast<TDataTable&>(table).CreateFiles(
            localeId, userMajorVersion, indexDefs, secondaryIndexCount, fieldDefs, fieldCount, lastAutoInc,
            blobBlockSize, indexPageSize, description, password, encrypted, userMinorVersion);
    });
    Database->CloseTable(made, false, false, false);
    // The full-text parameters: the engine's, with the given ones instead.
    if (!stopWords && !spaceChars && !includeChars) return;
    Open();
    try {
        // Comes first because StopWords, SpaceChars and IncludeChars stand in below for the
        // parameters the caller left out.
        GetTextIndexParams();
        TLocaleStringList words;
        words.SetLocaleId(LocaleId);
        // A stop word list that is given but empty is taken as it is and leaves no stop words;
        // just a null pointer selects the existing list.
        for (int i = 0; i < (stopWords ? stopWords : &StopWords)->Count(); ++i)
            words.Add((*(stopWords ? stopWords : &StopWords))[i]);
        const TCharSet none;
        // Unlike the stop words, a character set equal to a default-constructed one counts as not
        // given.
        TCharSet space = spaceChars && !(*spaceChars == none) ? *spaceChars : SpaceChars;
        TCharSet include = includeChars && !(*includeChars == none) ? *includeChars : IncludeChars;
        SetTextIndexParams(&words, &space, &include);
    } catch (...) {
        // The cursor must not stay open after a failure. The table created above is not removed
        // again.
        Close();
        throw;
    }
    Close();
}

// Only a table whose data header reads (with its password, for an
// encrypted one) may be deleted or renamed: not another program's files,
// not an encrypted table by a session that lacks its password.
void TDataCursor::RequireReadableHeader() {
    uint8_t header[TableHeaderSize];
    std::string password;
    // The results are dropped: the call is made for the errors it raises.
    GetDataHeader(header, password);
}

// The cursor must be closed, so the header check reads the file through a handle of its own. That
// check runs before the database deletes anything, and a missing table is reported before it.
void TDataCursor::DeleteTable() {
    RequireClosed();
    RequireNoTransaction();
    if (remote_) return RemoteNamedTable(remote_code::DeleteTable, {});
    if (!Database->TableExists(TableName)) Fail(ISAM_OSENOENT);
    RequireReadableHeader();
    Database->DeleteTable(TableName);
}

// Passes the same checks as DeleteTable, in the same order, before the database changes any name.
void TDataCursor::RenameTable(const std::string& newName) {
    RequireClosed();
    RequireNoTransaction();
    if (remote_) return RemoteNamedTable(remote_code::RenameTable, newName);
    if (!Database->TableExists(TableName)) Fail(ISAM_OSENOENT);
    RequireReadableHeader();
    Database->RenameTable(TableName, Database, false, newName);
}

void TDataCursor::EmptyTable() {
    RequireExclusive();
    RequireWritable();
    RequireNoTransaction();
    if (remote_) return RemoteSimple(remote_code::EmptyTable, false, true);
    if (canned_) {
        DropCannedRows();
        return;
    }
    // Loaded before ResetFiles clears the table's files; the flag set afterwards marks the loaded
    // copy as changed.
    GetTextIndexParams();
    Table->ResetFiles();
    TextParamsChanged = true;
    // The old view and position refer to rows that no longer exist, so both are set up again.
    RecalcView();
    SetToBegin();
}

// ---------------------------------------------------------------------------
// Headers

namespace {

// Every offset read from an old header lies below this size, the highest being the blob revision
// in bytes 112 to 115.
constexpr int32_t OldDataHeaderSize = 127;

// The current data header of an old one (format versions 0..5, laid out in
// table_upgrade.h): the fields both know, at their current offsets.
void ConvertOldDataHeader(const uint8_t* old, uint8_t* header) {
    // Built in a separate buffer and copied out at the end, because the caller passes the same
    // memory as source and target. Current fields with no old counterpart stay zero.
    uint8_t out[TableHeaderSize] = {};
    // The target offset comes first, the source second. Bytes are moved unchanged, so the width
    // must suit both layouts.
    auto copy = [&](int32_t to, int32_t from, size_t width) { std::memcpy(out + to, old + from, width); };
    copy(HeaderCounterOffset, 0, 4);
    // The old version number is kept, so the converted header still shows which format the file
    // has.
    out[HeaderVersionOffset] = old[8];
    if (TDataEngine* engine = DataEngine())
        std::memcpy(out + HeaderSignatureOffset, engine->SignatureDigest().data(), 16);
    copy(DataHeader::FirstFree, 9, 4);
    copy(DataHeader::NextSlot, 13, 4);
    // One old counter feeds both current fields: an old value of 42 gives a last record ID and a
    // last autoinc value of 42.
    copy(DataHeader::LastRecordID, 17, 4);
    copy(DataHeader::LastAutoInc, 17, 4);
    copy(DataHeader::RecordSize, 21, 2);
    copy(DataHeader::FieldCount, 23, 2);
    copy(DataHeader::BlobFieldCount, 25, 2);
    copy(DataHeader::BlobBlockSize, 4, 4);
    copy(DataHeader::BlobRevision, 112, 4);
    // A fixed size; nothing in the old header is read for it.
    StoreLE<int32_t>(out + DataHeader::IndexPageSize, 4096);
    copy(DataHeader::LastUpdated, 27, 8);
    SetShortString(out + DataHeader::Description, 100, GetShortString(old + 35, 50));
    out[DataHeader::Encrypted] = old[86];
    StoreLE<int32_t>(out + DataHeader::LocaleID,
                     MakeLocaleId(LoadLE<uint16_t>(old + 103), LoadLE<uint16_t>(old + 105)));
    copy(DataHeader::UserMajor, 107, 2);
    copy(DataHeader::UserMinor, 109, 2);
    std::memcpy(header, out, TableHeaderSize);
}

// Bytes that could be an old data header rather than another program's file.
bool PlausibleOldDataHeader(const uint8_t* old) {
    // The file must agree with itself: at least one field, no more blob fields than fields, and a
    // first free slot below the next slot. A next slot of 1 with a first free of 0 passes, while 5
    // and 5 do not. The caller has made sure that enough bytes were read.
    const int32_t firstFree = LoadLE<int32_t>(old + 9), nextSlot = LoadLE<int32_t>(old + 13);
    const int32_t fields = LoadLE<uint16_t>(old + 23), blobFields = LoadLE<uint16_t>(old + 25);
    return fields >= 1 && fields <= MaxTableFields && blobFields <= fields &&
           LoadLE<uint16_t>(old + 21) >= 9 && nextSlot >= 1 && firstFree >= 0 && firstFree < nextSlot &&
           old[86] <= 1;
}

}  // namespace

// The first `got` bytes of a closed table's data file, checked (12036 for a
// file that is no table of this engine) and, from an older version,
// converted. An old encrypted table stays refused (12035): the keys of the
// old format are not this engine's.
void TDataCursor::ReadClosedDataHeader(uint8_t* header, int64_t got) {
    TErrorContext context;
    context.TableName = TableName;
    context.DatabaseName = Database->GetNameOrPath();
    // When the file ends before the version byte, 0xFF stands in for it. That is no older version,
    // so the length test below refuses the file.
    const uint8_t version = got > HeaderVersionOffset ? header[HeaderVersionOffset] : 0xFF;
    // An old file may be shorter than a current header, so this branch comes before the test for
    // 512 bytes. One with fewer than 127 bytes falls through and is refused there.
    if (version < TableFormatVersion && TDataEngine::IsKnownTableVersion(version) &&
        got >= OldDataHeaderSize) {
        if (!PlausibleOldDataHeader(header)) RaiseEngineError(ISAM_BADSIGNATURE, context);
        // Tested before the conversion, so a converted header is always that of an unencrypted
        // table.
        if (header[86] != 0) RaiseEngineError(ISAM_OLDVERSION, context);
        ConvertOldDataHeader(header, header);
        return;
    }
    if (got < TableHeaderSize) RaiseEngineError(ISAM_BADSIGNATURE, context);
    CheckTableHeaderSignature(header, TableName, Database->GetNameOrPath());
}

// The header buffer must hold TableHeaderSize bytes. An open table supplies its own copy; for a
// closed one the file is read and checked here. For an encrypted table, the password whose digest
// matches the header is returned as well.
void TDataCursor::GetDataHeader(uint8_t* header, std::string& password) {
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteGetDataHeader(header, password);
    password.clear();
    TDataSession* s = Database->Session;
    if (Opened) {
        Table->CopyDataHeader(header);
    } else {
        TEngineFile file;
        file.FileName = Database->DataFileName(TableName);
        file.IsMemory = Database->IsMemory();
        file.ReadOnly = true;
        if (!file.Exists()) Fail(ISAM_OSENOENT);
        file.Open();
        int64_t got = 0;
        try {
            // The read may come back short; the count goes to ReadClosedDataHeader, which decides
            // whether it is enough.
            got = file.ReadAt(0, header, TableHeaderSize, true);
        } catch (...) {
            file.Close();
            throw;
        }
        file.Close();
        // Runs after the file is closed, so the errors it raises leave no handle open.
        ReadClosedDataHeader(header, got);
    }
    if (header[DataHeader::Encrypted] == 0 || !s) return;
    // Searches the session's passwords again after each successful DoPassword, since the one just
    // added may not match this table either. The loop ends with a match or when DoPassword returns
    // false.
    for (;;) {
        if (TDataPassword* p = s->FindPasswordForDigest(header + DataHeader::PasswordDigest)) {
            password = p->Text;
            return;
        }
        if (!s->DoPassword()) Fail(ISAM_NOTSUFFTABLERIGHTS);
    }
}

void TDataCursor::SetDataHeaderProperties(int32_t localeId, uint16_t userMajorVersion, int32_t lastAutoInc,
                                          int32_t blobBlockSize, int32_t indexPageSize,
                                          const std::string& description, const std::string& password,
                                          bool encrypted, uint16_t userMinorVersion) {
    // Needs an open local table, because Table is used directly.
    Table->SetDataHeader(localeId, userMajorVersion, lastAutoInc, blobBlockSize, indexPageSize, description,
                         password, encrypted, userMinorVersion);
}

// ---------------------------------------------------------------------------
// Restructure helpers

bool TDataCursor::CompareFieldDefs(const TFieldDefinition& a, const TFieldDefinition& b) {
    // Returns true when the definitions differ, not when they match. The field name is not
    // compared, so a renamed field counts as unchanged.
    return a.GetNumber() != b.GetNumber() || a.GetDataType() != b.GetDataType() ||
           a.GetPhysicalSize() != b.GetPhysicalSize() || a.GetPhysicalDecimals() != b.GetPhysicalDecimals() ||
           a.GetRequired() != b.GetRequired() || a.GetCharCase() != b.GetCharCase() ||
           a.GetCompression() != b.GetCompression() || !SameTextShort(a.GetDefault(), b.GetDefault()) ||
           !SameTextShort(a.GetMinimum(), b.GetMinimum()) || !SameTextShort(a.GetMaximum(), b.GetMaximum());
}

// The old definition refers to the fields of the open table, the new one to newFields. An index
// also counts as changed when a field behind it differs in any way CompareFieldDefs sees: a new
// default value is enough, even with the same key size.
bool TDataCursor::IndexDefChanged(const TIndexDefinition& oldDef, const TIndexDefinition& newDef,
                                  const TFieldDefinition* newFields, int32_t newFieldCount) const {
    if (oldDef.GetKeySize() != newDef.GetKeySize() || oldDef.GetFieldCount() != newDef.GetFieldCount() ||
        oldDef.GetCaseInsensitive() != newDef.GetCaseInsensitive() ||
        oldDef.GetUnique() != newDef.GetUnique() || oldDef.GetCompression() != newDef.GetCompression())
        return true;
    // The field counts were found equal above, so one bound serves both definitions.
    for (int i = 0; i < oldDef.GetFieldCount() && i < MaxKeyFields; ++i) {
        if (oldDef.GetFieldNumber(i) != newDef.GetFieldNumber(i) ||
            oldDef.GetFieldDescending(i) != newDef.GetFieldDescending(i))
            return true;
        const int16_t number = int16_t(newDef.GetFieldNumber(i));
        // Negative numbers have no entry in the field list; comparing number and direction is all
        // there is to do for them.
        if (number < 0) continue;
        const TFieldDefinition* now = nullptr;
        for (int32_t j = 0; j < newFieldCount; ++j)
            if (newFields[j].GetNumber() == number) now = &newFields[j];
        if (!now) Fail(ISAM_OUTOFRANGE, {}, std::to_string(number));
        const TFieldDefinition* before = Table->FindFieldDefByNumber(number);
        if (!before || CompareFieldDefs(*before, *now)) return true;
    }
    return false;
}

// Replaces each field number by the field's position in the list, counted from 1: with fields
// numbered 10, 20, 30, an index on 30 and 10 becomes one on 3 and 1. Negative numbers and those
// without a match stay as they are.
void TDataCursor::MapIndexFieldNumbers(TIndexDefinition& d, const TFieldDefinition* fields,
                                       int32_t fieldCount) {
    for (int i = 0; i < MaxKeyFields && d.GetFieldNumber(i) != 0; ++i) {
        const int16_t number = int16_t(d.GetFieldNumber(i));
        if (number < 0) continue;
        for (int32_t j = 0; j < fieldCount; ++j)
            if (fields[j].GetNumber() == number) {
                d.SetFieldNumber(i, uint16_t(j + 1));
                break;
            }
    }
}

void TDataCursor::RenumberDefinitions(TIndexDefinition* indexDefs, int32_t secondaryCount,
                                      TFieldDefinition* fields, int32_t fieldCount) {
    for (int32_t n = 0; n <= secondaryCount; ++n) MapIndexFieldNumbers(indexDefs[n], fields, fieldCount);
    MapIndexFieldNumbers(indexDefs[TextIndexSlot], fields, fieldCount);
    // Must come last, because the mapping looks fields up by their old numbers. For fields
    // numbered 5 and 2, an index on 5 becomes one on 1; had the fields been renumbered first, the
    // 5 would find no match.
    for (int32_t j = 0; j < fieldCount; ++j) fields[j].SetNumber(j + 1);
}
