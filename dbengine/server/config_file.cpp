/*
 * Turns the server's catalogue into the bytes of its configuration file and back, and keeps memory
 * and disk in step. EncodeFile takes the body from WriteBody, compresses and enciphers it;
 * DecodeFile undoes these steps in reverse and hands the plain body to ReadBody, so the two body
 * methods must agree on order and width of every field. Load fills the catalogue at the start,
 * Reload and TakeOutsideChanges replace its contents through TakeFile after a trial read, and Save
 * writes it. They share knownFile_, the bytes last read or written, against which a foreign change
 * is noticed. A nested TChange only counts its depth.
 */
#include "dbengine/server/config_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/utils.h"
#include "dbengine/server/configuration.h"
#include "platform/base/paths.h"
#include "platform/os/disk_file.h"
#include "platform/os/file_layer.h"

namespace {

// The writer cuts a longer text to this many bytes and the reader refuses one, so a file written
// here never fails on a text length.
constexpr uint32_t kMaxText = 255;
// A file of exactly this size is still read; one byte more counts as unreadable. The limit is
// checked before the buffer is allocated.
constexpr int64_t kMaxFileSize = 64ll * 1024 * 1024;

// Stays inside this file: Load, Reload, TakeOutsideChanges and Save each catch it and turn it into
// their own answer.
class EConfigFormat : public std::runtime_error {
public:
    EConfigFormat() : std::runtime_error("malformed configuration") {}
};

class TBodyWriter {
public:
    void Bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    }
    // The width in the file is that of the argument's type, so changing the type of a catalogue
    // field that is passed here changes the layout, and the Int call in ReadBody must change with
    // it.
    template <typename T>
    void Int(T v) {
        uint8_t b[sizeof(T)];
        StoreLE(b, v);
        Bytes(b, sizeof(T));
    }
    // Goes through the bit pattern, so that the eight bytes come out little-endian on every
    // machine and the value returns exactly.
    void Double(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        Int(bits);
    }
    void Text(const std::string& s) {
        uint32_t n = uint32_t(std::min<size_t>(s.size(), kMaxText));
        Int(n);
        Bytes(s.data(), n);
    }
    std::vector<uint8_t> out;
};

// Reads from memory the caller owns, which must outlive the reader. Every read goes through Bytes,
// which keeps pos_ at or below n_.
class TBodyReader {
public:
    TBodyReader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    void Bytes(void* dest, size_t count) {
        // Compared by subtraction: pos_ + count could wrap for a huge count, while n_ - pos_
        // cannot go below zero. Nothing is consumed when it throws.
        if (n_ - pos_ < count) throw EConfigFormat();
        std::memcpy(dest, p_ + pos_, count);
        pos_ += count;
    }
    template <typename T>
    T Int() {
        uint8_t b[sizeof(T)];
        Bytes(b, sizeof(T));
        return LoadLE<T>(b);
    }
    double Double() {
        uint64_t bits = Int<uint64_t>();
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    }
    std::string Text() {
        uint32_t n = Int<uint32_t>();
        // Tested before the string is allocated, so a damaged length costs no memory.
        if (n > kMaxText) throw EConfigFormat();
        std::string s(n, '\0');
        Bytes(s.data(), n);
        return s;
    }
    size_t Left() const { return n_ - pos_; }
    // A count of items of at least minSize bytes each that fit in what is left.
    uint32_t Count(size_t minSize) {
        uint32_t n = Int<uint32_t>();
        // Runs after the count itself is consumed. With 40 bytes left and items of at least 17
        // bytes, 40 / 17 = 2 items pass and a count of 3 throws, so a damaged count cannot start a
        // long loop.
        if (n > (n_ - pos_) / minSize) throw EConfigFormat();
        return n;
    }

private:
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
};

}  // namespace

std::string ConfigBackupFileName(const std::string& fileName) {
    return ForceFileExt(fileName, ".scf", ".scb");
}

