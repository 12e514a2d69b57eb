#include "dbengine/core/buffered_file.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dbengine/core/errors.h"
#include "dbengine/core/invariants.h"
#include "dbengine/core/table_link.h"

// ---------------------------------------------------------------------------
// TBuffer

TBuffer::TBuffer(TBufferedFile* owner) : Owner(owner) { SetSize(owner->BufferSize()); }

void TBuffer::SetSize(int32_t size) {
    if (size == ImageSize && image_) return;
    int32_t step = std::max(1, Owner->AllocStep());
    int32_t capacity = std::max(step, (size + step - 1) / step * step);
    if (capacity != ImageCapacity || !image_) {
        auto image = std::make_unique<uint8_t[]>(size_t(capacity));
        if (image_) std::memcpy(image.get(), image_.get(), size_t(std::min(capacity, ImageCapacity)));
        image_ = std::move(image);
        ImageCapacity = capacity;
    }
    ImageSize = size;
}

void TBuffer::AssignFrom(const TBuffer& other) {
    Dirty = other.Dirty;
    Number = other.Number;
    std::memcpy(Image(), other.Image(), size_t(std::min(ImageSize, other.ImageSize)));
}

void TBuffer::SetImage(const void* bytes) {
    BeginChange();
    std::memcpy(Image(), bytes, size_t(ImageSize));
    Dirty = true;
}

void TBuffer::GetImage(void* bytes) const { std::memcpy(bytes, Image(), size_t(ImageSize)); }

void TBuffer::Clear(int) {
    std::memset(Image(), 0, size_t(ImageCapacity));
    Dirty = false;
    DiskImage = false;
    EndChange();
}

void TBuffer::LoadImage(const uint8_t* bytes) {
    std::memcpy(Image(), bytes, size_t(ImageSize));
    Dirty = false;
}

void TBuffer::StoreImage(uint8_t* bytes) { std::memcpy(bytes, Image(), size_t(ImageSize)); }

void TBuffer::CopyFileForm(uint8_t* bytes) const { std::memcpy(bytes, Image(), size_t(ImageSize)); }

void TBuffer::BeginFirstChange() {
    Changing = true;
    hasOldImage_ = false;
    if (Dirty || !DiskImage || !Owner->Owner || !Owner->Owner->KeepsOldImages()) return;
    if (oldCapacity_ < ImageSize) {
        oldImage_ = std::make_unique<uint8_t[]>(size_t(ImageCapacity));
        oldCapacity_ = ImageCapacity;
    }
    CopyFileForm(oldImage_.get());
    hasOldImage_ = true;
}

bool TBuffer::SameAs(const TBuffer& other) const {
    return other.ImageSize >= ImageSize && std::memcmp(Image(), other.Image(), size_t(ImageSize)) == 0;
}

bool TBuffer::EqualsBytes(const void* bytes) const {
    return std::memcmp(Image(), bytes, size_t(ImageSize)) == 0;
}

TBufferStack::~TBufferStack() {
    for (TBuffer* b : Items) delete b;
}

TBuffer* UnpinBuffer(TBuffer* buffer, TBuffer* fallback) {
    if (!buffer) return fallback;
    buffer->Unpin();
    return buffer;
}

// ---------------------------------------------------------------------------
// TBufferedFile: bookkeeping

TBufferedFile::TBufferedFile(TTableFileOwner* owner) : Owner(owner), Pool(this) {}

TBufferedFile::~TBufferedFile() {
    // The table file's own parts are gone by now: free without the pool.
    for (TBuffer* b : Buffers) delete b;
    Buffers.clear();
    for (TBuffer* b : detached_) delete b;
    detached_.clear();
}

void TBufferedFile::Open() {
    if (!IsOpen) ForgetFileHeader();
    if (!IsOpen) TEngineFile::Open();
}

void TBufferedFile::Close() {
    ForgetFileHeader();
    DropAllBuffers();
    TEngineFile::Close();
}

void TBufferedFile::CreateFile() {
    ForgetFileHeader();
    DropAllBuffers();
    TEngineFile::CreateFile();
}

void TBufferedFile::KeepFileHeader(const uint8_t* bytes) {
    std::memcpy(fileHeader_.data(), bytes, fileHeader_.size());
    fileHeaderKnown_ = true;
}

std::string TBufferedFile::GetTableName() const { return Owner ? Owner->GetTableName() : FileName; }

std::string TBufferedFile::GetTableDisplayName() const {
    return Owner ? Owner->GetTableDisplayName() : FileName;
}

void TBufferedFile::GrowArea(std::vector<uint8_t>& area, size_t size) {
    if (area.size() < size) area.resize((size + 4095) / 4096 * 4096, 0);
}

