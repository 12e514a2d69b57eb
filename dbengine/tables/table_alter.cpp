// A new structure for an existing table: a full rebuild through a new copy,
// an index rebuild, or new headers only.
#include <algorithm>
#include <cstring>
#include <map>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/expr/field_conversion.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/remote_cursor.h"
#include "platform/base/code_page.h"
#include "platform/os/locale.h"

namespace {

// Asks the data-lost handler while it wants to be asked; false once the
// restructure is to stop.
class TDataLossQuestion {
public:
    // Until the handler has answered, goOn_ is true and stopAsking_ false, so a run without losses
    // never counts as stopped.
    explicit TDataLossQuestion(TDataCursor& cursor) : cursor_(cursor) {}
    // Once the handler sets stopAsking_, its last answer stands for every later loss: with goOn_
    // true they are accepted without a call.
    bool GoOn(TDataLossCause cause, const std::string& context) {
        if (!stopAsking_) cursor_.DoDataLost(cause, context, goOn_, stopAsking_);
        return goOn_;
    }
    bool Stopped() const { return !goOn_; }

private:
    TDataCursor& cursor_;
    bool goOn_ = true;
    bool stopAsking_ = false;
};

// Texts of a table whose locale changes are carried into the new locale's
// code page, so that they read the same after the change. False when a
// character has no place in the new code page or the text outgrows max bytes.
struct TTextTranscoder {
    TCodePage from = 0, to = 0;
    // Two locales that share a code page leave this inactive, and texts then take the ordinary
    // field conversion.
    bool Active() const { return from != to && IsSupportedCodePage(from) && IsSupportedCodePage(to); }
    // The text goes through UTF-8. When a character does not fit, bytes is left alone; when the
    // result is too long, bytes already holds the new text, so a caller must not use it after
    // false.
    bool Convert(std::string& bytes, size_t max) const {
        const std::string text = CodePageToUtf8(bytes, from);
        if (!Utf8FitsCodePage(text, to)) return false;
        bytes = Utf8ToCodePage(text, to);
        return bytes.size() <= max;
    }
};

// The context becomes the index name for a key violation, the field name for a failed check, and
// empty for other errors.
TDataLossCause CauseOf(const EIsamEngineError& e, std::string& context) {
    switch (e.ErrorCode()) {
    case ISAM_KEYVIOL: context = e.Context().IndexName; return dlKeyViolation;
    case ISAM_MINVALERR:
    case ISAM_MAXVALERR:
    case ISAM_REQDERR: context = e.Context().FieldName; return dlValidityCheckFail;
    default: context.clear(); return dlUnknown;
    }
}

// Progress per slot by the session's step; 100 at the end.
class TSlotProgress {
public:
    // The step is at least 1, as a step of 0 would report every slot.
    TSlotProgress(TDataCursor& cursor, int64_t total)
        : cursor_(cursor), total_(total), every_(std::max(1, cursor.GetProgressStepPercent())) {}
    // The argument is the number of slots done so far, not an increment. With 200 slots, n = 33
    // gives (3300 + 100) / 200 = 17; at step 5 after a report of 10 that is reported, and the next
    // report waits for 22.
    void Done(int64_t n) {
        if (total_ <= 0) return;
        const int percent = int((n * 100 + total_ / 2) / total_);
        if (percent >= last_ + every_) {
            cursor_.DoProgress(percent);
            last_ = percent;
        }
    }
    // Rounding can reach 100 early (slot 199 of 200 does), so it is not sent twice. A step of 30
    // reports 30, 60 and 90, and an empty table nothing, so the 100 has to come from here.
    void Finish() {
        if (last_ != 100) cursor_.DoProgress(100);
    }

private:
    TDataCursor& cursor_;
    int64_t total_;
    int every_;
    int last_ = 0;
};

}  // namespace

