/*
 * Two test layers that stand between the program's file calls and the layer installed before them.
 * One counts calls and makes a chosen one fail or move fewer bytes. The other lets its calls
 * through, logs the changes that succeeded, and later replays the log over a snapshot of the
 * folder. Contents and names are replayed apart, linked by file numbers, because syncing a file
 * and syncing its folder make different things durable. Both note descriptors at open, since
 * reads, writes and syncs bring no path. Each guards its tables with a mutex that is not held
 * while the layer below works.
 */
#include "support/file_faults.h"

#include <unistd.h>

TFaultyFileLayer::TFaultyFileLayer(std::string folder) : below_(&FileLayer()), folder_(std::move(folder)) {
    SetFileLayer(this);
}

// Puts back the layer found at construction, so stacked layers have to go in the reverse order of
// their creation.
TFaultyFileLayer::~TFaultyFileLayer() { SetFileLayer(below_ == this ? nullptr : below_); }

void TFaultyFileLayer::Arm(unsigned calls, int64_t n, TFaultKind kind, bool sticky, int error) {
    std::lock_guard guard(lock_);
    armedCalls_ = calls;
    armedAt_ = n;
    seen_ = 0;
    kind_ = kind;
    sticky_ = sticky;
    error_ = error;
    fired_ = false;
    counts_.clear();
}

void TFaultyFileLayer::Disarm() {
    std::lock_guard guard(lock_);
    // Only the mask is cleared; Fired and Count still answer for the run that just ended.
    armedCalls_ = 0;
}

void TFaultyFileLayer::Watch(const std::string& folder) {
    std::lock_guard guard(lock_);
    folder_ = folder;
}

bool TFaultyFileLayer::Fired() const {
    std::lock_guard guard(lock_);
    return fired_;
}

// Each key of counts_ is a single bit, so a mask sums several kinds: fcWrite | fcSync is 12 and
// adds the counts under 4 and 8.
int64_t TFaultyFileLayer::Count(unsigned calls) const {
    std::lock_guard guard(lock_);
    int64_t total = 0;
    for (const auto& [call, count] : counts_)
        if (call & calls) total += count;
    return total;
}

void TFaultyFileLayer::ResetCounts() {
    std::lock_guard guard(lock_);
    counts_.clear();
}

bool TFaultyFileLayer::Watched(const std::string& path) const {
    return folder_.empty() || path.compare(0, folder_.size(), folder_) == 0;
}

bool TFaultyFileLayer::WatchedFd(int fd) {
    std::lock_guard guard(lock_);
    auto it = watchedFds_.find(fd);
    // A descriptor not opened through this layer counts as watched only when no folder is set.
    return it != watchedFds_.end() ? it->second : folder_.empty();
}

// Armed with fcWrite | fcSync at 3, the calls write, read, sync, write bring seen_ to 1, 1, 2, 3,
// and the last write is hit. The read still goes into counts_.
int TFaultyFileLayer::Hit(TFileCall call, bool watched) {
    if (!watched) return 0;
    std::lock_guard guard(lock_);
    ++counts_[call];
    if (!(armedCalls_ & call)) return 0;
    // Leaves before seen_ moves, so for a single short transfer n counts reads and writes alone.
    // In sticky mode the other kinds count too.
    if (kind_ == fkShort && !sticky_ && !(call & (fcRead | fcWrite))) return 0;  // only transfers are short
    ++seen_;
    if (seen_ == armedAt_) {
        fired_ = true;
        // The added 1 keeps 0 free for no fault, as fkFail is itself 0. A call that is no transfer
        // cannot be short, so it fails instead.
        return int(call & (fcRead | fcWrite) ? kind_ : fkFail) + 1;
    }
    if (sticky_ && seen_ > armedAt_) return int(fkFail) + 1;
    return 0;
}

int TFaultyFileLayer::Open(const std::string& path, int flags, unsigned mode) {
    bool watched = Watched(path);
    // A hit open never reaches the layer below, so it neither creates nor truncates the file.
    if (Hit(fcOpen, watched)) {
        errno = error_;
        return -1;
    }
    int fd = below_->Open(path, flags, mode);
    if (fd >= 0) {
        std::lock_guard guard(lock_);
        watchedFds_[fd] = watched;  // descriptor numbers are reused: the last open decides
    }
    return fd;
}

int64_t TFaultyFileLayer::ReadAt(int fd, void* buffer, int64_t count, int64_t offset) {
    switch (Hit(fcRead, WatchedFd(fd))) {
    case fkFail + 1: errno = error_; return -1;
    case fkShort + 1:
        // 7 bytes become 3. A request for 1 byte stays whole, because 0 would look like the end of
        // the file, yet the fault counts as fired.
        if (count > 1) count = count / 2;
        break;
    }
    return below_->ReadAt(fd, buffer, count, offset);
}