TBuffer* TBufferedFile::TakeBuffer(int resetArg) {
    TBuffer* b;
    if (Pool.Items.empty()) {
        b = NewBuffer();
    } else {
        b = Pool.Items.back();
        Pool.Items.pop_back();
    }
    b->ResetPins();
    b->Passed = false;
    b->Detached = false;
    b->Next = b->Prior = nullptr;
    b->SetSize(BufferSize());
    b->Clear(resetArg);
    return b;
}

void TBufferedFile::ReturnBuffer(TBuffer* buffer) {
    buffer->Next = buffer->Prior = nullptr;
    if (int32_t(Pool.Items.size()) < PoolSize())
        Pool.Items.push_back(buffer);
    else
        delete buffer;
}

void TBufferedFile::LinkRecent(TBuffer* b) {
    b->Passed = false;
    b->Prior = nullptr;
    b->Next = MostRecent;
    if (MostRecent) MostRecent->Prior = b;
    MostRecent = b;
    if (!LeastRecent) LeastRecent = b;
}

void TBufferedFile::UnlinkRecent(TBuffer* b) {
    if (b == passedEnd_) passedEnd_ = b->Next;
    b->Passed = false;
    if (b->Prior)
        b->Prior->Next = b->Next;
    else
        MostRecent = b->Next;
    if (b->Next)
        b->Next->Prior = b->Prior;
    else
        LeastRecent = b->Prior;
    b->Next = b->Prior = nullptr;
}

void TBufferedFile::Touch(TBuffer* b) {
    if (MostRecent == b) return;
    UnlinkRecent(b);
    LinkRecent(b);
}

size_t TBufferedFile::LowerBound(int32_t number) const {
    return size_t(std::lower_bound(Buffers.begin(), Buffers.end(), number,
                                   [](const TBuffer* b, int32_t n) { return b->Number < n; }) -
                  Buffers.begin());
}

TBuffer* TBufferedFile::CachedBuffer(int32_t number) const {
    size_t p = LowerBound(number);
    return p < Buffers.size() && Buffers[p]->Number == number ? Buffers[p] : nullptr;
}

// A scan asks for a neighbour of the buffer found last, a look-up for the
// buffer it asked for just before (found, or not cached and then read past
// the cache): those places are tried before a search. The place a search
// ends at is kept whether or not the number is cached.
TBuffer* TBufferedFile::FindCached(int32_t number) {
    const size_t size = Buffers.size();
    for (size_t p : {lastFound_ + 1, lastFound_ - 1, lastFound_})
        if (p < size && Buffers[p]->Number == number) {
            lastFound_ = p;
            return Buffers[p];
        }
    const size_t p = HintedLowerBound(number);
    lastFound_ = p;
    return p < size && Buffers[p]->Number == number ? Buffers[p] : nullptr;
}

// A random look-up searches twice for the same number (whether it is
// cached, then its place): the place the last search ended at is checked
// before a binary search over buffers mostly out of the processor's cache.
size_t TBufferedFile::HintedLowerBound(int32_t number) const {
    const size_t size = Buffers.size(), p = lastFound_;
    if (p <= size && (p == size || Buffers[p]->Number >= number) &&
        (p == 0 || Buffers[p - 1]->Number < number))
        return p;
    return LowerBound(number);
}

// Resumes where the last search stopped: the buffers it walked past are
// still dirty or pinned (see the invariants), so inside a long transaction
// each miss no longer walks every dirty buffer again.
TBuffer* TBufferedFile::FindVictim() {
    for (TBuffer* b = passedEnd_ ? passedEnd_->Prior : LeastRecent; b; b = b->Prior) {
        if (!b->Dirty && b->UseCount == 0) return b;
        b->Passed = true;
        passedEnd_ = b;
    }
    return nullptr;
}

void TBufferedFile::InsertSorted(size_t position, TBuffer* buffer) {
    assert(position == 0 || Buffers[position - 1]->Number < buffer->Number);
    assert(position == Buffers.size() || Buffers[position]->Number > buffer->Number);
    Buffers.insert(Buffers.begin() + std::ptrdiff_t(position), buffer);
}

