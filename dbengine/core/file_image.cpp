#include "dbengine/core/file_image.h"

#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

#include "dbengine/core/base_file.h"
#include "dbengine/core/byte_order.h"
#include "dbengine/core/core_link.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/file_catalogue.h"
#include "dbengine/core/md5.h"

namespace {

constexpr int32_t ReadFailed = -int32_t(ISAM_READERR);
constexpr int32_t WriteFailed = -int32_t(ISAM_WRITEERR);

// Reports progress as bytes are done: whenever the percentage has moved by
// the step since the last report, and once more with 100 at the end.
class TProgress {
public:
    TProgress(TCopyProgress callback, void* userData, std::string name, int step, int64_t total)
        : callback_(callback), userData_(userData), name_(std::move(name)), step_(step), total_(total) {}

    void Add(int64_t bytes) {
        done_ += bytes;
        if (!callback_ || total_ <= 0) return;
        int percent = int(done_ * 100 / total_);
        if (percent >= last_ + step_) {
            callback_(userData_, name_, percent);
            last_ = percent;
        }
    }
    // Bytes of the total that are not counted as done (an image's header).
    void Exclude(int64_t bytes) { total_ -= bytes; }
    void Finish() {
        if (callback_) callback_(userData_, name_, 100);
    }

private:
    TCopyProgress callback_;
    void* userData_;
    std::string name_;
    int step_;
    int64_t total_;
    int64_t done_ = 0;
    int last_ = 0;
};

// Locks two file objects for a scope (the same object once).
class TBothLocked {
public:
    TBothLocked(TBaseFile& first, TBaseFile& second) : first_(first), second_(second) {
        first_.Lock();
        if (&second_ != &first_) second_.Lock();
    }
    ~TBothLocked() {
        if (&second_ != &first_) second_.Unlock();
        first_.Unlock();
    }

private:
    TBaseFile& first_;
    TBaseFile& second_;
};

bool ReadExact(TBaseFile& f, int32_t h, void* buffer, int64_t n) { return f.Read(h, buffer, n) == n; }
bool WriteExact(TBaseFile& f, int32_t h, const void* buffer, int64_t n) { return f.Write(h, buffer, n) == n; }

int64_t SizeAndRewind(TBaseFile& f, int32_t h) {
    int64_t total = f.Seek(h, 2, 0);
    f.Seek(h, 0, 0);
    return total;
}

// Writes the image of `source` (from its position 0) to `out` at its
// position: the whole file, or with a length above -1 exactly that many
// bytes (zeros stand in for the part beyond the file's end). Answers 0 or a
// negated code.
int32_t WriteImage(TBaseFile& source, int32_t sh, TBaseFile& out, int32_t oh, int level, TProgress& progress,
                   std::vector<uint8_t>& buffer, int64_t length = -1) {
    if (level > 0) {
        uint8_t header[ImageHeaderSize];
        std::memcpy(header, CompressedImageDigest(), 16);
        header[16] = uint8_t(level);
        if (!WriteExact(out, oh, header, ImageHeaderSize)) return WriteFailed;
    }
    int64_t left = length;
    bool sourceEnded = false;
    for (;;) {
        const int64_t want = left < 0 ? ImageChunkSize : std::min<int64_t>(left, ImageChunkSize);
        int64_t got = sourceEnded ? 0 : source.Read(sh, buffer.data(), want);
        if (got < 0) return ReadFailed;
        if (left >= 0 && got < want) {
            sourceEnded = true;
            std::memset(buffer.data() + got, 0, size_t(want - got));
            got = want;
        }
        if (left > 0) left -= got;
        if (got > 0) {
            if (level == 0) {
                if (!WriteExact(out, oh, buffer.data(), got)) return WriteFailed;
            } else {
                std::vector<uint8_t> packed = CompressBytes(buffer.data(), size_t(got), uint8_t(level));
                uint8_t length[4];
                StoreLE<int32_t>(length, int32_t(packed.size()));
                if (!WriteExact(out, oh, length, 4) ||
                    !WriteExact(out, oh, packed.data(), int64_t(packed.size())))
                    return WriteFailed;
            }
            progress.Add(got);
        }
        if (left == 0 || (left < 0 && got < ImageChunkSize)) return 0;
    }
}

// Reads the level of an image at the stream's position: the digest and the
// level byte are consumed, or the position is restored for a plain image.
// -1 when the read fails (never taken for a plain image).
int ReadImageLevel(TBaseFile& in, int32_t ih, int64_t& headerBytes) {
    int64_t start = in.Seek(ih, 1, 0);
    uint8_t digest[16];
    uint8_t level = 0;
    headerBytes = 0;
    int64_t got = in.Read(ih, digest, 16);
    if (got < 0) return -1;
    if (got == 16 && std::memcmp(digest, CompressedImageDigest(), 16) == 0) {
        got = in.Read(ih, &level, 1);
        if (got < 0) return -1;
        if (got == 1 && level > 0) {
            headerBytes = ImageHeaderSize;
            return level;
        }
    }
    in.Seek(ih, 0, start);
    return 0;
}

// Reads one chunk of a compressed image and expands it. Answers false at the
// end of the image (no length, or a length below 1); a chunk cut short or
// larger than its source could be gives 9217.
bool ReadChunk(TBaseFile& in, int32_t ih, std::vector<uint8_t>& packed, std::vector<uint8_t>& plain,
               int32_t& failure) {
    uint8_t lengthBytes[4];
    int64_t got = in.Read(ih, lengthBytes, 4);
    if (got < 0) failure = ReadFailed;  // a failed read is no end of the image
    if (got != 4) return false;
    int32_t length = LoadLE<int32_t>(lengthBytes);
    if (length < 1) return false;
    if (length > 2 * ImageChunkSize + 4096) {
        failure = ReadFailed;
        return false;
    }
    packed.resize(size_t(length));
    if (!ReadExact(in, ih, packed.data(), length)) {
        failure = ReadFailed;
        return false;
    }
    plain = ExpandBytes(packed.data(), packed.size(), ImageChunkSize);
    return true;
}

// Copies an image from `in` (at its position) into `out` from position 0 and
// ends `out` there. With a length, stops once that many bytes are restored;
// with length -1 reads to the end of `in`.
int32_t ReadImage(TBaseFile& in, int32_t ih, TBaseFile* out, int32_t oh, int64_t length, TProgress& progress,
                  std::vector<uint8_t>& buffer) {
    int64_t headerBytes = 0;
    int level = ReadImageLevel(in, ih, headerBytes);
    if (level < 0) return ReadFailed;
    if (length < 0) progress.Exclude(headerBytes);  // a separate file: progress counts the chunks only
    if (out) out->Seek(oh, 0, 0);
    int64_t done = 0;
    auto more = [&] { return length < 0 || done < length; };
    if (level > 0) {
        std::vector<uint8_t> packed, plain;
        int32_t failure = 0;
        while (more() && ReadChunk(in, ih, packed, plain, failure)) {
            if (out && !plain.empty() && !WriteExact(*out, oh, plain.data(), int64_t(plain.size())))
                return WriteFailed;
            done += int64_t(plain.size());
            progress.Add(length < 0 ? int64_t(packed.size()) + 4 : int64_t(plain.size()));
        }
        if (failure) return failure;
    } else {
        while (more()) {
            int64_t want = length < 0 ? ImageChunkSize : std::min<int64_t>(length - done, ImageChunkSize);
            int64_t got = in.Read(ih, buffer.data(), want);
            if (got < 0) return ReadFailed;
            if (got > 0) {
                if (out && !WriteExact(*out, oh, buffer.data(), got)) return WriteFailed;
                done += got;
                progress.Add(got);
            }
            if (got < want) break;
        }
    }
    if (length >= 0 && done < length) return ReadFailed;  // the image ends before its length
    if (out && out->Write(oh, nullptr, 0) < 0) return WriteFailed;
    return 0;
}

// Runs a copy under both locks, then closes the copy's own handle through
// the catalogue (after the locks are gone), then passes on any error.
template <typename Body>
int32_t RunCopy(TBaseFile& a, TBaseFile& b, TBaseFile* opened, int32_t openedHandle, bool isMemory,
                Body body) {
    int32_t result = 0;
    std::exception_ptr error;
    try {
        TBothLocked locks(a, b);
        result = body();
    } catch (...) { error = std::current_exception(); }
    if (opened) EngineFiles().CloseFile(opened, isMemory, openedHandle);
    if (error) std::rethrow_exception(error);
    return result;
}

}  // namespace

