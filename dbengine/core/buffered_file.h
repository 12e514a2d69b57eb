#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "dbengine/core/engine_file.h"

class TBufferedFile;
class TCacheClient;
class TTableFileOwner;

// The buffer cache of a table file.
//
// Layout: buffer n (from 1) lies at DataStart + (n - 1) * BufferSize; the
// header before DataStart belongs to the table file.
//
// Invariants:
//  - Buffers is sorted by number and holds each number at most once; every
//    cached buffer is on the recent list (MostRecent .. LeastRecent).
//  - Dirty: the image differs from the file. A buffer turns clean only after
//    the write that carries its bytes has returned; loading from the file
//    (read-ahead) never overwrites a dirty or pinned buffer.
//  - Pinned (UseCount > 0): a caller holds the buffer; it is never written
//    back, recycled, reloaded or freed. DropAllBuffers detaches a pinned
//    buffer instead of freeing it: it leaves the cache (a later lookup reads
//    the number afresh) and goes back to the pool at its last Unpin.
//  - Eviction takes the least recently used buffer that is neither dirty nor
//    pinned; when there is none it writes back first (outside a
//    transaction), else the cache grows by ListGrowth.
//  - A write-back may carry the bytes between two dirty buffers along, as
//    the file holds them (read just before, never a cached image): those
//    bytes are written unchanged.
//  - The victim search remembers how far it walked: every buffer from
//    LeastRecent up to passedEnd_ is marked Passed and is dirty or pinned.
//    The mark is dropped when a buffer leaves that stretch (touched,
//    unlinked); the remembered stretch is forgotten when a buffer in it can
//    have turned into a victim (a write-back, a Passed buffer unpinned), so
//    each search still finds the same buffer as a walk from LeastRecent.
//
//  - Changing: BeginChange was called since the buffer was last clean.
//    Every change of a buffer's bytes begins with BeginChange, so a dirty
//    buffer is always Changing (checked where costly checks run). The
//    first call keeps the image as the file holds it (OldImage) when the
//    image is the file's (DiskImage: loaded, or written since) and the
//    owner journals: the journal then takes a changed buffer's old bytes
//    from there instead of reading them back from the file. Whatever
//    clears or reloads a buffer drops its old image; turning clean drops
//    it and Changing.
//
// A failed write-back raises the engine's write error (9218) and leaves
// every buffer of the failed run, and of the runs not yet written, dirty and
// cached; the file counts as changed. Nothing is sticky: the next flush, of
// the same file object, writes them again once the disk takes writes.
// DropAllBuffers (closing, creating) discards dirty buffers: whoever closes
// a table flushes it first.

// One cached buffer of a table file (a record, an index page or a BLOB
// block): number n lies at DataStart + (n - 1) * BufferSize.
class TBuffer {
public:
    explicit TBuffer(TBufferedFile* owner);
    virtual ~TBuffer() = default;
    TBuffer(const TBuffer&) = delete;
    TBuffer& operator=(const TBuffer&) = delete;

    virtual void SetNumber(int32_t number) { Number = number; }
    virtual void AssignFrom(const TBuffer& other);
    virtual void SetImage(const void* bytes);
    virtual void GetImage(void* bytes) const;
    // Zero image, not dirty; the argument is the one GetBuffer was given.
    virtual void Clear(int resetArg);
    // The bytes as read from disk (children decipher here).
    virtual void LoadImage(const uint8_t* bytes);
    // The bytes to write to disk (children encipher here). The buffer stays
    // dirty: the cache marks it clean once the bytes reached the file.
    virtual void StoreImage(uint8_t* bytes);
    // The image as it stands, in the file's form (enciphered), whatever the
    // buffer's decoded state: for a clean buffer whose image is the file's,
    // the bytes the file holds.
    virtual void CopyFileForm(uint8_t* bytes) const;

    // Made before the buffer's bytes change (see the invariants).
    void BeginChange() {
        if (!Changing) BeginFirstChange();
    }
    // Begins a change and marks the buffer dirty: for a caller that has
    // not changed its bytes yet.
    void MarkChanged() {
        BeginChange();
        Dirty = true;
    }
    // The file's bytes from before the first change, null when not kept.
    const uint8_t* OldImage() const { return hasOldImage_ ? oldImage_.get() : nullptr; }
    // Clean again (written, reloaded or cleared): forgets the change.
    void EndChange() {
        Changing = false;
        hasOldImage_ = false;
    }
    virtual bool SameAs(const TBuffer& other) const;
    virtual bool EqualsBytes(const void* bytes) const;