// A buffer for number n, placed at sorted position p of Buffers (the
// position LowerBound gave for n), on the recent list, numbered and cleared.
// A recycled victim moves to its new place in one shift of the buffers
// between the two places.
TBuffer* TBufferedFile::ObtainSlot(int32_t number, size_t position, int resetArg) {
    TBuffer* victim = nullptr;
    if (int32_t(Buffers.size()) >= BufferCapacity) {
        victim = FindVictim();
        if (!victim && !(Owner && Owner->InTransaction())) {
            FlushDirty();
            victim = FindVictim();
        }
        // A number past every cached one (an append) would shift the whole
        // cache to move the victim to the end, append after append: a
        // batch of victims leaves at once instead, and the appends that
        // follow take new places at the end.
        if (victim && position == Buffers.size() && Buffers.size() >= AppendBatchFloor) {
            ReleaseVictims(Buffers.size() / 16);
            victim = nullptr;
            position = Buffers.size();
        }
    }
    if (victim) {
        const size_t at = LowerBound(victim->Number);
        if (at >= Buffers.size() || Buffers[at] != victim) RaiseCorrupt();
        const auto base = Buffers.begin();
        if (at < position)
            std::rotate(base + std::ptrdiff_t(at), base + std::ptrdiff_t(at) + 1,
                        base + std::ptrdiff_t(position));
        else
            std::rotate(base + std::ptrdiff_t(position), base + std::ptrdiff_t(at),
                        base + std::ptrdiff_t(at) + 1);
        Touch(victim);
        victim->SetNumber(number);
        victim->SetSize(BufferSize());
        victim->Clear(resetArg);
        return victim;
    }
    if (int32_t(Buffers.size()) >= BufferCapacity) BufferCapacity += std::max(1, ListGrowth());
    TBuffer* b = TakeBuffer(resetArg);
    b->SetNumber(number);
    b->Clear(resetArg);  // a record writes its own number into its image
    LinkRecent(b);
    InsertSorted(position, b);
    return b;
}

// Up to count least recently used buffers that are neither dirty nor
// pinned leave the cache in one pass over it, their objects kept in the
// pool for the buffers that take their places.
void TBufferedFile::ReleaseVictims(size_t count, bool toPool) {
    std::vector<size_t>& places = released_;
    places.clear();
    while (places.size() < count) {
        TBuffer* victim = FindVictim();
        if (!victim) break;
        const size_t at = LowerBound(victim->Number);
        if (at >= Buffers.size() || Buffers[at] != victim) RaiseCorrupt();
        UnlinkRecent(victim);
        places.push_back(at);
    }
    std::sort(places.begin(), places.end());
    size_t kept = 0, next = 0;
    for (size_t i = 0; i < Buffers.size(); ++i) {
        if (next < places.size() && places[next] == i) {
            TBuffer* b = Buffers[i];
            ++next;
            b->Next = b->Prior = nullptr;
            if (toPool)
                Pool.Items.push_back(b);
            else
                ReturnBuffer(b);
            continue;
        }
        Buffers[kept++] = Buffers[i];
    }
    Buffers.resize(kept);
    places.clear();
}

void TBufferedFile::ResetCache() {
    Hits = Misses = Reads = Flushes = 0;
    BytesRead = 0;
    BufferCapacity = std::max(1, MaxCachedBuffers());
    Buffers.reserve(size_t(BufferCapacity));
    ReadAheadLimit = std::max(1, MaxReadAhead());
}

// ---------------------------------------------------------------------------
// Lookup and read-ahead

int TBufferedFile::GetBuffer(TCacheClient* cursor, int resetArg, TBuffer*& buffer, int direction,
                             bool allowReadAhead, int32_t number) {
    buffer = nullptr;
    if (number <= 0) RaiseCorrupt();
    int32_t count = BufferCount();
    if (number == count + 1) {
        CheckCapacity();
        TBuffer* b = CachedBuffer(number);  // left over from before a truncation
        if (b) {
            Touch(b);
            b->Clear(resetArg);
        } else {
            size_t p = LowerBound(number);
            b = ObtainSlot(number, p, resetArg);
        }
        b->Pin();
        ++Hits;
        BufferAppended();
        buffer = b;
        return 1;
    }
    TBuffer* found = nullptr;
    int32_t probe = RecentProbe();
    for (TBuffer* b = MostRecent; b && probe > 0; b = b->Next, --probe)
        if (b->Number == number) {
            found = b;
            break;
        }
    if (!found) found = FindCached(number);
    if (found) {
        Touch(found);
        ++Hits;
    } else {
        if (cursor && !(Owner && Owner->StrictChangeDetection()) && cursor->CheckForChanges()) return 0;
        int32_t ahead = 1;
        if (allowReadAhead && direction != dirNone) {
            ahead = std::min(ReadAheadCount(cursor, direction), count - number + 1);
            if (direction == dirBackward)
                ahead = std::min(ahead, number);  // never reach back into the header
            ahead = std::max(ahead, 1);
        }
        found = ReadBuffers(cursor, number, ahead, direction, resetArg);
    }
    if (!found || found->Number != number) RaiseCorrupt();
    found->Pin();
    buffer = found;
    return 1;
}

