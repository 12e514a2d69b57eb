/*
 * Moves bytes between callers, files and memory through one stream interface. The TStream helpers
 * are built on Read, Write and Seek, which the file and memory streams supply; those may transfer
 * less than asked, and ReadBuffer and WriteBuffer turn a short count into an exception. Each of
 * the two streams tracks its own position: the file stream hands it over with every transfer, the
 * memory stream uses it as an index into its data.
 */
#include "platform/base/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/base/exceptions.h"
#include "platform/base/paths.h"
#include "platform/os/file_layer.h"

namespace {

constexpr std::int64_t CopyChunk = 64 * 1024;

std::string SystemReason(int error) { return std::strerror(error); }

}  // namespace

// TStream

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
    if (count < 0 || Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
    if (count < 0 || Write(buffer, count) != count) throw EWriteError("Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
    if (count < 0) throw EStreamError("Invalid stream copy count");
    // A count of 0 means the whole source, not nothing: it is rewound first, so its earlier
    // position does not matter.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    std::vector<char> buffer(static_cast<size_t>(std::min(count, CopyChunk)));
    std::int64_t left = count;
    while (left > 0) {
        // A copy of 150000 bytes goes in pieces of 65536, 65536 and 18928, so the buffer never
        // exceeds one chunk.
        std::int64_t n = std::min(left, CopyChunk);
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        left -= n;
    }
    return count;
}

std::int64_t TStream::Position() { return Seek(0, soFromCurrent); }

void TStream::SetPosition(std::int64_t position) { Seek(position, soFromBeginning); }

std::int64_t TStream::Size() {
    // The size is found by seeking to the end, so the position is noted first and put back
    // afterwards.
    std::int64_t pos = Seek(0, soFromCurrent);
    std::int64_t size = Seek(0, soFromEnd);
    Seek(pos, soFromBeginning);
    return size;
}

std::string TStream::ReadRemaining() {
    std::int64_t left = Size() - Position();
    std::string data;
    // The position may lie beyond the end, which makes the difference negative; that reads as
    // empty, like standing exactly at the end.
    if (left <= 0) return data;
    if (static_cast<std::uint64_t>(left) > data.max_size()) throw EReadError("Stream too large to read");
    data.resize(static_cast<size_t>(left));
    ReadBuffer(data.data(), left);
    return data;
}

// TFileStream

TFileStream::TFileStream(const std::string& fileName, unsigned mode) : fileName_(ResolvePath(fileName)) {
    if ((mode & 0xFF00) == fmCreate) {
        handle_ = FileLayer().Open(fileName_, O_RDWR | O_CREAT, 0666);
        if (handle_ >= 0 && !FileLayer().Truncate(handle_, 0)) {
            // close may change errno, so the reason for the failed truncation is kept and put back
            // for the message below.
            int error = errno;
            ::close(handle_);
            handle_ = -1;
            errno = error;
        }
        if (handle_ < 0)
            throw EFCreateError("Cannot create file \"" + fileName + "\". " + SystemReason(errno));
        return;
    }
    int flags = 0;
    // Just the lowest two bits choose the access; the other bits of the mode have no effect from
    // here on.
    switch (mode & 0x0003) {
    case fmOpenRead: flags |= O_RDONLY; break;
    case fmOpenWrite: flags |= O_WRONLY; break;
    case fmOpenReadWrite: flags |= O_RDWR; break;
    default: throw EFOpenError("Cannot open file \"" + fileName + "\". Invalid open mode");
    }
    handle_ = FileLayer().Open(fileName_, flags, 0);
    if (handle_ < 0) throw EFOpenError("Cannot open file \"" + fileName + "\". " + SystemReason(errno));
    struct stat st {};
    // Opening a folder for reading succeeds on this system, so it has to be refused here. The
    // handle is closed by hand because a destructor does not run for an object whose constructor
    // throws.
    if (fstat(handle_, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(handle_);
        handle_ = -1;
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + SystemReason(EISDIR));
    }
}

TFileStream::~TFileStream() {
    if (handle_ >= 0) ::close(handle_);
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
    if (count <= 0) return 0;
    std::int64_t n = FileReadFull(handle_, buffer, count, position_);
    // An error and the end of the file both come back as 0 and leave the position alone;
    // ReadBuffer raises for either.
    if (n <= 0) return 0;
    position_ += n;
    return n;
}

// A failed write moves nothing as far as the caller can tell: WriteBuffer
// then raises EWriteError.
std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
    // Compared by subtraction, because the sum of position and count could itself overflow.
    if (count <= 0 || position_ > std::numeric_limits<std::int64_t>::max() - count) return 0;
    if (!FileWriteFull(handle_, buffer, count, position_)) return 0;
    position_ += count;
    return count;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    std::int64_t base = 0;
    if (origin == soFromCurrent) {
        base = position_;
    } else if (origin == soFromEnd) {
        struct stat st {};
        if (fstat(handle_, &st) != 0)
            throw EStreamError("Cannot seek in \"" + fileName_ + "\". " + SystemReason(errno));
        base = st.st_size;
    }
    // The overflow test comes first, so the sum is formed only when it fits. A position past the
    // end is accepted, one before the start is not.
    if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) || base + offset < 0)
        throw EStreamError("Cannot seek in \"" + fileName_ + "\". " + SystemReason(EINVAL));
    position_ = base + offset;
    return position_;
}