// Gives a slot back to the data file, and does nothing if the record cannot be read. The BLOB
// fields' flag and reference are zeroed here without freeing the BLOBs, so a caller frees those
// first, from its own copy of the image.
void TDataCursor::FreeRecordSlot(int32_t slot) {
    TRecord* r = nullptr;
    if (Table->GetRecord(this, slot, r) != 1 || !r) return;
    r->MarkChanged();
    // A free slot keeps no BLOB reference (verification reports one).
    for (const TFieldDefinition& d : FieldDefs)
        if (d.GetDataType() == dtBlob) std::memset(r->Image() + d.GetOffset(), 0, 9);
    Table->DataFile->FreeSlot(r);
    r->Unpin();
}

// Removes the record at PhysicalRecNo from the indexes, the word index, the BLOBs and the data
// file. The keys are built from the record passed in, so it must hold the values the indexes were
// filled with. The index skipIndex is left untouched.
void TDataCursor::PurgeRecord(const uint8_t* record, int32_t skipIndex) {
    const int32_t slot = PhysicalRecNo;
    // SelectIndex changes the current index in the loop, so the caller's is kept here and selected
    // again at the end.
    const int32_t saved = IndexNumber;
    std::vector<uint8_t> key(size_t(MaxKeyBytes) + 8);
    for (int32_t n = 0; n <= LastIndexNumber(); ++n) {
        if (n == skipIndex || !states_[size_t(n)].Valid) continue;
        SelectIndex(n);
        BuildKey(record, key.data());
        // The key is looked up together with the slot, so an equal key of another record is not
        // taken for this one.
        if (KeyExistsForRecord(key.data(), slot)) DeleteKey(key.data());
    }
    DeleteRecordWords(record);  // read before its BLOBs go
    std::vector<uint8_t> copy(record, record + RecordSize);
    for (const TFieldDefinition& d : FieldDefs)
        if (d.GetDataType() == dtBlob) FreeBlobAt(copy.data() + d.GetOffset());
    FreeRecordSlot(slot);
    Table->DecRecordCount();
    SelectIndex(saved);
}

