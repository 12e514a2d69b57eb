/*
 * Converts the files of one table from an older format to version 6 by building a new table beside
 * the old one and then swapping the files. Run checks the version and header, turns the old field
 * and index definitions into memory structures, creates the new table from them, and fills it with
 * records, full-text parameter pages and BLOB blocks. The field list made from the definitions
 * steers the record copy, so it has to be built first. Records and blocks are copied one for one
 * in their old order, which keeps the numbers stored in links and free lists valid. A failure
 * before the swap is complete closes and deletes the new table and passes the error on.
 */
#include "dbengine/tables/table_upgrade.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/collation.h"
#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/md5.h"
#include "dbengine/core/utils.h"
#include "dbengine/expr/canonical_text.h"
#include "dbengine/expr/locale_settings.h"
#include "dbengine/tables/data_table.h"
#include "dbengine/tables/index_page.h"
#include "dbengine/tables/table_placement.h"
#include "platform/base/date_time.h"
#include "platform/base/paths.h"
#include "platform/base/string_utils.h"
#include "platform/os/system.h"

namespace {

constexpr int32_t OldHeaderSize = 127;
constexpr uint8_t CurrentVersion = 6;

// The old data header.
struct TOldHeader {
    uint8_t Version = 0;
    int32_t BlobBlockSize = 0;
    // Number of the first slot in the free list; slots count from 1, so 0 means there is none.
    int32_t FirstFree = 0;
    // One past the last slot in use by the file, so a value of 101 means 100 slots to copy.
    int32_t NextSlot = 1;
    int32_t LastRecordID = 0;
    int32_t RecordSize = 0;
    int32_t FieldCount = 0;
    int32_t BlobFieldCount = 0;
    std::string Description;
    bool Encrypted = false;
    uint16_t Language = 0, Sort = 0, Major = 0, Minor = 0;
    int32_t LastBlobId = 0;

