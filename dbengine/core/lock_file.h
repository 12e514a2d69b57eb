#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/engine_file.h"
#include "dbengine/core/lock_queue.h"

class TDataDirectory;
class TDataDirectoryLocks;

// Lock file "isam.lck" of a database folder (integers little-endian, signed
// 32-bit):
//    offset 0   change counter: +1 at every write; after 2,147,483,647 it
//               restarts at 1
//    offset 4   N = 4 + the length of the name list that follows
//    offset 8   table names in slot order, each a length byte and that many
//               characters
// The i-th name has slot number i (1..4096). All locking happens in byte
// ranges far beyond the end of the file (T = the engine's LockTop,
// SlotTop = T - 65535, WriteRegionBase = SlotTop - 4096; ranges half-open):
//    lock-file write      [T - 65535, T)            rewriting the slot list
//    lock-file read       one byte T - r, r in 1..65535
//    transaction          [SlotTop - 4096, SlotTop)
//    write intent, slot n the byte SlotTop - n
//    write region, slot n [WriteRegionBase - n*65535, WriteRegionBase - (n-1)*65535)
//    read lock, slot n    one byte (top of the write region) - r, r in 1..65535
//    all-tables write     [WriteRegionBase - 4096*65535, WriteRegionBase)   (a commit)
// r is drawn anew at every attempt, so a writer excludes every reader of its
// table while readers seldom meet on one byte. A writer may hold its intent
// byte (or the transaction range) alone while it prepares its changes in
// its own buffers, and add the write region only when the files are about
// to change: readers wait for the write-back, not for the whole change.
//
// Invariants:
//  - Slots[i] has slot number i + 1; the list in the file only grows, and a
//    name keeps its slot for as long as the file exists.
//  - CachedCounter is the counter of the list this process last read or
//    wrote completely; 0 when it knows nothing (the next read adopts the
//    file's list). A slot the file no longer lists under its number is
//    retired, never handed out again, and keeps the locks its table holds.
//  - Held shows exactly the ranges of the slot this process holds.
// Lock order: the lock-file write range (around a change of the list) or
// read byte (around reading it) is taken and given back within one call,
// with the lock file's object lock inside it. A writer takes its slot's
// intent byte, or the transaction range (which covers every intent byte),
// before its write region; a commit takes the all-tables range last. A
// refused range is waited for (lock_queue.h), never while an object lock
// is held.
// Failures: a lock refused after its retries raises the range's engine
// error and leaves nothing taken by that call. A failed rewrite of the list
// raises the write error (9218); whatever part reached the file is read
// back first by the next change, which writes the list again. A lock file
// that cannot be made (the new file is written under another name and moved
// into place, never half) leaves none: the database then opens without one.

constexpr const char* LockFileName = "isam.lck";
constexpr int32_t MaxTableSlots = 4096;

// The slot list of a lock file, as stored.
struct TLockFileImage {
    int32_t Counter = 0;
    std::vector<std::string> Names;

    std::vector<uint8_t> Encode() const;
    // Parses the list bytes that follow N; names cut short are dropped.
    static std::vector<std::string> DecodeNames(const uint8_t* bytes, size_t n);
};

// The byte ranges of the lock layout, from the engine's limits.
struct TLockLayout {
    int64_t LockTop = 0;
    int64_t SlotTop = 0;
    int64_t WriteRegionBase = 0;

    static TLockLayout FromEngine();
    int64_t LockFileWriteStart() const { return LockTop - 65535; }
    int64_t LockFileReadByte(uint16_t r) const { return LockTop - r; }
    int64_t TransStart() const { return SlotTop - 4096; }
    int64_t IntentByte(int32_t slot) const { return SlotTop - slot; }
    int64_t WriteRegionStart(int32_t slot) const { return WriteRegionBase - int64_t(slot) * 65535; }
    int64_t ReadByte(int32_t slot, uint16_t r) const {
        return WriteRegionBase - int64_t(slot - 1) * 65535 - r;
    }
    int64_t AllTablesStart() const { return WriteRegionBase - int64_t(MaxTableSlots) * 65535; }
};

