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
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    std::vector<char> buffer(static_cast<size_t>(std::min(count, CopyChunk)));
    std::int64_t left = count;
    while (left > 0) {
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
    std::int64_t pos = Seek(0, soFromCurrent);
    std::int64_t size = Seek(0, soFromEnd);
    Seek(pos, soFromBeginning);
    return size;
}

std::string TStream::ReadRemaining() {
    std::int64_t left = Size() - Position();
    std::string data;
    if (left <= 0) return data;
    if (static_cast<std::uint64_t>(left) > data.max_size()) throw EReadError("Stream too large to read");
    data.resize(static_cast<size_t>(left));
    ReadBuffer(data.data(), left);
    return data;
}

// TFileStream

TFileStream::TFileStream(const std::string& fileName, unsigned mode) : FFileName(ResolvePath(fileName)) {
    if ((mode & 0xFF00) == fmCreate) {
        FHandle = FileLayer().Open(FFileName, O_RDWR | O_CREAT, 0666);
        if (FHandle >= 0 && !FileLayer().Truncate(FHandle, 0)) {
            int error = errno;
            ::close(FHandle);
            FHandle = -1;
            errno = error;
        }
        if (FHandle < 0)
            throw EFCreateError("Cannot create file \"" + fileName + "\". " + SystemReason(errno));
        return;
    }
    int flags = 0;
    switch (mode & 0x0003) {
    case fmOpenRead: flags |= O_RDONLY; break;
    case fmOpenWrite: flags |= O_WRONLY; break;
    case fmOpenReadWrite: flags |= O_RDWR; break;
    default: throw EFOpenError("Cannot open file \"" + fileName + "\". Invalid open mode");
    }
    FHandle = FileLayer().Open(FFileName, flags, 0);
    if (FHandle < 0) throw EFOpenError("Cannot open file \"" + fileName + "\". " + SystemReason(errno));
    struct stat st {};
    if (fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(FHandle);
        FHandle = -1;
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + SystemReason(EISDIR));
    }
}

TFileStream::~TFileStream() {
    if (FHandle >= 0) ::close(FHandle);
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
    if (count <= 0) return 0;
    std::int64_t n = FileReadFull(FHandle, buffer, count, position_);
    if (n <= 0) return 0;
    position_ += n;
    return n;
}

// A failed write moves nothing as far as the caller can tell: WriteBuffer
// then raises EWriteError.
std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
    if (count <= 0 || position_ > std::numeric_limits<std::int64_t>::max() - count) return 0;
    if (!FileWriteFull(FHandle, buffer, count, position_)) return 0;
    position_ += count;
    return count;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    std::int64_t base = 0;
    if (origin == soFromCurrent) {
        base = position_;
    } else if (origin == soFromEnd) {
        struct stat st {};
        if (fstat(FHandle, &st) != 0)
            throw EStreamError("Cannot seek in \"" + FFileName + "\". " + SystemReason(errno));
        base = st.st_size;
    }
    if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) || base + offset < 0)
        throw EStreamError("Cannot seek in \"" + FFileName + "\". " + SystemReason(EINVAL));
    position_ = base + offset;
    return position_;
}

void TFileStream::SetSize(std::int64_t newSize) {
    if (newSize < 0 || !FileLayer().Truncate(FHandle, newSize))
        throw EStreamError("Cannot set the size of \"" + FFileName + "\". " +
                           SystemReason(newSize < 0 ? EINVAL : errno));
    if (position_ > newSize) position_ = newSize;
}

// TMemoryStream

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
    std::int64_t size = Size();
    if (count <= 0 || FPosition >= size) return 0;
    std::int64_t n = std::min(count, size - FPosition);
    std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
    if (count <= 0) return 0;
    if (FPosition > std::numeric_limits<std::int64_t>::max() - count) return 0;
    std::int64_t end = FPosition + count;
    if (end > Size()) SetSize(end);
    std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
    FPosition = end;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    std::int64_t base = origin == soFromBeginning ? 0 : origin == soFromCurrent ? FPosition : Size();
    std::int64_t pos = base + offset;
    if (pos < 0) throw EStreamError("Seek before the start of a memory stream");
    FPosition = pos;
    return pos;
}

void TMemoryStream::SetSize(std::int64_t newSize) {
    if (newSize < 0 || static_cast<std::uint64_t>(newSize) > FData.max_size())
        throw EStreamError("Invalid memory stream size " + std::to_string(newSize));
    try {
        if (static_cast<size_t>(newSize) > FData.capacity())
            FData.reserve(std::max(static_cast<size_t>(newSize), FData.capacity() + FData.capacity() / 2));
        FData.resize(static_cast<size_t>(newSize));
    } catch (const std::bad_alloc&) {
        throw EStreamError("Out of memory for a memory stream of " + std::to_string(newSize) + " bytes");
    }
    if (FPosition > newSize) FPosition = newSize;
}

void TMemoryStream::Clear() {
    FData.clear();
    FData.shrink_to_fit();
    FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
    stream.SetPosition(0);
    std::int64_t size = stream.Size();
    SetSize(size);
    if (size > 0) stream.ReadBuffer(FData.data(), size);
    FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TMemoryStream::SaveToStream(TStream& stream) const {
    if (!FData.empty()) stream.WriteBuffer(FData.data(), static_cast<std::int64_t>(FData.size()));
}

void TMemoryStream::SaveToFile(const std::string& fileName) const {
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}