    void SetSize(int32_t size);
    void Pin() { ++UseCount; }
    inline void Unpin();
    void ResetPins() { UseCount = 0; }
    uint8_t* Image() { return image_.get(); }
    const uint8_t* Image() const { return image_.get(); }

    TBufferedFile* Owner;
    bool Dirty = false;
    bool Passed = false;     // the victim search walked past it (see TBufferedFile)
    bool Detached = false;   // dropped from the cache while pinned; freed at the last Unpin
    bool Changing = false;   // BeginChange was called since it was last clean
    bool DiskImage = false;  // the image is the file's bytes (loaded, or written since)
    uint16_t UseCount = 0;
    int32_t Number = 0;
    int32_t ImageCapacity = 0;
    int32_t ImageSize = 0;
    TBuffer* Next = nullptr;   // towards the least recently used end
    TBuffer* Prior = nullptr;  // towards the most recently used end

private:
    void BeginFirstChange();
    std::unique_ptr<uint8_t[]> image_;
    std::unique_ptr<uint8_t[]> oldImage_;  // ImageCapacity bytes once allocated
    int32_t oldCapacity_ = 0;
    bool hasOldImage_ = false;
};

// Idle buffer objects kept for reuse.
class TBufferStack {
public:
    explicit TBufferStack(TBufferedFile* owner) : Owner(owner) {}
    ~TBufferStack();
    TBufferedFile* Owner;
    std::vector<TBuffer*> Items;
};

// Unpins a buffer and returns it; returns the fallback when there is none.
TBuffer* UnpinBuffer(TBuffer* buffer, TBuffer* fallback = nullptr);

// A table file of fixed-size buffers after a header, with a cache shared by
// every cursor of the table: lookup by number, least-recently-used recycling,
// read-ahead in one positioned read and write-back of consecutive dirty
// buffers in one write. The cache has no lock of its own: the owning table
// serialises its use.
class TBufferedFile : public TEngineFile {
public:
    explicit TBufferedFile(TTableFileOwner* owner);
    ~TBufferedFile() override;

    void Open() override;
    void Close() override;
    void CreateFile() override;

    // The parts a table file fills in.
    virtual TBuffer* NewBuffer() = 0;
    [[noreturn]] virtual void RaiseCorrupt() = 0;
    virtual void CheckCapacity() = 0;
    virtual void BufferAppended() = 0;
    virtual int32_t MaxCachedBuffers() = 0;
    virtual int32_t MaxReadAhead() = 0;
    virtual int32_t BufferSize() = 0;
    virtual int32_t AllocStep() = 0;
    virtual int64_t DataStart() = 0;
    virtual int32_t BufferCount() = 0;
    virtual int32_t ChangeCounter() = 0;
    virtual int32_t PoolSize() = 0;
    virtual int32_t RecentProbe() = 0;
    virtual int32_t ListGrowth() = 0;
    virtual int32_t ReadAheadCount(TCacheClient* cursor, int direction) { return 1; }
    virtual void ResetCache();
    virtual void ReadHeader() {}
    virtual bool WriteHeader(bool force) { return false; }
    virtual void MarkHeaderChanged() = 0;
    virtual void Truncate();
    virtual void CheckHeader() {}
    // Checks (and with repair mends) the header; true when it was sound.
    virtual bool VerifyRepair(TCacheClient* cursor, bool repair) { return true; }
    virtual bool HeaderChanged() = 0;
    // The header on disk was put back as it was before a write-back that
    // failed: the cached one, with its changes, is to be written again.
    virtual void HeaderRestored() {}

    // Every write to the file: the owner is told first (it journals the
    // bytes about to change).
    void WriteAt(int64_t offset, const void* buffer, int64_t count);
    // The file's first FileHeaderSize bytes as stored (enciphered when the
    // table is), as this object last read or wrote them whole; null when it
    // does not know them (a write over them or a cut, an open or close
    // since). Whether another process wrote them since is the owner's to
    // know: it journals a header's old bytes from here only while it has
    // kept other writers out since it read them.
    const uint8_t* KnownFileHeader() const { return fileHeaderKnown_ ? fileHeader_.data() : nullptr; }
    void KeepFileHeader(const uint8_t* bytes);
    void ForgetFileHeader() { fileHeaderKnown_ = false; }
    static constexpr int32_t FileHeaderSize = 512;
    // Cuts the file to a size (never longer), the owner told first like a
    // write of the bytes that go.
    void CutAt(int64_t size);

