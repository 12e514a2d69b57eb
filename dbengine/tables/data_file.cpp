/*
 * Keeps the main data file of a table: a header, the field definitions behind it, then fixed-size
 * record slots numbered from 1. Header values live in header_ and go to disk through WriteHeader,
 * whose change counter tells this process's writes from those of others. Records pass through the
 * buffer cache as TRecord images, plain in memory and encrypted on the way out when the table is
 * encrypted. Deleted slots form a chain that TakeFreeSlot consumes before the file grows. Open
 * checks sizes, signature and password before it reads definitions; VerifyRepair mends a header
 * whose parts disagree.
 */
#include "dbengine/tables/data_file.h"

#include <algorithm>
#include <cstring>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/data_types.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/utils.h"
#include "dbengine/expr/canonical_text.h"
#include "dbengine/tables/data_table.h"
#include "dbengine/tables/table_client.h"
#include "dbengine/tables/table_format.h"
#include "platform/base/string_utils.h"
#include "platform/os/system.h"

// ---------------------------------------------------------------------------
// TFieldDefinition

int32_t TFieldDefinition::GetNumber() const { return LoadLE<uint16_t>(&Bytes[0]); }
// The accessors work on fixed byte positions of the stored definition. A short string takes a
// length byte plus its capacity: the name starts at 2 with room for 60, so it ends at 62 and the
// description starts at 63. Moving one position breaks its neighbours and existing tables.
void TFieldDefinition::SetNumber(int32_t n) { StoreLE<uint16_t>(&Bytes[0], uint16_t(n)); }
std::string TFieldDefinition::GetName() const { return GetShortString(&Bytes[2], 60); }
void TFieldDefinition::SetName(const std::string& name) { SetShortString(&Bytes[2], 60, name); }
std::string TFieldDefinition::GetDescription() const { return GetShortString(&Bytes[63], 100); }
void TFieldDefinition::SetDescription(const std::string& t) { SetShortString(&Bytes[63], 100, t); }
uint16_t TFieldDefinition::GetDeclaredSize() const { return LoadLE<uint16_t>(&Bytes[166]); }
void TFieldDefinition::SetDeclaredSize(uint16_t n) { StoreLE<uint16_t>(&Bytes[166], n); }
uint16_t TFieldDefinition::GetPhysicalSize() const { return LoadLE<uint16_t>(&Bytes[169]); }
void TFieldDefinition::SetPhysicalSize(uint16_t n) { StoreLE<uint16_t>(&Bytes[169], n); }
uint16_t TFieldDefinition::GetOffset() const { return LoadLE<uint16_t>(&Bytes[172]); }
void TFieldDefinition::SetOffset(uint16_t n) { StoreLE<uint16_t>(&Bytes[172], n); }
std::string TFieldDefinition::GetMinimum() const { return GetShortString(&Bytes[176], 100); }
void TFieldDefinition::SetMinimum(const std::string& t) { SetShortString(&Bytes[176], 100, t); }
std::string TFieldDefinition::GetMaximum() const { return GetShortString(&Bytes[277], 100); }
void TFieldDefinition::SetMaximum(const std::string& t) { SetShortString(&Bytes[277], 100, t); }
std::string TFieldDefinition::GetDefault() const { return GetShortString(&Bytes[378], 100); }
void TFieldDefinition::SetDefault(const std::string& t) { SetShortString(&Bytes[378], 100, t); }
uint16_t TFieldDefinition::GetPosition() const { return LoadLE<uint16_t>(&Bytes[589]); }
void TFieldDefinition::SetPosition(uint16_t n) { StoreLE<uint16_t>(&Bytes[589], n); }

// Derives the stored size from type, declared size and decimals. It must run again after one of
// these changes, since offsets and record length are summed from the physical size. Byte 171 holds
// a second copy of the decimals.
void TFieldDefinition::ComputePhysical() {
    TFieldShape shape;
    shape.DataType = GetDataType();
    shape.DeclaredLength = GetDeclaredSize();
    shape.DeclaredScale = GetDeclaredDecimals();
    ComputeFieldPhysicalSize(shape);
    SetPhysicalSize(shape.Size);
    Bytes[171] = GetDeclaredDecimals();
}

namespace {

// For these types the size comes from the definition; for the others CheckHeader demands a
// declared size of 0.
bool HasDeclaredSize(uint8_t type) { return type == dtString || type == dtBytes || type == dtVarBytes; }

// Describes a value kept in the record header as if it were a field, so that lookups can return it
// like one. The offsets match the TRecord accessors: the ID fills bytes 5 to 8, the hash bytes 9
// to 24.
TFieldDefinition PseudoDefinition(int32_t number, const char* name, uint8_t type, uint8_t subtype,
                                  uint16_t size, uint16_t offset) {
    TFieldDefinition d;
    d.SetNumber(number);
    d.SetName(name);
    d.SetDataType(type);
    d.SetDataSubtype(subtype);
    if (type == dtBytes) d.SetDeclaredSize(size);
    d.SetPhysicalSize(size);
    d.SetOffset(offset);
    return d;
}

}  // namespace

// ---------------------------------------------------------------------------
// TRecord

namespace {
int32_t RecordSizeOf(const TRecord& r) { return r.ImageSize; }
}  // namespace

// Bytes 1 to 4 of an image have two uses: the record's own number while the status is 0, the next
// free slot otherwise. The number is therefore written only for a record in use, or the free chain
// would lose its link.
void TRecord::SetNumber(int32_t number) {
    Number = number;
    if (ImageSize >= RecordHeaderSize && GetStatus() == 0) StoreLE<int32_t>(Image() + 1, number);
}

// Comes before the bytes change, in each setter that edits the image; the file is told as well as
// the buffer.
void TRecord::BeginEdit() {
    BeginChange();
    static_cast<TDataFile*>(Owner)->NoteRecordEdit();
}

// The caller passes the field area only, ImageSize minus RecordHeaderSize bytes. Status, number,
// ID and hash in the record header stay as they are.
void TRecord::SetImage(const void* bytes) {
    BeginEdit();
    std::memcpy(Image() + RecordHeaderSize, bytes, size_t(RecordSizeOf(*this) - RecordHeaderSize));
    Dirty = true;
}

void TRecord::GetImage(void* bytes) const {
    std::memcpy(bytes, Image() + RecordHeaderSize, size_t(RecordSizeOf(*this) - RecordHeaderSize));
}

// The base class resets the image, so the number has to be put back after it, provided the image
// is large enough to hold a header.
void TRecord::Clear(int resetArg) {
    TBuffer::Clear(resetArg);
    if (ImageSize >= RecordHeaderSize) StoreLE<int32_t>(Image() + 1, Number);
}