std::vector<uint8_t> TConfigFileCodec::WriteBody(const TConfiguration& c) {
    TBodyWriter w;
    const TConfigSettings& s = c.settings_;
    // The order allowed, then blocked, is the only thing that tells the two lists apart in the
    // file; ReadBody walks them in the same order.
    for (const auto* list : {&s.AllowedAddresses, &s.BlockedAddresses}) {
        w.Int(uint32_t(list->size()));
        for (const auto& a : *list) w.Text(a);
    }
    w.Int(s.LoginsDisabled);
    w.Int(s.MaxConnections);
    w.Int(s.ConnectionTimeout);
    w.Int(s.SweepInterval);
    w.Int(s.DeadSessionExpiry);
    w.Int(s.DeadSessionLimit);
    w.Text(s.TempDirectory);
    w.Int(uint32_t(c.users_.Count()));
    for (const auto& e : c.users_.Entries()) {
        w.Text(e.Name);
        // Here the password follows the display name, ahead of the description. All three are
        // texts, so a swap on one side alone would read without an error and mix them up.
        w.Text(e.Item->DisplayName);
        w.Text(e.Item->Password);
        w.Text(e.Item->Description);
        w.Int(e.Item->Administrator);
    }
    w.Int(uint32_t(c.databases_.Count()));
    for (const auto& e : c.databases_.Entries()) {
        w.Text(e.Name);
        w.Text(e.Item->Directory);
        w.Int(uint32_t(e.Item->Users.Count()));
        for (const auto& u : e.Item->Users.Entries()) {
            w.Text(u.Name);
            w.Int(u.Item->Rights);
        }
    }
    w.Int(uint32_t(c.events_.Count()));
    for (const auto& e : c.events_.Entries()) {
        const TConfigEvent& ev = *e.Item;
        w.Text(e.Name);
        w.Text(ev.Description);
        w.Int(ev.RunKind);
        w.Double(ev.StartDate);
        w.Double(ev.EndDate);
        w.Double(ev.StartTime);
        w.Double(ev.EndTime);
        w.Int(ev.Interval);
        // The first two flags go out twice, here and as the start of the full seven. ReadBody
        // drops this copy, but without it every later field would move by two bytes.
        w.Bytes(ev.WeekdayFlags.data(), 2);
        w.Bytes(ev.WeekdayFlags.data(), 7);
        w.Int(ev.DayByte);
        w.Int(ev.Weekday);
        w.Bytes(ev.MonthFlags.data(), 12);
        w.Double(ev.LastRun);
    }
    // Without limits not even the tag is written, so such a file consists of the older fields and
    // padding alone.
    if (c.timeLimits_.Count() != 0) {
        w.Int(TimeLimitsTag);
        w.Int(uint32_t(c.timeLimits_.Count()));
        for (const auto& e : c.timeLimits_.Entries()) {
            w.Text(e.Name);
            w.Int(e.Item->Seconds);
        }
    }
    // Rounds up to a whole step: 5000 bytes give (5000 / 4096 + 1) * 4096 = 8192. For exactly 4096
    // the same sum would give 8192 too, a whole step of needless zeros, which the next line takes
    // back to 4096.
    size_t padded = (w.out.size() / PaddingStep + 1) * PaddingStep;
    if (w.out.size() % PaddingStep == 0 && !w.out.empty()) padded = w.out.size();
    w.out.resize(padded, 0);
    return std::move(w.out);
}