int64_t TFaultyFileLayer::WriteAt(int fd, const void* buffer, int64_t count, int64_t offset) {
    switch (Hit(fcWrite, WatchedFd(fd))) {
    case fkFail + 1: errno = error_; return -1;
    case fkShort + 1:
        if (count > 1) count = count / 2;
        break;
    }
    return below_->WriteAt(fd, buffer, count, offset);
}

bool TFaultyFileLayer::Sync(int fd) {
    if (Hit(fcSync, WatchedFd(fd))) return errno = error_, false;
    // Reached only after Hit, so skipped syncs are still counted and can still fail.
    return skipSyncs_ || below_->Sync(fd);
}

bool TFaultyFileLayer::Truncate(int fd, int64_t size) {
    if (Hit(fcTruncate, WatchedFd(fd))) return errno = error_, false;
    return below_->Truncate(fd, size);
}

bool TFaultyFileLayer::Rename(const std::string& from, const std::string& to, bool replace) {
    if (Hit(fcRename, Watched(from) || Watched(to))) return errno = error_, false;
    return below_->Rename(from, to, replace);
}

bool TFaultyFileLayer::Remove(const std::string& path) {
    if (Hit(fcRemove, Watched(path))) return errno = error_, false;
    return below_->Remove(path);
}

// ---------------------------------------------------------------------------
// TPowerCutRecorder

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

std::vector<uint8_t> ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// Bytes between the old end and the offset become zero, as in a file with a hole: 2 bytes written
// at 6 into a 4-byte file give 8 bytes, with 4 and 5 zero.
void WriteInto(std::vector<uint8_t>& file, int64_t offset, const uint8_t* bytes, int64_t count) {
    if (int64_t(file.size()) < offset + count) file.resize(size_t(offset + count), 0);
    std::copy(bytes, bytes + count, file.begin() + offset);
}

}  // namespace

TPowerCutRecorder::TPowerCutRecorder(std::string folder) : below_(&FileLayer()), folder_(std::move(folder)) {
    while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        if (!entry.is_regular_file()) continue;
        const int file = nextFile_++;
        names_[entry.path().filename().string()] = file;
        start_[file] = ReadWhole(entry.path().string());
    }
    // Build replays from this copy, while names_ goes on following the live folder.
    startNames_ = names_;
    SetFileLayer(this);
}

TPowerCutRecorder::~TPowerCutRecorder() { Stop(); }

void TPowerCutRecorder::Stop() {
    // The destructor calls Stop again; without this check it would reinstall the old layer over
    // whatever was installed since.
    if (!installed_) return;
    installed_ = false;
    SetFileLayer(below_ == this ? nullptr : below_);
}

int64_t TPowerCutRecorder::Count() const {
    std::lock_guard guard(lock_);
    return int64_t(ops_.size());
}

void TPowerCutRecorder::Add(TOp op) {
    std::lock_guard guard(lock_);
    ops_.push_back(std::move(op));
}

void TPowerCutRecorder::Barrier() {
    std::lock_guard guard(lock_);
    // Pushes directly rather than through Add, which would lock the same non-recursive mutex
    // again.
    for (const auto& [name, file] : names_) ops_.push_back({TOp::opSync, file, {}, {}, 0, {}});
    ops_.push_back({TOp::opSyncFolder, -1, {}, {}, 0, {}});
}

// With the folder /d, the path /d/a gives "a", while /d/sub/a and /dx/a give "".
std::string TPowerCutRecorder::NameOf(const std::string& path) const {
    if (path.size() <= folder_.size() + 1 || path.compare(0, folder_.size(), folder_) != 0 ||
        path[folder_.size()] != '/')
        return {};
    const std::string name = path.substr(folder_.size() + 1);
    return name.find('/') == std::string::npos ? name : std::string();
}

int TPowerCutRecorder::FileOf(int fd) {
    std::lock_guard guard(lock_);
    auto it = fds_.find(fd);
    return it == fds_.end() ? -1 : it->second;
}