    // Picks the fields out by fixed offset and judges nothing; ReadOldData checks the result
    // before it is used. The last field read ends at byte 116, inside the 127 bytes of the header.
    static TOldHeader Parse(const uint8_t* b) {
        TOldHeader h;
        h.BlobBlockSize = LoadLE<int32_t>(b + 4);
        h.Version = b[8];
        h.FirstFree = LoadLE<int32_t>(b + 9);
        h.NextSlot = LoadLE<int32_t>(b + 13);
        h.LastRecordID = LoadLE<int32_t>(b + 17);
        h.RecordSize = LoadLE<uint16_t>(b + 21);
        h.FieldCount = LoadLE<uint16_t>(b + 23);
        h.BlobFieldCount = LoadLE<uint16_t>(b + 25);
        h.Description = GetShortString(b + 35, 50);
        h.Encrypted = b[86] != 0;
        h.Language = LoadLE<uint16_t>(b + 103);
        h.Sort = LoadLE<uint16_t>(b + 105);
        h.Major = LoadLE<uint16_t>(b + 107);
        h.Minor = LoadLE<uint16_t>(b + 109);
        h.LastBlobId = LoadLE<int32_t>(b + 112);
        return h;
    }
    // The definitions grew with version 3, and with them moved the start of the records. Ten
    // fields put the first record at 127 + 7680 = 7807 in the larger layout and at 127 + 2650 =
    // 2777 in the smaller one.
    int32_t DefinitionSize() const { return Version >= 3 ? 768 : 265; }
    int64_t RecordStart() const { return OldHeaderSize + int64_t(FieldCount) * DefinitionSize(); }
};

// A field as the old record holds it and as the new one will.
struct TFieldMove {
    TFieldDefinition New;
    // Like the offset held in New, this points at the presence byte; the value starts one byte
    // later.
    int32_t OldOffset = 0;
    uint8_t OldScale = 0;
};

// Reports a step's percentage whenever it grew by the session's step.
class TStepProgress {
public:
    // Reports 0 at once, so a step shows up before its first item is done. The callback is held by
    // reference and has to outlive this object. A step below 1 is raised to 1, which keeps Done
    // from reporting the same percentage again and again.
    TStepProgress(const TUpgradeProgress& progress, std::string step, int64_t total, int percentStep)
        : progress_(progress), step_(std::move(step)), total_(total), percentStep_(std::max(1, percentStep)) {
        if (progress_) progress_(step_, 0);
    }
    void Done(int64_t n) {
        if (!progress_ || total_ <= 0) return;
        // Rounds down. With 300 items and a step of 10, item 29 gives 9 and is silent, and item 30
        // gives 10 and is reported.
        const int percent = int(n * 100 / total_);
        if (percent >= last_ + percentStep_) {
            progress_(step_, percent);
            last_ = percent;
        }
    }
    void Finish() {
        if (progress_ && last_ != 100) progress_(step_, 100);
        // Makes a second call silent.
        last_ = 100;
    }

private:
    const TUpgradeProgress& progress_;
    std::string step_;
    int64_t total_;
    int percentStep_;
    int last_ = 0;
};

std::string NowText() { return DateTimeToStr(LocalNow()); }

// An old file of the table, read by offset.
class TOldFile {
public:
    TOldFile(const std::string& name, bool isMemory, std::string table, std::string database)
        : table_(std::move(table)), database_(std::move(database)) {
        file_.FileName = name;
        file_.IsMemory = isMemory;
        file_.ReadOnly = true;
        file_.Open();
        // The size is taken once, at opening, and each later Read is checked against it.
        size_ = file_.GetSize();
    }
    ~TOldFile() {
        // An exception must not leave a destructor, as it would end the program when another one
        // is already under way.
        try {
            if (file_.IsOpen) file_.Close();
        } catch (...) {}
    }
    // Exactly count bytes at the offset; a file that ends before gives 8962.
    void Read(int64_t offset, void* buffer, int64_t count) {
        if (offset < 0 || count < 0 || offset + count > size_) Corrupt();
        file_.ReadAt(offset, buffer, count);
    }
    int64_t Size() const { return size_; }
    [[noreturn]] void Corrupt() const {
        TErrorContext context;
        context.TableName = table_;
        context.DatabaseName = database_;
        RaiseEngineError(ISAM_FILECORRUPT, context);
    }

private:
    TEngineFile file_;
    int64_t size_ = 0;
    std::string table_, database_;
};

// Byte offset of an old format to a block number.
int32_t BlockOfOffset(int32_t offset, int32_t oldBlockSize) {
    // Blocks begin after a 512-byte header and count from 1. With blocks of 1024 bytes, offset 512
    // is block 1 and offset 1536 is block 2. Zero, the end of a chain, passes through unchanged,
    // as does a negative value, which the callers' range checks can then catch.
    return offset > 0 ? (offset - 512) / oldBlockSize + 1 : offset;
}

// The whole conversion of one table.
class TUpgrade {
public:
    // Keeps references to the two callbacks, so they must live as long as this object. The
    // extensions come from the engine when there is one and from fixed defaults otherwise.
    TUpgrade(TDataDirectory& database, std::string table, const TUpgradeLog& log,
             const TUpgradeProgress& progress)
        : database_(database), table_(Trim(std::move(table))), log_(log), progress_(progress) {
        TDataEngine* e = DataEngine();
        dataExt_ = e ? e->TableDataExtension : ".dat";
        indexExt_ = e ? e->TableIndexExtension : ".idx";
        blobExt_ = e ? e->TableBlobExtension : ".blb";
        dataUp_ = e ? e->TableDataUpgradeExtension : ".dup";
        indexUp_ = e ? e->TableIndexUpgradeExtension : ".iup";
        blobUp_ = e ? e->TableBlobUpgradeExtension : ".bup";
        version_ = TDataEngine::GetTableVersionText(CurrentVersion);
        // Path and name without the data extension; the name of each old file is made by adding an
        // extension to this.
        base_ = database_.Path + StripFileExt(table_, dataExt_);
        name_ = ExtractFileName(StripFileExt(table_, dataExt_));
    }

    bool Run();

private:
    void Log(const std::string& line) {
        if (log_) log_(line);
    }
    int Step() const { return database_.GetProgressPercentStep(); }
    void ReadOldData(TOldFile& data);
    void ConvertFieldDefinitions(TOldFile& data);
    void ReadOldIndexes();
    void WriteRecords(TOldFile& data, TDataTable& table);
    void WriteBlocks(TDataTable& table);
    void CopyTextParameterPages(TDataTable& table);
    void SwapIn(const std::string& freshBase);