    // Directions of a read.
    static constexpr int dirNone = 0, dirForward = 1, dirBackward = 2;

    // The buffer of that number, pinned: 1 when delivered, 0 when the table
    // changed on disk and the caller must start over (buffer then null).
    // Number BufferCount() + 1 appends a new buffer.
    int GetBuffer(TCacheClient* cursor, int resetArg, TBuffer*& buffer, int direction, bool allowReadAhead,
                  int32_t number);
    // Loads the buffers of the numbers given (in any order) that are not
    // cached, after one change check for them all, reading runs of
    // consecutive numbers in one go: a read-ahead for numbers an index lists.
    // Numbers past the buffers counted are left out. 1 when done, 0 when
    // the table changed on disk and the caller must start over.
    int GatherBuffers(TCacheClient* cursor, int resetArg, std::vector<int32_t>& numbers);
    // Before a free chain's link `number` is read: when the link taken just
    // before (`previous`) lay near it, the chain runs through neighbouring
    // buffers (freed one after another by a scan), and a block of up to
    // min(ChainBlockBuffers, MaxReadAhead()) buffers from `number` on in the chain's direction is
    // loaded in one go (GatherBuffers), else nothing is read here. 1 when
    // done, 0 when the table changed on disk and the caller must start over.
    int LoadChainBlock(TCacheClient* cursor, int resetArg, int32_t number, int32_t previous);
    static constexpr int32_t ChainBlockBuffers = 64;
    // Gathered numbers at most this many bytes apart share one read (on
    // disk), up to MaxGatheredRead bytes in all; only the numbers asked
    // for are cached.
    static constexpr int64_t MaxGatherGap = 16384;
    static constexpr int64_t MaxGatheredRead = 256 << 10;
    // Copies the images of buffers first..last (clamped to BufferCount())
    // into out, one image size apart, for a scan that should not wash the
    // cache: cached buffers as they stand (written or not), the others read
    // from the file in long runs without entering the cache. Returns the
    // number of images, 0 when the file is shorter than the buffers counted
    // (the caller then reads them through the cache), or -1 when the table
    // changed on disk and the caller must start over.
    int32_t CopyBufferImages(TCacheClient* cursor, int resetArg, int32_t first, int32_t last, uint8_t* out);
    // Writes every dirty, unpinned buffer; runs of consecutive numbers go in
    // one write, and so do runs apart by at most MaxWriteGap bytes (up to
    // MaxGappedWrite bytes in all; not in memory), the gaps written with the
    // bytes the file holds. True when something was written. A failed write
    // raises and leaves the buffers not written dirty.
    bool FlushDirty();
    static constexpr int64_t MaxWriteGap = 4096;
    static constexpr int64_t MaxGappedWrite = 1 << 20;
    // Shrinks the cache back to MaxCachedBuffers (after a transaction).
    void TrimCache();
    // Forgets every buffer; dirty ones are discarded. A pinned one is
    // detached and returned to the pool when its holder unpins it.
    void DropAllBuffers();
    void CheckCacheInvariants() const;
    // The last pin of a detached buffer is gone.
    void ReleaseDetached(TBuffer* buffer);
    int32_t DetachedCount() const { return int32_t(detached_.size()); }
    int64_t GetEndOffset() { return DataStart() + int64_t(BufferCount()) * BufferSize(); }
    // The whole buffers the file really holds, whatever its header counts.
    int32_t BuffersOnDisk();
    std::string GetTableName() const;
    std::string GetTableDisplayName() const;

    // The read and write work areas, grown in steps of 4096 bytes (grown
    // parts zero, old contents kept).
    void SizeReadArea(size_t bytes) { GrowArea(ReadArea, bytes); }
    void SizeWriteArea(size_t bytes) { GrowArea(WriteArea, bytes); }

    TBuffer* TakeBuffer(int resetArg);
    void ReturnBuffer(TBuffer* buffer);

    int32_t CachedCount() const { return int32_t(Buffers.size()); }
    int32_t CacheCapacity() const { return BufferCapacity; }
    TBuffer* CachedBuffer(int32_t number) const;  // without touching, null when absent
    // The same, tried first beside the buffer found last (a scan's neighbour).
    TBuffer* FindCached(int32_t number);
    // A buffer the victim search walked past may have become a victim.
    void ForgetVictimSearch() { passedEnd_ = nullptr; }