int TPowerCutRecorder::Open(const std::string& path, int flags, unsigned mode) {
    const std::string name = NameOf(path);
    struct stat st {};
    // Has to be asked before the open, which may itself create the file.
    const bool existed = ::stat(path.c_str(), &st) == 0;
    const int fd = below_->Open(path, flags, mode);
    if (fd < 0) return fd;
    std::lock_guard guard(lock_);
    // Dropped even when the new file lies outside the folder; otherwise its writes would be logged
    // under the file that had this number before.
    fds_.erase(fd);  // descriptor numbers are reused
    if (name.empty() || (existed && !S_ISREG(st.st_mode))) return fd;
    auto it = names_.find(name);
    if (!existed || it == names_.end()) {
        // New here, or made behind the layer's back (then as it is now).
        const int file = nextFile_++;
        if (existed) start_[file] = ReadWhole(path);
        if (!existed) ops_.push_back({TOp::opCreate, file, name, {}, 0, {}});
        names_[name] = file;
        it = names_.find(name);
    }
    fds_[fd] = it->second;
    // O_TRUNC is logged as a truncation to size 0, so a power cut can lose it like any other
    // change.
    if (flags & O_TRUNC) ops_.push_back({TOp::opTruncate, it->second, {}, {}, 0, {}});
    return fd;
}

int64_t TPowerCutRecorder::WriteAt(int fd, const void* buffer, int64_t count, int64_t offset) {
    const int64_t done = below_->WriteAt(fd, buffer, count, offset);
    const int file = FileOf(fd);
    if (file >= 0 && done > 0) {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        // Logs the bytes that the layer below reports as written, so a short write is replayed
        // short.
        Add({TOp::opWrite, file, {}, {}, offset, std::vector<uint8_t>(bytes, bytes + done)});
    }
    return done;
}

bool TPowerCutRecorder::Sync(int fd) {
    const bool done = below_->Sync(fd);
    const int file = FileOf(fd);
    // A failed sync is left out, as it must not make earlier writes count as durable.
    if (file >= 0 && done) Add({TOp::opSync, file, {}, {}, 0, {}});
    return done;
}

bool TPowerCutRecorder::SyncFolder(const std::string& path) {
    const bool done = below_->SyncFolder(path);
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (done && folder == folder_) Add({TOp::opSyncFolder, -1, {}, {}, 0, {}});
    return done;
}

bool TPowerCutRecorder::Truncate(int fd, int64_t size) {
    const bool done = below_->Truncate(fd, size);
    const int file = FileOf(fd);
    if (file >= 0 && done) Add({TOp::opTruncate, file, {}, {}, size, {}});
    return done;
}

bool TPowerCutRecorder::Rename(const std::string& from, const std::string& to, bool replace) {
    const bool done = below_->Rename(from, to, replace);
    const std::string a = NameOf(from), b = NameOf(to);
    if (!done || (a.empty() && b.empty())) return done;
    std::lock_guard guard(lock_);
    if (a.empty()) {
        // Moved in from elsewhere: a new file, as it is now.
        const int file = nextFile_++;
        start_[file] = ReadWhole(to);
        ops_.push_back({TOp::opCreate, file, b, {}, 0, {}});
        names_[b] = file;
    } else if (b.empty()) {
        // Moved out of the folder: for the record this is the same as a removal.
        ops_.push_back({TOp::opRemove, -1, a, {}, 0, {}});
        names_.erase(a);
    } else {
        ops_.push_back({TOp::opRename, -1, a, b, 0, {}});
        // The name b now leads to a's file number. A file that b named before keeps its bytes in
        // the record and returns if the cut loses this rename.
        if (names_.count(a)) names_[b] = names_[a];
        names_.erase(a);
    }
    return done;
}

bool TPowerCutRecorder::Remove(const std::string& path) {
    const bool done = below_->Remove(path);
    const std::string name = NameOf(path);
    if (done && !name.empty()) {
        std::lock_guard guard(lock_);
        ops_.push_back({TOp::opRemove, -1, name, {}, 0, {}});
        // Open descriptors stay in fds_, so later writes to the removed file are still logged;
        // they show when the cut loses the removal.
        names_.erase(name);
    }
    return done;
}

TPowerCutRecorder::TDiskState TPowerCutRecorder::KilledAt(int64_t k) const { return Build(k, nullptr); }

