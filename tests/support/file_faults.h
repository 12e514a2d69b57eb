#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/file_layer.h"

// The calls of the file layer a fault can hit.
enum TFileCall : unsigned {
    fcOpen = 1,
    fcRead = 2,
    fcWrite = 4,
    fcSync = 8,
    fcTruncate = 16,
    fcRename = 32,
    fcRemove = 64,
    fcAll = 127,
};

// What a fault does: the call fails (errno given), or a transfer moves only
// part of its bytes (at least one fewer than asked, at least one when it
// asked for more than one).
enum TFaultKind { fkFail, fkShort };

// A file layer for tests: it passes every call on to the layer it replaces,
// counts the calls on files under a folder, and hits the n-th of them with a
// fault. Installed for its lifetime; it knows the files opened while it is
// installed (a file opened before is never hit when a folder is given).
//
//   TFaultyFileLayer faults(folder.Path());
//   faults.Arm(fcWrite | fcSync, 3, fkFail);   // the third write or sync fails
//   ... run, check: an error was raised, or the data is intact
//   faults.Disarm();                            // the disk works again
class TFaultyFileLayer : public TFileLayer {
public:
    explicit TFaultyFileLayer(std::string folder = {});
    ~TFaultyFileLayer() override;
    TFaultyFileLayer(const TFaultyFileLayer&) = delete;
    TFaultyFileLayer& operator=(const TFaultyFileLayer&) = delete;

    // From now on, the n-th call (from 1) of the kinds in `calls` is hit;
    // with `sticky` every later one of those kinds fails (a disk that stays
    // full; after a short transfer, one that has just filled up). Restarts
    // the count.
    void Arm(unsigned calls, int64_t n, TFaultKind kind, bool sticky = false, int error = ENOSPC);
    void Disarm();
    // Counts and hits only files under this folder (all files when empty).
    void Watch(const std::string& folder);
    // Whether the armed fault has hit a call.
    bool Fired() const;
    // Syncs are counted and hit but not passed on (the test needs no
    // durability, and syncs are slow).
    void SkipSyncs(bool skip) { skipSyncs_ = skip; }
    // Calls of those kinds counted since the last Arm or ResetCounts.
    int64_t Count(unsigned calls) const;
    void ResetCounts();

    int Open(const std::string& path, int flags, unsigned mode) override;
    int64_t ReadAt(int fd, void* buffer, int64_t count, int64_t offset) override;
    int64_t WriteAt(int fd, const void* buffer, int64_t count, int64_t offset) override;
    bool Sync(int fd) override;
    bool Truncate(int fd, int64_t size) override;
    bool Rename(const std::string& from, const std::string& to, bool replace) override;
    bool Remove(const std::string& path) override;

private:
    // Counts a call; answers the fault to apply: 0 none, else the kind + 1.
    int Hit(TFileCall call, bool watched);
    bool Watched(const std::string& path) const;
    bool WatchedFd(int fd);

    TFileLayer* below_;
    std::string folder_;
    mutable std::mutex lock_;
    std::map<int, bool> watchedFds_;
    std::map<unsigned, int64_t> counts_;
    unsigned armedCalls_ = 0;
    int64_t armedAt_ = 0;
    int64_t seen_ = 0;
    TFaultKind kind_ = fkFail;
    bool sticky_ = false;
    int error_ = ENOSPC;
    bool fired_ = false;
    bool skipSyncs_ = false;
};

// Runs a workload once for every n at which a fault of `calls` can hit it,
// until one n no longer reaches a call: `run(n)` sets up, arms the layer
// with n, runs and checks. Answers how many n were tried.
template <typename Run>
int64_t ForEachFaultPoint(TFaultyFileLayer& layer, Run run, int64_t limit = 10000) {
    int64_t n = 1;
    for (; n <= limit; ++n) {
        run(n);
        bool fired = layer.Fired();
        layer.Disarm();
        if (!fired) break;
    }
    return n;
}