// Clears the two address lists but only adds to the name lists, where a name already present keeps
// its old item. A caller that replaces a filled catalogue must therefore clear those lists first,
// as TakeFile does.
void TConfigFileCodec::ReadBody(TConfiguration& c, const uint8_t* body, size_t length) {
    TBodyReader r(body, length);
    TConfigSettings& s = c.settings_;
    for (auto* list : {&s.AllowedAddresses, &s.BlockedAddresses}) {
        list->clear();
        uint32_t n = r.Count(4);
        for (uint32_t i = 0; i < n; ++i) list->push_back(r.Text());
    }
    s.LoginsDisabled = r.Int<uint8_t>();
    s.MaxConnections = r.Int<uint16_t>();
    s.ConnectionTimeout = r.Int<uint16_t>();
    s.SweepInterval = r.Int<uint16_t>();
    s.DeadSessionExpiry = r.Int<uint16_t>();
    s.DeadSessionLimit = r.Int<uint16_t>();
    s.TempDirectory = r.Text();
    // The smallest user is four empty texts of 4 length bytes each and the flag: 4 * 4 + 1 = 17.
    // The number must follow any change of the layout, or valid short entries may be refused.
    uint32_t users = r.Count(17);
    for (uint32_t i = 0; i < users; ++i) {
        std::string name = r.Text();
        auto u = std::make_unique<TConfigUser>();
        u->DisplayName = r.Text();
        u->Password = r.Text();
        u->Description = r.Text();
        u->Administrator = r.Int<uint8_t>();
        c.users_.Add(name, std::move(u));
    }
    // Two empty texts and the count of entries make 12 bytes; an entry below has at least 4 for
    // its pattern and 4 for its rights.
    uint32_t databases = r.Count(12);
    for (uint32_t i = 0; i < databases; ++i) {
        std::string name = r.Text();
        auto db = std::make_unique<TConfigDatabase>();
        db->Directory = r.Text();
        uint32_t entries = r.Count(8);
        for (uint32_t j = 0; j < entries; ++j) {
            std::string pattern = r.Text();
            auto entry = std::make_unique<TConfigDatabaseUser>();
            entry->Rights = r.Int<uint32_t>();
            db->Users.Add(pattern, std::move(entry));
        }
        c.databases_.Add(name, std::move(db));
    }
    // 74 bytes is an event with empty texts: 8 for the two lengths, 1 run kind, 32 for four
    // doubles, 2 interval, 2 + 7 weekday flags, 1 + 1 day and weekday, 12 month flags and 8 for
    // the last run.
    uint32_t events = r.Count(74);
    for (uint32_t i = 0; i < events; ++i) {
        std::string name = r.Text();
        auto ev = std::make_unique<TConfigEvent>();
        ev->Description = r.Text();
        ev->RunKind = r.Int<uint8_t>();
        ev->StartDate = r.Double();
        ev->EndDate = r.Double();
        ev->StartTime = r.Double();
        ev->EndTime = r.Double();
        ev->Interval = r.Int<uint16_t>();
        uint8_t repeated[2];
        r.Bytes(repeated, 2);  // overwritten by the flags themselves
        r.Bytes(ev->WeekdayFlags.data(), 7);
        ev->DayByte = r.Int<uint8_t>();
        ev->Weekday = r.Int<uint8_t>();
        r.Bytes(ev->MonthFlags.data(), 12);
        ev->LastRun = r.Double();
        c.events_.Add(name, std::move(ev));
    }
    // The padding reads as zero: no tag, no time limits.
    if (r.Left() < 4 || r.Int<uint32_t>() != TimeLimitsTag) return;
    uint32_t limits = r.Count(8);
    for (uint32_t i = 0; i < limits; ++i) {
        std::string name = r.Text();
        auto limit = std::make_unique<TConfigTimeLimit>();
        limit->Seconds = r.Int<uint32_t>();
        c.timeLimits_.Add(name, std::move(limit));
    }
}

std::vector<uint8_t> TConfigFileCodec::EncodeFile(TConfiguration& c) {
    std::vector<uint8_t> body = WriteBody(c);
    uint8_t* packed = nullptr;
    uint32_t packedLength = 0;
    // Compression comes before the cipher because enciphered bytes hardly shrink. The packed
    // buffer comes from malloc and is ours to free.
    c.engine_.Compress(body.data(), uint32_t(body.size()), packedLength, packed, 9);
    std::vector<uint8_t> file(8 + packedLength);
    StoreLE<int64_t>(file.data(), TConfiguration::Version);
    std::memcpy(file.data() + 8, packed, packedLength);
    std::free(packed);
    // Works in place and keeps the length. The first 8 bytes stay plain, so that DecodeFile can
    // judge the version before it deciphers anything.
    c.engine_.EncryptBuffer(c.fileCipher_, file.data() + 8, packedLength);
    return file;
}