int TBufferedFile::GatherBuffers(TCacheClient* cursor, int resetArg, std::vector<int32_t>& numbers) {
    const int32_t count = BufferCount();
    std::erase_if(numbers, [&](int32_t n) { return n < 1 || n > count || CachedBuffer(n); });
    if (numbers.empty()) return 1;
    if (cursor && !(Owner && Owner->StrictChangeDetection()) && cursor->CheckForChanges()) return 0;
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    // Each run of consecutive numbers in one read, the last run first, so
    // that the lowest number ends the most recent. On disk, runs a little
    // apart share a read too (a copy of the gap costs less than a call).
    const int64_t size = BufferSize();
    for (size_t end = numbers.size(); end > 0;) {
        size_t first = end - 1;
        bool gapped = false;
        while (first > 0) {
            const int64_t gap = int64_t(numbers[first] - numbers[first - 1] - 1) * size;
            if (gap > 0 && (IsMemory || gap > MaxGatherGap ||
                            int64_t(numbers[end - 1] - numbers[first - 1] + 1) * size > MaxGatheredRead))
                break;
            gapped = gapped || gap > 0;
            --first;
        }
        if (gapped)
            ReadGathered(numbers, first, end, resetArg);
        else
            ReadBuffers(cursor, numbers[first], int32_t(end - first), dirForward, resetArg);
        end = first;
    }
    return 1;
}

int TBufferedFile::LoadChainBlock(TCacheClient* cursor, int resetArg, int32_t number, int32_t previous) {
    // A short block: inside a long transaction the cache is mostly dirty
    // buffers, and a long one would push its own first buffers out again.
    const int32_t count = BufferCount(), block = std::min(MaxReadAhead(), ChainBlockBuffers);
    if (previous <= 0 || number < 1 || number > count || block < 2 || CachedBuffer(number)) return 1;
    if (std::abs(int64_t(previous) - number) > block) return 1;
    const int32_t first = number < previous ? std::max(1, number - block + 1) : number;
    const int32_t last = number < previous ? number : std::min(count, number + block - 1);
    std::vector<int32_t> numbers;
    numbers.reserve(size_t(last - first + 1));
    for (int32_t n = first; n <= last; ++n) numbers.push_back(n);
    return GatherBuffers(cursor, resetArg, numbers);
}

// Clears the span mark of a read when the read and the loading of its buffers end.
struct TBufferedFile::TSpanMark {
    TBufferedFile& File;
    ~TSpanMark() {
        File.ReadLength = 0;
        File.ReadStart = 0;
    }
};

int32_t TBufferedFile::ReadSpan(int32_t first, int32_t count) {
    ++Misses;
    const int32_t size = BufferSize();
    ReadLength = count * size;
    ReadStart = DataStart() + int64_t(first - 1) * size;
    GrowArea(ReadArea, size_t(ReadLength));
    const bool allowShort =
        (Exclusive || (Owner && Owner->InTransaction())) && Owner && Owner->ChangedSinceOpen();
    const int64_t got = ReadAt(ReadStart, ReadArea.data(), ReadLength, allowShort);
    ++Reads;
    BytesRead += got;
    return int32_t(got / size);
}

void TBufferedFile::ReadGathered(const std::vector<int32_t>& numbers, size_t first, size_t end,
                                 int resetArg) {
    const TSpanMark mark{*this};
    const int32_t lo = numbers[first];
    const int32_t covered = ReadSpan(lo, numbers[end - 1] - lo + 1);
    const size_t size = size_t(BufferSize());
    for (size_t i = end; i > first; --i) {
        const int32_t n = numbers[i - 1];
        if (n - lo < covered) CacheLoaded(n, ReadArea.data() + size_t(n - lo) * size, resetArg);
    }
}

TBuffer* TBufferedFile::ReadBuffers(TCacheClient*, int32_t number, int32_t count, int direction,
                                    int resetArg) {
    const int32_t first = direction == dirBackward ? number - count + 1 : number;
    {
        const TSpanMark mark{*this};
        const int32_t last = first + ReadSpan(first, count) - 1;
        if (direction == dirBackward)
            LoadRun(first, std::min(last, number), false, ReadArea.data(), resetArg);
        else if (last >= number)
            LoadRun(number, last, true, ReadArea.data() + size_t(number - first) * size_t(BufferSize()),
                    resetArg);
    }
    return CachedBuffer(number);
}

