/*
 * Manages a table's index file: a fixed header, a block of index definitions behind it, and
 * numbered pages whose roots the header names. Header and definitions are changed in memory under
 * modified flags and reach the disk through WriteHeader and WriteIndexDefs, encrypted there if the
 * table is. A counter at the start of the header goes up with each write and shows a reader that
 * somebody else wrote. Pages come from a free list or the file's end. Field types and page size
 * come from the table's data file, which must be ready first.
 */
#include "dbengine/tables/index_file.h"

#include <algorithm>
#include <cstring>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/data_types.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/key_encoding.h"
#include "dbengine/core/utils.h"
#include "dbengine/tables/data_file.h"
#include "dbengine/tables/data_table.h"
#include "dbengine/tables/index_page.h"
#include "dbengine/tables/table_client.h"
#include "dbengine/tables/table_format.h"
#include "platform/base/string_utils.h"

// ---------------------------------------------------------------------------
// TIndexDefinition

std::string TIndexDefinition::GetName() const { return GetShortString(&Bytes[0], 60); }
void TIndexDefinition::SetName(const std::string& name) { SetShortString(&Bytes[0], 60, name); }
uint16_t TIndexDefinition::GetKeySize() const { return LoadLE<uint16_t>(&Bytes[61]); }
void TIndexDefinition::SetKeySize(uint16_t n) { StoreLE<uint16_t>(&Bytes[61], n); }
// Field numbers are two-byte little-endian values from byte 259 on, so number 1 lies at 261. The
// index i is not checked here.
uint16_t TIndexDefinition::GetFieldNumber(int i) const {
    return LoadLE<uint16_t>(&Bytes[size_t(259 + 2 * i)]);
}
void TIndexDefinition::SetFieldNumber(int i, uint16_t n) {
    StoreLE<uint16_t>(&Bytes[size_t(259 + 2 * i)], n);
}

// The primary index of a table without one of its own: the RecordID alone, 4 bytes plus the 1 byte
// ComputeKeySize adds per field.
TIndexDefinition TIndexDefinition::DefaultPrimary() {
    TIndexDefinition d;
    d.SetKeySize(5);
    d.SetUnique(true);
    d.SetFieldCount(1);
    d.SetFieldNumber(0, KeyFieldRecordID);
    return d;
}

// ---------------------------------------------------------------------------
// TIndexFile: header

TIndexFile::TIndexFile(TDataTable* table) : TBufferedFile(table), Table(table) {}

TIndexFile::~TIndexFile() {
    // An exception leaving a destructor would end the program, so a failing Close is swallowed
    // here. Callers who need to know about it must call Close themselves.
    try {
        Close();
    } catch (...) {}
}

std::string TIndexFile::GetDisplayName() const { return Table->TableName; }

int32_t TIndexFile::Get32(int32_t at) const { return LoadLE<int32_t>(header_.data() + at); }

void TIndexFile::Set32(int32_t at, int32_t value) {
    // Writing an equal value does not mark the header, which saves a header write and a new
    // counter that would make others reload.
    if (Get32(at) == value) return;
    StoreLE<int32_t>(header_.data() + at, value);
    headerModified_ = true;
}

int32_t TIndexFile::ChangeCounter() { return Get32(HeaderCounterOffset); }
int32_t TIndexFile::PageSize() const { return Table->DataFile->GetIndexPageSize(); }
int32_t TIndexFile::GetNextPage() const { return Get32(IndexHeader::NextPage); }

// Replaces the header in memory by the one on disk and drops unwritten changes.
void TIndexFile::ReadHeader() {
    std::array<uint8_t, TableHeaderSize> image{};
    ReadAt(0, image.data(), TableHeaderSize);
    // Given the bytes as they are on disk, so this comes before decryption.
    KeepFileHeader(image.data());
    if (Table->IsEncrypted()) Table->DecryptBlock(image.data(), TableHeaderSize);
    // The writer's flag belongs to the disk image; in memory it is kept at 0.
    image[IndexHeader::WriterModified] = 0;
    header_ = image;
    headerModified_ = false;
    diskCounter_.Confirm(LoadLE<uint32_t>(image.data()));
}