const uint8_t* CompressedImageDigest() {
    static const auto digest = [] {
        std::vector<uint8_t> d(16);
        MD5OfString("ISAM_COMP", d.data());
        return d;
    }();
    return digest.data();
}

int32_t CopyFileOut(TBaseFile& file, int32_t handle, int progressStep, TCopyProgress progress, void* userData,
                    int level, const std::string& destination, bool isMemory) {
    std::vector<uint8_t> buffer(ImageChunkSize);
    TBaseFile* target = nullptr;
    int32_t th = EngineFiles().CreateFile(destination, isMemory, false, false, target);
    if (th < 0) return th;
    return RunCopy(file, *target, target, th, isMemory, [&] {
        int64_t total = SizeAndRewind(file, handle);
        TProgress report(progress, userData, file.Name, progressStep, total);
        int32_t r = WriteImage(file, handle, *target, th, level, report, buffer);
        if (r == 0) report.Finish();
        return r;
    });
}

int32_t CopyFileIn(TBaseFile& file, int32_t handle, int progressStep, TCopyProgress progress, void* userData,
                   const std::string& source, bool isMemory) {
    std::vector<uint8_t> buffer(ImageChunkSize);
    TBaseFile* from = nullptr;
    bool readOnly = false, readOnlyAttribute = false;
    int32_t sh =
        EngineFiles().OpenFile(source, isMemory, false, false, true, readOnly, readOnlyAttribute, from);
    if (sh < 0) return sh;
    return RunCopy(file, *from, from, sh, isMemory, [&] {
        int64_t total = SizeAndRewind(*from, sh);
        TProgress report(progress, userData, file.Name, progressStep, total);
        int32_t r = ReadImage(*from, sh, &file, handle, -1, report, buffer);
        if (r == 0) report.Finish();
        return r;
    });
}