// Decryption must come before the status test, because the status byte is encrypted with the rest.
// A record in use then takes the number of the slot it was read from, whatever the file says; a
// free slot keeps its chain link.
void TRecord::LoadImage(const uint8_t* bytes) {
    std::memcpy(Image(), bytes, size_t(ImageSize));
    auto* file = static_cast<TDataFile*>(Owner);
    if (file->GetEncrypted()) file->Table->DecryptBlock(Image(), uint32_t(ImageSize));
    if (GetStatus() == 0) StoreLE<int32_t>(Image() + 1, Number);
    Dirty = false;
}

// Encrypts the copy in the caller's buffer, which needs ImageSize bytes, and so leaves the cached
// image readable. Clearing Dirty marks the buffer as handed over for writing.
void TRecord::StoreImage(uint8_t* bytes) {
    std::memcpy(bytes, Image(), size_t(ImageSize));
    auto* file = static_cast<TDataFile*>(Owner);
    if (file->GetEncrypted()) file->Table->EncryptBlock(bytes, uint32_t(ImageSize));
    Dirty = false;
}

// Gives the same bytes as StoreImage but leaves Dirty alone, so a changed record still counts as
// unsaved afterwards.
void TRecord::CopyFileForm(uint8_t* bytes) const {
    std::memcpy(bytes, Image(), size_t(ImageSize));
    auto* file = static_cast<TDataFile*>(Owner);
    if (file->GetEncrypted()) file->Table->EncryptBlock(bytes, uint32_t(ImageSize));
}

void TRecord::SetStatus(uint8_t status) {
    BeginEdit();
    Image()[0] = status;
    Dirty = true;
}

// Answers 0, the end of the chain, for a record in use, because these bytes then hold its own
// number.
int32_t TRecord::GetNextFree() const { return GetStatus() != 0 ? LoadLE<int32_t>(Image() + 1) : 0; }

// Writes the link without looking at the status. The slot must carry a non-zero status for
// GetNextFree to read it back, as FreeSlot arranges.
void TRecord::SetNextFree(int32_t n) {
    BeginEdit();
    StoreLE<int32_t>(Image() + 1, n);
    Dirty = true;
}

int32_t TRecord::GetRecordID() const { return LoadLE<int32_t>(Image() + 5); }

void TRecord::SetRecordID(int32_t id) {
    BeginEdit();
    StoreLE<int32_t>(Image() + 5, id);
    Dirty = true;
}

void TRecord::SetRecordHash(const uint8_t hash[16]) {
    BeginEdit();
    std::memcpy(Image() + 9, hash, 16);
    Dirty = true;
}

// ---------------------------------------------------------------------------
// TDataFile: header

TDataFile::TDataFile(TDataTable* table)
    : TBufferedFile(table), Table(table),
      RecordIDDef(PseudoDefinition(FieldNumberRecordID, "RecordID", dtInteger, dstNone, 4, 5)),
      RecordHashDef(PseudoDefinition(FieldNumberRecordHash, "RecordHash", dtBytes, 100, 16, 9)) {}

// An exception leaving a destructor would end the program, so errors from closing are dropped
// here. A caller who needs to see them must call Close first.
TDataFile::~TDataFile() {
    try {
        Close();
    } catch (...) {}
}

std::string TDataFile::GetDisplayName() const { return Table->TableName; }

int32_t TDataFile::Get32(int32_t at) const { return LoadLE<int32_t>(header_.data() + at); }
// Reads an unsigned 16-bit value and widens it, so the result lies between 0 and 65535 and is not
// negative.
int32_t TDataFile::Get16(int32_t at) const { return LoadLE<uint16_t>(header_.data() + at); }

// Storing an equal value does not mark the header as modified, which spares a write. Code that
// needs a write regardless must set headerModified_ itself, as Truncate does.
void TDataFile::Set32(int32_t at, int32_t value) {
    if (Get32(at) == value) return;
    StoreLE<int32_t>(header_.data() + at, value);
    headerModified_ = true;
}

int32_t TDataFile::ChangeCounter() { return Get32(HeaderCounterOffset); }

// The WriterModified byte describes the write that produced the disk copy, not the state in
// memory, so it is cleared after reading. Confirming the counter makes this disk state the one
// later comparisons treat as known.
void TDataFile::ReadHeader() {
    ReadAt(0, header_.data(), TableHeaderSize);
    KeepFileHeader(header_.data());
    header_[DataHeader::WriterModified] = 0;
    headerModified_ = false;
    diskCounter_.Confirm(uint32_t(Get32(HeaderCounterOffset)));
}

// With force the header is written even when nothing in it changed; the WriterModified byte then
// says 0. The return value tells whether a write took place.
bool TDataFile::WriteHeader(bool force) {
    if (!force && !headerModified_) return false;
    // The new counter and time go into a copy, so a failed write leaves the other header values in
    // memory untouched. With a counter of 7 in memory, 8 goes to disk, and header_ takes 8 after
    // success.
    std::array<uint8_t, TableHeaderSize> image = header_;
    StoreLE<int32_t>(image.data(), Get32(HeaderCounterOffset) + 1);
    // Stored as days relative to DayOf18991230; GetLastUpdated adds the same base back.
    double stamp = LocalNow() - double(DayOf18991230);
    std::memcpy(image.data() + DataHeader::LastUpdated, &stamp, 8);
    image[DataHeader::WriterModified] = headerModified_ ? 1 : 0;
    const uint32_t counter = LoadLE<uint32_t>(image.data());
    try {
        WriteAt(0, image.data(), TableHeaderSize);
    } catch (...) {
        HeaderWriteFailed(counter);
        throw;
    }
    KeepFileHeader(image.data());
    // The image changes only once the write went through.
    image[DataHeader::WriterModified] = 0;
    header_ = image;
    diskCounter_.Confirm(counter);
    Table->SetChangedSinceOpen();
    headerModified_ = false;
    return true;
}

// If the write that carried 8 fails, memory keeps 8 and the next attempt carries 9. The header
// stays marked as modified, so that attempt happens without force.
void TDataFile::HeaderWriteFailed(uint32_t counter) {
    // Part of the header may be on disk under that counter: the next write
    // uses a later one, so that a reader of the part sees the whole again.
    diskCounter_.Attempt(counter);
    StoreLE<uint32_t>(header_.data(), counter);
    headerModified_ = true;
    Table->SetChangedSinceOpen();
}

// Advances the counter in memory without writing. WriteHeader adds one more, so a 7 becomes 8 here
// and 9 on disk.
void TDataFile::MarkHeaderChanged() {
    StoreLE<int32_t>(header_.data(), Get32(HeaderCounterOffset) + 1);
    headerModified_ = true;
    Table->SetChangedSinceOpen();
}