void TConfigFileCodec::DecodeFile(TConfiguration& c, const std::vector<uint8_t>& file) {
    if (file.size() < 8) throw EConfigFormat();
    int64_t version = LoadLE<int64_t>(file.data());
    if (version < TConfiguration::Version) throw EConfigFormat();
    // A copy, since deciphering works in place and the callers still need the raw bytes for
    // knownFile_.
    std::vector<uint8_t> body(file.begin() + 8, file.end());
    c.engine_.DecryptBuffer(c.fileCipher_, body.data(), uint32_t(body.size()));
    uint8_t* plain = nullptr;
    uint32_t plainLength = 0;
    // The last argument bounds the unpacked size, so a small file cannot blow up into an unlimited
    // body.
    c.engine_.Decompress(body.data(), uint32_t(body.size()), plainLength, plain, MaxBodyLength);
    // Takes ownership before ReadBody, which may throw.
    std::unique_ptr<uint8_t, decltype(&std::free)> owned(plain, &std::free);
    ReadBody(c, plain, plainLength);
}

// --- load and save of the catalogue ---

namespace {

// False covers a file that cannot be opened, one beyond the size limit and a short read alike. An
// empty file succeeds here and is refused by DecodeFile, which wants at least 8 bytes.
bool ReadWholeFile(const std::string& name, std::vector<uint8_t>& bytes) {
    auto file = TOsFile::Open(name, oaRead, osDenyWrite);
    if (!file) return false;
    int64_t size = file->Size();
    if (size < 0 || size > kMaxFileSize) return false;
    bytes.resize(size_t(size));
    return file->ReadAt(bytes.data(), size, 0) == size;
}

// A bare "server.scf" has an empty parent path, which cannot be opened or synced as a folder; it
// becomes ".".
std::string FolderOf(const std::string& name) {
    const std::string folder = std::filesystem::path(name).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
}

// Writes the bytes under a new name beside the file (created for the owner
// alone) and syncs them; the name of that file, empty when it failed.
std::string WriteBeside(const std::string& name, const std::vector<uint8_t>& bytes) {
    // In the same folder as the target, so that the later rename stays within one file system and
    // replaces the name in one step.
    const std::string fresh = name + ".tmp";
    TFileLayer& layer = FileLayer();
    // O_NOFOLLOW makes the open fail when the temporary name is a symbolic link, instead of
    // writing through it to another file.
    const int fd = layer.Open(fresh, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::string();
    // An older file of that name keeps its mode through O_TRUNC.
    bool written = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 &&
                   FileWriteFull(fd, bytes.data(), int64_t(bytes.size()), 0) && layer.Sync(fd);
    // close stands first in the condition so that it runs even after a failed write; its own error
    // also counts as failure.
    written = ::close(fd) == 0 && written;
    if (written) return fresh;
    layer.Remove(fresh);
    return std::string();
}

// Renames the synced file over the name and syncs the folder: the name
// holds the old bytes or the new ones, never a part.
bool PutInPlace(const std::string& fresh, const std::string& name) {
    if (!FileLayer().Rename(fresh, name, true)) {
        FileLayer().Remove(fresh);
        return false;
    }
    return FileLayer().SyncFolder(FolderOf(name));
}

}  // namespace

EConfigurationUnreadable::EConfigurationUnreadable(const std::string& fileName)
    : Exception("The configuration file " + fileName +
                " cannot be read: the configuration password is not the one it was written with, or the "
                "file is damaged. It was left as it is; start the server with the right password, or put "
                "back the previous copy (" +
                ConfigBackupFileName(fileName) + ").") {}

void TConfiguration::Load() {
    std::lock_guard<TOsCriticalSection> guard(lock_);
    const std::string name = ResolvePath(fileName_);
    // Set even when there is no file yet: one that another program creates later differs from the
    // empty knownFile_ and is then taken in by the next change.
    tracksFile_ = true;
    if (!FileExists(name)) {
        SetDefaults();
        // Defaults are not written at once. The file first appears with the first change.
        modified_ = false;
        return;
    }
    try {
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(name, bytes)) throw EConfigFormat();
        TConfigFileCodec::DecodeFile(*this, bytes);
        // Only after a successful decode, so that knownFile_ stands for bytes the catalogue really
        // holds.
        knownFile_ = std::move(bytes);
    } catch (...) {
        // Nothing of it is taken, and the file stays untouched: running on
        // defaults would lose every user and database, and the next save
        // would write them over the real catalogue.
        events_.Clear();
        procedures_.Clear();
        databases_.Clear();
        users_.Clear();
        timeLimits_.Clear();
        settings_ = TConfigSettings();
        if (OnLog) OnLog(2, 14, "Configuration file " + name + " cannot be read, the server does not start");
        throw EConfigurationUnreadable(name);
    }
    modified_ = false;
}