    TTableFileOwner* Owner;
    std::vector<uint8_t> ReadArea;  // grown in steps of 4096 bytes
    int32_t ReadLength = 0;
    int64_t ReadStart = 0;
    std::vector<uint8_t> WriteArea;  // grown in steps of 4096 bytes
    TBuffer* MostRecent = nullptr;
    TBuffer* LeastRecent = nullptr;
    std::vector<TBuffer*> Buffers;  // sorted by number
    int32_t BufferCapacity = 0;
    std::vector<TBuffer*> DirtyList;
    TBufferStack Pool;
    uint32_t Hits = 0;
    uint32_t Misses = 0;
    uint32_t Reads = 0;
    int64_t BytesRead = 0;
    uint32_t Flushes = 0;
    int32_t ReadAheadLimit = 1;

private:
    TBuffer* ObtainSlot(int32_t number, size_t position, int resetArg);
    TBuffer* FindVictim();
    // Up to count victims leave the cache in one pass over it; to the pool
    // for reuse (toPool), else returned as the pool's size allows.
    void ReleaseVictims(size_t count, bool toPool = true);
    static constexpr size_t AppendBatchFloor = 64;        // smaller caches recycle one by one
    void InsertSorted(size_t position, TBuffer* buffer);  // keeps Buffers sorted, numbers unique
    TBuffer* ReadBuffers(TCacheClient* cursor, int32_t number, int32_t count, int direction, int resetArg);
    // numbers[first, end) (sorted, not cached) in one read of the stretch they span.
    void ReadGathered(const std::vector<int32_t>& numbers, size_t first, size_t end, int resetArg);
    // Reads count buffers from first into ReadArea in one call, marking the
    // span in ReadStart/ReadLength (a TSpanMark clears it); the buffers read whole.
    int32_t ReadSpan(int32_t first, int32_t count);
    struct TSpanMark;
    void CacheLoaded(int32_t number, const uint8_t* bytes, int resetArg);
    void Reload(TBuffer* buffer, const uint8_t* bytes);  // the file's bytes into a buffer not dirty
    void LoadRun(int32_t lo, int32_t hi, bool descending, const uint8_t* bytes, int resetArg);
    void ResortRun(int32_t lo, int32_t hi);
    size_t SettledPlaceOf(const TBuffer* buffer);
    size_t LowerBound(int32_t number) const;
    size_t HintedLowerBound(int32_t number) const;  // LowerBound, the last place tried first
    void LinkRecent(TBuffer* buffer);
    void UnlinkRecent(TBuffer* buffer);
    void Touch(TBuffer* buffer);
    bool JoinsSpan(size_t spanStart, size_t i);
    std::vector<std::pair<size_t, size_t>> RunsOf(size_t first, size_t last) const;
    void WriteSpan(size_t first, size_t last);
    void MarkWritten(size_t first, size_t last);
    bool ReadGaps(int64_t offset, int64_t count);
    static void GrowArea(std::vector<uint8_t>& area, size_t size);

    std::array<uint8_t, FileHeaderSize> fileHeader_{};
    bool fileHeaderKnown_ = false;
    TBuffer* passedEnd_ = nullptr;     // most recent end of the walked-past stretch, null when none
    std::vector<TBuffer*> detached_;   // dropped while pinned, waiting for their last Unpin
    size_t lastFound_ = 0;             // FindCached: where the last buffer was found (a guess)
    std::vector<TBuffer*> runCached_;  // LoadRun: the buffer cached before the run, by number - lo
    std::vector<TBuffer*> runPlaced_;  // LoadRun: buffers that took a number of the run
    std::vector<size_t> runLeft_;      // LoadRun: the places recycled buffers of the run left
    size_t runSettled_ = 0;            // LoadRun: Buffers before it are settled, past it new
    size_t runLeftGuess_ = 0;          // LoadRun: the place a buffer left last
    // LoadRun: the settled places by buffer address, made at the first
    // buffer neither guess finds (its places stay until the run's resort).
    std::vector<std::pair<const TBuffer*, size_t>> runPlaces_;
    std::vector<uint8_t> runLeaving_;  // ResortRun: places left, by index
    std::vector<TBuffer*> runMerged_;  // ResortRun: the run merged with the buffers cached in it
    std::vector<size_t> released_;     // ReleaseVictims: the places left
};

inline void TBuffer::Unpin() {
    // One unpin too many would let the cache recycle a buffer its holder
    // still writes into.
    assert(UseCount > 0);
    if (UseCount == 0 || --UseCount > 0) return;
    if (Detached)
        Owner->ReleaseDetached(this);
    else if (Passed)
        Owner->ForgetVictimSearch();
}
