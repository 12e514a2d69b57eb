/*
 * Guards the tables of a database folder with byte-range locks on one shared file, whose name list
 * gives each table the slot number its ranges are computed from. Opening a folder creates or opens
 * that file and reads the list; looking up a table re-reads it under the lock-file write range and
 * appends a new name. Range requests pass through one retrying helper to a queue shared within the
 * process, and from there to the file. Each slot notes in Held what it has, and transaction and
 * commit locks set those flags on all slots in the current list at once.
 */
#include "dbengine/core/lock_file.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "dbengine/core/base_file.h"
#include "dbengine/core/byte_order.h"
#include "dbengine/core/collation.h"
#include "dbengine/core/data_directory.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/file_catalogue.h"
#include "dbengine/core/utils.h"
#include "platform/base/string_utils.h"
#include "platform/os/system.h"

namespace {

// With 3 ms per retry, a lock-file range is waited for up to 32768 * 3 = 98,304 ms, about 98
// seconds, or longer while another process holds it and the tries are not used up.
constexpr int LockFileRetryCount = 32768;
constexpr int LockFileWaitTime = 3;
constexpr int OpenAttempts = 11;
constexpr int OpenPause = 100;
// A stored name takes at most 1 + 255 bytes, so a full list is 4096 * 256 = 1,048,576 bytes. This
// caps the buffer ReadSlotList allocates from a length it finds in the file.
constexpr size_t MaxListBytes = size_t(MaxTableSlots) * 256;

TDataEngine& Engine() {
    TDataEngine* e = DataEngine();
    if (!e) RaiseEngineError(ISAM_OSUNKNOWN);
    return *e;
}

// Adding 1 turns a draw of 0 into offset 1: an offset of 0 would name the byte at the exclusive
// top of the range, which a writer of that range does not lock.
uint16_t DrawOffset() { return uint16_t(1 + RandomNumber(65535)); }

}  // namespace

// ---------------------------------------------------------------------------
// Format and layout

std::vector<uint8_t> TLockFileImage::Encode() const {
    // The eight header bytes are reserved first and filled last, when the list length is known.
    // For "ab" and "cde" the list is 3 + 4 = 7 bytes, the file 15, and the stored length 15 - 4 =
    // 11.
    std::vector<uint8_t> bytes(8);
    for (const std::string& name : Names) {
        size_t n = std::min<size_t>(name.size(), 255);
        bytes.push_back(uint8_t(n));
        bytes.insert(bytes.end(), name.begin(), name.begin() + n);
    }
    StoreLE<int32_t>(bytes.data(), Counter);
    StoreLE<int32_t>(bytes.data() + 4, int32_t(bytes.size() - 4));
    return bytes;
}

std::vector<std::string> TLockFileImage::DecodeNames(const uint8_t* bytes, size_t n) {
    std::vector<std::string> names;
    size_t at = 0;
    while (at < n) {
        size_t length = bytes[at];
        // An entry that runs past the end stops the parse: in the five bytes 2 'a' 'b' 5 'x' the
        // second entry would need 3 + 1 + 5 = 9, so only "ab" is returned. A zero length byte
        // gives an empty name, which still uses up a slot number.
        if (at + 1 + length > n) break;
        names.emplace_back(reinterpret_cast<const char*>(bytes + at + 1), length);
        at += 1 + length;
    }
    return names;
}

// The limits are copied once per open directory. Sessions that share a lock file must compute the
// same ranges from them, or their locks would not meet.
TLockLayout TLockLayout::FromEngine() {
    TDataEngine& e = Engine();
    if (!e.Active()) e.Activate();  // the limits the ranges are computed from
    TLockLayout layout;
    layout.LockTop = e.LockTop;
    layout.SlotTop = e.SlotTop;
    layout.WriteRegionBase = e.WriteRegionBase;
    return layout;
}

// ---------------------------------------------------------------------------
// TDataDirectoryLocks

TDataDirectoryLocks::TDataDirectoryLocks(TDataDirectory* directory)
    : Directory(directory), Layout(TLockLayout::FromEngine()) {
    LockFileHandle.IsMemory = directory->IsMemory() && directory->Path.empty() ? true : directory->IsMemory();
    LockFileHandle.FileName = directory->Path + LockFileName;
    LockFileHandle.Hidden = true;
    // The prefix keeps an in-memory database from sharing a queue with a disk file of the same
    // name.
    queue_ = TLockQueue::ForFile((LockFileHandle.IsMemory ? ":memory:" : "") + LockFileHandle.FileName);
}