// Checks and normalizes the wanted structure, then picks the cheapest way that can bring it about.
// The table must be closed, exclusive, writable and outside a transaction. The structure is taken
// by value, so the changes made to it here do not reach the caller.
void TDataCursor::AlterTable(TTableStructure structure) {
    if (Opened) Fail(ISAM_TABLEOPEN);
    RequireExclusive();
    RequireWritable();
    RequireNoTransaction();
    // Sizes are rounded up to a multiple of 8 before they are checked and compared: 4090 becomes
    // 4096, and 4096 stays.
    structure.IndexPageSize = (structure.IndexPageSize + 7) / 8 * 8;
    structure.BlobBlockSize = (structure.BlobBlockSize + 7) / 8 * 8;
    for (TFieldDefinition& d : structure.Fields) d.ComputePhysical();
    // Gives every slot an entry, so that TextIndexSlot and the loops below stay in range whatever
    // number of definitions came in.
    structure.Indexes.resize(IndexSlotCount);
    CheckTableDefinition(structure.LocaleId, structure.Indexes.data(), structure.SecondaryCount,
                         structure.Fields.data(), int32_t(structure.Fields.size()), structure.BlobBlockSize,
                         structure.IndexPageSize, structure.Password, structure.Encrypted);
    if (canned_) SettleCannedRows();
    // A remote table leaves here, before anything is opened; the steps below work on local files.
    if (remote_) return RemoteAlterTable(structure);
    Open();
    // Closes the table on every way out, exceptions included. An error from Close is swallowed
    // because one leaving a destructor would end the program.
    struct TCloseAtEnd {
        TDataCursor& cursor;
        ~TCloseAtEnd() {
            try {
                cursor.Close(true);
            } catch (...) {}
        }
    } closeAtEnd{*this};
    SelectIndex(NoIndex);

    // What changed.
    bool full = structure.Encrypted != Table->IsEncrypted() ||
                (structure.Encrypted && structure.Password != Table->GetPasswordText()) ||
                structure.IndexPageSize != Table->GetIndexPageSize() ||
                structure.BlobBlockSize != Table->GetBlobBlockSize() ||
                structure.LocaleId != Table->GetLocaleID() || int32_t(structure.Fields.size()) != FieldCount;
    // Fields are compared by position, so a mere change of order also forces a copy. A different
    // field count has already set full, so i is in range on both sides.
    for (size_t i = 0; !full && i < structure.Fields.size(); ++i)
        full = CompareFieldDefs(FieldDefs[i], structure.Fields[i]);
    bool indexes = structure.SecondaryCount != Table->GetSecondaryIndexCount();
    // An empty stop word list or character set means that the table's present one is kept, so it
    // does not count as a change.
    const bool newStopWords = structure.StopWords.Count() > 0;
    const bool newSpace = structure.SpaceChars != TCharSet(),
               newInclude = structure.IncludeChars != TCharSet();
    if (newStopWords || newSpace || newInclude) {
        const TLocaleStringList& words = GetTextIndexStopWords();
        bool same = !newStopWords || words.Count() == structure.StopWords.Count();
        // The words are compared in order; the same words in another order count as a change.
        for (int i = 0; same && newStopWords && i < words.Count(); ++i)
            same = words[i] == structure.StopWords[i];
        indexes = indexes || !same || (newSpace && structure.SpaceChars != GetTextIndexSpaceChars()) ||
                  (newInclude && structure.IncludeChars != GetTextIndexIncludeChars());
    }
    for (int32_t n = 0; !full && !indexes && n < IndexSlotCount; ++n) {
        // With a SecondaryCount of 2, slots 0, 1 and 2 and the text index are compared; the slots
        // between are not in use.
        if (n > structure.SecondaryCount && n != TextIndexSlot) continue;
        indexes = IndexDefChanged(*Table->GetIndexDef(n), structure.Indexes[size_t(n)],
                                  structure.Fields.data(), int32_t(structure.Fields.size()));
    }
    // -1 asks to keep the last autoincrement value; it is filled in here so that the three ways
    // below can store it as it is.
    if (structure.LastAutoInc == -1) structure.LastAutoInc = Table->GetLastAutoIncValue();
    // The copy comes first because it also creates the new indexes, so a table with both kinds of
    // change needs only that.
    if (full)
        AlterByCopy(structure);
    else if (indexes)
        AlterIndexes(structure);
    else
        AlterHeaders(structure);
}

// Writes the definitions and header of s into the open table. AlterIndexes passes false for
// indexDefinitions, as it has already put them into the emptied index file.
void TDataCursor::StoreStructure(TTableStructure& s, bool indexDefinitions) {
    RenumberDefinitions(s.Indexes.data(), s.SecondaryCount, s.Fields.data(), int32_t(s.Fields.size()));
    for (size_t i = 0; i < s.Fields.size(); ++i) {
        // Starting from the stored definition keeps everything but the name, description and
        // subtype. Field numbers are 1-based, hence i + 1.
        TFieldDefinition d = *Table->GetFieldDef(int32_t(i + 1));
        d.SetName(s.Fields[i].GetName());
        d.SetDescription(s.Fields[i].GetDescription());
        d.SetDataSubtype(s.Fields[i].GetDataSubtype());
        Table->UpdateFieldDef(int32_t(i + 1), d);
    }
    if (indexDefinitions) {
        for (int32_t n = 0; n <= s.SecondaryCount; ++n) Table->UpdateIndexDef(n, s.Indexes[size_t(n)]);
        Table->UpdateIndexDef(TextIndexSlot, s.Indexes[TextIndexSlot]);
    }
    SetDataHeaderProperties(s.LocaleId, s.UserMajorVersion, s.LastAutoInc, s.BlobBlockSize, s.IndexPageSize,
                            s.Description, s.Password, s.Encrypted, s.UserMinorVersion);
    Table->WriteChanges(false, true, true, true, true);
}