// Writes the header under the next counter, 8 after 7, if it was changed or force is set. The
// header in memory takes the new counter only after the write succeeded. A forced write without
// changes also raises the counter but stores 0 in WriterModified.
bool TIndexFile::WriteHeader(bool force) {
    if (!force && !headerModified_) return false;
    std::array<uint8_t, TableHeaderSize> image = header_;
    StoreLE<int32_t>(image.data(), Get32(HeaderCounterOffset) + 1);
    image[IndexHeader::WriterModified] = headerModified_ ? 1 : 0;
    // Encryption works in place, so it gets its own copy; image stays readable and becomes the
    // header in memory.
    std::array<uint8_t, TableHeaderSize> disk = image;
    if (Table->IsEncrypted()) Table->EncryptBlock(disk.data(), TableHeaderSize);
    const uint32_t counter = LoadLE<uint32_t>(image.data());
    try {
        WriteAt(0, disk.data(), TableHeaderSize);
    } catch (...) {
        HeaderWriteFailed(counter);
        throw;
    }
    KeepFileHeader(disk.data());
    image[IndexHeader::WriterModified] = 0;
    header_ = image;
    diskCounter_.Confirm(counter);
    Table->SetChangedSinceOpen();
    headerModified_ = false;
    return true;
}

void TIndexFile::HeaderWriteFailed(uint32_t counter) {
    // Part of the header may be on disk under that counter: the next write
    // uses a later one, so that a reader of the part sees the whole again.
    diskCounter_.Attempt(counter);
    // With 7 in memory and a failed write of 8, memory now holds 8 and the next attempt writes 9.
    StoreLE<uint32_t>(header_.data(), counter);
    headerModified_ = true;
    Table->SetChangedSinceOpen();
}

void TIndexFile::MarkHeaderChanged() {
    // Raises the counter in memory already; WriteHeader adds 1 more when it writes.
    StoreLE<int32_t>(header_.data(), Get32(HeaderCounterOffset) + 1);
    headerModified_ = true;
    Table->SetChangedSinceOpen();
}

// A cheap test that reads just the counter. In an encrypted table the first four bytes cannot be
// compared without decrypting the whole header, so the answer is yes without a read. A short read
// counts as changed as well.
bool TIndexFile::ChangedByOthers() {
    if (Table->IsEncrypted()) return true;
    uint8_t counter[4] = {};
    if (ReadAt(0, counter, 4) != 4) return true;
    return !diskCounter_.IsOwn(LoadLE<uint32_t>(counter));
}

// Reads the whole header and takes it over if its counter is not one of ours. Unwritten header
// changes in memory are then lost. If the counter is our own, the header in memory stays and false
// is returned.
bool TIndexFile::HeaderChanged() {
    std::array<uint8_t, TableHeaderSize> disk{};
    ReadAt(0, disk.data(), TableHeaderSize);
    KeepFileHeader(disk.data());
    if (Table->IsEncrypted()) Table->DecryptBlock(disk.data(), TableHeaderSize);
    if (diskCounter_.IsOwn(LoadLE<uint32_t>(disk.data()))) return false;
    disk[IndexHeader::WriterModified] = 0;
    header_ = disk;
    headerModified_ = false;
    diskCounter_.Confirm(LoadLE<uint32_t>(disk.data()));
    return true;
}

void TIndexFile::HeaderRestored() {
    std::array<uint8_t, TableHeaderSize> disk{};
    ReadAt(0, disk.data(), TableHeaderSize);
    KeepFileHeader(disk.data());
    if (Table->IsEncrypted()) Table->DecryptBlock(disk.data(), TableHeaderSize);
    // Only the counter is taken from the disk. The header in memory stays as it is and is marked,
    // so the next WriteHeader puts it over what is on disk.
    diskCounter_.Confirm(LoadLE<uint32_t>(disk.data()));
    headerModified_ = true;
}

void TIndexFile::CopyHeader(uint8_t* dest) const { std::memcpy(dest, header_.data(), TableHeaderSize); }

void TIndexFile::Truncate() {
    TBufferedFile::Truncate();
    header_[HeaderVersionOffset] = TableFormatVersion;
    // Pages are numbered from 1, so a next page of 1 means that the file has none. The free list
    // has to be emptied with it, since its pages are gone.
    StoreLE<int32_t>(header_.data() + IndexHeader::NextPage, 1);
    StoreLE<int32_t>(header_.data() + IndexHeader::FirstFree, 0);
    // Clears two four-byte page numbers per index slot. The definitions and the number of
    // secondary indexes stay, so the indexes can be built again.
    std::memset(header_.data() + IndexHeader::RootPages, 0, 2 * 4 * IndexSlotCount);
    headerModified_ = true;
}

int32_t TIndexFile::GetRootPage(int32_t index) const {
    // An index out of range reads as 0, which means no page, and the setters ignore it.
    return index < 0 || index >= IndexSlotCount ? 0 : Get32(IndexHeader::RootPages + 4 * index);
}

void TIndexFile::SetRootPage(int32_t index, int32_t page) {
    if (index >= 0 && index < IndexSlotCount) Set32(IndexHeader::RootPages + 4 * index, page);
}