int32_t TBufferedFile::CopyBufferImages(TCacheClient* cursor, int resetArg, int32_t first, int32_t last,
                                        uint8_t* out) {
    last = std::min(last, BufferCount());
    if (first < 1 || first > last) return 0;
    const int32_t size = BufferSize();
    TBuffer* scratch = nullptr;
    struct TGiveBack {
        TBufferedFile& file;
        TBuffer*& buffer;
        ~TGiveBack() {
            if (buffer) file.ReturnBuffer(buffer);
        }
    } giveBack{*this, scratch};
    bool checked = false;
    size_t p = HintedLowerBound(first);
    for (int32_t n = first; n <= last;) {
        uint8_t* to = out + size_t(n - first) * size_t(size);
        if (p < Buffers.size() && Buffers[p]->Number == n) {
            const TBuffer* b = Buffers[p++];
            std::memcpy(to, b->Image(), size_t(std::min(b->ImageSize, size)));
            ++n;
            continue;
        }
        // The uncached run up to the next cached buffer, in one read.
        int32_t end = last;
        if (p < Buffers.size() && Buffers[p]->Number <= last) end = Buffers[p]->Number - 1;
        if (!checked) {
            if (cursor && !(Owner && Owner->StrictChangeDetection()) && cursor->CheckForChanges()) return -1;
            checked = true;
        }
        const bool allowShort =
            (Exclusive || (Owner && Owner->InTransaction())) && Owner && Owner->ChangedSinceOpen();
        const int64_t length = int64_t(end - n + 1) * size;
        const int64_t got = ReadAt(DataStart() + int64_t(n - 1) * size, to, length, allowShort);
        ++Reads;
        BytesRead += got;
        // Fewer bytes on disk than buffers counted: a writer of this process
        // holds the rest in the cache only; the caller reads through it.
        if (got < length) return 0;
        if (!scratch) {
            scratch = TakeBuffer(resetArg);
            scratch->SetSize(size);
        }
        for (int32_t k = n; k <= end; ++k) {
            uint8_t* at = out + size_t(k - first) * size_t(size);
            scratch->Number = k;
            scratch->LoadImage(at);
            std::memcpy(at, scratch->Image(), size_t(std::min(scratch->ImageSize, size)));
        }
        n = end + 1;
    }
    return last - first + 1;
}

// Loads buffers lo..hi (the images one buffer size apart from bytes) as
// CacheLoaded would one by one, from hi down (descending) or from lo up, so
// that the last loaded is the most recent. The recycled and new buffers are
// put in their sorted places once, after the run: one pass over the cache
// for the run instead of one shift of it for each buffer. The places they
// leave are noted as they are taken, so that the pass moves pointers
// without reading the buffers (a large cache's buffers are mostly out of
// the processor's cache).
void TBufferedFile::LoadRun(int32_t lo, int32_t hi, bool descending, const uint8_t* bytes, int resetArg) {
    const int32_t count = hi - lo + 1;
    if (count <= 2) {
        for (int32_t k = 0; k < count; ++k) {
            const int32_t n = descending ? hi - k : lo + k;
            CacheLoaded(n, bytes + size_t(n - lo) * size_t(BufferSize()), resetArg);
        }
        return;
    }
    const size_t size = size_t(BufferSize());
    std::vector<TBuffer*>& cached = runCached_;
    cached.assign(size_t(count), nullptr);
    for (size_t p = LowerBound(lo); p < Buffers.size() && Buffers[p]->Number <= hi; ++p)
        cached[size_t(Buffers[p]->Number - lo)] = Buffers[p];
    std::vector<TBuffer*>& placed = runPlaced_;
    placed.clear();
    runLeft_.clear();
    runPlaces_.clear();
    runSettled_ = Buffers.size();
    // Whatever happens, Buffers ends sorted with each number once: the
    // placed buffers leave their old places and join in number order.
    struct TResort {
        TBufferedFile& file;
        int32_t lo, hi;
        ~TResort() { file.ResortRun(lo, hi); }
    } resort{*this, lo, hi};
    for (int32_t k = 0; k < count; ++k) {
        const int32_t n = descending ? hi - k : lo + k;
        const uint8_t* image = bytes + size_t(n - lo) * size;
        if (TBuffer* b = cached[size_t(n - lo)]) {
            if (!b->Dirty && b->UseCount == 0) Reload(b, image);
            Touch(b);
            continue;
        }
        TBuffer* b = nullptr;
        if (int32_t(Buffers.size()) >= BufferCapacity) {
            b = FindVictim();
            if (!b && !(Owner && Owner->InTransaction())) {
                ResortRun(lo, hi);  // the write-back walks a sorted cache
                FlushDirty();
                b = FindVictim();
            }
        }
        if (b) {
            // A buffer leaving its place (cached before, or settled by a
            // resort) joins the placed ones; one placed already stays there.
            const bool inRun = b->Number >= lo && b->Number <= hi;
            if (!inRun || cached[size_t(b->Number - lo)] == b) {
                if (inRun) cached[size_t(b->Number - lo)] = nullptr;
                runLeft_.push_back(SettledPlaceOf(b));
                placed.push_back(b);
            }
            Touch(b);
            b->SetNumber(n);
            b->SetSize(BufferSize());
            b->Clear(resetArg);
        } else {
            if (int32_t(Buffers.size()) >= BufferCapacity) BufferCapacity += std::max(1, ListGrowth());
            b = TakeBuffer(resetArg);
            b->SetNumber(n);
            b->Clear(resetArg);
            LinkRecent(b);
            Buffers.push_back(b);
            placed.push_back(b);
        }
        Reload(b, image);
    }
}