TDataDirectoryLocks::~TDataDirectoryLocks() { Close(); }

// Slot pointers handed out by GetTableLocks are invalid after this, retired ones included. The
// destructor calls it too, so an error from closing the handle must not escape.
void TDataDirectoryLocks::Close() {
    try {
        LockFileHandle.Close();
    } catch (...) {}
    // Forget wakes the waiters, which try the file at once, so it has to follow the close that
    // frees the ranges.
    queue_->Forget(this);  // the handle took its ranges with it
    Slots.clear();
    Retired.clear();
}

std::string TDataDirectoryLocks::DatabaseName() const { return Directory->GetNameOrPath(); }

void TDataDirectoryLocks::Fail(uint16_t code, const std::string& table) const {
    TErrorContext context;
    context.DatabaseName = DatabaseName();
    context.TableName = table;
    RaiseEngineError(code, context);
}

bool TDataDirectoryLocks::TryLockWithRetries(int64_t length, int64_t offset, int retryCount, int waitMs,
                                             uint16_t* drawByte, int64_t byteTop) {
    // Without a usable lock file a request counts as granted and Unlock as done, so callers run
    // the same path and Held is still kept. A drawByte target is left as it was.
    if (Unusable) return true;
    // The offset is drawn before the wait begins, so the retries of one call ask for the same
    // byte, and the caller keeps the drawn number to find that byte again when unlocking.
    if (drawByte) {
        *drawByte = DrawOffset();
        offset = byteTop - *drawByte;
    }
    return queue_->Acquire(this, offset, length, retryCount, waitMs,
                           [&] { return LockFileHandle.ChangeLock(true, length, offset); });
}

bool TDataDirectoryLocks::Unlock(int64_t length, int64_t offset) {
    return Unusable || queue_->Release(this, offset, length,
                                       [&] { return LockFileHandle.ChangeLock(false, length, offset); });
}

void TDataDirectoryLocks::LockFileReadLock() {
    // The offset argument 0 is a placeholder that the draw replaces. LockFileReadByte keeps the
    // drawn number for LockFileReadUnlock.
    if (!TryLockWithRetries(1, 0, LockFileRetryCount, LockFileWaitTime, &LockFileReadByte, Layout.LockTop))
        Fail(ISAM_LOCKREADLOCK);
}

void TDataDirectoryLocks::LockFileReadUnlock() {
    if (!Unlock(1, Layout.LockFileReadByte(LockFileReadByte))) Fail(ISAM_LOCKREADUNLOCK);
}

void TDataDirectoryLocks::LockFileWriteLock() {
    if (!TryLockWithRetries(65535, Layout.LockFileWriteStart(), LockFileRetryCount, LockFileWaitTime))
        Fail(ISAM_LOCKWRITELOCK);
}

void TDataDirectoryLocks::LockFileWriteUnlock() {
    if (!Unlock(65535, Layout.LockFileWriteStart())) Fail(ISAM_LOCKWRITEUNLOCK);
}

void TDataDirectoryLocks::ReadSlotList() {
    if (Unusable) return;
    // The second read names no offset and continues after the header, so one object lock spans
    // both reads.
    TFileObjectLock lock(LockFileHandle);
    uint8_t head[8];
    int64_t got = LockFileHandle.ReadAt(0, head, 8, true);
    if (got < 4) return;  // an empty file holds no slots yet
    int32_t counter = LoadLE<int32_t>(head);
    // An unchanged counter means the slots in memory still match the file, which spares most of
    // the work of a look-up.
    if (counter == CachedCounter) return;
    CachedCounter = counter;
    std::vector<std::string> names;
    if (got >= 8) {
        int32_t n = LoadLE<int32_t>(head + 4);
        // The stored length counts its own four bytes: 11 means 7 bytes of names. Values of 4 or
        // less, negative ones included, give an empty list.
        size_t listBytes = n > 4 ? std::min(size_t(n - 4), MaxListBytes) : 0;
        std::vector<uint8_t> list(listBytes);
        int64_t listGot = listBytes ? LockFileHandle.Read(list.data(), int64_t(listBytes), true) : 0;
        names = TLockFileImage::DecodeNames(list.data(), size_t(listGot));
    }
    if (names.size() > size_t(MaxTableSlots)) names.resize(size_t(MaxTableSlots));
    AdoptSlotList(names);
}