// Takes over the disk header if its counter is not one this process wrote or confirmed. Doing so
// replaces header_ whole, including changes not yet written, so pending changes must be on disk
// before this call.
bool TDataFile::HeaderChanged() {
    std::array<uint8_t, TableHeaderSize> disk{};
    ReadAt(0, disk.data(), TableHeaderSize);
    KeepFileHeader(disk.data());
    if (diskCounter_.IsOwn(LoadLE<uint32_t>(disk.data()))) return false;
    // The foreign header is checked while still in the local array, before it replaces the one in
    // use.
    CheckHeaderBounds(disk.data());
    disk[DataHeader::WriterModified] = 0;
    header_ = disk;
    headerModified_ = false;
    diskCounter_.Confirm(LoadLE<uint32_t>(disk.data()));
    return true;
}

// A cheaper question than HeaderChanged: it reads just the four counter bytes and adopts nothing.
// A short read counts as a change.
bool TDataFile::ChangedByOthers() {
    uint8_t counter[4] = {};
    if (ReadAt(0, counter, 4) != 4) return true;
    return !diskCounter_.IsOwn(LoadLE<uint32_t>(counter));
}

// Accepts the counter found on disk as known but keeps the header in memory, marking it modified
// so that the next WriteHeader puts it back over the disk copy.
void TDataFile::HeaderRestored() {
    std::array<uint8_t, TableHeaderSize> disk{};
    ReadAt(0, disk.data(), TableHeaderSize);
    KeepFileHeader(disk.data());
    diskCounter_.Confirm(LoadLE<uint32_t>(disk.data()));
    headerModified_ = true;
}

// Works on raw bytes rather than header_, so that HeaderChanged can test a copy first. These
// values later serve as divisors and allocation sizes. The BLOB block size counts only if the
// table has BLOB fields.
void TDataFile::CheckHeaderBounds(const uint8_t* header) const {
    const int32_t recordSize = LoadLE<uint16_t>(header + DataHeader::RecordSize);
    const int32_t pageSize = LoadLE<int32_t>(header + DataHeader::IndexPageSize);
    const int32_t blockSize = LoadLE<int32_t>(header + DataHeader::BlobBlockSize);
    bool sound = LoadLE<uint16_t>(header + DataHeader::FieldCount) <= MaxTableFields &&
                 recordSize >= MinRecordSize && recordSize <= MaxRecordSize && recordSize % 8 == 0 &&
                 pageSize >= MinIndexPageSize && pageSize <= MaxIndexPageSize &&
                 (LoadLE<uint16_t>(header + DataHeader::BlobFieldCount) == 0 ||
                  (blockSize >= MinBlobBlockSize && blockSize <= MaxBlobBlockSize));
    if (!sound) Table->Fail(ISAM_HEADERCORRUPT);
}

void TDataFile::CopyHeader(uint8_t* dest) const { std::memcpy(dest, header_.data(), TableHeaderSize); }

void TDataFile::Truncate() {
    TBufferedFile::Truncate();
    // The change counter keeps running, so no other process can mistake
    // the emptied table for the copy it cached.
    Set32(DataHeader::FirstFree, 0);
    // Slots are numbered from 1, so an empty table has 1 as its next slot. The file has been cut
    // by then, and the header follows at the next WriteHeader.
    Set32(DataHeader::NextSlot, 1);
    Set32(DataHeader::LastRecordID, 0);
    Set32(DataHeader::LastAutoInc, 0);
    Set32(DataHeader::RecordCount, 0);
    // Set32 skips equal values; the flag makes sure the header is written even for a table that
    // was already empty.
    headerModified_ = true;
}

void TDataFile::SetTableParams(int32_t localeId, uint16_t userMajor, uint16_t userMinor, int32_t lastAutoInc,
                               int32_t blobBlockSize, int32_t indexPageSize, const std::string& description,
                               const uint8_t passwordDigest[16], bool encrypted) {
    Set32(DataHeader::LocaleID, localeId);
    StoreLE<uint16_t>(header_.data() + DataHeader::UserMajor, userMajor);
    StoreLE<uint16_t>(header_.data() + DataHeader::UserMinor, userMinor);
    Set32(DataHeader::LastAutoInc, lastAutoInc);
    Set32(DataHeader::BlobBlockSize, blobBlockSize);
    Set32(DataHeader::IndexPageSize, indexPageSize);
    SetShortString(header_.data() + DataHeader::Description, 100, description);
    std::memcpy(header_.data() + DataHeader::PasswordDigest, passwordDigest, 16);
    header_[DataHeader::Encrypted] = encrypted ? 1 : 0;
    // The 16-bit, text, digest and flag values above bypass Set32, so the modified flag has to be
    // set by hand.
    headerModified_ = true;
}

std::string TDataFile::GetDescription() const {
    return GetShortString(header_.data() + DataHeader::Description, 100);
}

double TDataFile::GetLastUpdated() const {
    double stamp = 0;
    std::memcpy(&stamp, header_.data() + DataHeader::LastUpdated, 8);
    return stamp + double(DayOf18991230);
}

// Changes the header value alone. Taking or freeing a slot does not call this, so the caller must
// keep the count in step with the records.
void TDataFile::IncRecordCount() {
    StoreLE<int32_t>(header_.data() + DataHeader::RecordCount, GetRecordCount() + 1);
    headerModified_ = true;
}

void TDataFile::DecRecordCount() {
    StoreLE<int32_t>(header_.data() + DataHeader::RecordCount, GetRecordCount() - 1);
    headerModified_ = true;
}

namespace {
// Counts 1, 2, ... 2147483647 and then 1 again. The wrap avoids a signed overflow and keeps 0 out
// of the sequence.
int32_t NextInCycle(int32_t last) { return (last == 2147483647 ? 0 : last) + 1; }
}  // namespace

// The number is used up as soon as it is returned, but it reaches the disk only with the next
// header write.
int32_t TDataFile::NextRecordID() {
    int32_t id = NextInCycle(GetLastRecordID());
    StoreLE<int32_t>(header_.data() + DataHeader::LastRecordID, id);
    headerModified_ = true;
    return id;
}

int32_t TDataFile::NextBlobRevision() {
    int32_t id = NextInCycle(GetBlobRevision());
    StoreLE<int32_t>(header_.data() + DataHeader::BlobRevision, id);
    headerModified_ = true;
    return id;
}

// ---------------------------------------------------------------------------
// Definitions