// The place in Buffers of a buffer that has not left it in the run under
// way: beside the one found last (a scan recycles neighbours), else where
// its number belongs, else wherever it is.
size_t TBufferedFile::SettledPlaceOf(const TBuffer* buffer) {
    size_t& guess = runLeftGuess_;
    // Near the last one: the victims of a scan come in their places' order,
    // but for the dirty and pinned buffers among them, which stay.
    constexpr size_t kNear = 16;
    for (size_t d = 1; d <= kNear; ++d)
        for (size_t p : {guess - d, guess + d})
            if (p < runSettled_ && Buffers[p] == buffer) return guess = p;
    if (guess < runSettled_ && Buffers[guess] == buffer) return guess;
    // A binary search by number: the placed buffers' new numbers may stand
    // in its way, so it is only a guess, checked.
    size_t first = 0, length = runSettled_;
    while (length > 0) {
        const size_t half = length / 2;
        if (Buffers[first + half]->Number < buffer->Number) {
            first += half + 1;
            length -= half + 1;
        } else {
            length = half;
        }
    }
    if (first < runSettled_ && Buffers[first] == buffer) return guess = first;
    // Settled buffers keep their places until the resort: looked up by
    // address rather than walked for each buffer of a long run.
    if (runPlaces_.empty()) {
        runPlaces_.reserve(runSettled_);
        for (size_t p = 0; p < runSettled_; ++p) runPlaces_.emplace_back(Buffers[p], p);
        std::sort(runPlaces_.begin(), runPlaces_.end());
    }
    const auto at = std::lower_bound(runPlaces_.begin(), runPlaces_.end(), std::make_pair(buffer, size_t(0)));
    if (at != runPlaces_.end() && at->first == buffer) return guess = at->second;
    return guess = runSettled_;
}

void TBufferedFile::Reload(TBuffer* b, const uint8_t* bytes) {
    b->LoadImage(bytes);
    b->DiskImage = true;
    b->EndChange();
}

// Buffers holds each buffer of runPlaced_ (numbered lo..hi, not in its
// place for that number yet) at a place runLeft_ notes or past
// runSettled_, the others in number order: the placed ones leave their
// places and are merged in by number.
void TBufferedFile::ResortRun(int32_t lo, int32_t hi) {
    if (runPlaced_.empty()) return;
    auto byNumber = [](const TBuffer* a, const TBuffer* b) { return a->Number < b->Number; };
    std::vector<uint8_t>& leaving = runLeaving_;
    leaving.assign(Buffers.size(), 0);
    for (const size_t p : runLeft_) leaving[p] = 1;
    std::fill(leaving.begin() + std::ptrdiff_t(runSettled_), leaving.end(), 1);
    size_t kept = 0;
    for (size_t i = 0; i < Buffers.size(); ++i)
        if (!leaving[i]) Buffers[kept++] = Buffers[i];
    assert(Buffers.size() - kept == runPlaced_.size());
    Buffers.resize(kept);
    std::vector<TBuffer*>& placed = runPlaced_;
    if (std::is_sorted(placed.rbegin(), placed.rend(), byNumber))
        std::reverse(placed.begin(), placed.end());
    else if (!std::is_sorted(placed.begin(), placed.end(), byNumber))
        std::sort(placed.begin(), placed.end(), byNumber);
    // Only the buffers cached before in lo..hi lie among them.
    auto number = [](const TBuffer* b, int32_t n) { return b->Number < n; };
    const auto from = std::lower_bound(Buffers.begin(), Buffers.end(), lo, number);
    const auto to = std::lower_bound(from, Buffers.end(), hi + 1, number);
    std::vector<TBuffer*>& merged = runMerged_;
    merged.resize(size_t(to - from) + placed.size());
    std::merge(from, to, placed.begin(), placed.end(), merged.begin(), byNumber);
    const auto at = Buffers.erase(from, to);
    Buffers.insert(at, merged.begin(), merged.end());
    // From here on they stand in their places like the buffers cached before.
    for (TBuffer* b : runPlaced_) runCached_[size_t(b->Number - lo)] = b;
    runPlaced_.clear();
    runLeft_.clear();
    runPlaces_.clear();
    runSettled_ = Buffers.size();
    if constexpr (CostlyChecks) CheckCacheInvariants();
}