// Whatever s leaves empty is taken from the table, since SetTextIndexParams is given all three
// together.
void TDataCursor::SetNewTextParams(const TTableStructure& s) {
    if (s.StopWords.Count() == 0 && s.SpaceChars == TCharSet() && s.IncludeChars == TCharSet()) return;
    const TLocaleStringList words = s.StopWords.Count() > 0 ? s.StopWords : GetTextIndexStopWords();
    const TCharSet space = s.SpaceChars != TCharSet() ? s.SpaceChars : GetTextIndexSpaceChars();
    const TCharSet include = s.IncludeChars != TCharSet() ? s.IncludeChars : GetTextIndexIncludeChars();
    SetTextIndexParams(&words, &space, &include);
}

// Reached only when the comparison found no difference in the fields, indexes or text parameters,
// so no slot is read.
void TDataCursor::AlterHeaders(TTableStructure& s) {
    SetNewTextParams(s);
    StoreStructure(s, true);
    DoProgress(100);
}

// Rebuilds the indexes in place: the index file is backed up and emptied, then the keys of each
// live record are put in slot by slot. The data file is not copied, so a stop or an error only has
// to bring the old index file back.
void TDataCursor::AlterIndexes(TTableStructure& s) {
    TDataSession* session = Database->Session;
    // The backup goes to the session's private directory; a memory database or one without a
    // session keeps it in its own.
    TDataDirectory* scratch = Database->IsMemory() || !session
                                  ? Database
                                  : session->OpenDataDirectory("", session->GetPrivateDirectory());
    // Closes the scratch directory only if it was opened here; the table's own database must stay
    // open.
    struct TRelease {
        TDataSession* session;
        TDataDirectory* scratch;
        TDataDirectory* own;
        ~TRelease() {
            if (scratch != own) session->CloseDataDirectory(scratch);
        }
    } release{session, scratch, Database};
    // The word index's parameters live in the index file, which is emptied
    // below: they are read first and stored again at the end.
    GetTextIndexParams();
    Table->BackupIndexFile(scratch);
    // Puts the index file (and the cached state over it) back as it was.
    auto restore = [&] {
        // Buffers go first, so that no cached page of the half-built indexes is used over the
        // restored file.
        Table->DropBuffers(true, true, true);
        Table->RestoreIndexFile(scratch, false, true);
        // Forgets the parameters set for the new indexes, so that the restored file's own are read
        // when next needed.
        TextParamsChanged = TextParamsLoaded = false;
        LoadIndexStates();
    };
    TDataLossQuestion question(*this);
    try {
        RenumberDefinitions(s.Indexes.data(), s.SecondaryCount, s.Fields.data(), int32_t(s.Fields.size()));
        Table->ResetIndexFile();
        Table->SetSecondaryIndexCount(s.SecondaryCount);
        for (int32_t n = 0; n <= s.SecondaryCount; ++n) Table->SetIndexDef(n, s.Indexes[size_t(n)]);
        Table->SetIndexDef(TextIndexSlot, s.Indexes[TextIndexSlot]);
        // Set by hand because SetNewTextParams returns early when s brings no parameters, and the
        // emptied file needs the present ones stored again.
        TextParamsChanged = true;
        SetNewTextParams(s);
        // The cached states still describe the old indexes until they are loaded again over the
        // new definitions.
        LoadIndexStates();
        const int32_t slots = Table->PhysicalRecordCount();
        TSlotProgress progress(*this, slots);
        std::vector<uint8_t> record(static_cast<size_t>(RecordSize));
        // Counts the live records whose keys went in and becomes the table's record count: 10
        // slots with 2 free and 1 given up leave 7.
        int32_t active = 0;
        // Records given up: none of their keys or words is in. Their BLOBs
        // and slots are given back only once the rebuild went through, as a
        // stop puts back the index file alone.
        std::vector<std::pair<int32_t, std::vector<uint8_t>>> dropped;
        for (int32_t slot = 1; slot <= slots && !question.Stopped(); ++slot) {
            TRecord* r = nullptr;
            // A slot that yields no record is tried once more before the file is called corrupt.
            for (int attempt = 0; attempt < 2 && !r; ++attempt) Table->GetRecord(this, slot, r);
            if (!r) Fail(ISAM_FILECORRUPT);
            const bool live = r->GetStatus() == 0;
            // Working on a copy lets the record be unpinned before its keys are built.
            std::memcpy(record.data(), r->Image(), size_t(RecordSize));
            r->Unpin();
            if (live) {
                try {
                    RebuildRecordKeys(record.data(), slot);
                    ++active;
                } catch (const EIsamEngineError& e) {
                    std::string context;
                    const TDataLossCause cause = CauseOf(e, context);
                    // If the answer is no, nothing is noted here; the loop ends on Stopped and the
                    // index file is put back.
                    if (question.GoOn(cause, context)) dropped.emplace_back(slot, record);
                }
            }
            progress.Done(slot);
        }
        if (question.Stopped()) {
            restore();
            return;
        }
        for (auto& [slot, image] : dropped) {
            // The BLOBs are freed from the saved image before FreeRecordSlot zeroes the references
            // in the slot.
            for (const TFieldDefinition& d : FieldDefs)
                if (d.GetDataType() == dtBlob) FreeBlobAt(image.data() + d.GetOffset());
            FreeRecordSlot(slot);
        }
        Table->SetRecordCount(active);
        StoreStructure(s, false);
        progress.Finish();
    } catch (...) { RethrowAfterTakeBack(TakeBack(restore)); }
    Table->RestoreIndexFile(scratch, true, s.NoBackup || Database->IsMemory());
}