void TDataFile::SetFieldDefs(int32_t count, const TFieldDefinition* definitions) {
    // Takes sizes and offsets as the definitions bring them, so ComputePhysical must have run on
    // each and the offsets must be set. A negative count gives an empty list.
    defs_.assign(size_t(std::max(0, count)), TFieldDefinition());
    // These sizes belong to definitions read from disk. An empty list tells
    // DeclaredSizesOfStoredLayout that there is no second copy to compare.
    storedPhysical_.clear();
    StoreLE<uint16_t>(header_.data() + DataHeader::FieldCount, uint16_t(count));
    StoreLE<uint16_t>(header_.data() + DataHeader::BlobFieldCount, 0);
    headerModified_ = true;
    int32_t size = RecordHeaderSize, blobs = 0;
    for (int32_t i = 0; i < count; ++i) {
        defs_[size_t(i)] = definitions[i];
        const TFieldDefinition& d = defs_[size_t(i)];
        if (d.GetDataType() == dtBlob) {
            // Tested before counting, so exactly MaxBlobFields BLOB fields are still accepted.
            if (blobs == MaxBlobFields) Table->Fail(ISAM_BLOBLIMIT);
            ++blobs;
        }
        // A field takes one byte more than its physical size, and a calculated field takes no room
        // in the record. Other sums over the fields use the same extra byte.
        if (!d.GetCalculated()) size += d.GetPhysicalSize() + 1;
    }
    StoreLE<uint16_t>(header_.data() + DataHeader::BlobFieldCount, uint16_t(blobs));
    // Rounds up to a multiple of 8: 61 becomes 64, and 64 stays 64. CheckHeaderBounds refuses a
    // record size that is not such a multiple.
    size = (size + 7) / 8 * 8;
    if (size > MaxRecordSize) Table->Fail(ISAM_RECTOOBIG);
    StoreLE<uint16_t>(header_.data() + DataHeader::RecordSize, uint16_t(size));
    defsModified_ = true;
}

// Pointers handed out by GetFieldDef and the Find methods point into defs_ and are invalid after
// this.
void TDataFile::FreeFieldDefs() {
    defs_.clear();
    storedPhysical_.clear();
    defs_.shrink_to_fit();
}

void TDataFile::ReadFieldDefs() {
    int32_t count = GetFieldCount();
    std::vector<uint8_t> area(size_t(count) * FieldDefinitionSize);
    if (count > 0) {
        ReadAt(TableHeaderSize, area.data(), int64_t(area.size()));
        // Decryption needs the encrypted flag from the header, so the header must be read first.
        if (GetEncrypted()) Table->DecryptBlock(area.data(), uint32_t(area.size()));
    }
    defs_.assign(size_t(count), TFieldDefinition());
    storedPhysical_.assign(size_t(count), 0);
    // The stored physical size and decimals only repeat what type and
    // declared size give: they are computed again, so that a damaged byte of
    // them sizes nothing. A table holds no computed fields (those are a
    // cursor's own): a damaged flag of one is cleared likewise.
    for (int32_t i = 0; i < count; ++i) {
        std::memcpy(defs_[size_t(i)].Bytes.data(), area.data() + size_t(i) * FieldDefinitionSize,
                    FieldDefinitionSize);
        // Must be saved before the next line overwrites it: DeclaredSizesOfStoredLayout uses this
        // old size as evidence of what the field once was.
        storedPhysical_[size_t(i)] = defs_[size_t(i)].GetPhysicalSize();
        defs_[size_t(i)].ComputePhysical();
        defs_[size_t(i)].ClearCalculated();
    }
    defsModified_ = false;
}

// Returns true when there were changes to settle. An empty list clears the flag without writing
// anything.
bool TDataFile::WriteFieldDefs() {
    if (!defsModified_) return false;
    std::vector<uint8_t> area(defs_.size() * FieldDefinitionSize);
    for (size_t i = 0; i < defs_.size(); ++i)
        std::memcpy(area.data() + i * FieldDefinitionSize, defs_[i].Bytes.data(), FieldDefinitionSize);
    if (!area.empty()) {
        // Only the packed copy is encrypted; defs_ stays readable for the calls that follow.
        if (GetEncrypted()) Table->EncryptBlock(area.data(), uint32_t(area.size()));
        WriteAt(TableHeaderSize, area.data(), int64_t(area.size()));
        if (Table->ForceBufferFlush()) Flush();
    }
    defsModified_ = false;
    return true;
}

// Looks up by position, counted from 1, apart from the two special numbers of the record header
// values. Anything else gives null, which the caller must test.
TFieldDefinition* TDataFile::GetFieldDef(int32_t number) {
    if (number == FieldNumberRecordID) return &RecordIDDef;
    if (number == FieldNumberRecordHash) return &RecordHashDef;
    if (number < 1 || number > int32_t(defs_.size())) return nullptr;
    return &defs_[size_t(number - 1)];
}

// Looks up by the number stored in the definition, which in a damaged table can differ from its
// position. The position found is noted in the definition, without marking the definitions as
// modified.
TFieldDefinition* TDataFile::FindFieldDefByNumber(int32_t number) {
    if (number == FieldNumberRecordID) return &RecordIDDef;
    if (number == FieldNumberRecordHash) return &RecordHashDef;
    for (size_t i = 0; i < defs_.size(); ++i)
        if (defs_[i].GetNumber() == number) {
            defs_[i].SetPosition(uint16_t(i + 1));
            return &defs_[i];
        }
    return nullptr;
}

// The two record header names are tried first, so they win over a table field of the same name.
TFieldDefinition* TDataFile::FindFieldDefByName(const std::string& name) {
    if (SameText(name, "RecordID")) return &RecordIDDef;
    if (SameText(name, "RecordHash")) return &RecordHashDef;
    for (size_t i = 0; i < defs_.size(); ++i)
        if (SameText(defs_[i].GetName(), name)) {
            defs_[i].SetPosition(uint16_t(i + 1));
            return &defs_[i];
        }
    return nullptr;
}

// Gives the position in the list, not the number stored in the definition, and 0 for an unknown
// name. Unlike FindFieldDefByName it leaves the definitions untouched.
int32_t TDataFile::GetFieldNumber(const std::string& name) const {
    if (SameText(name, "RecordID")) return FieldNumberRecordID;
    if (SameText(name, "RecordHash")) return FieldNumberRecordHash;
    for (size_t i = 0; i < defs_.size(); ++i)
        if (SameText(defs_[i].GetName(), name)) return int32_t(i + 1);
    return 0;
}

// Copies the parts that do not move any bytes in the records. Type, declared size, decimals and
// offset are left out, so existing records still fit the definition.
void TDataFile::UpdateFieldDef(int32_t position, const TFieldDefinition& d) {
    TFieldDefinition* target = GetFieldDef(position);
    if (!target || position < 1) return;
    target->SetNumber(d.GetNumber());
    target->SetName(d.GetName());
    target->SetDataSubtype(d.GetDataSubtype());
    target->SetDescription(d.GetDescription());
    target->SetRequired(d.GetRequired());
    target->SetMinimum(d.GetMinimum());
    target->SetMaximum(d.GetMaximum());
    target->SetDefault(d.GetDefault());
    defsModified_ = true;
}

// ---------------------------------------------------------------------------
// Lifecycle

void TDataFile::CreateFile() {
    header_.fill(0);
    defs_.clear();
    TBufferedFile::CreateFile();
    StampTableHeader(header_.data());
    // The zeroed header would otherwise name slot 0 as the next one, while records count from 1.
    StoreLE<int32_t>(header_.data() + DataHeader::NextSlot, 1);
    headerModified_ = true;
    ResetCache();
}