int32_t TIndexFile::GetDataRootPage(int32_t index) const {
    return index < 0 || index >= IndexSlotCount ? 0 : Get32(IndexHeader::DataRootPages + 4 * index);
}

void TIndexFile::SetDataRootPage(int32_t index, int32_t page) {
    if (index >= 0 && index < IndexSlotCount) Set32(IndexHeader::DataRootPages + 4 * index, page);
}

void TIndexFile::SetSecondaryIndexCount(int32_t n) {
    if (header_[IndexHeader::SecondaryCount] == uint8_t(n)) return;
    header_[IndexHeader::SecondaryCount] = uint8_t(n);
    headerModified_ = true;
}

int32_t TIndexFile::GetFirstFreePage() const {
    int32_t head = Get32(IndexHeader::FirstFree);
    // With an empty free list this is the number just past the last page, which makes TakeFreePage
    // append one.
    return head != 0 ? head : GetNextPage();
}

void TIndexFile::SetFirstFreePage(int32_t page) { Set32(IndexHeader::FirstFree, page); }

bool TIndexFile::IsValidPage(int32_t page) const {
    // 0 is the valid way to say no page. With a next page of 4, pages 1 to 3 are valid; with 1, no
    // page but 0 is.
    if (page == 0) return true;
    return GetNextPage() > 1 && page >= 1 && page <= GetNextPage() - 1;
}

// Takes the head of the free list, or a new page at the file's end, and prepares it for the given
// index. If the head is 5 and page 5 links to 2, the caller gets 5 and the head becomes 2. An
// appended page links to 0, so the list stays empty. The page is handed over without an Unpin.
TPage* TIndexFile::TakeFreePage(TCacheClient* cursor, int32_t index) {
    TBuffer* b = nullptr;
    // The number is fetched again after each failed attempt, because the head or the end of the
    // file may be another one by then.
    int32_t n = GetFirstFreePage();
    while (GetBuffer(cursor, index, b, dirNone, false, n) == 0) n = GetFirstFreePage();
    auto* page = static_cast<TPage*>(b);
    int32_t next = page->GetNextPage();  // 0 in an appended page
    // A damaged link must not become the head of the list, so it is checked before anything is
    // changed. The buffer is released first because RaiseCorrupt does not come back.
    if (!IsValidPage(next)) {
        b->Unpin();
        RaiseCorrupt();
    }
    SetFirstFreePage(next);
    // The link to the next free page has to be read before this point, where the page is cleared
    // for its new owner.
    page->Clear(index);
    page->MarkChanged();
    return page;
}

void TIndexFile::FreePage(TPage* page) {
    // The raw header value is used on purpose: GetFirstFreePage returns the next page number for
    // an empty list, which would link to a page that does not exist. The page freed last is the
    // first to be taken again.
    page->SetNextPage(Get32(IndexHeader::FirstFree));
    page->SetKeyCount(0);
    page->MarkChanged();
    SetFirstFreePage(page->Number);
}

// ---------------------------------------------------------------------------
// Definitions

void TIndexFile::ClearIndexDefs() {
    for (auto& d : defs_) d = TIndexDefinition();
    defsModified_ = false;
}

// Returns a pointer into the table of definitions, or null for a slot out of range. A change made
// through it does not set defsModified_, so WriteIndexDefs would not notice it.
TIndexDefinition* TIndexFile::GetIndexDef(int32_t slot) {
    if (slot < 0 || slot >= IndexSlotCount) return nullptr;
    return &defs_[size_t(slot)];
}

// The header must have been read before, as it holds the number of secondary indexes. Slot 0 is
// the primary index, the secondary ones follow from 1, and the text index has its own fixed slot.
// Slots beyond the count stay empty, whatever the file holds there.
void TIndexFile::ReadIndexDefs() {
    std::vector<uint8_t> area(size_t(IndexSlotCount) * IndexDefinitionSize);
    ReadAt(TableHeaderSize, area.data(), int64_t(area.size()));
    // The area is encrypted as one block, so it has to be read and decrypted whole even when few
    // slots are used.
    if (Table->IsEncrypted()) Table->DecryptBlock(area.data(), uint32_t(area.size()));
    ClearIndexDefs();
    int32_t last = std::min(GetSecondaryIndexCount(), MaxSecondaryIndexes);
    for (int32_t slot = 0; slot < IndexSlotCount; ++slot)
        if (slot <= last || slot == TextIndexSlot)
            std::memcpy(defs_[size_t(slot)].Bytes.data(), area.data() + size_t(slot) * IndexDefinitionSize,
                        IndexDefinitionSize);
    defsModified_ = false;
}