bool TConfiguration::Reload() {
    const std::string name = ResolvePath(fileName_);
    std::vector<uint8_t> bytes;
    try {
        if (!FileExists(name) || !ReadWholeFile(name, bytes)) return false;
        // A trial read first: a file that fails halfway leaves this one whole.
        TConfiguration trial(engine_);
        // The trial needs the same password, since its cipher is built from its own copy.
        trial.SetPassword(password_);
        TConfigFileCodec::DecodeFile(trial, bytes);
    } catch (...) { return false; }
    std::lock_guard<TOsCriticalSection> guard(lock_);
    // Decodes the same bytes a second time, now into this catalogue and under the lock; the file
    // is not read again, so what was tried is what is taken.
    TakeFile(bytes);
    modified_ = false;
    return true;
}

// The caller holds lock_ and has decoded the same bytes in a trial, because the lists are emptied
// before decoding starts. Database descriptions and running flags are not in the file, so they are
// carried over by name; an entry that the new file lacks loses them. procedures_ is left alone for
// the same reason. Pointers from an earlier Find are dangling afterwards.
void TConfiguration::TakeFile(const std::vector<uint8_t>& bytes) {
    std::vector<std::pair<std::string, std::string>> descriptions;
    for (const auto& e : databases_.Entries()) descriptions.emplace_back(e.Name, e.Item->Description);
    std::vector<std::string> running;
    for (const auto& e : events_.Entries())
        if (e.Item->Running) running.push_back(e.Name);
    events_.Clear();
    databases_.Clear();
    users_.Clear();
    timeLimits_.Clear();
    TConfigFileCodec::DecodeFile(*this, bytes);
    for (const auto& [name, description] : descriptions)
        if (TConfigDatabase* db = databases_.Find(name)) db->Description = description;
    for (const std::string& name : running)
        if (TConfigEvent* e = events_.Find(name)) e->Running = 1;
    knownFile_ = bytes;
    tracksFile_ = true;
}

// Compares whole contents, not times. True means that the catalogue now agrees with the file or
// there was nothing to take; false that a changed file could not be decoded and the catalogue is
// as before. A file that exists but cannot be read counts as no change here; Save then declines to
// replace it.
bool TConfiguration::TakeOutsideChanges() {
    const std::string name = ResolvePath(fileName_);
    std::vector<uint8_t> bytes;
    // A catalogue that never read the file writes over it, as it always
    // did; a file that is gone is written anew by the next save.
    if (!tracksFile_ || !FileExists(name) || !ReadWholeFile(name, bytes) || bytes == knownFile_) return true;
    try {
        TConfiguration trial(engine_);
        trial.SetPassword(password_);
        TConfigFileCodec::DecodeFile(trial, bytes);
    } catch (...) {
        if (OnLog)
            OnLog(1, 14,
                  "The configuration file " + name +
                      " was changed by another program and cannot be read; it goes to the backup " +
                      ConfigBackupFileName(name) + " when the catalogue is saved");
        return false;
    }
    TakeFile(bytes);
    if (OnLog)
        OnLog(1, 14,
              "The configuration file " + name +
                  " was changed by another program; its catalogue was taken in before this change");
    return true;
}