void TDataFile::Open() {
    header_.fill(0);
    defs_.clear();
    try {
        TBufferedFile::Open();
        // Called twice: first with the file size alone, since a file shorter than a header cannot
        // be read as one, then with the header bytes.
        CheckHeaderWritten(GetSize(), TableHeaderSize, nullptr, GetDisplayName(), Table->GetDirectoryName());
        ReadHeader();
        CheckHeaderWritten(TableHeaderSize, TableHeaderSize, header_.data(), GetDisplayName(),
                           Table->GetDirectoryName());
        CheckTableHeaderSignature(header_.data(), GetDisplayName(), Table->GetDirectoryName());
        CheckHeaderBounds(header_.data());
        // The password is settled before the definitions are read, because reading them from an
        // encrypted table already decrypts.
        if (GetEncrypted()) Table->CheckPassword(GetPasswordDigest());
        ReadFieldDefs();
        ResetCache();
    } catch (...) {
        // An error while closing must not hide the one that stopped the opening, so it is dropped
        // and the first error is thrown on.
        try {
            Close();
        } catch (...) {}
        throw;
    }
}

void TDataFile::Close() {
    FreeFieldDefs();
    TBufferedFile::Close();
}

// ---------------------------------------------------------------------------
// Cache parameters

TBuffer* TDataFile::NewBuffer() { return new TRecord(this); }

void TDataFile::RaiseCorrupt() { Table->Fail(ISAM_FILECORRUPT); }

// Reaching MaxRecordCount already counts as full, whereas the end offset may equal MaxFileSize.
// Without an engine there are no limits to test.
void TDataFile::CheckCapacity() {
    TDataEngine* e = DataEngine();
    if (!e) return;
    if (BufferCount() >= e->MaxRecordCount || GetEndOffset() > e->MaxFileSize) Table->Fail(ISAM_TABLEFULL);
}

// Keeps the next slot number one ahead of the slots in the file, the relation CheckHeader tests.
void TDataFile::BufferAppended() {
    StoreLE<int32_t>(header_.data() + DataHeader::NextSlot, GetNextSlot() + 1);
    headerModified_ = true;
}

// The byte limit divided by the record size, held between 1 and the count limit. Without an
// engine, records of 104 bytes give 32768 / 104 = 315 buffers. A record size of 0 falls back to
// the count limit, which avoids a division by zero.
int32_t TDataFile::MaxCachedBuffers() {
    TDataEngine* e = DataEngine();
    int32_t size = e ? e->MaxTableDataBufferSize : 32768, count = e ? e->MaxTableDataBufferCount : 8192;
    if (GetRecordSize() == 0) return std::max(1, count);
    return std::max(1, std::min(size / GetRecordSize(), count));
}

// Held to the cache limit, since reading further ahead than the cache holds would push out records
// before their use.
int32_t TDataFile::MaxReadAhead() {
    const int32_t size = std::max(1, GetRecordSize());
    return std::max(1, std::min(MaxCachedBuffers(), TDataEngine::ReadAheadBytes / size));
}

int32_t TDataFile::ScanBlockRecords() {
    return std::max(256, TDataEngine::ReadAheadBytes / std::max(1, GetRecordSize()));
}

int32_t TDataFile::ReadAheadCount(TCacheClient* cursor, int) {
    auto* client = dynamic_cast<TTableClient*>(cursor);
    int32_t n = client ? client->GetReadAheadCount(ReadAheadLimit) : 1;
    // The upper bound is raised to at least 1 because std::clamp needs its low bound not above its
    // high one. A cursor that is no TTableClient reads one record at a time.
    return std::clamp(n, 1, std::max(1, ReadAheadLimit));
}

// ---------------------------------------------------------------------------
// Free chain

int32_t TDataFile::GetFirstFreeRecord() const {
    // With an empty chain the answer is the slot just past the end, so taking it makes the table
    // grow.
    int32_t head = Get32(DataHeader::FirstFree);
    return head != 0 ? head : GetNextSlot();
}

// Takes the head of the chain. With 5 linked to 3 and 3 to nothing, the first call returns 5 and
// makes 3 the head, the second returns 3 and sets the head to 0, and the next one gets the slot at
// the end.
TRecord* TDataFile::TakeFreeSlot(TCacheClient* cursor) {
    int32_t n = GetFirstFreeRecord();
    TBuffer* b = nullptr;
    // If either call yields nothing, the head is read again before the next try instead of
    // insisting on the old number.
    while (LoadChainBlock(cursor, 0, n, lastTakenSlot_) == 0 ||
           GetBuffer(cursor, 0, b, dirNone, false, n) == 0)
        n = GetFirstFreeRecord();
    lastTakenSlot_ = n;
    auto* record = static_cast<TRecord*>(b);
    // Must be read before the status becomes 0, because GetNextFree answers 0 for a record in use.
    int32_t next = record->GetNextFree();
    if (next < 0 || next > BufferCount()) {
        // The buffer is released before the error is raised; nobody else would have the pointer to
        // do it.
        b->Unpin();
        RaiseCorrupt();
    }
    SetFirstFreeRecord(next);
    // Status first, then number: SetNumber writes into the image only when the status is 0, and
    // there it replaces the chain link.
    record->SetStatus(0);
    record->SetNumber(n);
    return record;
}

// Puts the slot at the front of the chain, so the slot freed last is reused first. With 3 as head,
// freeing 5 links 5 to 3 and makes 5 the head.
void TDataFile::FreeSlot(TRecord* record) {
    int32_t head = Get32(DataHeader::FirstFree);
    record->SetStatus(1);
    record->SetNextFree(head);
    SetFirstFreeRecord(record->Number);
}

// ---------------------------------------------------------------------------
// Locks

bool TDataFile::RecordLockRange(int64_t& length, int64_t& offset, int32_t first, int32_t last) const {
    TDataEngine* e = DataEngine();
    // A range outside 1 to MaxRecordCount is refused before any lock call, which keeps record
    // locks off the semaphore bytes below them.
    if (!e || first < 1 || last < first || last > e->MaxRecordCount) return false;
    // Record n's byte lies at the lock top minus n: the range runs down.
    length = int64_t(last) - first + 1;
    // Records 3 to 5 need three bytes from RecordLockTop - 5 up to RecordLockTop - 3, so the
    // offset comes from the last record, not the first.
    offset = e->RecordLockTop - last;
    return true;
}

bool TDataFile::LockRecord(int32_t n) { return LockRecords(n, n); }

bool TDataFile::UnlockRecord(int32_t n) { return UnlockRecords(n, n); }

bool TDataFile::LockRecords(int32_t first, int32_t last) {
    int64_t length = 0, offset = 0;
    return RecordLockRange(length, offset, first, last) && ChangeLock(true, length, offset);
}