bool TIndexFile::WriteIndexDefs() {
    if (!defsModified_) return false;
    // Unused slots are written as zeros, so definitions of deleted indexes do not stay in the
    // file.
    std::vector<uint8_t> area(size_t(IndexSlotCount) * IndexDefinitionSize, 0);
    int32_t last = std::min(GetSecondaryIndexCount(), MaxSecondaryIndexes);
    for (int32_t slot = 0; slot < IndexSlotCount; ++slot)
        if (slot <= last || slot == TextIndexSlot)
            std::memcpy(area.data() + size_t(slot) * IndexDefinitionSize, defs_[size_t(slot)].Bytes.data(),
                        IndexDefinitionSize);
    if (Table->IsEncrypted()) Table->EncryptBlock(area.data(), uint32_t(area.size()));
    WriteAt(TableHeaderSize, area.data(), int64_t(area.size()));
    if (Table->ForceBufferFlush()) Flush();
    // Cleared last: if the write or the flush throws, the definitions still count as modified and
    // the next call tries again.
    defsModified_ = false;
    return true;
}

// Looks at the first key field alone, so any primary key that starts with the RecordID counts as
// the default.
bool TIndexFile::IsPrimaryIndexDefault() const { return defs_[0].GetFieldNumber(0) == KeyFieldRecordID; }

bool TIndexFile::IndexNameExists(const std::string& name) const {
    int32_t last = std::min(GetSecondaryIndexCount(), MaxSecondaryIndexes);
    for (int32_t slot = 0; slot <= last; ++slot)
        if (SameText(Trim(defs_[size_t(slot)].GetName()), Trim(name))) return true;
    return false;
}

void TIndexFile::CheckKeyFields(const TIndexDefinition& d) {
    if (d.GetFieldCount() > MaxKeyFields) Table->Fail(ISAM_INDEXLIMIT);
    for (int i = 0; i < d.GetFieldCount(); ++i) {
        uint16_t n = d.GetFieldNumber(i);
        // RecordID and record hash are not fields of the table and have no definition to look up.
        if (n == KeyFieldRecordID || n == KeyFieldRecordHash) continue;
        TFieldDefinition* field = Table->DataFile->GetFieldDef(n);
        if (!field || n == 0) Table->Fail(ISAM_INVALIDIDXDESC, d.GetName(), std::to_string(n));
        if (field->GetDataType() == dtBlob) {
            TErrorContext context = Table->ErrorContext();
            context.FieldName = field->GetName();
            context.IndexName = d.GetName();
            RaiseEngineError(ISAM_SEARCHCOLREQD, context);
        }
    }
}

namespace {

// Copies what shapes the keys. Name, uniqueness and removal mark are left out, and each caller
// sets those itself.
void CopyKeyLayout(TIndexDefinition& to, const TIndexDefinition& from) {
    to.SetKeySize(from.GetKeySize());
    to.SetDescending(from.GetDescending());
    to.SetCaseInsensitive(from.GetCaseInsensitive());
    to.SetCompression(from.GetCompression());
    to.SetUncounted(from.GetUncounted());
    to.SetFieldCount(from.GetFieldCount());
    // 128 bytes from 131 on and then, starting at 259, 256 bytes that hold the two-byte field
    // numbers.
    std::memcpy(to.Bytes.data() + 131, from.Bytes.data() + 131, 128 + 256);
}

}  // namespace

// Allowed only while there is no primary index, shown by a key size of 0, or just the default one;
// DeleteIndex on slot 0 brings the default back. All checks come before the first change, so a
// failure leaves the old definition in place.
void TIndexFile::SetPrimaryIndex(const TIndexDefinition& definition) {
    if (defs_[0].GetKeySize() != 0 && !IsPrimaryIndexDefault()) Table->Fail(ISAM_PRIMARYKEYREDEFINE);
    CheckKeyFields(definition);
    TIndexDefinition d;
    CopyKeyLayout(d, definition);
    // A primary index is unique and has no name, whatever the caller passed. CheckHeader treats
    // anything else as corrupt.
    d.SetUnique(true);
    defs_[0] = d;
    // The old pages hold keys of another layout, so the index starts again without a root.
    SetRootPage(0, 0);
    SetDataRootPage(0, 0);
    headerModified_ = true;
    defsModified_ = true;
}