// One table's slot in the lock file.
class TDataTableLocks {
public:
    TDataTableLocks(TDataDirectoryLocks* owner, int32_t slot, std::string name)
        : Owner(owner), SlotNumber(slot), TableName(std::move(name)) {}

    // True when it took the lock; false when the slot already held a read,
    // write or intent lock. Failure after the retries raises 10225.
    bool ReadLock();
    void ReadUnlock();  // 10226
    // True when this call took the write-intent byte. Writers outside a
    // transaction pass withIntent. Failure raises 10227 and gives back an
    // intent byte taken by this call.
    bool WriteLock(bool withIntent);
    // The write-intent byte alone: it keeps every other writer of the table
    // out (a transaction's range covers it), not its readers; a writer
    // that holds it adds the write region with WriteLock(false) before it
    // changes the files. True when this call took it; false when the slot
    // already held it. Failure raises 10227.
    bool IntentLock();
    // Gives back the write region when held, and with withIntent the
    // intent byte too (also one IntentLock took without a write region).
    void WriteUnlock(bool withIntent);  // 10228
    // The write lock (without the intent byte) when it is free at once;
    // false when another session holds it or reads.
    bool TryWriteLock();

    static constexpr uint8_t HeldRead = 1, HeldWrite = 2, HeldIntent = 4;

    TDataDirectoryLocks* Owner;
    int32_t SlotNumber;
    std::string TableName;
    uint8_t Held = 0;
    uint16_t ReadByte = 0;
    // The intent byte of Held was taken by IntentLock (not implied by the
    // transaction range).
    bool IntentTaken = false;
};

// The lock file of one open database.
class TDataDirectoryLocks {
public:
    explicit TDataDirectoryLocks(TDataDirectory* directory);
    ~TDataDirectoryLocks();

    // Prepares the lock file when the database opens: creates it when missing
    // (in one step, so that concurrent creators agree), then opens it shared
    // and reads the slot list. Sets Unusable when it cannot be used.
    void Open();
    void Close();
    // The slot of a table name, added to the lock file when new (9480 beyond
    // 4096 slots).
    TDataTableLocks* GetTableLocks(const std::string& tableName);
    void TransLock();     // 10229
    void TransUnlock();   // 10230
    void CommitLock();    // 10229
    void CommitUnlock();  // 10230

    // Takes a byte range, waiting for it retryCount x waitMs: a release by
    // another session of this process wakes the wait at once; against
    // another process it makes at least retryCount + 1 tries, at most
    // waitMs apart (lock_queue.h). `drawByte` (when given) chooses the
    // offset and reports it.
    bool TryLockWithRetries(int64_t length, int64_t offset, int retryCount, int waitMs,
                            uint16_t* drawByte = nullptr, int64_t byteTop = 0);
    bool Unlock(int64_t length, int64_t offset);
    std::string DatabaseName() const;

    TDataDirectory* Directory;
    TEngineFile LockFileHandle;
    int32_t CachedCounter = 0;
    uint16_t LockFileReadByte = 0;
    std::vector<std::unique_ptr<TDataTableLocks>> Slots;
    // Slots that a re-read of the list no longer holds, kept for the tables
    // that still point at them.
    std::vector<std::unique_ptr<TDataTableLocks>> Retired;
    bool Unusable = false;
    TLockLayout Layout;

private:
    std::shared_ptr<TLockQueue> queue_;
    void CreateLockFile();
    void LockFileReadLock();
    void LockFileReadUnlock();
    void LockFileWriteLock();
    void LockFileWriteUnlock();
    void ReadSlotList();
    void AdoptSlotList(std::vector<std::string>& names);
    void WriteSlotList();
    [[noreturn]] void Fail(uint16_t code, const std::string& table = {}) const;
};