bool TDataFile::UnlockRecords(int32_t first, int32_t last) {
    int64_t length = 0, offset = 0;
    return RecordLockRange(length, offset, first, last) && ChangeLock(false, length, offset);
}

bool TDataFile::LockAllRecords() {
    TDataEngine* e = DataEngine();
    // Covers the bytes of records MaxRecordCount down to 1 in one lock, ending just below
    // RecordLockTop. UnlockAllRecords has to name the same range.
    return e && ChangeLock(true, e->MaxRecordCount, e->RecordLockTop - e->MaxRecordCount);
}

bool TDataFile::UnlockAllRecords() {
    TDataEngine* e = DataEngine();
    return e && ChangeLock(false, e->MaxRecordCount, e->RecordLockTop - e->MaxRecordCount);
}

bool TDataFile::LockSemaphore(int32_t n) {
    TDataEngine* e = DataEngine();
    if (!e || n < 1 || n > 1024) return false;
    // Semaphores 1 to 1024 lie directly below the byte of the highest possible record, so they
    // cannot collide with a record lock.
    return ChangeLock(true, 1, e->RecordLockTop - e->MaxRecordCount - n);
}

bool TDataFile::UnlockSemaphore(int32_t n) {
    TDataEngine* e = DataEngine();
    if (!e || n < 1 || n > 1024) return false;
    return ChangeLock(false, 1, e->RecordLockTop - e->MaxRecordCount - n);
}

// ---------------------------------------------------------------------------
// Header check

void TDataFile::CheckHeader() {
    // Tests the header against the definitions and the file size and raises an error at the first
    // contradiction, where VerifyRepair would log and mend it. Locale 0 needs no lookup; another
    // one must be among the engine's locales.
    int32_t locale = GetLocaleID();
    if (locale != 0) {
        bool known = false;
        if (TDataEngine* e = DataEngine())
            for (auto& l : e->Locales()) known = known || l->LocaleId == locale;
        if (!known) Table->Fail(ISAM_CANNOTLOADLDDRV);
    }
    int32_t offset = RecordHeaderSize;
    for (size_t i = 0; i < defs_.size(); ++i) {
        TFieldDefinition& d = defs_[i];
        d.ComputePhysical();
        std::string name = d.GetName();
        bool bad = name.empty() || !IsIdentStartChar(name[0]) || d.GetDataType() == 0 ||
                   d.GetNumber() != int32_t(i + 1) || d.GetOffset() != offset;
        // Compares with every other definition, not just later ones, and stops once something is
        // wrong. Names are trimmed, so blanks at the ends do not make two names different.
        for (size_t j = 0; j < defs_.size() && !bad; ++j)
            bad = j != i &&
                  (SameText(Trim(defs_[j].GetName()), Trim(name)) || defs_[j].GetNumber() == d.GetNumber());
        if (HasDeclaredSize(d.GetDataType()))
            bad = bad || d.GetDeclaredSize() > MaxStringChars;
        else
            bad = bad || d.GetDeclaredSize() != 0;
        bad = bad || (d.GetDeclaredDecimals() != 0 && d.GetDataType() != dtBcd);
        for (const std::string& text : {d.GetDefault(), d.GetMinimum(), d.GetMaximum()})
            bad = bad || !IsValidValueText(text, d.GetDataType());
        if (bad) Table->Fail(ISAM_HEADERCORRUPT);
        // Adds up the layout as SetFieldDefs does, so the next field has to start right after this
        // one and its extra byte.
        offset += d.GetPhysicalSize() + 1;
    }
    if ((offset + 7) / 8 * 8 != GetRecordSize()) Table->Fail(ISAM_HEADERCORRUPT);
    int64_t size = GetSize(), start = DataStart();
    if (size > start) {
        int64_t tail = size - start;
        // The file must hold whole records, and their number plus one must be the next slot: 640
        // bytes of 64-byte records are 10 slots, so the header must say 11.
        if (tail % GetRecordSize() != 0 || tail / GetRecordSize() + 1 != GetNextSlot())
            Table->Fail(ISAM_HEADERCORRUPT);
    }
    int32_t head = Get32(DataHeader::FirstFree);
    // The head may be 0 or a slot inside the file. The lower limit of 0 covers a file that ends
    // before its record area.
    if (head < 0 || head > std::max<int64_t>(0, (size - start) / std::max(1, GetRecordSize())))
        Table->Fail(ISAM_HEADERCORRUPT);
}

// ---------------------------------------------------------------------------
// Verify and repair

namespace {

// Lists the types a table field may have; a type byte outside the list is treated as damage by the
// repair.
bool IsStoredFieldType(uint8_t type) {
    switch (type) {
    case dtString:
    case dtDate:
    case dtBlob:
    case dtBoolean:
    case dtSmallInt:
    case dtInteger:
    case dtFloat:
    case dtBcd:
    case dtBytes:
    case dtTime:
    case dtTimestamp:
    case dtWord:
    case dtVarBytes:
    case dtLargeInt: return true;
    default: return false;
    }
}

// A definition that could be field `position` of a table.
bool IsPlausibleDefinition(const TFieldDefinition& d, int32_t position) {
    return d.GetNumber() == position && !d.GetName().empty() && IsStoredFieldType(d.GetDataType());
}

// True for either of two fields that share a name, so the answer depends on the current state of
// the list, including names already repaired.
bool IsDuplicateName(const std::vector<TFieldDefinition>& defs, size_t i) {
    for (size_t j = 0; j < defs.size(); ++j)
        if (j != i && SameText(Trim(defs[j].GetName()), Trim(defs[i].GetName()))) return true;
    return false;
}

}  // namespace

// The definitions that follow the header one after another, while they look
// like fields 1, 2, ... and lie inside the file.
int32_t TDataFile::CountPlausibleFieldDefs() {
    const int64_t size = GetSize();
    std::vector<uint8_t> area(FieldDefinitionSize);
    int32_t count = 0;
    // The end of the next definition is tested before reading, so a definition cut off by the end
    // of the file is not counted.
    while (count < MaxTableFields && TableHeaderSize + int64_t(count + 1) * FieldDefinitionSize <= size) {
        ReadAt(TableHeaderSize + int64_t(count) * FieldDefinitionSize, area.data(), FieldDefinitionSize);
        if (GetEncrypted()) Table->DecryptBlock(area.data(), uint32_t(area.size()));
        TFieldDefinition d;
        std::memcpy(d.Bytes.data(), area.data(), FieldDefinitionSize);
        if (!IsPlausibleDefinition(d, count + 1)) break;
        ++count;
    }
    return count;
}

