#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/object.h"

// Where a seek counts from.
enum TSeekOrigin { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

// Byte streams. Read and Write move at most `count` bytes and return how
// many they moved; ReadBuffer and WriteBuffer move all of them or raise.
class TStream : public TObject {
public:
    ~TStream() override = default;

    virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
    virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
    // Returns the new position. A position before the start raises EStreamError.
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

    // Raises EReadError ("Stream read error") on a short read.
    void ReadBuffer(void* buffer, std::int64_t count);
    // Raises EWriteError ("Stream write error") on a short write.
    void WriteBuffer(const void* buffer, std::int64_t count);
    // Copies count bytes from the source's position on; count 0 copies the
    // whole source from its start. Returns the count copied; a source that
    // ends early raises EReadError.
    std::int64_t CopyFrom(TStream& source, std::int64_t count);

    std::int64_t Position();
    void SetPosition(std::int64_t position);
    virtual std::int64_t Size();
    // Raises EStreamError when the size cannot be set.
    virtual void SetSize(std::int64_t newSize) = 0;

    // The rest of the stream, from the position on, as bytes.
    std::string ReadRemaining();
};

// File open modes: one access mode, optionally or-ed with a share mode (the
// share modes are accepted; exclusive access between processes is the
// business of the file layer of the database engine).
constexpr unsigned fmCreate = 0xFF00;  // create, or truncate an existing file; read and write
constexpr unsigned fmOpenRead = 0x0000;
constexpr unsigned fmOpenWrite = 0x0001;
constexpr unsigned fmOpenReadWrite = 0x0002;
constexpr unsigned fmShareCompat = 0x0000;
constexpr unsigned fmShareExclusive = 0x0010;
constexpr unsigned fmShareDenyWrite = 0x0020;
constexpr unsigned fmShareDenyRead = 0x0030;
constexpr unsigned fmShareDenyNone = 0x0040;

// A stream on a file, through the file layer (platform/os/file_layer.h). The
// name is resolved without regard to case (paths.h).
// Raises EFCreateError or EFOpenError, with the name and the system's reason.
class TFileStream : public TStream {
public:
    TFileStream(const std::string& fileName, unsigned mode);
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;
    ~TFileStream() override;

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    void SetSize(std::int64_t newSize) override;

    // The name as opened (after resolution).
    const std::string& FileName() const { return fileName_; }
    int Handle() const { return handle_; }

private:
    std::string fileName_;
    int handle_ = -1;
    std::int64_t position_ = 0;
};

// A stream in memory. Writing past the end grows it; seeking past the end is
// allowed (a read there gives nothing, a write fills the gap with zeros).
class TMemoryStream : public TStream {
public:
    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }
    void SetSize(std::int64_t newSize) override;

    void Clear();
    // Whole contents; the position goes to 0 after a load.
    void LoadFromStream(TStream& stream);
    void LoadFromFile(const std::string& fileName);
    void SaveToStream(TStream& stream) const;
    void SaveToFile(const std::string& fileName) const;

    // The bytes, valid until the size next changes.
    std::uint8_t* Memory() { return data_.data(); }
    const std::uint8_t* Memory() const { return data_.data(); }

private:
    std::vector<std::uint8_t> data_;
    std::int64_t memoryPosition_ = 0;
};
