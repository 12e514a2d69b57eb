/*
 * Builds, writes, reads back, lists and removes the files whose presence means a commit over
 * several tables has not landed. Write draws an id, encodes the journal names with a checksum and
 * creates the file under a name made from the id. ReadJournals reverses that encoding and refuses
 * a file that fails a length, magic or checksum test. File names are the only link between the
 * static methods: List recovers from a folder the ids that PathOf turned into names.
 */
#include "dbengine/core/transaction_record.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "platform/os/file_layer.h"

namespace {

constexpr char Magic[8] = {'Z', 'I', 'D', 'T', 'X', 'J', '0', '1'};
constexpr size_t HeadSize = 24;
// More journals than a database has table slots is damage.
constexpr uint32_t MaxJournals = 4096;
// Checked against the file size before the buffer is allocated, so a damaged or foreign file
// cannot ask for a huge one.
constexpr int64_t MaxRecordSize = int64_t(MaxJournals) * 258 + HeadSize + 4;

[[noreturn]] void Fail(uint16_t code, const std::string& path) {
    TErrorContext context;
    context.TableName = path;
    RaiseEngineError(code, context);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Two 32-bit draws seed the 64-bit generator once, and later calls continue its sequence. Zero is
// drawn again because List skips an id of 0.
uint64_t NewId() {
    static std::random_device seed;
    static std::mt19937_64 draw((uint64_t(seed()) << 32) ^ seed());
    uint64_t id = 0;
    while (id == 0) id = draw();
    return id;
}

// The vector starts zeroed, which leaves the last four head bytes at 0. One journal with a 5-byte
// name gives 24 + 2 + 5 + 4 = 35 bytes.
std::vector<uint8_t> Encode(uint64_t id, const std::vector<std::string>& journals) {
    std::vector<uint8_t> bytes(HeadSize);
    std::memcpy(bytes.data(), Magic, 8);
    StoreLE<uint64_t>(bytes.data() + 8, id);
    StoreLE<uint32_t>(bytes.data() + 16, uint32_t(journals.size()));
    for (const std::string& j : journals) {
        const std::string name = BaseName(j).substr(0, 255);
        uint8_t length[2];
        StoreLE<uint16_t>(length, uint16_t(name.size()));
        bytes.insert(bytes.end(), length, length + 2);
        bytes.insert(bytes.end(), name.begin(), name.end());
    }
    uint8_t crc[4];
    // Computed once all names are in and before its own four bytes are appended, since
    // ReadJournals sums everything but those four.
    StoreLE<uint32_t>(crc, uint32_t(crc32(0, bytes.data(), uInt(bytes.size()))));
    bytes.insert(bytes.end(), crc, crc + 4);
    return bytes;
}

}  // namespace

std::string TTransactionRecord::FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // The max keeps the root folder: "/a" has its slash at 0 and gives "/", not an empty string. A
    // bare file name gives ".".
    return slash == std::string::npos ? std::string(".") : path.substr(0, std::max<size_t>(slash, 1));
}

std::string TTransactionRecord::InFolder(const std::string& folder, const std::string& name) {
    std::string path = folder.empty() ? std::string(".") : folder;
    if (path.back() != '/') path += '/';
    return path + name;
}

std::string TTransactionRecord::PathOf(const std::string& folder, uint64_t id) {
    char name[32];
    // Zero-padded to 16 digits, so id 255 becomes 00000000000000ff; List passes over names of any
    // other length.
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(id));
    return InFolder(folder, name + std::string(TransactionRecordExtension));
}

bool TTransactionRecord::ExistsBeside(const std::string& journalPath, uint64_t id) {
    struct stat st {};
    return ::stat(PathOf(FolderOf(journalPath), id).c_str(), &st) == 0;
}