// Every way a fault can hit a workload: each mode (fails once, fails from
// then on, moves part of the bytes, moves part and fails from then on), at
// each n that the workload reaches.
// `body(arm)` sets up, calls arm() right before the operation under test,
// runs it and checks; the layer is disarmed after each run.
template <typename Body>
void ForEveryFault(TFaultyFileLayer& layer, unsigned calls, Body body) {
    struct TMode {
        const char* name;
        TFaultKind kind;
        bool sticky;
    };
    const TMode modes[] = {{"fails once", fkFail, false},
                           {"fails from then on", fkFail, true},
                           {"moves part", fkShort, false},
                           {"moves part, then fails", fkShort, true}};
    for (const TMode& mode : modes) {
        SCOPED_TRACE(mode.name);
        int64_t points = ForEachFaultPoint(layer, [&](int64_t n) {
            SCOPED_TRACE("call " + std::to_string(n));
            body([&] { layer.Arm(calls, n, mode.kind, mode.sticky); });
        });
        EXPECT_GT(points, 1) << "the workload never reached the calls";
    }
}

// A file layer for power-cut tests: it passes every call on to the layer it
// replaces and records, for the files of one folder (no subfolders), every
// change a power cut could lose: writes, truncations, syncs, creations,
// renames, removals and syncs of the folder. From the record it builds the
// disk states a power cut after any call may leave. Files are followed by
// identity, not name: a rename moves a file's contents with it.
//
//   TPowerCutRecorder recorder(folder);      // the folder as it is now counts as on the disk
//   ... run the workload, noting recorder.Count() at its steps ...
//   recorder.Stop();
//   TDiskState s = recorder.StateAt(k, random);  // a power cut after the k-th call
//   s.WriteTo(scratch);
class TPowerCutRecorder : public TFileLayer {
public:
    struct TOp {
        enum TKind { opWrite, opTruncate, opSync, opCreate, opRename, opRemove, opSyncFolder } Kind;
        int File = -1;         // write, truncate, sync, create: the file's identity
        std::string Name, To;  // create, rename, remove: names in the folder
        int64_t Offset = 0;    // write: where; truncate: the new size
        std::vector<uint8_t> Bytes;
    };
    // Names -> contents.
    using TDiskState = std::map<std::string, std::vector<uint8_t>>;

    explicit TPowerCutRecorder(std::string folder);
    ~TPowerCutRecorder() override;
    TPowerCutRecorder(const TPowerCutRecorder&) = delete;
    TPowerCutRecorder& operator=(const TPowerCutRecorder&) = delete;

    // Ends the recording (the layer below is installed again).
    void Stop();
    // The calls recorded so far.
    int64_t Count() const;
    const std::vector<TOp>& Ops() const { return ops_; }
    // Everything so far reaches the disk (the system wrote back its cache).
    void Barrier();

    // The folder after the first k calls, none lost (a killed process).
    TDiskState KilledAt(int64_t k) const;
    // A state a power cut after the first k calls may leave: what each file
    // held at its last sync kept, then a random prefix or subset of its
    // later changes (the last one kept torn at 512-byte sectors, now and
    // then); the folder's entries as at its last sync, then a random
    // prefix of its later changes.
    template <typename Random>
    TDiskState PowerCutAt(int64_t k, Random& random) const {
        return Build(k, [&](uint32_t n) { return n == 0 ? 0u : uint32_t(random() % n); });
    }
    // Writes a state into an empty folder.
    static void WriteTo(const TDiskState& state, const std::string& folder);

    int Open(const std::string& path, int flags, unsigned mode) override;
    int64_t WriteAt(int fd, const void* buffer, int64_t count, int64_t offset) override;
    bool Sync(int fd) override;
    bool SyncFolder(const std::string& path) override;
    bool Truncate(int fd, int64_t size) override;
    bool Rename(const std::string& from, const std::string& to, bool replace) override;
    bool Remove(const std::string& path) override;

private:
    // draw(n) answers a number below n; nullptr draws nothing: none lost.
    TDiskState Build(int64_t k, const std::function<uint32_t(uint32_t)>& draw) const;
    // The name in the folder of a path ("" when outside it).
    std::string NameOf(const std::string& path) const;
    int FileOf(int fd);
    void Add(TOp op);

    TFileLayer* below_;
    bool installed_ = true;
    std::string folder_;
    mutable std::mutex lock_;
    std::map<std::string, int> names_;           // the folder now: name -> file
    std::map<int, int> fds_;                     // open descriptors of files of the folder
    std::map<int, std::vector<uint8_t>> start_;  // each file's bytes when the recording began
    std::map<std::string, int> startNames_;
    int nextFile_ = 0;
    std::vector<TOp> ops_;
};