// A header that contradicts itself has two readings: the declared sizes
// (each field's offset the running sum of the sizes before it) or the stored
// layout (the offsets, the record length and the file size). When the stored
// layout is whole (the first field at the record header, the offsets rising,
// the record length that of the last field's end, the file a whole number of
// records), explains every field (a field without a declared size fills its
// room exactly) and needs fewer declared sizes changed than the declared
// sizes need offsets and record length changed (the stored physical sizes,
// copies of the sizes the fields had, vote with one side or the other), a
// declared size out of line
// with it is the damaged byte: the answer is the declared size each field's
// room gives. Otherwise nothing (the declared sizes are followed).
std::vector<uint16_t> TDataFile::DeclaredSizesOfStoredLayout() {
    // Take a string of declared size 10 (11 bytes stored) followed by an integer, with the 10
    // damaged to 20. The room up to the integer's offset is still 11, which gives 10 back at the
    // cost of one change. Following 20 would contradict the string's stored size and the integer's
    // offset, two changes or more, so the answer is 10.
    const size_t n = defs_.size();
    const int32_t recordSize = GetRecordSize();
    if (n == 0 || recordSize < MinRecordSize || recordSize > MaxRecordSize || recordSize % 8 != 0) return {};
    const int64_t start = DataStart(), size = GetSize();
    if (size > start && (size - start) % recordSize != 0) return {};
    if (defs_[0].GetOffset() != RecordHeaderSize) return {};
    std::vector<uint16_t> sizes(n);
    int32_t layoutChanges = 0, declaredChanges = 0, running = RecordHeaderSize;
    bool differs = false;
    for (size_t i = 0; i < n; ++i) {
        // A copy, because this method only gathers evidence and must leave the definitions as they
        // are.
        TFieldDefinition d = defs_[i];
        const uint8_t type = d.GetDataType();
        if (!IsStoredFieldType(type)) return {};
        d.ComputePhysical();
        const int32_t offset = d.GetOffset(), physical = d.GetPhysicalSize();
        int32_t room = 0;
        // The room runs to the next field's offset, less the one extra byte each field takes.
        if (i + 1 < n) {
            room = defs_[i + 1].GetOffset() - offset - 1;
        } else if ((offset + physical + 1 + 7) / 8 * 8 == recordSize) {
            room = physical;  // the last field ends where the record length says
        } else if (storedPhysical_.size() == n &&
                   (offset + storedPhysical_[i] + 1 + 7) / 8 * 8 == recordSize) {
            room = storedPhysical_[i];  // or where its stored physical size says
        } else {
            return {};  // no room of the last field to be told
        }
        if (room < 1) return {};
        if (offset != running) ++declaredChanges;
        // Follows the declared sizes, so the test above compares each stored offset with the place
        // those sizes would give.
        running += physical + 1;
        // The stored physical size, a copy of the size the field had, votes too.
        if (storedPhysical_.size() == n) {
            if (storedPhysical_[i] != physical) ++declaredChanges;
            if (storedPhysical_[i] != room) ++layoutChanges;
        }
        if (!HasDeclaredSize(type)) {
            // A type of fixed size cannot explain a different room, so the stored layout is
            // rejected as a whole. When it fits, the entry in sizes stays 0 and has no meaning.
            if (room != physical) return {};
            continue;
        }
        // A string occupies one byte more than its declared size, so a room of 11 means 10
        // characters; the byte types fill their room exactly.
        const int32_t declared = type == dtString ? room - 1 : room;
        if (declared < 1 || declared > int32_t(MaxStringChars)) return {};
        sizes[i] = uint16_t(declared);
        if (declared != d.GetDeclaredSize()) {
            ++layoutChanges;
            differs = true;
        }
    }
    if ((running + 7) / 8 * 8 != recordSize) ++declaredChanges;
    // A tie goes to the declared sizes; the stored layout must be strictly cheaper to win.
    if (!differs || layoutChanges >= declaredChanges) return {};
    return sizes;
}