void TBufferedFile::CacheLoaded(int32_t number, const uint8_t* bytes, int resetArg) {
    size_t p = LowerBound(number);
    if (p < Buffers.size() && Buffers[p]->Number == number) {
        TBuffer* b = Buffers[p];
        if (!b->Dirty && b->UseCount == 0) Reload(b, bytes);
        Touch(b);
        return;
    }
    TBuffer* b = ObtainSlot(number, p, resetArg);
    Reload(b, bytes);
}

// ---------------------------------------------------------------------------
// Write-back and trimming

bool TBufferedFile::FlushDirty() {
    DirtyList.clear();
    const int64_t size = BufferSize();
    const int64_t start = DataStart();
    for (TBuffer* b : Buffers) {
        if (!b->Dirty || b->UseCount > 0) continue;
        int64_t at = start + (b->Number - 1) * size;
        if (ReadLength > 0 && at >= ReadStart && at < ReadStart + ReadLength) continue;
        DirtyList.push_back(b);
    }
    if (DirtyList.empty()) return false;
    size_t spanStart = 0;
    for (size_t i = 1; i <= DirtyList.size(); ++i)
        if (i == DirtyList.size() || !JoinsSpan(spanStart, i)) {
            WriteSpan(spanStart, i);
            spanStart = i;
        }
    DirtyList.clear();
    if constexpr (CostlyChecks) CheckCacheInvariants();
    return true;
}

// The invariants of the cache that a write-back relies on (see the header):
// Buffers sorted, each number once and at least 1, each on the recent list.
void TBufferedFile::CheckCacheInvariants() const {
    for (size_t i = 0; i < Buffers.size(); ++i) {
        assert(Buffers[i]->Number >= 1 && !Buffers[i]->Detached);
        assert(i == 0 || Buffers[i - 1]->Number < Buffers[i]->Number);
    }
    size_t linked = 0;
    for (const TBuffer* b = MostRecent; b; b = b->Next) {
        assert(!b->Next || b->Next->Prior == b);
        assert(++linked <= Buffers.size());
    }
    assert(linked == Buffers.size());
    (void)linked;
    // Every change began with BeginChange (its old image kept when it could).
    for (const TBuffer* b : Buffers) assert(!b->Dirty || b->Changing);
}

// Dirty buffer i goes in the write of the span that begins at spanStart:
// it follows the one before, or a gap small enough that writing it again
// costs less than a write of its own.
bool TBufferedFile::JoinsSpan(size_t spanStart, size_t i) {
    const int64_t size = BufferSize();
    const int64_t gap = int64_t(DirtyList[i]->Number - DirtyList[i - 1]->Number - 1) * size;
    if (gap == 0) return true;
    if (IsMemory || gap > MaxWriteGap) return false;
    return int64_t(DirtyList[i]->Number - DirtyList[spanStart]->Number + 1) * size <= MaxGappedWrite;
}

// The runs of consecutive numbers in DirtyList[first, last), as index pairs.
std::vector<std::pair<size_t, size_t>> TBufferedFile::RunsOf(size_t first, size_t last) const {
    std::vector<std::pair<size_t, size_t>> runs;
    size_t runStart = first;
    for (size_t i = first + 1; i <= last; ++i)
        if (i == last || DirtyList[i]->Number != DirtyList[i - 1]->Number + 1) {
            runs.emplace_back(runStart, i);
            runStart = i;
        }
    return runs;
}