// Open tables keep their slot objects, and with them the locks they hold:
// a slot that keeps its name and number survives a re-read; one that does
// not is retired (still valid for its holder, never handed out again).
void TDataDirectoryLocks::AdoptSlotList(std::vector<std::string>& names) {
    std::vector<std::unique_ptr<TDataTableLocks>> old;
    old.swap(Slots);
    Slots.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        if (i < old.size() && old[i] && old[i]->TableName == names[i])
            Slots.push_back(std::move(old[i]));
        else
            Slots.push_back(std::make_unique<TDataTableLocks>(this, int32_t(i) + 1, std::move(names[i])));
    }
    // Kept slots were moved out and are null here. With old slots A, B, C and a new list A, X, C,
    // the objects for A and C stay, X gets a new slot 2 and B is retired.
    for (auto& slot : old)
        if (slot) Retired.push_back(std::move(slot));
    for (size_t i = 0; i < Slots.size(); ++i) assert(Slots[i]->SlotNumber == int32_t(i) + 1);
}

void TDataDirectoryLocks::WriteSlotList() {
    if (Unusable) return;
    TFileObjectLock lock(LockFileHandle);
    // The caller holds the lock-file write range and has just read the list, so the next number
    // differs from the one other sessions cached and makes them re-read. The wrap goes to 1
    // because 0 stands for knowing nothing.
    CachedCounter = CachedCounter >= 2147483647 ? 1 : CachedCounter + 1;
    std::vector<uint8_t> bytes(8);
    bytes.reserve(8 + Slots.size() * 16);
    for (auto& slot : Slots) {
        size_t n = std::min<size_t>(slot->TableName.size(), 255);
        bytes.push_back(uint8_t(n));
        bytes.insert(bytes.end(), slot->TableName.begin(), slot->TableName.begin() + n);
    }
    StoreLE<int32_t>(bytes.data(), CachedCounter);
    StoreLE<int32_t>(bytes.data() + 4, int32_t(bytes.size() - 4));
    try {
        LockFileHandle.WriteAt(0, bytes.data(), int64_t(bytes.size()));
        LockFileHandle.Flush();
    } catch (...) {
        // Part of the list may have reached the file, the new counter with it:
        // the next read takes whatever the file holds.
        CachedCounter = 0;
        throw;
    }
}

// Writes a complete lock file under a private name and moves it into place
// without replacing: of several creators exactly one succeeds, and nobody
// ever sees a half-written lock file.
void TDataDirectoryLocks::CreateLockFile() {
    std::vector<std::string> tables;
    Directory->ListTableFiles(tables);
    // Slot numbers of a new file follow the sorted names, not the order in which the folder was
    // listed.
    std::sort(tables.begin(), tables.end(),
              [](const std::string& a, const std::string& b) { return CompareTextShort(a, b) < 0; });
    if (int32_t(tables.size()) > MaxTableSlots) tables.resize(MaxTableSlots);
    TLockFileImage image;
    image.Counter = 1;
    image.Names = tables;
    std::vector<uint8_t> bytes = image.Encode();

    TFileCatalogue& files = EngineFiles();
    bool isMemory = LockFileHandle.IsMemory;
    std::string tempName;
    TBaseFile* temp = nullptr;
    int32_t handle = files.CreateUniqueFile(Directory->Path, ".lk~", isMemory, true, false, tempName, temp);
    if (handle < 0) return;
    bool written = false;
    {
        std::lock_guard guard(temp->FileLock);
        written = temp->Write(handle, bytes.data(), int64_t(bytes.size())) == int64_t(bytes.size()) &&
                  temp->Flush();
    }
    files.CloseFile(temp, isMemory, handle);
    // The rename is tried only after a complete write and flush, and after the close. If either
    // the write or the rename failed, for example because another creator was first, the temporary
    // file is removed.
    if (!written || files.RenameFile(tempName, isMemory, LockFileHandle.FileName) < 0)
        files.DeleteFile(tempName, isMemory);
}

// Raises nothing when the file cannot be created or opened; the outcome is left in Unusable. A
// read-only lock file also counts as unusable, and its slot list is not read.
void TDataDirectoryLocks::Open() {
    Unusable = false;
    CachedCounter = 0;
    Slots.clear();
    if (!LockFileHandle.Exists()) {
        try {
            CreateLockFile();
        } catch (...) {}
    }
    LockFileHandle.Exclusive = false;
    bool opened = false;
    // Failed opens are repeated up to 11 times with 100 ms pauses, about 1.1 seconds in all. If
    // the file does not exist, the loop ends at once and the lock file is marked unusable.
    for (int attempt = 0; attempt < OpenAttempts && LockFileHandle.Exists(); ++attempt) {
        try {
            LockFileHandle.ReadOnly = false;
            LockFileHandle.Open();
            opened = true;
            Unusable = LockFileHandle.ReadOnlyAttribute || LockFileHandle.ReadOnly;
            if (Slots.empty() && !Unusable) {
                LockFileReadLock();
                try {
                    ReadSlotList();
                } catch (...) {
                    LockFileReadUnlock();
                    throw;
                }
                LockFileReadUnlock();
            }
            break;
        } catch (...) {
            // Only a failed open is retried. An error while locking or reading the list leaves the
            // handle open and ends the loop.
            if (!opened)
                SleepMilliseconds(OpenPause);
            else
                break;
        }
    }
    if (!opened) Unusable = true;
}