// Puts the new index behind the last one, so the used slots stay 1 to count without gaps: with 2
// secondary indexes the new one gets slot 3. Names are compared trimmed and without regard to
// case. Nothing is changed until all checks have passed.
void TIndexFile::AddSecondaryIndex(const TIndexDefinition& definition) {
    int32_t count = GetSecondaryIndexCount();
    if (count >= MaxSecondaryIndexes || definition.GetFieldCount() > MaxKeyFields)
        Table->Fail(ISAM_INDEXLIMIT);
    std::string name = definition.GetName();
    if (Trim(name).empty()) Table->Fail(ISAM_INDEXNAMEREQUIRED);
    if (!IsIdentStartChar(Trim(name)[0])) Table->Fail(ISAM_INVALIDINDEXNAME, name);
    for (int32_t slot = 1; slot <= count; ++slot)
        if (SameText(Trim(defs_[size_t(slot)].GetName()), Trim(name))) Table->Fail(ISAM_INDEXEXISTS, name);
    CheckKeyFields(definition);
    TIndexDefinition d;
    d.SetName(name);
    CopyKeyLayout(d, definition);
    d.SetUnique(definition.GetUnique());
    defs_[size_t(count + 1)] = d;
    SetSecondaryIndexCount(count + 1);
    SetRootPage(count + 1, 0);
    SetDataRootPage(count + 1, 0);
    headerModified_ = true;
    defsModified_ = true;
}

// Overwrites one slot without the checks of AddSecondaryIndex and without changing the number of
// indexes. The removal mark is carried over too.
void TIndexFile::SetIndexDef(int32_t slot, const TIndexDefinition& definition) {
    if (slot < 0 || slot >= IndexSlotCount) return;
    TIndexDefinition d;
    d.SetName(definition.GetName());
    CopyKeyLayout(d, definition);
    d.SetUnique(definition.GetUnique());
    d.SetRemovalMark(definition.GetRemovalMark());
    defs_[size_t(slot)] = d;
    SetRootPage(slot, 0);
    headerModified_ = true;
    defsModified_ = true;
}

// Changes the name and the per-field lists in place. Key size, field count and root pages stay, so
// the existing pages remain in use and their keys must still fit the new lists.
void TIndexFile::UpdateIndexDef(int32_t slot, const TIndexDefinition& definition) {
    if (slot < 0 || slot >= IndexSlotCount) return;
    TIndexDefinition& d = defs_[size_t(slot)];
    d.SetName(definition.GetName());
    std::memcpy(d.Bytes.data() + 131, definition.Bytes.data() + 131, 128 + 256);
    defsModified_ = true;
}

// With remove set and an existing secondary index, the slot disappears and all later ones move
// down by one: after deleting 2 of 4, the old 3 and 4 are 2 and 3. Slot numbers held elsewhere are
// then out of date. In the other cases the slot stays and loses its root page, and slot 0 also
// falls back to the default primary index.
void TIndexFile::DeleteIndex(int32_t slot, bool remove) {
    int32_t count = GetSecondaryIndexCount();
    if (remove && slot >= 1 && slot <= MaxSecondaryIndexes && slot <= count) {
        for (int32_t s = slot; s < MaxSecondaryIndexes; ++s) {
            defs_[size_t(s)] = defs_[size_t(s + 1)];
            // Both root pages must move together with their definition, or an index would read the
            // pages of its neighbour.
            StoreLE<int32_t>(header_.data() + IndexHeader::RootPages + 4 * s, GetRootPage(s + 1));
            StoreLE<int32_t>(header_.data() + IndexHeader::DataRootPages + 4 * s, GetDataRootPage(s + 1));
        }
        defs_[MaxSecondaryIndexes] = TIndexDefinition();
        StoreLE<int32_t>(header_.data() + IndexHeader::RootPages + 4 * MaxSecondaryIndexes, 0);
        StoreLE<int32_t>(header_.data() + IndexHeader::DataRootPages + 4 * MaxSecondaryIndexes, 0);
        header_[IndexHeader::SecondaryCount] = uint8_t(count - 1);
        headerModified_ = true;
        defsModified_ = true;
        return;
    }
    SetRootPage(slot, 0);
    if (slot == 0) {
        defs_[0] = TIndexDefinition::DefaultPrimary();
        defsModified_ = true;
    }
}

// Adds the size of each key field plus 1 byte, up to the first field number 0. A field of physical
// size 20 followed by the RecordID gives 21 + 5 = 26. An unknown field or a blob makes the result
// 0, which callers treat as invalid. The 4 extra bytes of an index that is not unique are not
// included.
int32_t TIndexFile::ComputeKeySize(const TIndexDefinition& d) {
    int32_t size = 0;
    for (int i = 0; i < d.GetFieldCount() && i < MaxKeyFields; ++i) {
        uint16_t n = d.GetFieldNumber(i);
        if (n == 0) break;  // the list ends at the first 0
        if (n == KeyFieldRecordID) {
            size += 4 + 1;
        } else if (n == KeyFieldRecordHash) {
            size += 16 + 1;
        } else {
            TFieldDefinition* f = Table->DataFile->GetFieldDef(n);
            if (!f || f->GetDataType() == dtBlob) return 0;
            size += (f->GetDataType() == dtBcd ? 8 : f->GetPhysicalSize()) + 1;
        }
    }
    return size;
}