int32_t CopyToStream(TBaseFile& file, int32_t handle, int progressStep, TCopyProgress progress,
                     void* userData, int level, int32_t streamHandle, TBaseFile& stream, int64_t length) {
    std::vector<uint8_t> buffer(ImageChunkSize);
    return RunCopy(file, stream, nullptr, 0, false, [&] {
        int64_t total = SizeAndRewind(file, handle);
        if (length >= 0) total = length;
        TProgress report(progress, userData, file.Name, progressStep, total);
        int32_t r = WriteImage(file, handle, stream, streamHandle, level, report, buffer, length);
        if (r == 0) report.Finish();
        return r;
    });
}

int32_t CopyFromStream(TBaseFile& file, int32_t handle, int progressStep, TCopyProgress progress,
                       void* userData, int64_t length, int32_t streamHandle, TBaseFile& stream) {
    std::vector<uint8_t> buffer(ImageChunkSize);
    return RunCopy(file, stream, nullptr, 0, false, [&] {
        TProgress report(progress, userData, file.Name, progressStep, length);
        int32_t r =
            ReadImage(stream, streamHandle, &file, handle, std::max<int64_t>(length, 0), report, buffer);
        if (r == 0) report.Finish();
        return r;
    });
}

int32_t SkipInStream(TBaseFile& stream, int32_t streamHandle, int64_t length) {
    std::vector<uint8_t> buffer(ImageChunkSize);
    TProgress none(nullptr, nullptr, {}, 0, 0);
    std::lock_guard guard(stream.FileLock);
    return ReadImage(stream, streamHandle, nullptr, 0, std::max<int64_t>(length, 0), none, buffer);
}
