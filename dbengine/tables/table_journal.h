#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dbengine/core/engine_file.h"

// The rollback journal of one table: "<table>.jnl" beside its data file.
// It holds a write-back (a header that checks) only while one is on its
// way to the table files; between write-backs the first byte of its
// header is zero (the file is kept, with whatever records follow, and deleted when the table
// closes, under the table's write lock; one that a write-back grew past
// 4 MB is cut to nothing instead, so that no write-back ends with a longer
// one and the end needs no look at the file's size). A writer keeps the file open between write-backs: a
// deletion without the lock could take it from under a writer of another
// process that has just opened it. An empty file,
// as the first version left between write-backs, is the same.
//
// Layout (integers little-endian):
//   header, 64 bytes
//     0   8   "ZIDJRNL2"
//     8   4   salt: drawn anew for every write-back
//     12  4   zero
//     16  24  sizes of the data, index and BLOB file when the write-back
//             began (-1: the table has no such file)
//     40  8   id of the transaction record the write-back belongs to
//             (transaction_record.h); 0: the write-back is the table's
//             alone
//     48  12  zero
//     60  4   checksum of bytes 0..59
//   then records, one after another
//     0   1   file: 0 data, 1 index, 2 BLOB
//     1   3   zero
//     4   4   byte count n
//     8   8   offset in that file
//     16  4   checksum of the salt, bytes 0..15 and the n bytes
//     20  n   the bytes the file held there before
// The checksums are CRC-32C (crc32c.h). A journal of the first version,
// "ZIDJRNL1" (the same layout with zlib's CRC-32), is still read and put
// back; only "ZIDJRNL2" journals are written. (A program of the first
// version takes a "ZIDJRNL2" journal for a torn header: it puts nothing
// back. Replay a left journal before going back to such a program.)
//
// A record's old bytes come from the cache when the buffers of the range
// kept the file's image at their first change (buffered_file.h), a
// header's from the bytes its file last read or wrote while the writer has
// kept other writers out since its check (data_table.h), else they are
// read from the file just before.
//
// Invariants: a range of a table file is written only after the record of
// its old bytes is in the journal (and, for a forced flush, synced, with
// the folder the first time); a range below a file's old size is saved
// once, the first time it is written; bytes past the old size are not
// saved, the old size cuts them off. The journal's first byte is zeroed
// only after every write reached the files (synced first, for a forced
// flush, and the zeroing synced after): zeroing it is the commit (one
// byte: a failed write cannot leave it half done). Records of an
// earlier write-back left behind the current one's never check: their
// checksums carry that write-back's salt. A write-back that is one
// table's part of a commit over several tables names the commit's
// transaction record and keeps its journal until the record is gone
// (Settle): removing the record is then the commit of every table.
//
// What a crash leaves: while the journal holds a header that checks, the
// files hold a mix of old and new bytes, and writing back every record
// that reads whole, then cutting each file to its old size, gives the
// files as they were before the write-back began. A record that does not
// read whole (the crash hit while it was being appended) and everything
// after it are ignored: the ranges it covers were not written yet. A
// header that does not read whole (or starts with 0) means nothing was
// written.
// A header naming a transaction record that is gone belongs to a commit
// that landed: the journal is emptied and nothing put back.
//
// Who replays: whoever next takes the table's lock that keeps writers out
// (a read or write lock, a transaction's start, an open) and finds a
// journal holding a write-back that it did not begin itself; replaying twice gives
// the same bytes. The replayer empties the journal (never deletes it: its
// writer may still hold it open). A table opened read-only replays too,
// through handles of its own opened for writing: it never reads the files
// half written. When it cannot write them (files marked read-only, no
// permission, a read-only file system) it refuses with ISAM_OSEACCES
// until a process that can write opens the table.
// The journal's extension, in place of the data file's.
inline constexpr const char* JournalExtension = ".jnl";

class TTableJournal {
public:
    // The table's files in journal order (data, index, BLOB); null for one
    // the table lacks or that is not open.
    using TFiles = std::array<TEngineFile*, 3>;

    TTableJournal() = default;
    TTableJournal(const TTableJournal&) = delete;
    TTableJournal& operator=(const TTableJournal&) = delete;

