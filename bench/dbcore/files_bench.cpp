// Speed of the file layer under every table: cache hits and misses on a
// 100 MB file, lock and unlock cycles (one process, and with a second
// process working beside it), and write-back with and without a flush to disk.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "dbengine/core/buffered_file.h"
#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/file_catalogue.h"
#include "dbengine/core/lock_file.h"
#include "dbengine/core/table_link.h"
#include "support/temp_folder.h"

namespace {

constexpr int32_t PageSize = 4096;
constexpr int64_t FileBytes = 100LL * 1024 * 1024;
// 104,857,600 / 4096 = 25,600 pages, numbered from 1 in the calls below.
constexpr int32_t PageCount = int32_t(FileBytes / PageSize);

// Holds the engine and the scratch folder shared by the file and lock benchmarks. The session
// factory is set before Activate. On the way out the engine's files are freed before the engine
// itself, and scratch, being a member, is destroyed only after the destructor body, so the folder
// object outlives the files in it.
struct TEnv {
    TEnv() {
        engine = CreateEngineObject();
        engine->SetSessionFactory(&DataSessionFactory());
        engine->Activate();
        folder = scratch.Path();
    }
    ~TEnv() {
        EngineFiles().FreeAll();
        FreeEngineObject();
    }
    TDataEngine* engine;
    TTempFolder scratch;
    std::string folder;
};

TEnv& Env() {
    // Built on the first call and kept until the process exits, so engine start-up falls to
    // whichever benchmark asks first.
    static TEnv env;
    return env;
}

// Answers the buffered file's questions with constants: no transaction, strict change detection,
// no forced flush. No real table is needed behind the file.
struct TOwner : TTableFileOwner {
    bool InTransaction() const override { return false; }
    bool ChangedSinceOpen() const override { return true; }
    void SetChangedSinceOpen() override {}
    bool StrictChangeDetection() const override { return true; }
    bool ForceBufferFlush() const override { return false; }
    std::string GetTableName() const override { return "bench"; }
    std::string GetTableDisplayName() const override { return "bench"; }
};

// The least a buffered file needs: plain pages of PageSize starting at offset 0, with no header to
// keep up. The cache limit comes from the constructor, which is how each benchmark picks its own
// ratio of cache to file.
class TPageFile : public TBufferedFile {
public:
    TPageFile(TTableFileOwner* owner, int32_t cached) : TBufferedFile(owner), cached_(cached) {}
    TBuffer* NewBuffer() override { return new TBuffer(this); }
    [[noreturn]] void RaiseCorrupt() override { RaiseEngineError(ISAM_INDEXCORRUPT); }
    void CheckCapacity() override {}
    // Keeps BufferCount in step with appended pages; WriteBack relies on it to work out the next
    // page number.
    void BufferAppended() override { ++count; }
    int32_t MaxCachedBuffers() override { return cached_; }
    int32_t MaxReadAhead() override { return 1; }
    int32_t BufferSize() override { return PageSize; }
    int32_t AllocStep() override { return 4096; }
    int64_t DataStart() override { return 0; }
    int32_t BufferCount() override { return count; }
    int32_t ChangeCounter() override { return 0; }
    int32_t PoolSize() override { return 4; }
    int32_t RecentProbe() override { return 2; }
    int32_t ListGrowth() override { return 4; }
    void MarkHeaderChanged() override {}
    bool HeaderChanged() override { return false; }
    int32_t count = 0;

private:
    int32_t cached_;
};

// The 100 MB file, written once.
std::string BigFile() {
    // The lambda runs once, on the first call, and later calls only copy the name. The TEngineFile
    // used for writing is gone before any benchmark opens the file.
    static std::string name = [] {
        std::string n = Env().folder + "big.idx";
        TEngineFile f;
        f.FileName = n;
        f.CreateFile();
        std::vector<uint8_t> chunk(1 << 20, 0x5A);
        // Chunks of 1 MiB, so 100 writes fill the file exactly.
        for (int64_t at = 0; at < FileBytes; at += int64_t(chunk.size()))
            f.WriteAt(at, chunk.data(), int64_t(chunk.size()));
        return n;
    }();
    return name;
}

void CacheHits(benchmark::State& state) {
    TOwner owner;
    TPageFile file(&owner, 1024);
    file.FileName = BigFile();
    file.Open();
    // A new TPageFile starts with a count of 0 although the file on disk is full, so the page
    // count is set by hand before any page is asked for.
    file.count = PageCount;
    file.ResetCache();
    std::mt19937 random(1);
    std::vector<int32_t> numbers(4096);
    for (int32_t& n : numbers) n = int32_t(random() % 1000) + 1;  // all fit in the cache
    size_t i = 0;
    for (auto _ : state) {
        TBuffer* b = nullptr;
        // The mask wraps the index at 4096, the size of numbers, which must stay a power of two.
        // Picking the page numbers beforehand keeps the random generator out of the timing.
        file.GetBuffer(nullptr, 0, b, 0, false, numbers[i++ & 4095]);
        UnpinBuffer(b);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CacheHits);

void CacheMisses(benchmark::State& state) {
    TOwner owner;
    // 256 cached pages against 25,600 in the file: a random page is in the cache about once in 100
    // tries, so hit_ratio should settle near 0.01.
    TPageFile file(&owner, 256);
    file.FileName = BigFile();
    file.Open();
    file.count = PageCount;
    file.ResetCache();
    std::mt19937 random(2);
    for (auto _ : state) {
        TBuffer* b = nullptr;
        file.GetBuffer(nullptr, 0, b, 0, false, int32_t(random() % PageCount) + 1);
        UnpinBuffer(b);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["hit_ratio"] = double(file.Hits) / double(file.Hits + file.Misses);
}
BENCHMARK(CacheMisses);

void WriteBack(benchmark::State& state) {
    const bool flushToDisk = state.range(0) != 0;
    TOwner owner;
    // 2048 cached pages leave ample room for the 256 written per round, so the writing is left to
    // FlushDirty rather than forced by a full cache.
    TPageFile file(&owner, 2048);
    file.FileName = Env().folder + "write.idx";
    file.CreateFile();
    file.ResetCache();
    std::vector<uint8_t> page(PageSize, 0x33);
    for (auto _ : state) {
        for (int32_t n = 1; n <= 256; ++n) {
            TBuffer* b = nullptr;
            // The first round appends and later rounds rewrite. With count at 0, n = 1 asks for
            // page 1; BufferAppended raises count to 1, and n = 2 then asks for page 2. From the
            // second round on, n <= 256 = count, so existing pages are used.
            file.GetBuffer(nullptr, 0, b, 0, false, n <= file.count ? n : file.count + 1);
            b->SetImage(page.data());
            UnpinBuffer(b);
        }
        file.FlushDirty();
        // FlushDirty runs first, so that the cached pages have been handed to the file before it
        // is flushed.
        if (flushToDisk) file.Flush();
    }
    state.SetBytesProcessed(state.iterations() * 256 * PageSize);
}
// Waiting for the disk uses hardly any CPU time, so wall-clock time is what must be measured.
BENCHMARK(WriteBack)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

TDataDirectory* BenchDatabase() {
    // Opened once and shared by both lock benchmarks.
    static TDataDirectory* db = [] {
        TDataSession* session = Env().engine->GetCurrentSession();
        return session->OpenDataDirectory("", Env().folder);
    }();
    return db;
}

void LockCycles(benchmark::State& state) {
    // Reading and writing use differently named tables, so the two variants do not share a slot.
    TDataTableLocks* slot = BenchDatabase()->Locks->GetTableLocks(state.range(0) ? "written" : "read");
    for (auto _ : state) {
        if (state.range(0)) {
            slot->WriteLock(true);
            slot->WriteUnlock(true);
        } else {
            slot->ReadLock();
            slot->ReadUnlock();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LockCycles)->Arg(0)->Arg(1);

// The same with another process reading the same table all the while.
void LockCyclesBesideAnotherProcess(benchmark::State& state) {
    TDataDirectory* db = BenchDatabase();
    // Called before the fork for its effect alone; the result is dropped, and each process asks
    // for its own slot afterwards.
    db->Locks->GetTableLocks("shared");
    std::string folder = Env().folder;
    pid_t child = fork();
    if (child == 0) {
        // The child starts with a copy of the parent's engine state. It drops the inherited files
        // and opens the directory through a session of its own, so it acts as a separate user of
        // the table.
        EngineFiles().FreeAll();
        TDataSession* session = Env().engine->NewSession();
        TDataDirectory* other = session->OpenDataDirectory("", folder);
        TDataTableLocks* slot = other->Locks->GetTableLocks("shared");
        // The child never leaves this loop, so it does not return into the benchmark library or
        // run the parent's static destructors. It ends only when the parent kills it.
        for (;;) {
            slot->ReadLock();
            slot->ReadUnlock();
        }
    }
    TDataTableLocks* slot = db->Locks->GetTableLocks("shared");
    for (auto _ : state) {
        slot->ReadLock();
        slot->ReadUnlock();
    }
    kill(child, SIGKILL);
    // Collects the child's exit status, so no zombie process is left behind.
    waitpid(child, nullptr, 0);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LockCyclesBesideAnotherProcess);

}  // namespace