// The write range is held from the read to the rewrite, so two sessions cannot give the same slot
// number to different names. The returned slot stays owned by this object; its address survives
// growth of Slots because the vector holds pointers. With an unusable lock file, slots are still
// added, but only in memory.
TDataTableLocks* TDataDirectoryLocks::GetTableLocks(const std::string& tableName) {
    LockFileWriteLock();
    try {
        ReadSlotList();
        for (auto& slot : Slots)
            if (SameText(slot->TableName, tableName)) {
                LockFileWriteUnlock();
                return slot.get();
            }
        if (tableName.empty() || tableName.size() > 255)
            Fail(ISAM_OSEACCES, tableName);  // a name the lock file cannot hold
        // Slot 4097 would have its intent byte at SlotTop - 4097, just below the transaction
        // range, so a transaction would no longer cover it.
        if (int32_t(Slots.size()) >= MaxTableSlots) Fail(ISAM_DATABASEFULL);
        Slots.push_back(std::make_unique<TDataTableLocks>(this, int32_t(Slots.size()) + 1, tableName));
        assert(Slots.back()->SlotNumber == int32_t(Slots.size()));
        WriteSlotList();
    } catch (...) {
        // A second failure while unlocking is swallowed so that the caller gets the original
        // error.
        try {
            LockFileWriteUnlock();
        } catch (...) {}
        throw;
    }
    LockFileWriteUnlock();
    return Slots.back().get();
}

void TDataDirectoryLocks::TransLock() {
    TDataEngine& e = Engine();
    if (!TryLockWithRetries(4096, Layout.TransStart(), e.TableTransLockRetryCount, e.TableTransLockWaitTime))
        Fail(ISAM_TRANSLOCK);
    // The range covers the intent bytes of slots 1 to 4096, so the flag stops WriteLock and
    // IntentLock from requesting a byte inside a range already held. IntentTaken stays unset,
    // which marks the flag as implied.
    for (auto& slot : Slots) slot->Held |= TDataTableLocks::HeldIntent;
}

void TDataDirectoryLocks::TransUnlock() {
    // A refused unlock raises before the loop, so the flags stay set.
    if (!Unlock(4096, Layout.TransStart())) Fail(ISAM_TRANSUNLOCK);
    for (auto& slot : Slots) slot->Held &= uint8_t(~TDataTableLocks::HeldIntent);
}

void TDataDirectoryLocks::CommitLock() {
    TDataEngine& e = Engine();
    // The range spans the write regions of all 4096 slots and so every table's read bytes as well:
    // it is granted only once no other session reads or writes any table.
    if (!TryLockWithRetries(int64_t(MaxTableSlots) * 65535, Layout.AllTablesStart(),
                            e.TableWriteLockRetryCount, e.TableWriteLockWaitTime))
        Fail(ISAM_TRANSLOCK);
    for (auto& slot : Slots) slot->Held |= TDataTableLocks::HeldWrite;
}

void TDataDirectoryLocks::CommitUnlock() {
    if (!Unlock(int64_t(MaxTableSlots) * 65535, Layout.AllTablesStart())) Fail(ISAM_TRANSUNLOCK);
    for (auto& slot : Slots) slot->Held &= uint8_t(~TDataTableLocks::HeldWrite);
}

// ---------------------------------------------------------------------------
// TDataTableLocks

bool TDataTableLocks::ReadLock() {
    // Locks are not counted. A false result means this call took nothing, so the caller should not
    // pair it with ReadUnlock, which would drop a read byte taken by an earlier call.
    if (Held) return false;
    TDataEngine& e = Engine();
    const TLockLayout& l = Owner->Layout;
    // Offset 0 gives the exclusive top of the slot's region. For slot 2 that is WriteRegionBase -
    // 65535, and draws of 1 to 65535 land on WriteRegionBase - 65536 down to WriteRegionBase -
    // 131070, exactly the bytes its writer locks.
    int64_t top = l.ReadByte(SlotNumber, 0);
    if (!Owner->TryLockWithRetries(1, 0, e.TableReadLockRetryCount, e.TableReadLockWaitTime, &ReadByte,
                                   top)) {
        TErrorContext context;
        context.DatabaseName = Owner->DatabaseName();
        context.TableName = TableName;
        RaiseEngineError(ISAM_READLOCK, context);
    }
    Held |= HeldRead;
    return true;
}