// ---------------------------------------------------------------------------
// Lifecycle

void TIndexFile::CreateFile() {
    // The header is built in memory and only marked here; it reaches the disk with the next
    // WriteHeader.
    header_.fill(0);
    ClearIndexDefs();
    TBufferedFile::CreateFile();
    StampTableHeader(header_.data());
    StoreLE<int32_t>(header_.data() + IndexHeader::NextPage, 1);
    headerModified_ = true;
    ResetCache();
}

// The order matters: the file size is checked before the header is read, the signature is tested
// on the decrypted header, and the number of indexes is tested before it is used to read the
// definitions.
void TIndexFile::Open() {
    header_.fill(0);
    ClearIndexDefs();
    TBufferedFile::Open();
    CheckHeaderWritten(GetSize(), TableHeaderSize, nullptr, GetDisplayName(), Table->GetDirectoryName());
    ReadHeader();
    CheckTableHeaderSignature(header_.data(), GetDisplayName(), Table->GetDirectoryName());
    if (GetSecondaryIndexCount() > MaxSecondaryIndexes) Table->Fail(ISAM_HEADERCORRUPT);
    ReadIndexDefs();
    ResetCache();
}

void TIndexFile::Close() {
    ClearIndexDefs();
    TBufferedFile::Close();
}

// Buffers of this file are TPage objects, which the cast in TakeFreePage relies on.
TBuffer* TIndexFile::NewBuffer() { return new TPage(this); }

void TIndexFile::RaiseCorrupt() { Table->Fail(ISAM_INDEXCORRUPT); }

void TIndexFile::CheckCapacity() {
    TDataEngine* e = DataEngine();
    // Without an engine there is no limit to compare with.
    if (e && GetEndOffset() > e->MaxFileSize) Table->Fail(ISAM_TABLEFULL);
}

void TIndexFile::BufferAppended() {
    // Counts the new page, so that IsValidPage accepts its number from now on.
    StoreLE<int32_t>(header_.data() + IndexHeader::NextPage, GetNextPage() + 1);
    headerModified_ = true;
}

int32_t TIndexFile::MaxCachedBuffers() {
    TDataEngine* e = DataEngine();
    // Bytes and number of buffers both limit the cache. With the fallback values and pages of 4096
    // bytes, 65536 / 4096 = 16 is below 8192, so 16 buffers are kept.
    int32_t size = e ? e->MaxTableIndexBufferSize : 65536, count = e ? e->MaxTableIndexBufferCount : 8192;
    // A page size of 0 would divide by zero below. At least one buffer is allowed even if a page
    // is larger than the byte limit.
    if (PageSize() <= 0) return std::max(1, count);
    return std::max(1, std::min(size / PageSize(), count));
}

// ---------------------------------------------------------------------------
// Header check

void TIndexFile::CheckDefinition(const TIndexDefinition& d, bool primary, bool text) {
    // The code below counts on Fail throwing: a field that was not found is used right after its
    // check.
    auto bad = [&] { Table->Fail(ISAM_HEADERCORRUPT); };
    int count = d.GetFieldCount();
    // A text index may have no fields at all, while any other index needs at least one.
    if (count < (text ? 0 : 1) || count > MaxKeyFields) bad();
    int i = 0;
    while (i < count && d.GetFieldNumber(i) != 0) ++i;
    // A 0 ends the field list, so one inside the counted part means that list and count disagree.
    if (i != count) bad();
    for (int j = 0; j < count; ++j) {
        uint16_t n = d.GetFieldNumber(j);
        if (n == KeyFieldRecordID || n == KeyFieldRecordHash) {
            // The text index splits texts into words, so RecordID and record hash make no sense in
            // it.
            if (text) bad();
            continue;
        }
        TFieldDefinition* f = Table->DataFile->GetFieldDef(n);
        if (!f) bad();
        if (text) {
            // Words can come from strings and memo blobs. For the other indexes it is the reverse
            // with blobs: they cannot be key fields.
            if (f->GetDataType() != dtString &&
                !(f->GetDataType() == dtBlob && f->GetDataSubtype() == dstMemo))
                bad();
        } else if (f->GetDataType() == dtBlob) {
            bad();
        }
    }
    if (primary && (!d.GetName().empty() || !d.GetUnique() || d.GetFieldNumber(0) == 0)) bad();
    if (!text) {
        int32_t size = ComputeKeySize(d);
        // At least three keys must fit into a page behind its header: with 1000 bytes left there,
        // 333 is the largest key size.
        if (size < 1 || size > MaxKeyBytes || size > (PageSize() - PageHeaderSize) / 3) bad();
    }
}