void TFileStream::SetSize(std::int64_t newSize) {
    if (newSize < 0 || !FileLayer().Truncate(handle_, newSize))
        throw EStreamError("Cannot set the size of \"" + fileName_ + "\". " +
                           SystemReason(newSize < 0 ? EINVAL : errno));
    // After shrinking, the position is pulled back to the new end; growing leaves it where it was.
    if (position_ > newSize) position_ = newSize;
}

// TMemoryStream

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
    std::int64_t size = Size();
    // Seek allows a position past the end, where there is nothing to read.
    if (count <= 0 || memoryPosition_ >= size) return 0;
    std::int64_t n = std::min(count, size - memoryPosition_);
    std::memcpy(buffer, data_.data() + memoryPosition_, static_cast<size_t>(n));
    memoryPosition_ += n;
    return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
    if (count <= 0) return 0;
    if (memoryPosition_ > std::numeric_limits<std::int64_t>::max() - count) return 0;
    std::int64_t end = memoryPosition_ + count;
    // Growing comes before the copy, and resizing fills a gap left by a seek with zeros: with 4
    // bytes held and the position at 10, writing 2 bytes gives a size of 12 with bytes 4 to 9
    // zero.
    if (end > Size()) SetSize(end);
    std::memcpy(data_.data() + memoryPosition_, buffer, static_cast<size_t>(count));
    memoryPosition_ = end;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    std::int64_t base = origin == soFromBeginning ? 0 : origin == soFromCurrent ? memoryPosition_ : Size();
    std::int64_t pos = base + offset;
    if (pos < 0) throw EStreamError("Seek before the start of a memory stream");
    memoryPosition_ = pos;
    return pos;
}

void TMemoryStream::SetSize(std::int64_t newSize) {
    if (newSize < 0 || static_cast<std::uint64_t>(newSize) > data_.max_size())
        throw EStreamError("Invalid memory stream size " + std::to_string(newSize));
    try {
        // Grows by at least half, so that many small writes do not each move the data: from a
        // capacity of 100, a size of 101 reserves 150, while a size of 400 reserves 400.
        if (static_cast<size_t>(newSize) > data_.capacity())
            data_.reserve(std::max(static_cast<size_t>(newSize), data_.capacity() + data_.capacity() / 2));
        data_.resize(static_cast<size_t>(newSize));
    } catch (const std::bad_alloc&) {
        throw EStreamError("Out of memory for a memory stream of " + std::to_string(newSize) + " bytes");
    }
    if (memoryPosition_ > newSize) memoryPosition_ = newSize;
}

void TMemoryStream::Clear() {
    data_.clear();
    // clear alone keeps the capacity; this asks for the memory to be given back as well.
    data_.shrink_to_fit();
    memoryPosition_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
    // Takes the source from its start, wherever it stood, and replaces the present contents; the
    // position ends at 0, ready for reading.
    stream.SetPosition(0);
    std::int64_t size = stream.Size();
    SetSize(size);
    if (size > 0) stream.ReadBuffer(data_.data(), size);
    memoryPosition_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TMemoryStream::SaveToStream(TStream& stream) const {
    // Writes the full contents regardless of this stream's position, starting at the target's
    // current one.
    if (!data_.empty()) stream.WriteBuffer(data_.data(), static_cast<std::int64_t>(data_.size()));
}

void TMemoryStream::SaveToFile(const std::string& fileName) const {
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}