void TDataTableLocks::ReadUnlock() {
    if (!(Held & HeldRead)) return;
    if (!Owner->Unlock(1, Owner->Layout.ReadByte(SlotNumber, ReadByte))) {
        TErrorContext context;
        context.DatabaseName = Owner->DatabaseName();
        context.TableName = TableName;
        RaiseEngineError(ISAM_READUNLOCK, context);
    }
    Held &= uint8_t(~HeldRead);
}

bool TDataTableLocks::WriteLock(bool withIntent) {
    // False does not mean refusal, which raises; it says that this call took no intent byte.
    if (Held & HeldWrite) return false;
    TDataEngine& e = Engine();
    const TLockLayout& l = Owner->Layout;
    TErrorContext context;
    context.DatabaseName = Owner->DatabaseName();
    context.TableName = TableName;
    bool tookIntent = false;
    if (withIntent && !(Held & HeldIntent)) {
        if (!Owner->TryLockWithRetries(1, l.IntentByte(SlotNumber), e.TableWriteLockRetryCount,
                                       e.TableWriteLockWaitTime))
            RaiseEngineError(ISAM_WRITELOCK, context);
        Held |= HeldIntent;
        tookIntent = true;
    }
    if (!Owner->TryLockWithRetries(65535, l.WriteRegionStart(SlotNumber), e.TableWriteLockRetryCount,
                                   e.TableWriteLockWaitTime)) {
        // Only an intent byte taken by this call is undone; one from IntentLock or a transaction
        // stays. The unlock result is ignored because the write-lock error is raised anyway.
        if (tookIntent) {
            Owner->Unlock(1, l.IntentByte(SlotNumber));
            Held &= uint8_t(~HeldIntent);
        }
        RaiseEngineError(ISAM_WRITELOCK, context);
    }
    Held |= HeldWrite;
    return tookIntent;
}

bool TDataTableLocks::IntentLock() {
    if (Held & (HeldIntent | HeldWrite)) return false;
    TDataEngine& e = Engine();
    if (!Owner->TryLockWithRetries(1, Owner->Layout.IntentByte(SlotNumber), e.TableWriteLockRetryCount,
                                   e.TableWriteLockWaitTime)) {
        TErrorContext context;
        context.DatabaseName = Owner->DatabaseName();
        context.TableName = TableName;
        RaiseEngineError(ISAM_WRITELOCK, context);
    }
    Held |= HeldIntent;
    // Lets WriteUnlock give the byte back even if no write region was ever added.
    IntentTaken = true;
    return true;
}

bool TDataTableLocks::TryWriteLock() {
    if (Held & HeldWrite) return false;
    // With zero retries there is at most one try and no wait; if an earlier waiter wants an
    // overlapping range and this owner holds nothing, the file is not even asked. False also comes
    // back when the slot already has the write region.
    if (!Owner->TryLockWithRetries(65535, Owner->Layout.WriteRegionStart(SlotNumber), 0, 0)) return false;
    Held |= HeldWrite;
    return true;
}

void TDataTableLocks::WriteUnlock(bool withIntent) {
    // An intent flag that is merely implied by a transaction does not get past this check on its
    // own.
    if (!(Held & HeldWrite) && !IntentTaken) return;
    const TLockLayout& l = Owner->Layout;
    bool ok = true;
    if (Held & HeldWrite) ok = Owner->Unlock(65535, l.WriteRegionStart(SlotNumber));
    Held &= uint8_t(~HeldWrite);
    if (withIntent && (Held & HeldIntent)) {
        // The unlock stands before "&& ok" so that it runs even when the write region was refused;
        // the error is raised only after both were tried.
        ok = Owner->Unlock(1, l.IntentByte(SlotNumber)) && ok;
        Held &= uint8_t(~HeldIntent);
        IntentTaken = false;
    }
    if (!ok) {
        TErrorContext context;
        context.DatabaseName = Owner->DatabaseName();
        context.TableName = TableName;
        RaiseEngineError(ISAM_WRITEUNLOCK, context);
    }
}