// Checks the header and definitions in memory and fails on the first thing that is wrong.
// VerifyRepair tests much the same but goes on and can fix. The count is not limited here, because
// Open has already refused one that is too large.
void TIndexFile::CheckHeader() {
    if (!IsValidPage(Get32(IndexHeader::FirstFree))) Table->Fail(ISAM_HEADERCORRUPT);
    int32_t last = GetSecondaryIndexCount();
    for (int32_t slot = 0; slot <= last; ++slot) {
        const TIndexDefinition& d = defs_[size_t(slot)];
        if (slot > 0) {
            std::string name = d.GetName();
            if (name.empty() || !IsIdentStartChar(name[0])) Table->Fail(ISAM_HEADERCORRUPT);
            for (int32_t other = 1; other <= last; ++other)
                if (other != slot && SameText(Trim(defs_[size_t(other)].GetName()), Trim(name)))
                    Table->Fail(ISAM_HEADERCORRUPT);
        }
        CheckDefinition(d, slot == 0, false);
        if (!IsValidPage(GetRootPage(slot)) || !IsValidPage(GetDataRootPage(slot)))
            Table->Fail(ISAM_HEADERCORRUPT);
    }
    const TIndexDefinition& t = defs_[TextIndexSlot];
    // These properties of the text index are fixed: 68 bytes is the length of the key that the
    // word index builds, whichever fields are indexed.
    if (t.GetName() != TextIndexName || t.GetKeySize() != 68 || t.GetCompression() != icFull ||
        !t.GetUncounted())
        Table->Fail(ISAM_HEADERCORRUPT);
    CheckDefinition(t, false, true);
    if (!IsValidPage(GetRootPage(TextIndexSlot)) || !IsValidPage(GetDataRootPage(TextIndexSlot)))
        Table->Fail(ISAM_HEADERCORRUPT);
}

// ---------------------------------------------------------------------------
// Verify and repair

namespace {

bool SameIndexName(const std::string& a, const std::string& b) { return SameText(Trim(a), Trim(b)); }

}  // namespace