// Creates a table with the new structure under a unique name, converts the live records into it
// field by field, and swaps it in for the old one. Until the swap the old table stays in place, so
// a stop or an error only has to delete the copy.
void TDataCursor::AlterByCopy(TTableStructure& s) {
    // Which old field each new one receives (by field number).
    std::map<int32_t, int32_t> newPositionOf;
    // In s a field still carries its old number, so the map must come from s and not from created,
    // which is renumbered. Numbers 3, 1 give 3 -> 0 and 1 -> 1; an old field 2 has no entry and
    // counts as deleted.
    for (size_t i = 0; i < s.Fields.size(); ++i) newPositionOf[s.Fields[i].GetNumber()] = int32_t(i);
    TTableStructure created = s;
    RenumberDefinitions(created.Indexes.data(), created.SecondaryCount, created.Fields.data(),
                        int32_t(created.Fields.size()));
    TDataSession* session = Database->Session;
    TDataDirectory* scratch = Database->IsMemory() || !session
                                  ? Database
                                  : session->OpenDataDirectory("", session->GetPrivateDirectory());
    struct TRelease {
        TDataSession* session;
        TDataDirectory* scratch;
        TDataDirectory* own;
        ~TRelease() {
            if (scratch != own) session->CloseDataDirectory(scratch);
        }
    } release{session, scratch, Database};
    // Added only if the session lacks it, so that TForget never takes away a password the session
    // already had.
    const bool addedPassword = s.Encrypted && session && !session->HasPassword(s.Password);
    if (addedPassword) session->AddPassword(s.Password);
    // Locals are destroyed in reverse order: first the copy, then the password, then the scratch
    // directory, so the copy can still use both while it closes.
    struct TForget {
        TDataSession* session;
        bool added;
        std::string password;
        ~TForget() {
            if (added) session->RemovePassword(password);
        }
    } forget{session, addedPassword, s.Password};
    const std::string fresh = scratch->MakeUniqueTableName();
    TDataCursor copy(scratch);  // gone before the scratch database
    copy.SetTableName(fresh);
    // True once the temporary table needs no deletion by the handler below, either because it was
    // swapped in or because a stop already deleted it.
    bool placed = false;
    try {
        copy.Exclusive = true;
        // The same fallback as in SetNewTextParams, which would set the parameters on this cursor
        // and not on the copy.
        const TLocaleStringList words = s.StopWords.Count() > 0 ? s.StopWords : GetTextIndexStopWords();
        const TCharSet space = s.SpaceChars != TCharSet() ? s.SpaceChars : GetTextIndexSpaceChars();
        const TCharSet include = s.IncludeChars != TCharSet() ? s.IncludeChars : GetTextIndexIncludeChars();
        copy.CreateTable(s.LocaleId, s.UserMajorVersion, created.Indexes.data(), created.SecondaryCount,
                         created.Fields.data(), int32_t(created.Fields.size()), true, s.LastAutoInc,
                         s.BlobBlockSize, s.IndexPageSize, s.Description, s.Password, s.Encrypted,
                         s.UserMinorVersion, &words, &space, &include);
        copy.KeepRecordIDs = true;
        copy.Open();
        copy.SelectIndex(NoIndex);
        TDataLossQuestion question(*this);
        const TTextTranscoder transcoder{TCodePage(OsLocaleCodePage(uint32_t(Table->GetLocaleID()))),
                                         TCodePage(OsLocaleCodePage(uint32_t(s.LocaleId)))};
        const int32_t slots = Table->PhysicalRecordCount();
        TSlotProgress progress(*this, slots);
        std::vector<uint8_t> record(static_cast<size_t>(RecordSize)), buffer;
        uint8_t value[ValueBufferSize];
        for (int32_t slot = 1; slot <= slots && !question.Stopped(); ++slot) {
            TRecord* r = nullptr;
            for (int attempt = 0; attempt < 2 && !r; ++attempt) Table->GetRecord(this, slot, r);
            if (!r) Fail(ISAM_FILECORRUPT);
            const bool live = r->GetStatus() == 0;
            std::memcpy(record.data(), r->Image(), size_t(RecordSize));
            r->Unpin();
            if (!live) {
                progress.Done(slot);
                continue;
            }
            buffer.assign(size_t(copy.RecordSize), 0);
            // Fields without an old counterpart, and those whose value is lost, keep what
            // InitRecord puts here.
            copy.InitRecord(buffer.data());
            for (const TFieldDefinition& from : FieldDefs) {
                auto it = newPositionOf.find(from.GetNumber());
                if (it == newPositionOf.end()) {
                    // Asked for each live record, even when the field is NULL, until the handler
                    // stops the questions. The break leaves only the field loop; the Stopped test
                    // after it keeps the half-filled record from being appended.
                    if (!question.GoOn(dlFieldDeletion, from.GetName())) break;
                    continue;
                }
                const TFieldDefinition& to = copy.FieldDefs[size_t(it->second)];
                const uint8_t* field = record.data() + from.GetOffset();
                if (field[0] == 0) continue;  // a NULL keeps the new field's default
                if (from.GetDataType() == dtBlob) {
                    if (to.GetDataType() != dtBlob) {
                        if (!question.GoOn(dlFieldConversion, from.GetName())) break;
                        continue;
                    }
                    // The reference in the old record belongs to the old table, so the bytes are
                    // read and written anew into the copy.
                    std::vector<uint8_t> bytes = ReadBlobValue(field);
                    if (transcoder.Active() && from.GetDataSubtype() == dstMemo &&
                        to.GetDataSubtype() == dstMemo) {
                        std::string text(bytes.begin(), bytes.end());
                        // A memo has no length limit, so only a character without a place in the
                        // new code page can fail here.
                        if (!transcoder.Convert(text, SIZE_MAX)) {
                            if (!question.GoOn(dlFieldConversion, from.GetName())) break;
                            continue;
                        }
                        bytes.assign(text.begin(), text.end());
                    }
                    copy.WriteBlobValue(buffer.data() + to.GetOffset(), bytes.data(), bytes.size());
                    continue;
                }
                if (transcoder.Active() && from.GetDataType() == dtString && to.GetDataType() == dtString) {
                    const auto* chars = reinterpret_cast<const char*>(field + 1);
                    // strnlen stops at the field's size if the text has no terminating zero.
                    std::string text(chars, strnlen(chars, size_t(from.GetPhysicalSize())));
                    // One byte stays free for the terminating zero: a physical size of 21 takes at
                    // most 20 bytes.
                    if (!transcoder.Convert(text, size_t(to.GetPhysicalSize() - 1))) {
                        if (!question.GoOn(dlFieldConversion, from.GetName())) break;
                        continue;
                    }
                    std::memset(value, 0, sizeof value);
                    std::memcpy(value, text.data(), text.size());
                    copy.WriteFieldValue(to, buffer.data(), value);
                    continue;
                }
                std::memset(value, 0, sizeof value);
                // Byte 0 of a field is its NULL flag, so the value starts one byte on. The
                // conversion then works in place in this buffer.
                std::memcpy(value, field + 1, size_t(from.GetPhysicalSize()));
                // A BLOB target is ruled out before ConvertFieldValue is called; such a change
                // counts as a lost value.
                if (to.GetDataType() == dtBlob ||
                    !ConvertFieldValue(from.GetDataType(), from.GetPhysicalSize(), from.GetPhysicalDecimals(),
                                       to.GetDataType(), to.GetPhysicalSize(), to.GetPhysicalDecimals(),
                                       value)) {
                    if (!question.GoOn(dlFieldConversion, from.GetName())) break;
                    continue;
                }
                copy.WriteFieldValue(to, buffer.data(), value);
            }
            if (question.Stopped()) break;
            std::memcpy(buffer.data() + 5, record.data() + 5, 4);  // the RecordID stays
            try {
                copy.AppendRecord(buffer.data(), false, true, false, true);
            } catch (const EIsamEngineError& e) {
                // BLOBs already written for the refused record would be left in the copy with no
                // record pointing to them.
                for (const TFieldDefinition& d : copy.FieldDefs)
                    if (d.GetDataType() == dtBlob) copy.FreeBlobAt(buffer.data() + d.GetOffset());
                std::string context;
                const TDataLossCause cause = CauseOf(e, context);
                // The answer is not needed here, as the slot loop tests Stopped before the next
                // record.
                question.GoOn(cause, context);
            }
            progress.Done(slot);
        }
        if (question.Stopped()) {
            copy.Close();
            scratch->DeleteTable(fresh);
            placed = true;  // nothing to undo: the old table stays as it was
            return;
        }
        // Set after the last append, so that these values win over whatever the appends left. The
        // last RecordID comes from the old table because the highest live record may have a lower
        // one.
        copy.Table->SetLastAutoIncValue(s.LastAutoInc);
        copy.Table->SetLastRecordID(Table->GetLastRecordID());
        copy.FlushBuffers(true, false, true, true, true);
        copy.Close();
        progress.Finish();
        // The name is copied before Close, and both cursors are closed before the files are
        // exchanged.
        const std::string name = TableName;
        Close();
        SwapInRebuilt(*scratch, fresh, name, s.NoBackup);
        placed = true;
    } catch (...) {
        // Errors of the clean-up are swallowed so that the caller gets the one that caused it. The
        // copy is closed before its table is deleted.
        try {
            copy.Close(true);
        } catch (...) {}
        if (!placed) {
            try {
                scratch->DeleteTable(fresh);
            } catch (...) {}
        }
        throw;
    }
}

// ---------------------------------------------------------------------------
// Table information

std::string TDataCursor::GetDescription() {
    uint8_t header[TableHeaderSize];
    std::string password;
    // Each of the four getters here fetches the header anew and picks one item from it; the
    // password comes back separately.
    GetDataHeader(header, password);
    return GetShortString(header + DataHeader::Description, 100);
}

double TDataCursor::GetLastUpdated() {
    uint8_t header[TableHeaderSize];
    std::string password;
    GetDataHeader(header, password);
    double stamp = 0;
    // Copied bytewise, as the offset in the header need not be aligned for a double.
    std::memcpy(&stamp, header + DataHeader::LastUpdated, 8);
    // The stored stamp counts days from 30 December 1899: a stored 1.5 returns DayOf18991230 +
    // 1.5.
    return stamp + double(DayOf18991230);
}

bool TDataCursor::GetEncrypted() {
    uint8_t header[TableHeaderSize];
    std::string password;
    GetDataHeader(header, password);
    return header[DataHeader::Encrypted] != 0;
}

std::string TDataCursor::GetPassword() {
    uint8_t header[TableHeaderSize];
    std::string password;
    GetDataHeader(header, password);
    return password;
}