TTransactionRecord TTransactionRecord::Write(const std::string& folder,
                                             const std::vector<std::string>& journals, bool sync) {
    TTransactionRecord record;
    record.Id = NewId();
    record.Path = PathOf(folder, record.Id);
    const std::vector<uint8_t> bytes = Encode(record.Id, journals);
    // O_EXCL makes the open fail when the name is already taken, so another transaction's record
    // is never overwritten.
    const int fd = FileLayer().Open(record.Path, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) Fail(ISAM_WRITEERR, record.Path);
    const bool written =
        FileWriteFull(fd, bytes.data(), int64_t(bytes.size()), 0) && (!sync || FileLayer().Sync(fd));
    ::close(fd);
    // The folder holds its name before any journal names its id.
    if (!written || (sync && !FileLayer().SyncFolder(FolderOf(record.Path)))) {
        // A partly written record, or one whose sync failed, must not stay behind and make the
        // commit look pending.
        FileLayer().Remove(record.Path);
        Fail(ISAM_WRITEERR, record.Path);
    }
    return record;
}

void TTransactionRecord::Remove(bool sync) const {
    // A record that is already gone counts as removed; any other failure raises, because the
    // transaction has not landed while the file stays.
    if (!FileLayer().Remove(Path) && errno != ENOENT) Fail(ISAM_WRITEERR, Path);
    // Gone from the disk too: a power cut now keeps the transaction. A sync
    // that fails is not reported: the record can then only come back whole,
    // and with it the tables as they were before, all of them.
    if (sync) FileLayer().SyncFolder(FolderOf(Path));
}

// When this returns false the list may already hold names read before the damage, so callers use
// it only on true.
bool TTransactionRecord::ReadJournals(const std::string& path, std::vector<std::string>& journals) {
    journals.clear();
    const int fd = FileLayer().Open(path, O_RDONLY, 0);
    if (fd < 0) return false;
    struct stat st {};
    std::vector<uint8_t> bytes;
    if (::fstat(fd, &st) == 0 && st.st_size >= int64_t(HeadSize + 4) && st.st_size <= MaxRecordSize) {
        bytes.resize(size_t(st.st_size));
        // A short read empties the buffer, which the next test turns into false.
        if (FileReadFull(fd, bytes.data(), int64_t(bytes.size()), 0) != int64_t(bytes.size())) bytes.clear();
    }
    ::close(fd);
    if (bytes.empty() || std::memcmp(bytes.data(), Magic, 8) != 0) return false;
    const size_t body = bytes.size() - 4;
    // The checksum is compared before the count and the lengths are used.
    if (LoadLE<uint32_t>(bytes.data() + body) != uint32_t(crc32(0, bytes.data(), uInt(body)))) return false;
    const uint32_t count = LoadLE<uint32_t>(bytes.data() + 16);
    if (count > MaxJournals) return false;
    size_t at = HeadSize;
    for (uint32_t i = 0; i < count; ++i) {
        // Limits are taken against body, not the file size, so the checksum bytes are never read
        // as part of a name.
        if (at + 2 > body) return false;
        const size_t length = LoadLE<uint16_t>(bytes.data() + at);
        at += 2;
        if (at + length > body) return false;
        journals.emplace_back(reinterpret_cast<const char*>(bytes.data() + at), length);
        at += length;
    }
    // Bytes left over after the last name also mean the record is not whole.
    return at == body;
}

bool TTransactionRecord::RemoveFile(const std::string& path) { return FileLayer().Remove(path); }

// A folder that cannot be opened gives an empty list, the same as one without records.
std::vector<uint64_t> TTransactionRecord::List(const std::string& folder) {
    std::vector<uint64_t> ids;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return ids;
    const std::string extension = TransactionRecordExtension;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() != 16 + extension.size() || !name.ends_with(extension)) continue;
        const std::string digits = name.substr(0, 16);  // outlives `end`, which points into it
        char* end = nullptr;
        const unsigned long long id = std::strtoull(digits.c_str(), &end, 16);
        // Parsing must have used all 16 characters: a name such as 00000000000000zz stops at the
        // first z and is skipped.
        if (end && *end == '\0' && id != 0) ids.push_back(uint64_t(id));
    }
    ::closedir(dir);
    return ids;
}