bool TIndexFile::VerifyRepair(TCacheClient* cursor, bool repair) {
    // Each fault is logged, and a definition is changed only with repair set. The result is false
    // as soon as the log has seen a fault, even if it was fixed.
    TRepairLog log(cursor, repair);
    if (!IsValidPage(Get32(IndexHeader::FirstFree))) {
        // The table's repair empties the file and rebuilds every index.
        log.Fault("Invalid free index page pointer");
        if (repair) SetFirstFreePage(0);
    }
    // Field list, key size, field count and pages of one definition.
    auto checkFields = [&](TIndexDefinition& d, int32_t slot, bool text) {
        const std::string name = d.GetName();
        // The list runs to its first 0, whatever the damaged count says.
        int count = std::min<int>(d.GetFieldCount(), MaxKeyFields);
        while (count < MaxKeyFields && d.GetFieldNumber(count) != 0) ++count;
        for (int i = 0; i < count;) {
            uint16_t n = d.GetFieldNumber(i);
            bool known = n == KeyFieldRecordID || n == KeyFieldRecordHash;
            if (!known && n != 0) {
                TFieldDefinition* f = Table->DataFile->GetFieldDef(n);
                known = f && (text ? f->GetDataType() == dtString ||
                                         (f->GetDataType() == dtBlob && f->GetDataSubtype() == dstMemo)
                                   : f->GetDataType() != dtBlob);
            }
            if (known) {
                ++i;
                continue;
            }
            std::string line = "Invalid field number " + std::to_string(n) + " in index " + name;
            log.Fault(line, line + ", error fixed and field removed from index");
            if (!repair) {
                ++i;
                continue;
            }
            // Closes the gap by moving the later fields up, each with its own direction. With 99
            // unknown, the list 3, 99, 5 becomes 3, 5. The position i is not advanced, since the
            // next field has just moved there and still has to be checked.
            for (int j = i; j + 1 < MaxKeyFields; ++j) {
                d.SetFieldNumber(j, d.GetFieldNumber(j + 1));
                d.SetFieldDescending(j, d.GetFieldDescending(j + 1));
            }
            d.SetFieldNumber(MaxKeyFields - 1, 0);
            d.SetFieldDescending(MaxKeyFields - 1, false);
            --count;
        }
        if (!text) {
            int32_t size = ComputeKeySize(d);
            if (size == 0 || size > MaxKeyBytes || size > (PageSize() - PageHeaderSize) / 3) {
                std::string line = "Invalid key size of " + std::to_string(size) + " for index " + name;
                log.Fault(line, line + ", error fixed and index removed");
                // The index is only marked here. Deleting it now would move the later slots while
                // the loop below is still walking through them.
                if (repair) d.SetRemovalMark(true);
            } else if (d.GetKeySize() != size + (d.GetUnique() ? 0 : 4)) {
                log.Fault("Invalid key size of " + std::to_string(d.GetKeySize()) + " for index " + name);
                if (repair) d.SetKeySize(uint16_t(size + (d.GetUnique() ? 0 : 4)));
            }
        }
        // Counted again, because the repair above may have removed fields.
        int counted = 0;
        while (counted < MaxKeyFields && d.GetFieldNumber(counted) != 0) ++counted;
        if (d.GetFieldCount() != counted) {
            log.Fault("Invalid key field count of " + std::to_string(d.GetFieldCount()) + " for index " +
                      name);
            if (repair) d.SetFieldCount(uint8_t(counted));
        }
        // Bad root pages are reported and not changed at this point; Truncate is what sets them to
        // 0.
        if (!IsValidPage(GetRootPage(slot)))
            log.Fault("Invalid root page pointer for index " + name,
                      "Invalid root page pointer for index " + name);
        if (!IsValidPage(GetDataRootPage(slot)))
            log.Fault("Invalid data root page pointer for index " + name,
                      "Invalid data root page pointer for index " + name);
    };

    const int32_t last = std::min(GetSecondaryIndexCount(), MaxSecondaryIndexes);
    for (int32_t slot = 0; slot <= last; ++slot) {
        TIndexDefinition& d = defs_[size_t(slot)];
        if (slot == 0) {
            if (!d.GetName().empty() || !d.GetUnique() || d.GetFieldNumber(0) == 0) {
                log.Fault("Invalid primary index definition");
                if (repair) {
                    // Without a first field there is nothing to keep, so the whole definition is
                    // replaced. Otherwise the key stays and only name and uniqueness are put
                    // right.
                    if (d.GetFieldNumber(0) == 0) d = TIndexDefinition::DefaultPrimary();
                    d.SetName("");
                    d.SetUnique(true);
                }
            }
        } else {
            std::string name = d.GetName();
            if (name.empty() || !IsIdentStartChar(name[0])) {
                log.Fault("Invalid index name for index " + name);
                // The underscore gives the name a valid first character, so "1st" becomes "_1st"
                // and an empty name "_". The cut keeps it within the 60 bytes a name can have.
                if (repair) d.SetName(("_" + name).substr(0, 60));
            }
            if (d.Bytes[0] > 60) {
                log.Fault("Invalid index name (too long) for index " + d.GetName());
                // Byte 0 is the length of the stored name; writing back what GetName returns sets
                // it anew.
                if (repair) d.SetName(d.GetName());
            }
            for (int32_t other = 1; other <= last; ++other)
                if (other != slot && SameIndexName(defs_[size_t(other)].GetName(), d.GetName())) {
                    log.Fault("Duplicate index name for index " + d.GetName());
                    // The earlier of two equal names is changed: if slots 1 and 2 are both
                    // "ByName", slot 1 becomes "_ByName" and slot 2 then finds no double.
                    if (repair) d.SetName(("_" + d.GetName()).substr(0, 60));
                    break;
                }
        }
        checkFields(d, slot, false);
    }
    TIndexDefinition& text = defs_[TextIndexSlot];
    if (text.GetName() != TextIndexName || text.GetKeySize() != 68 || text.GetCompression() != icFull ||
        !text.GetUncounted()) {
        log.Fault("Invalid index definition for index " + text.GetName());
        if (repair) {
            text.SetName(TextIndexName);
            text.SetKeySize(68);
            text.SetCompression(icFull);
            text.SetUncounted(true);
        }
    }
    // Checked as a text index, so its key size is not computed from its fields.
    checkFields(text, TextIndexSlot, true);
    if (repair) {
        // From the highest slot down, since DeleteIndex moves the later ones. Going up, with 2 and
        // 3 marked, deleting 2 would put the other one into slot 2, behind the loop. A marked
        // primary index becomes the default one.
        for (int32_t slot = last; slot >= 0; --slot)
            if (defs_[size_t(slot)].GetRemovalMark()) {
                defs_[size_t(slot)].SetRemovalMark(false);
                DeleteIndex(slot, true);
            }
        header_[HeaderVersionOffset] = TableFormatVersion;
        // Both parts are marked after a repair even if no fault was found, so header and
        // definitions are written in any case.
        headerModified_ = true;
        defsModified_ = true;
    }
    return log.Ok;
}