    // The journal's path (exactly as on disk, no name resolution).
    void SetFileName(const std::string& name) { FileName = name; }
    // A write-back of this object has begun and not finished.
    bool Active() const { return active_; }
    // The journal file holds a write-back (this object's or a crashed
    // writer's): a header that checks.
    bool HoldsWriteBack() const;
    static bool HoldsWriteBackAt(const std::string& path);

    // Saves the old bytes of [offset, offset + count) of file `part` before
    // they are written. Begins the journal on the first call. With `hold`
    // the record waits for WritePending (many ranges in one write).
    void Protect(const TFiles& files, int part, int64_t offset, int64_t count, bool hold = false);
    // The same with the old bytes at hand (the cache kept them when the
    // buffers first changed): held for WritePending, nothing read back.
    void ProtectBytes(const TFiles& files, int part, int64_t offset, const uint8_t* bytes, int64_t count);
    // Writes the records held back.
    void WritePending();
    // Syncs the records added since the last sync (the folder too, the
    // first time).
    void Sync();
    // Every write of the write-back reached the files: syncs the files
    // written when asked, then empties the journal (synced when asked).
    // A write-back under a transaction record keeps its journal (and
    // stays active) until Settle.
    void Finish(const TFiles& files, bool sync);
    // The transaction record of this write-back's commit is gone: empties
    // the journal (no sync needed).
    void Settle();
    // Puts back the old bytes of this object's unfinished write-back and
    // empties the journal; false when another process had already replayed
    // it. A failure raises and keeps the write-back unfinished, to be undone
    // again (or by whoever opens the table next).
    bool Undo(const TFiles& files);
    // Another process replayed this object's journal: forgets it.
    void Forget();
    // The table closes: with `mayDelete` (the caller holds the table's
    // write lock, or has the table to itself) the journal file is deleted
    // when it is empty (an unfinished write-back's stays, for the next
    // opener). Without, the file stays: a writer of another process may
    // hold it open for its next write-back.
    void Detach(bool mayDelete = true);
    // The ranges of `part` this write-back wrote (offset -> end).
    const std::map<int64_t, int64_t>& Written(int part) const { return written_[size_t(part)]; }

    // Replays a journal file found beside the table: old bytes back, files
    // cut to their old sizes and synced, journal emptied. False when it
    // held no write-back.
    static bool Replay(const std::string& fileName, const TFiles& files);
    // The same through handles of its own, opened for writing by path (""
    // for a file the table lacks): for a table opened read-only. Raises
    // ISAM_OSEACCES when a file or the journal cannot be written (marked
    // read-only, no write permission, a read-only file system).
    static bool ReplayThroughOwnHandles(const std::string& fileName, const std::array<std::string, 3>& paths);

    std::string FileName;
    // The transaction record the next write-back belongs to (0: none).
    uint64_t RecordId = 0;

private:
    void Begin(const TFiles& files);
    void Append(int part, int64_t offset, const uint8_t* bytes, int64_t count);
    // Ends the write-back in the file: zeroes the header's first byte
    // (cuts a large journal off).
    void Invalidate(bool sync);
    void SyncFiles(const TFiles& files);

    mutable TEngineFile journal_;  // open from the first write-back until Detach (read by HoldsWriteBack)
    bool active_ = false;
    bool headerWritten_ = false;
    uint64_t activeRecord_ = 0;  // the record the active write-back names
    uint32_t salt_ = 0;
    int64_t end_ = 0;  // where the next record goes
    bool unsynced_ = false;
    bool folderSynced_ = false;
    std::array<int64_t, 3> oldSizes_{};
    std::array<std::map<int64_t, int64_t>, 3> saved_;    // ranges whose old bytes are in the journal
    std::array<std::map<int64_t, int64_t>, 3> written_;  // ranges written since Begin
    std::vector<uint8_t> held_;                          // records not written yet
    struct THeldRange {
        int part;
        int64_t first, end;
    };
    std::vector<THeldRange> heldRanges_;  // their ranges, saved once written
    std::vector<uint8_t> oldBytes_;       // Protect's reading area
};