// Without repair it logs the faults and stores no corrections; with repair it corrects header and
// definitions in memory as it goes. The order matters: field count first, then the fields, then
// the record length they add up to, then the slot count that depends on that length.
bool TDataFile::VerifyRepair(TCacheClient* cursor, bool repair) {
    TRepairLog log(cursor, repair);
    const std::string inHeader = " in table header", fixed = " in table header, error fixed";
    auto fault = [&](const std::string& text) { log.Fault(text + inHeader, text + fixed); };
    // Every field has a definition after the header: a count of none, or of
    // more than the file holds, is damage; the definitions themselves are
    // counted instead.
    if (GetFieldCount() < 1 || DataStart() > GetSize()) {
        const int32_t found = CountPlausibleFieldDefs();
        if (found < 1) Table->Fail(ISAM_HEADERCORRUPT);
        fault("Invalid field count");
        // A verify may not change the count, and without usable definitions there is nothing more
        // to compare.
        if (!repair) return false;
        StoreLE<uint16_t>(header_.data() + DataHeader::FieldCount, uint16_t(found));
        // Reads again with the corrected count, so the rest works on the definitions found.
        ReadFieldDefs();
        ResetCache();
    }
    // A locale this system does not have: the table takes the default one
    // (the repair then finds the indexes out of order and rebuilds them).
    if (const int32_t locale = GetLocaleID(); locale != 0) {
        bool known = false;
        if (TDataEngine* e = DataEngine())
            for (auto& l : e->Locales()) known = known || l->LocaleId == locale;
        if (!known) {
            fault("Invalid locale");
            if (repair) Set32(DataHeader::LocaleID, 0);
        }
    }
    // Taken before the loop, which overwrites the sizes and offsets this judgement rests on.
    const std::vector<uint16_t> laidOut = DeclaredSizesOfStoredLayout();
    int32_t running = RecordHeaderSize, blobs = 0;
    // The room the header's layout leaves field i (at the running offset):
    // up to the next field's offset, or to the end of the record.
    auto room = [&](size_t i) {
        // Fields are mended in ascending order and the record length after them, so both values
        // used here are still the stored ones.
        const int32_t end = i + 1 < defs_.size() ? defs_[i + 1].GetOffset() : GetRecordSize();
        return end - running - 1;
    };
    for (size_t i = 0; i < defs_.size(); ++i) {
        TFieldDefinition& d = defs_[i];
        const int32_t position = int32_t(i + 1);
        d.ComputePhysical();
        std::string name = d.GetName();
        if (name.empty()) {
            fault("Invalid field name (blank) for field # " + std::to_string(position));
            if (repair) d.SetName("Repaired_Fld" + std::to_string(position));
        } else if (!IsIdentStartChar(name[0])) {
            fault("Invalid field name (first character) for field " + name);
            // Cut to 60 because the added character could push a full name past the room the
            // definition has.
            if (repair) d.SetName(("_" + name).substr(0, 60));
        }
        // Byte 2 is the stored length of the name, tested directly because GetName gives only the
        // resulting text. Writing the name back stores a fresh length.
        if (d.Bytes[2] > 60) {
            fault("Invalid field name (too long) for field " + d.GetName());
            if (repair) d.SetName(d.GetName());
        }
        if (IsDuplicateName(defs_, i)) {
            fault("Invalid field name (duplicate) for field " + d.GetName());
            if (repair) d.SetName((std::to_string(d.GetNumber()) + d.GetName()).substr(0, 60));
        }
        name = d.GetName();
        // A type or a size that cannot be told becomes bytes filling the
        // field's room, so that the fields after it keep their values.
        const int32_t bytes = std::clamp(room(i), 1, int32_t(MaxStringChars));
        if (!IsStoredFieldType(d.GetDataType())) {
            fault("Invalid field data type (Unknown) for field " + name);
            if (repair) {
                d.SetDataType(dtBytes);
                d.SetDataSubtype(0);
                d.SetDeclaredSize(uint16_t(bytes));
            }
        }
        // A verify leaves an unknown type in place but goes on as if it were bytes, so the later
        // checks match what a repair would meet.
        const uint8_t type =
            repair ? d.GetDataType() : (IsStoredFieldType(d.GetDataType()) ? d.GetDataType() : dtBytes);
        const std::string size = std::to_string(d.GetDeclaredSize());
        const std::string lengthText = "Invalid field length for field " + name + inHeader + " (" + size;
        // The size the rest of the header agrees on (a verify reads on by it).
        int32_t agreed = -1;
        // Comes before the plain range checks, because the stored layout knows the former size,
        // while the branches below can only cut it to the maximum or guess from the room.
        if (!laidOut.empty() && HasDeclaredSize(type) && laidOut[i] != d.GetDeclaredSize()) {
            log.Fault(lengthText + ")", lengthText + "), error fixed");
            agreed = laidOut[i];
            if (repair) d.SetDeclaredSize(uint16_t(agreed));
        } else if (HasDeclaredSize(type) && d.GetDeclaredSize() > MaxStringChars) {
            log.Fault(lengthText + ")", lengthText + "), error fixed");
            if (repair) d.SetDeclaredSize(uint16_t(MaxStringChars));
        } else if (HasDeclaredSize(type) && d.GetDeclaredSize() == 0) {
            log.Fault(lengthText + ")", lengthText + "), error fixed");
            // The string loses one byte of the room to its extra stored byte, but does not go
            // below 1.
            if (repair) d.SetDeclaredSize(uint16_t(type == dtString ? std::max(1, bytes - 1) : bytes));
        } else if (!HasDeclaredSize(type) && d.GetDeclaredSize() != 0) {
            fault("Invalid field length for field " + name);
            if (repair) d.SetDeclaredSize(0);
        }
        if (!IsValidValueText(d.GetDefault(), type)) {
            fault("Invalid default value for field " + name);
            if (repair) d.SetDefault("");
        }
        if (!IsValidValueText(d.GetMinimum(), type)) {
            fault("Invalid minimum value for field " + name);
            if (repair) d.SetMinimum("");
        }
        if (!IsValidValueText(d.GetMaximum(), type)) {
            fault("Invalid maximum value for field " + name);
            if (repair) d.SetMaximum("");
        }
        if (d.GetDeclaredDecimals() != 0 && type != dtBcd) {
            fault("Invalid field decimals for field " + name);
            if (repair) d.SetDeclaredDecimals(0);
        }
        // Type, size or decimals may have changed above, so the physical size is derived again
        // before the offsets build on it.
        d.ComputePhysical();
        int32_t physical = d.GetPhysicalSize();
        // Applies to a verify, where the wrong size is still in the definition. Going on with the
        // agreed size keeps one damaged byte from being reported as a wrong offset in every later
        // field.
        if (agreed >= 0 && agreed != d.GetDeclaredSize()) {
            TFieldDefinition laid = d;
            laid.SetDeclaredSize(uint16_t(agreed));
            laid.ComputePhysical();
            physical = laid.GetPhysicalSize();
        }
        if (d.GetOffset() != running) {
            fault("Invalid field offset for field " + name);
            if (repair) d.SetOffset(uint16_t(running));
        }
        if (d.GetNumber() != position) {
            fault("Invalid field number for field " + name);
            if (repair) d.SetNumber(position);
        }
        if (type == dtBlob) ++blobs;
        // Continues from the corrected size, not from the stored offset, so an offset fault in one
        // field does not carry over to the next.
        running += physical + 1;
    }
    const int32_t recordSize = (running + 7) / 8 * 8;
    if (GetRecordSize() != recordSize) {
        log.Fault("Invalid physical record length in table header",
                  "Invalid physical record length in table header, error fixed");
        if (repair) {
            StoreLE<uint16_t>(header_.data() + DataHeader::RecordSize, uint16_t(recordSize));
            // Records cached by the old length are read again by the new one.
            DropAllBuffers();
        }
    }
    // A repair has put the right length into the header by now; a verify uses the computed one.
    // The minimum of 1 protects the divisions below.
    const int64_t rs = std::max(1, repair ? GetRecordSize() : recordSize);
    const int64_t start = DataStart();
    int64_t size = GetSize();
    if (size > start && (size - start) % rs != 0) {
        log.Fault("Physical records not aligned on even record size boundaries");
        if (repair) {
            // Drops the incomplete record at the end: with 64-byte records, 650 bytes of record
            // area lose 10 and leave ten slots.
            size -= (size - start) % rs;
            // Journalled as a write: a kill during the repair puts it back.
            CutAt(size);
        }
    }
    // Counted from the size after the cut, so that the next slot and the free head are judged
    // against the slots that really remain.
    const int64_t slots = size > start ? (size - start) / rs : 0;
    if (slots + 1 != GetNextSlot()) {
        log.Fault("Physical record count not correct");
        if (repair) StoreLE<int32_t>(header_.data() + DataHeader::NextSlot, int32_t(slots + 1));
    }
    const int32_t head = Get32(DataHeader::FirstFree);
    if (head < 0 || head > slots) {
        log.Fault("Invalid next free record pointer");
        if (repair) StoreLE<int32_t>(header_.data() + DataHeader::FirstFree, 0);
    }
    if (GetBlobFieldCount() != blobs) {
        log.Fault("Invalid BLOB field count in table header");
        if (repair) StoreLE<uint16_t>(header_.data() + DataHeader::BlobFieldCount, uint16_t(blobs));
    }
    if (repair) {
        // The record pass of the table repair rebuilds the free chain.
        header_[HeaderVersionOffset] = TableFormatVersion;
        // Emptied even when the head looked right, since its links are not followed here.
        StoreLE<int32_t>(header_.data() + DataHeader::FirstFree, 0);
        headerModified_ = true;
        // Nothing is written by this method itself; the flags let WriteFieldDefs and WriteHeader
        // store the result when the caller runs them.
        defsModified_ = true;
    }
    return log.Ok;
}