// Works in two passes over the first k calls, first the bytes of each file number, then the names
// that point to them. An empty draw skips every choice and replays all calls.
TPowerCutRecorder::TDiskState TPowerCutRecorder::Build(int64_t k,
                                                       const std::function<uint32_t(uint32_t)>& draw) const {
    std::lock_guard guard(lock_);
    k = std::min<int64_t>(k, int64_t(ops_.size()));
    // Where each file, and the folder, was last synced.
    std::map<int, int64_t> lastSync;
    // -1 stands for no folder sync yet; the scans below then start at call 0 and all name changes
    // can be lost.
    int64_t lastFolderSync = -1;
    for (int64_t i = 0; i < k; ++i) {
        if (ops_[size_t(i)].Kind == TOp::opSync) lastSync[ops_[size_t(i)].File] = i;
        if (ops_[size_t(i)].Kind == TOp::opSyncFolder) lastFolderSync = i;
    }
    // Each file's bytes: everything up to its last sync, then what the
    // draw keeps of its later changes.
    std::map<int, std::vector<uint8_t>> files = start_;
    std::map<int, std::vector<const TOp*>> later;
    for (int64_t i = 0; i < k; ++i) {
        const TOp& op = ops_[size_t(i)];
        if (op.Kind != TOp::opWrite && op.Kind != TOp::opTruncate) continue;
        auto synced = lastSync.find(op.File);
        // For write, sync, write on one file, the first write is applied at once and the second
        // goes to `later`, where the draw decides on it.
        if (draw && (synced == lastSync.end() || synced->second < i)) {
            later[op.File].push_back(&op);
            continue;
        }
        std::vector<uint8_t>& bytes = files[op.File];
        if (op.Kind == TOp::opWrite)
            WriteInto(bytes, op.Offset, op.Bytes.data(), int64_t(op.Bytes.size()));
        else
            bytes.resize(size_t(op.Offset), 0);
    }
    for (auto& [file, changes] : later) {
        std::vector<const TOp*> kept;
        // One time in two a prefix survives: with 3 changes, draw(4) keeps the first 0 to 3.
        // Otherwise each change is kept or lost by itself, as a disk may write them out of order.
        if (draw(2) == 0) {
            kept.assign(changes.begin(), changes.begin() + draw(uint32_t(changes.size()) + 1));
        } else {
            for (const TOp* op : changes)
                if (draw(2)) kept.push_back(op);
        }
        std::vector<uint8_t>& bytes = files[file];
        for (size_t i = 0; i < kept.size(); ++i) {
            const TOp& op = *kept[i];
            if (op.Kind == TOp::opTruncate) {
                bytes.resize(size_t(op.Offset), 0);
                continue;
            }
            // Short-circuiting means draw(3) is asked for the last kept change alone, so a write
            // there is torn one time in three.
            if (i + 1 < kept.size() || draw(3) != 0) {
                WriteInto(bytes, op.Offset, op.Bytes.data(), int64_t(op.Bytes.size()));
                continue;
            }
            // Torn: some of its 512-byte sectors reached the disk.
            const int64_t end = op.Offset + int64_t(op.Bytes.size());
            for (int64_t at = op.Offset; at < end;) {
                // Pieces end at sector bounds of the file: 1000 bytes at offset 700 split into
                // 700-1024, 1024-1536 and 1536-1700.
                const int64_t next = std::min(end, (at / 512 + 1) * 512);
                // A piece not drawn leaves the old bytes, or zeros if a later piece extends the
                // file past it.
                if (draw(2)) WriteInto(bytes, at, op.Bytes.data() + (at - op.Offset), next - at);
                at = next;
            }
        }
    }
    // The folder: its entries at its last sync, then a prefix of the rest.
    std::map<std::string, int> names = startNames_;
    int64_t folderEnd = k;
    if (draw) {
        int64_t after = 0;
        // Writes and file syncs are passed over, since only creations, renames and removals change
        // the folder's entries.
        for (int64_t i = lastFolderSync + 1; i < k; ++i) {
            const auto kind = ops_[size_t(i)].Kind;
            after += kind == TOp::opCreate || kind == TOp::opRename || kind == TOp::opRemove;
        }
        int64_t keep = draw(uint32_t(after) + 1);
        // Stops at the first name change beyond the quota. After a folder sync, create, write,
        // rename, remove with keep 2 end at the remove, which is lost.
        for (folderEnd = lastFolderSync + 1; folderEnd < k; ++folderEnd) {
            const auto kind = ops_[size_t(folderEnd)].Kind;
            if (kind == TOp::opCreate || kind == TOp::opRename || kind == TOp::opRemove) {
                if (keep == 0) break;
                --keep;
            }
        }
    }
    for (int64_t i = 0; i < folderEnd; ++i) {
        const TOp& op = ops_[size_t(i)];
        if (op.Kind == TOp::opCreate) {
            names[op.Name] = op.File;
        } else if (op.Kind == TOp::opRename) {
            auto it = names.find(op.Name);
            // A name that is absent at this point of the replay has nothing to move, so the rename
            // is passed over.
            if (it != names.end()) {
                const int file = it->second;
                names.erase(it);
                names[op.To] = file;
            }
        } else if (op.Kind == TOp::opRemove) {
            names.erase(op.Name);
        }
    }
    TDiskState state;
    // Starts from the names, so a file without one drops out. A created file whose writes were all
    // lost has no entry in `files` and comes out empty.
    for (const auto& [name, file] : names) state[name] = files[file];
    return state;
}

// Replaces files of the same name but removes no others, which is why the folder should be empty
// to match the state.
void TPowerCutRecorder::WriteTo(const TDiskState& state, const std::string& folder) {
    for (const auto& [name, bytes] : state) {
        std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
}