// A span with gaps goes in one write: the gaps carry the bytes the file
// holds there, read just before, so they are written unchanged and only
// the dirty runs are announced to the owner (its journal). When the gaps
// cannot be read whole the runs go one by one.
void TBufferedFile::WriteSpan(size_t first, size_t last) {
    const int32_t size = BufferSize();
    const int32_t base = DirtyList[first]->Number;
    const int64_t bytes = int64_t(DirtyList[last - 1]->Number - base + 1) * size;
    const int64_t offset = DataStart() + int64_t(base - 1) * size;
    const std::vector<std::pair<size_t, size_t>> runs = RunsOf(first, last);
    GrowArea(WriteArea, size_t(bytes));
    if (runs.size() > 1 && !ReadGaps(offset, bytes - size)) {
        for (const auto& [a, b] : runs) WriteSpan(a, b);
        return;
    }
    for (size_t i = first; i < last; ++i) {
        // Buffer 0 and below would land on the file's header.
        assert(DirtyList[i]->Dirty && DirtyList[i]->UseCount == 0 && DirtyList[i]->Number >= 1);
        DirtyList[i]->StoreImage(WriteArea.data() + size_t(DirtyList[i]->Number - base) * size_t(size));
    }
    try {
        if (Owner)
            for (const auto& [a, b] : runs)
                Owner->BeforeFileWrite(*this, DataStart() + int64_t(DirtyList[a]->Number - 1) * size,
                                       int64_t(b - a) * size);
        TEngineFile::WriteAt(offset, WriteArea.data(), bytes);
    } catch (...) {
        ForgetVictimSearch();
        for (size_t i = first; i < last; ++i) DirtyList[i]->Dirty = true;
        DirtyList.clear();
        if (Owner) Owner->SetChangedSinceOpen();
        throw;
    }
    MarkWritten(first, last);
}

// DirtyList[first, last) reached the file, its images at their numbers'
// places of the write area.
void TBufferedFile::MarkWritten(size_t first, size_t last) {
    for (size_t i = first; i < last; ++i) {
        TBuffer* b = DirtyList[i];
        b->Dirty = false;
        b->DiskImage = true;
        b->EndChange();
    }
    ForgetVictimSearch();
    if (Owner) Owner->SetChangedSinceOpen();
    ++Flushes;
}

// The file's bytes of [offset, offset + count) into the write area; false
// when the file holds fewer or the read fails (the caller then writes the
// runs alone, as it would have without the gaps).
bool TBufferedFile::ReadGaps(int64_t offset, int64_t count) {
    try {
        return TEngineFile::ReadAt(offset, WriteArea.data(), count, true) >= count;
    } catch (const EIsamEngineError&) { return false; }
}

// The victims leave in one pass over the cache: after a large transaction
// most of it goes, and one removal at a time would shift it for each.
void TBufferedFile::TrimCache() {
    const size_t limit = size_t(std::max(1, MaxCachedBuffers()));
    auto excess = [&] { return Buffers.size() > limit ? Buffers.size() - limit : 0; };
    ReleaseVictims(excess(), false);
    if (excess() > 0 && !(Owner && Owner->InTransaction()) && FlushDirty()) ReleaseVictims(excess(), false);
    BufferCapacity = std::max(int32_t(Buffers.size()), int32_t(limit));
}

void TBufferedFile::DropAllBuffers() {
    while (!Buffers.empty()) {
        TBuffer* b = Buffers.back();
        Buffers.pop_back();
        if (b->UseCount > 0) {
            // Its holder still reads it (a page under a cursor's step when
            // another process changed the table): freed at the last Unpin.
            b->Detached = true;
            b->Dirty = false;
            b->DiskImage = false;
            b->EndChange();
            b->Passed = false;
            b->Next = b->Prior = nullptr;
            detached_.push_back(b);
        } else {
            ReturnBuffer(b);
        }
    }
    MostRecent = LeastRecent = nullptr;
    passedEnd_ = nullptr;
}

void TBufferedFile::WriteAt(int64_t offset, const void* buffer, int64_t count) {
    if (Owner) Owner->BeforeFileWrite(*this, offset, count);
    if (offset < FileHeaderSize) ForgetFileHeader();
    TEngineFile::WriteAt(offset, buffer, count);
}

void TBufferedFile::ReleaseDetached(TBuffer* buffer) {
    auto at = std::find(detached_.begin(), detached_.end(), buffer);
    if (at == detached_.end()) return;
    detached_.erase(at);
    buffer->Detached = false;
    ReturnBuffer(buffer);
}

int32_t TBufferedFile::BuffersOnDisk() {
    const int64_t bytes = GetSize() - DataStart(), size = std::max(1, BufferSize());
    return bytes > 0 ? int32_t(std::min<int64_t>(bytes / size, INT32_MAX)) : 0;
}

void TBufferedFile::CutAt(int64_t size) {
    const int64_t end = GetSize();
    if (size >= end) return;
    if (Owner) Owner->BeforeFileWrite(*this, size, end - size);
    if (size < FileHeaderSize) ForgetFileHeader();
    {
        TFileObjectLock lock(*this);
        Seek(0, size);
        Write(nullptr, 0);
    }
    if (Owner && Owner->ForceBufferFlush()) Flush();
}

void TBufferedFile::Truncate() {
    CutAt(DataStart());
    if (Owner) Owner->SetChangedSinceOpen();
}