// The outermost change holds the configuration folder locked (flock) from
// its look at the file to its save, so that another program's change
// cannot land in between.
TConfiguration::TChange::TChange(TConfiguration& configuration) : configuration_(configuration) {
    // Held until Release, not just for this constructor. It also guards changeDepth_ and
    // folderLock_, so it must come first.
    configuration_.lock_.lock();
    // An inner change, such as the one in Save under Changed, finds the depth above zero. It must
    // not look at the file again: that could replace the lists in the middle of the outer edit.
    if (configuration_.changeDepth_++ > 0) return;
    const std::string folder = FolderOf(ResolvePath(configuration_.fileName_));
    // The lock is on the folder because PutInPlace puts a new file under the name; a lock on the
    // file itself would stay with the replaced one.
    configuration_.folderLock_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (configuration_.folderLock_ >= 0)
        while (::flock(configuration_.folderLock_, LOCK_EX) != 0 && errno == EINTR) {}
    try {
        configuration_.TakeOutsideChanges();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so both locks and
        // the depth are given back here.
        Release();
        throw;
    }
}

TConfiguration::TChange::~TChange() { Release(); }

void TConfiguration::TChange::Release() {
    // The folder goes before lock_: once lock_ is free, another thread may start an outermost
    // change and store its own descriptor in folderLock_.
    if (--configuration_.changeDepth_ == 0 && configuration_.folderLock_ >= 0) {
        ::close(configuration_.folderLock_);  // and with it the lock
        configuration_.folderLock_ = -1;
    }
    configuration_.lock_.unlock();
}

// Failures are logged and not raised, so the methods that end in Changed go on and the change
// stays in memory.
void TConfiguration::Save() {
    std::lock_guard<TOsCriticalSection> guard(lock_);
    if (!modified_) return;
    // Outside a change (the save when the server is freed) what another
    // program wrote since is taken in first; every change of this catalogue
    // is in the file already, so the same file is written again, or none.
    TChange change(*this);
    const std::string name = ResolvePath(fileName_);
    try {
        std::vector<uint8_t> file = TConfigFileCodec::EncodeFile(*this);
        std::vector<uint8_t> previous;
        const bool exists = FileExists(name);
        // A file that cannot be read cannot be copied to the backup, so it is not replaced either.
        if (exists && !ReadWholeFile(name, previous)) throw EConfigFormat();
        // The same catalogue again (the save when the server is freed):
        // nothing to write, and the backup keeps the one before.
        if (exists && previous == file) {
            knownFile_ = std::move(file);
            return;
        }
        // The new bytes are on disk before the backup is touched; a full disk ends the save here
        // with both names unchanged.
        const std::string fresh = WriteBeside(name, file);
        if (fresh.empty()) throw EConfigFormat();
        // The file as it is goes to the backup, whole, before the new one
        // takes its name: the backup holds the catalogue before this save.
        if (exists) {
            const std::string backup = ConfigBackupFileName(name);
            const std::string kept = WriteBeside(backup, previous);
            if (kept.empty() || !PutInPlace(kept, backup)) {
                FileLayer().Remove(fresh);
                throw EConfigFormat();
            }
        }
        if (!PutInPlace(fresh, name)) throw EConfigFormat();
        // Otherwise the next change would take this catalogue's own file for one that another
        // program wrote.
        knownFile_ = std::move(file);
    } catch (...) {
        if (OnLog) OnLog(2, 14, "Server could not save configuration file to disk");
    }
}