    TDataDirectory& database_;
    std::string table_, name_, base_, version_;
    const TUpgradeLog& log_;
    const TUpgradeProgress& progress_;
    std::string dataExt_, indexExt_, blobExt_, dataUp_, indexUp_, blobUp_;
    TOldHeader old_;
    std::vector<TFieldMove> fields_;
    // Set by ConvertFieldDefinitions and used by WriteRecords as the length of a record image.
    int32_t newRecordSize_ = 0;
    std::vector<TIndexDefinition> indexes_;  // 32 slots
    int32_t secondaryCount_ = 0;
    // Stays 0 unless a version 5 index file supplies it, and CopyTextParameterPages then has
    // nothing to do.
    int32_t textPage_ = 0;  // first old full-text parameter page
};

void TUpgrade::ReadOldData(TOldFile& data) {
    uint8_t header[OldHeaderSize];
    data.Read(0, header, OldHeaderSize);
    old_ = TOldHeader::Parse(header);
    // The values checked here are later used as counts, divisors and buffer sizes. Nine bytes is
    // the least a record can have, because its status, next-free link and record ID take that
    // much. The block size matters as a lower bound only when there are BLOB fields, whose offsets
    // are divided by it.
    if (old_.FieldCount < 1 || old_.FieldCount > MaxTableFields || old_.NextSlot < 1 || old_.RecordSize < 9 ||
        old_.BlobFieldCount > MaxBlobFields ||
        (old_.BlobFieldCount > 0 && old_.BlobBlockSize <= BlockHeaderSize) ||
        old_.BlobBlockSize > MaxBlobBlockSize || old_.FirstFree < 0 || old_.FirstFree >= old_.NextSlot)
        data.Corrupt();
    // Computed in 64 bits, since slots times record size can exceed 32. A file cut short is
    // refused before anything is created; extra bytes at the end are accepted.
    const int64_t end = old_.RecordStart() + int64_t(old_.NextSlot - 1) * old_.RecordSize;
    if (end > data.Size()) data.Corrupt();
}

void TUpgrade::ConvertFieldDefinitions(TOldFile& data) {
    const bool wide = old_.Version >= 3;
    const int32_t size = old_.DefinitionSize();
    const int32_t locale = MakeLocaleId(old_.Language, old_.Sort);
    TStepProgress progress(progress_, "Upgrading field definitions for " + name_, old_.FieldCount, Step());
    // Before version 5 the limit and default texts were written in the table's own locale. The
    // scope makes its formats current until this method returns, so that NormalizeValueText below
    // reads dates and numbers as they were meant.
    TLocaleFormatScope formats(uint32_t(old_.Version < 5 ? locale : 0));
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    int32_t offset = RecordHeaderSize, blobs = 0;
    for (int32_t i = 0; i < old_.FieldCount; ++i) {
        data.Read(OldHeaderSize + int64_t(i) * size, bytes.data(), size);
        const uint8_t* b = bytes.data();
        TFieldMove move;
        TFieldDefinition& d = move.New;
        d.SetNumber(i + 1);
        std::string name = GetShortString(b + 2, 30);
        // A field called RecordID would clash with a reserved name, so it becomes _RecordID and
        // the change is logged for the user.
        if (SameText(name, "RecordID") || SameText(name, "RecordHash")) {
            const std::string renamed = ("_" + name).substr(0, 60);
            Log("Field name '" + name + "' is a reserved field name and has been changed to '" + renamed +
                "'");
            name = renamed;
        }
        d.SetName(name.substr(0, 60));
        d.SetDescription(GetShortString(b + 33, 50));
        const uint8_t type = b[84];
        uint8_t subtype = b[85];
        // BLOB subtypes other than these three are reduced to a plain BLOB.
        if (type == dtBlob && subtype != dstNone && subtype != dstMemo && subtype != dstGraphic)
            subtype = dstNone;
        d.SetDataType(type);
        d.SetDataSubtype(subtype);
        d.SetDeclaredSize(b[86]);
        d.SetDeclaredDecimals(b[87]);
        // From version 3 on, two more bytes precede the scale, so this and the following positions
        // shift by two: 87 becomes 89, 88 becomes 90, 90 becomes 92 and 92 becomes 94.
        move.OldScale = wide ? b[89] : b[87];
        move.OldOffset = LoadLE<uint16_t>(b + (wide ? 90 : 88));
        d.SetRequired(b[wide ? 92 : 90] != 0);
        d.SetCharCase(old_.Version >= 4 ? b[93] : 0);
        const int32_t texts = wide ? 94 : 92;
        // Three short strings of one length byte and up to 50 characters follow each other, 51
        // bytes apart; in the wider layout they start at 94, 145 and 196.
        std::string limits[3] = {GetShortString(b + texts, 50), GetShortString(b + texts + 51, 50),
                                 GetShortString(b + texts + 102, 50)};
        if (old_.Version < 5)
            for (std::string& text : limits) {
                std::string canonical;
                try {
                    NormalizeValueText(text, type, canonical);
                } catch (const std::exception&) { canonical = text; }
                text = canonical;
            }
        d.SetMinimum(limits[0].substr(0, 100));
        d.SetMaximum(limits[1].substr(0, 100));
        d.SetDefault(limits[2].substr(0, 100));
        d.ComputePhysical();
        if (d.GetPhysicalSize() == 0 && type != dtBlob) data.Corrupt();  // a type this engine does not know
        if (type == dtBlob) ++blobs;
        d.SetOffset(uint16_t(offset));
        // The extra byte is the presence byte. Fields of 4 and 20 bytes take 5 and 21, so the
        // second starts 5 bytes after the first and the next free offset is 26 bytes after it.
        offset += d.GetPhysicalSize() + 1;
        if (offset > MaxRecordSize) RaiseEngineError(ISAM_RECTOOBIG);
        // The old value must lie inside the old record.
        int32_t oldWidth = d.GetPhysicalSize();
        // The bounds test needs the width in the old file, not the new one. Up to version 3 a BLOB
        // field held just a 4-byte position, later 8 bytes with the revision; up to version 4 a
        // BCD value was an 8-byte integer.
        if (type == dtBlob) oldWidth = old_.Version <= 3 ? 4 : 8;
        if (type == dtBcd && old_.Version <= 4) oldWidth = 8;
        // An offset below 9 would fall into the old record's header.
        if (move.OldOffset < 9 || move.OldOffset + 1 + oldWidth > old_.RecordSize) data.Corrupt();
        fields_.push_back(move);
        progress.Done(i + 1);
    }
    // The header's count is used to number revisions and to decide whether a BLOB file is
    // converted, so it has to agree with the definitions.
    if (blobs != old_.BlobFieldCount) data.Corrupt();
    // Rounds up to a multiple of 8: 61 becomes 64, and 64 stays 64.
    newRecordSize_ = (offset + 7) / 8 * 8;
    progress.Finish();
}

void TUpgrade::ReadOldIndexes() {
    // The defaults go in first, so that an early return still leaves a usable set: a default
    // primary index in slot 0 and a text index without fields in its own slot.
    indexes_.assign(IndexSlotCount, TIndexDefinition());
    indexes_[0] = TIndexDefinition::DefaultPrimary();
    TIndexDefinition& text = indexes_[TextIndexSlot];
    text.SetName(TextIndexName);
    text.SetKeySize(68);
    text.SetCompression(icFull);
    TEngineFile probe;
    probe.FileName = base_ + indexExt_;
    probe.IsMemory = database_.IsMemory();
    if (!probe.Exists()) return;  // an index file that is gone gives the default indexes
    TOldFile file(base_ + indexExt_, database_.IsMemory(), name_, database_.GetNameOrPath());
    const bool wide = old_.Version >= 3;
    const int32_t headerSize = wide ? 4096 : 2560;
    const int32_t defSize = wide ? 120 : 76;
    std::vector<uint8_t> header(static_cast<size_t>(headerSize));
    file.Read(0, header.data(), headerSize);
    const int32_t secondary = header[13];
    // Makes sure that the definitions lie inside the header just read. Three secondary indexes and
    // the primary in the wider layout end at 14 + 4 * 120 = 494.
    if (secondary > MaxSecondaryIndexes || 14 + (secondary + 1) * defSize > headerSize) file.Corrupt();
    secondaryCount_ = secondary;
    for (int32_t n = 0; n <= secondary; ++n) {
        const uint8_t* b = header.data() + 14 + n * defSize;
        TIndexDefinition d;
        d.SetName(GetShortString(b, 30).substr(0, 60));
        d.SetKeySize(wide ? LoadLE<uint16_t>(b + 31) : b[31]);
        const int at = wide ? 33 : 32;
        d.SetDescending(b[at] != 0);
        d.SetCaseInsensitive(b[at + 1] != 0);
        d.SetUnique(b[at + 2] != 0);
        d.SetCompression(wide ? TIndexCompression(b[36] & 3) : icNone);
        // Capped at 16 because that many two-byte field numbers still fit in both layouts: they
        // end at byte 86 of 120, or at byte 68 of 76.
        const int32_t count = std::min<int32_t>(wide ? b[37] : b[35], 16);
        d.SetFieldCount(uint8_t(count));
        // The old format has one direction for the whole index while the new one keeps it per key
        // field, so the single flag is spread over them.
        for (int32_t k = 0; k < MaxKeyFields; ++k) d.SetFieldDescending(k, d.GetDescending());
        for (int32_t k = 0; k < count; ++k)
            d.SetFieldNumber(k, LoadLE<uint16_t>(b + (wide ? 54 : 36) + 2 * k));
        indexes_[size_t(n)] = d;
    }
    if ((wide && header[3978] != 0) || indexes_[0].GetFieldCount() == 0)
        indexes_[0] = TIndexDefinition::DefaultPrimary();
    // The text index's fields and parameter pages are taken over from version 5 alone; for older
    // tables the slot keeps its defaults.
    if (old_.Version == 5) {
        const int32_t count = std::min<int32_t>(header[3891], 16);
        text.SetFieldCount(uint8_t(count));
        for (int32_t k = 0; k < count; ++k)
            text.SetFieldNumber(k, LoadLE<uint16_t>(header.data() + 3908 + 2 * k));
        textPage_ = LoadLE<int32_t>(header.data() + 3950);
    }
}

void TUpgrade::WriteRecords(TOldFile& data, TDataTable& table) {
    // Free slots are copied too. That way old slot n becomes new slot n, and the free list's links
    // and head need no translation. This relies on the new, empty table handing out its slots in
    // order.
    const int32_t slots = old_.NextSlot - 1;
    TStepProgress progress(progress_, "Upgrading records for " + name_, slots, Step());
    std::vector<uint8_t> oldRecord(size_t(old_.RecordSize));
    std::vector<uint8_t> image(static_cast<size_t>(newRecordSize_));
    for (int32_t slot = 1; slot <= slots; ++slot) {
        data.Read(old_.RecordStart() + int64_t(slot - 1) * old_.RecordSize, oldRecord.data(),
                  old_.RecordSize);
        // Clears the previous record's bytes. The padding at the end is part of what is hashed
        // below, so it has to be the same for equal records.
        std::fill(image.begin(), image.end(), 0);
        int32_t blobIndex = 0;
        for (const TFieldMove& f : fields_) {
            const uint8_t* from = oldRecord.data() + f.OldOffset;
            uint8_t* to = image.data() + f.New.GetOffset();
            const uint8_t type = f.New.GetDataType();
            to[0] = from[0];
            if (type == dtBlob) {
                ++blobIndex;
                std::memcpy(to + 1, from + 1, old_.Version <= 3 ? 4 : 8);
                // Up to version 4 the field holds a byte offset into the BLOB file; from version 5
                // it is already a block number and the copy above is enough.
                if (old_.Version <= 4)
                    StoreLE<int32_t>(to + 1, BlockOfOffset(LoadLE<int32_t>(from + 1), old_.BlobBlockSize));
                // Old fields without a revision get one that is unique in the table. With two BLOB
                // fields, the second one of slot 3 gets 2 * 2 + 2 = 6. Run derives the table's
                // last revision from the same numbering, so the two must change together.
                if (old_.Version <= 3) StoreLE<int32_t>(to + 5, (slot - 1) * old_.BlobFieldCount + blobIndex);
            } else if (type == dtBcd && old_.Version <= 4) {
                // The old value is a 64-bit integer scaled by the old field's own decimals, which
                // is why OldScale is kept apart from the new definition.
                const TBcd bcd = CurrencyToBcd(f.OldScale, LoadLE<int64_t>(from + 1));
                std::memcpy(to + 1, &bcd, std::min<size_t>(sizeof bcd, f.New.GetPhysicalSize()));
            } else {
                // An auto-increment field is marked as holding a value even where the old record
                // had it as NULL.
                if (type == dtInteger && f.New.GetDataSubtype() == dstAutoInc) to[0] = 1;
                std::memcpy(to + 1, from + 1, f.New.GetPhysicalSize());
            }
        }
        TRecord* record = table.DataFile->TakeFreeSlot(nullptr);
        record->SetImage(image.data() + RecordHeaderSize);
        uint8_t hash[16];
        // Covers the image after the record header, so status, links and record ID have no part in
        // the hash.
        MD5OfBuffer(image.data() + RecordHeaderSize, size_t(newRecordSize_ - RecordHeaderSize), hash);
        record->SetRecordHash(hash);
        record->SetRecordID(LoadLE<int32_t>(oldRecord.data() + 5));
        // A slot with a non-zero status keeps it together with its link to the next free slot,
        // which rebuilds the old free list as it was.
        if (oldRecord[0] != 0) {
            record->SetStatus(oldRecord[0]);
            record->SetNextFree(LoadLE<int32_t>(oldRecord.data() + 1));
        }
        record->Unpin();
        progress.Done(slot);
    }
    // Set after the loop, because TakeFreeSlot must not find these slots on a free list while the
    // table is still being filled.
    table.DataFile->SetFirstFreeRecord(old_.FirstFree);
    progress.Finish();
    Log(std::to_string(slots) + " records of " + name_ + " upgraded to latest table version " + version_);
}

void TUpgrade::WriteBlocks(TDataTable& table) {
    TOldFile file(base_ + blobExt_, database_.IsMemory(), name_, database_.GetNameOrPath());
    uint8_t header[17];
    file.Read(0, header, sizeof header);
    const bool offsets = old_.Version <= 4;
    int32_t freeHead = LoadLE<int32_t>(header + 9);
    int32_t next = LoadLE<int32_t>(header + 13);
    if (offsets) {
        freeHead = BlockOfOffset(freeHead, old_.BlobBlockSize);
        // The header's end position becomes the number after the last block. With 512-byte blocks,
        // 2560 gives 2048 / 512 + 1 = 5, so there are 4 blocks.
        next = BlockOfOffset(next, old_.BlobBlockSize);
    }
    if (next < 1 || freeHead < 0 || freeHead >= next ||
        512 + int64_t(next - 1) * old_.BlobBlockSize > file.Size())
        file.Corrupt();
    Log("BLOB header of " + name_ + " upgraded to latest table version " + version_);
    const int32_t blocks = next - 1;
    TStepProgress progress(progress_, "Upgrading BLOB blocks for " + name_, blocks, Step());
    std::vector<uint8_t> old(size_t(old_.BlobBlockSize));
    for (int32_t n = 1; n <= blocks; ++n) {
        file.Read(512 + int64_t(n - 1) * old_.BlobBlockSize, old.data(), old_.BlobBlockSize);
        // Old block n has to become new block n, since records and chain links refer to blocks by
        // number. This counts on a fresh file allocating in order, so free blocks are copied as
        // well.
        TBlock* block = table.BlobFile->AllocateBlock(nullptr);
        int32_t prior = LoadLE<int32_t>(old.data());
        int32_t following = LoadLE<int32_t>(old.data() + 4);
        if (offsets) {
            prior = BlockOfOffset(prior, old_.BlobBlockSize);
            following = BlockOfOffset(following, old_.BlobBlockSize);
        }
        // Copies the whole payload, used or not; the count of used bytes is carried over
        // separately. The new payload is large enough because Run rounds the block size up and not
        // down.
        block->WriteBytes(0, old_.BlobBlockSize - BlockHeaderSize, old.data() + BlockHeaderSize);
        block->SetUsedBytes(LoadLE<uint16_t>(old.data() + 8));
        block->SetPriorBlock(prior);
        block->SetNextBlock(following);
        block->SetRevision(LoadLE<int32_t>(old.data() + 10));
        block->SetTotalSize(LoadLE<int32_t>(old.data() + 14));
        block->Unpin();
        progress.Done(n);
    }
    // Comes after the loop so that AllocateBlock does not draw on the old free list during the
    // copy.
    table.BlobFile->SetFreeBlock(freeHead);
    progress.Finish();
    Log(std::to_string(blocks) + " BLOB blocks of " + name_ + " upgraded to latest table version " +
        version_);
}

void TUpgrade::CopyTextParameterPages(TDataTable& table) {
    if (textPage_ <= 0) return;
    TOldFile file(base_ + indexExt_, database_.IsMemory(), name_, database_.GetNameOrPath());
    std::vector<int32_t> chain;
    // Collects the page numbers first and copies afterwards, because the new links depend on a
    // page's place in the chain. The step expression reads the next page's number from byte 7 of
    // the current page.
    for (int32_t page = textPage_; page > 0; page = [&] {
             uint8_t link[4];
             file.Read(int64_t(page) * 4096 + 7, link, 4);
             return LoadLE<int32_t>(link);
         }()) {
        // Ends a chain that comes back to an earlier page or runs on without limit.
        if (std::find(chain.begin(), chain.end(), page) != chain.end() || chain.size() > 4096) file.Corrupt();
        chain.push_back(page);
    }
    // The first page taken below is expected to be page 1 of the fresh index file, so the pages
    // have to be taken in chain order.
    table.IndexFile->SetDataRootPage(TextIndexSlot, 1);
    std::vector<uint8_t> bytes(4096);
    for (size_t i = 0; i < chain.size(); ++i) {
        file.Read(int64_t(chain[i]) * 4096, bytes.data(), 4096);
        // The chain is renumbered 1, 2, ... in the new file.
        bytes[0] = pkData;
        // These are the links to the previous and next page, with 0 for none. A chain of three
        // pages gets the pairs 0 and 2, 1 and 3, 2 and 0.
        StoreLE<int32_t>(bytes.data() + 3, int32_t(i));
        StoreLE<int32_t>(bytes.data() + 7, i + 1 < chain.size() ? int32_t(i + 2) : 0);
        TPage* page = table.IndexFile->TakeFreePage(nullptr, -1);
        page->MarkChanged();
        page->LoadImage(bytes.data());
        page->Dirty = true;
        page->Unpin();
    }
}

void TUpgrade::SwapIn(const std::string& freshBase) {
    const bool memory = database_.IsMemory();
    // On disk as one step that a cut cannot split (table_placement.h); the
    // old files stay under the upgraded extensions.
    if (!memory)
        return SwapInRebuiltTable(
            freshBase, base_, {{blobExt_, blobUp_}, {indexExt_, indexUp_}, {dataExt_, dataUp_}}, true, name_);
    // From here on the tables are in memory, where the files are moved one at a time.
    struct TPart {
        const std::string& plain;
        const std::string& upgraded;
        bool present;
    };
    const TPart parts[] = {
        {dataExt_, dataUp_, true}, {indexExt_, indexUp_, true}, {blobExt_, blobUp_, old_.BlobFieldCount > 0}};
    // The old files go aside first, all of them; then the new ones come in.
    for (const TPart& p : parts) {
        if (!p.present) continue;
        TEngineFile current, kept;
        current.FileName = base_ + p.plain;
        kept.FileName = base_ + p.upgraded;
        current.IsMemory = kept.IsMemory = memory;
        // The index file may be missing, which ReadOldIndexes accepts, so there may be nothing to
        // put aside.
        if (!current.Exists()) continue;
        // A file kept from an earlier upgrade gives way, so that its name is free for the move.
        if (kept.Exists()) kept.Delete();
        MoveEngineFile(current.FileName, kept.FileName, memory);
    }
    for (const TPart& p : parts)
        if (p.present) MoveEngineFile(freshBase + p.plain, base_ + p.plain, memory);
}

bool TUpgrade::Run() {
    const bool memory = database_.IsMemory();
    // Held by pointer so that the file can be closed before the swap, while this method is still
    // running.
    auto data = std::make_unique<TOldFile>(base_ + dataExt_, memory, name_, database_.GetNameOrPath());
    uint8_t first[9];
    data->Read(0, first, 9);
    // Nine bytes are enough to reach the version. The rest is not parsed until the version is
    // known to be an older one, as newer headers may be laid out differently.
    const uint8_t version = first[8];
    if (version == CurrentVersion) {
        Log(name_ + " is already at the highest table version of " + version_ + ", upgrade aborted");
        return false;
    }
    if (version > CurrentVersion) {
        Log(name_ + " is already at a higher table version then the current engine version, upgrade aborted");
        return false;
    }
    Log("Upgrade of table " + name_ + " to version " + version_ + " started at " + NowText());
    ReadOldData(*data);
    // Tested before anything is created, so a refusal leaves no new table to clean up.
    if (old_.Encrypted) {
        Log(name_ + " is encrypted in an older table version whose keys this engine does not have, upgrade "
                    "aborted");
        TErrorContext context;
        context.TableName = name_;
        context.DatabaseName = database_.GetNameOrPath();
        RaiseEngineError(ISAM_OLDVERSION, context);
    }
    ConvertFieldDefinitions(*data);
    Log("Field definitions of " + name_ + " upgraded to latest table version " + version_);
    ReadOldIndexes();

    // The new table, in the private folder (in the database itself for the
    // in-memory one).
    TDataSession* session = database_.Session;
    TDataDirectory* target = &database_;
    if (!memory && session) target = session->OpenDataDirectory("", session->GetPrivateDirectory());
    // Closes the private directory on each way out, including an exception, but leaves the
    // caller's own database open when that served as the target.
    struct TCloseTarget {
        TDataSession* session;
        TDataDirectory* target;
        TDataDirectory* own;
        ~TCloseTarget() {
            if (target != own) session->CloseDataDirectory(target);
        }
    } closeTarget{session, target, &database_};
    const std::string fresh = target->MakeUniqueTableName();
    const std::string freshBase = target->Path + StripFileExt(fresh, dataExt_);
    std::vector<TFieldDefinition> defs;
    for (const TFieldMove& f : fields_) defs.push_back(f.New);
    // Rounds the block size up to a multiple of 8, for example 500 to 504, so an old payload still
    // fits. A table without BLOB fields gets 512.
    const int32_t blockSize = old_.BlobFieldCount > 0 ? (old_.BlobBlockSize + 7) / 8 * 8 : 512;
    TDirectoryTable* made = target->CreateTable(fresh, false, [&](TDirectoryTable& t) {
        static_cast<TDataTable&>(t).CreateFiles(MakeLocaleId(old_.Language, old_.Sort), old_.Major,
                                                indexes_.data(), secondaryCount_, defs.data(),
                                                int32_t(defs.size()), old_.LastRecordID, blockSize, 4096,
                                                old_.Description, {}, false, old_.Minor);
    });
    auto* table = static_cast<TDataTable*>(made);
    bool placed = false;
    try {
        WriteRecords(*data, *table);
        table->DataFile->SetLastRecordID(old_.LastRecordID);
        // Before version 4 the revisions are the ones WriteRecords numbers, so the last is fields
        // times slots: two BLOB fields and three slots give 6.
        table->DataFile->SetLastBlobRevision(old_.Version >= 4 ? old_.LastBlobId
                                                               : old_.BlobFieldCount * (old_.NextSlot - 1));
        TStepProgress indexProgress(progress_, "Upgrading index definitions for " + name_, 1, Step());
        CopyTextParameterPages(*table);
        indexProgress.Finish();
        Log("Index definitions of " + name_ + " upgraded to latest table version " + version_);
        if (old_.BlobFieldCount > 0) WriteBlocks(*table);
        table->WriteChanges(false, true, true, true, true);
        TDirectoryTable* closing = table;
        // Cleared before the call, so that the handler below does not close the table a second
        // time if closing fails.
        table = nullptr;
        target->CloseTable(closing, false, false, false);
        // The old data file has to be closed before SwapIn puts it aside.
        data.reset();
        SwapIn(freshBase);
        placed = true;
    } catch (...) {
        // Cleanup runs in this order because the table must be closed before its files are
        // deleted. Failures in either step are swallowed, so the error that stopped the upgrade is
        // the one rethrown.
        if (table) {
            TDirectoryTable* closing = table;
            try {
                target->CloseTable(closing, true, false, false);
            } catch (...) {}
        }
        if (!placed) {
            try {
                target->DeleteTable(fresh);
            } catch (...) {}
        }
        throw;
    }
    return true;
}

}  // namespace

// Returns true when the table was converted and false when its version is already current or
// higher; other obstacles raise an exception. The callbacks may be empty, as each is tested before
// it is called.
bool UpgradeTableFiles(TDataDirectory& database, const std::string& tableName, const TUpgradeLog& log,
                       const TUpgradeProgress& progress) {
    TUpgrade upgrade(database, tableName, log, progress);
    return upgrade.Run();
}
