// The floor under the cursors: raw index page reads and writes through a
// table's cache (hits, misses from disk, write-back), and record lock
// cycles of a shared table, alone and with a second process locking other
// records of the same table all the while.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/data_types.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/file_catalogue.h"
#include "dbengine/tables/data_table.h"

namespace {

constexpr int32_t PageSize = 4096;
constexpr int32_t PageCount = 8192;  // 32 MB of index pages

struct TEnv {
    TEnv() {
        engine = CreateEngineObject();
        engine->SetSessionFactory(&DataSessionFactory());
        engine->Activate();
        InstallDataTableFactory();
        char pattern[] = "/tmp/zid-tables-bench-XXXXXX";
        folder = std::string(mkdtemp(pattern)) + "/";
        session = engine->NewSession();
        database = session->OpenDataDirectory("", folder);
        CreateTable();
    }
    ~TEnv() {
        session->FreeAllDatabases();
        engine->FreeSession(session);
        EngineFiles().FreeAll();
        FreeEngineObject();
        std::filesystem::remove_all(folder);
    }
    void CreateTable() {
        std::vector<TFieldDefinition> fields(1);
        fields[0].SetNumber(1);
        fields[0].SetName("Value");
        fields[0].SetDataType(dtInteger);
        fields[0].ComputePhysical();
        fields[0].SetOffset(RecordHeaderSize);
        std::vector<TIndexDefinition> defs(IndexSlotCount);
        defs[0] = TIndexDefinition::DefaultPrimary();
        defs[TextSlot()].SetName(TextIndexName);
        defs[TextSlot()].SetKeySize(68);
        defs[TextSlot()].SetCompression(icFull);
        defs[TextSlot()].SetUncounted(true);
        TDirectoryTable* t = database->CreateTable("bench", false, [&](TDirectoryTable& table) {
            static_cast<TDataTable&>(table).CreateFiles(0, 0, defs.data(), 0, fields.data(), 1, -1, 512,
                                                        PageSize, "", "", false, 0);
        });
        auto* table = static_cast<TDataTable*>(t);
        for (int32_t n = 0; n < PageCount; ++n) {
            TPage* page = table->IndexFile->TakeFreePage(nullptr, 0);
            page->SetPageKind(pkLeaf);
            page->Unpin();
            if (n % 256 == 255) table->WriteChanges(true, false, false, false, false);
        }
        table->WriteChanges(true, false, false, false, false);
        database->CloseTable(t, false, false, false);
    }
    static int32_t TextSlot() { return TextIndexSlot; }

    TDataEngine* engine;
    std::string folder;
    TDataSession* session;
    TDataDirectory* database;
};

TEnv& Env() {
    static TEnv env;
    return env;
}

TDataTable* OpenBench(bool exclusive) {
    return static_cast<TDataTable*>(Env().database->OpenTable("bench", exclusive, false, false, false));
}

void CloseBench(TDataTable* table) {
    TDirectoryTable* t = table;
    Env().database->CloseTable(t, true, false, false);
}

// Pages already in the cache.
void PageReadsCached(benchmark::State& state) {
    TDataTable* table = OpenBench(true);
    for (int32_t n = 1; n <= 16; ++n) {
        TPage* p = nullptr;
        table->GetPage(nullptr, 0, n, p);
        p->Unpin();
    }
    int32_t n = 0;
    for (auto _ : state) {
        TPage* p = nullptr;
        table->GetPage(nullptr, 0, n % 16 + 1, p);
        p->Unpin();
        ++n;
    }
    state.SetBytesProcessed(state.iterations() * PageSize);
    CloseBench(table);
}
BENCHMARK(PageReadsCached);

// Pages read from the file in random order (the operating system's cache
// holds the file; the table's cache keeps 16 pages).
void PageReadsFromFile(benchmark::State& state) {
    TDataTable* table = OpenBench(true);
    std::mt19937 random(1);
    for (auto _ : state) {
        TPage* p = nullptr;
        table->GetPage(nullptr, 0, int32_t(random() % PageCount) + 1, p);
        p->Unpin();
    }
    state.SetBytesProcessed(state.iterations() * PageSize);
    CloseBench(table);
}
BENCHMARK(PageReadsFromFile);

// A page changed and written back; with the argument 1 every write is also
// flushed to disk.
void PageWrites(benchmark::State& state) {
    TDataTable* table = OpenBench(true);
    std::mt19937 random(2);
    for (auto _ : state) {
        TPage* p = nullptr;
        table->GetPage(nullptr, 0, int32_t(random() % PageCount) + 1, p);
        p->SetNextPage(p->GetNextPage() + 1);
        p->Unpin();
        table->IndexFile->FlushDirty();
        if (state.range(0)) table->IndexFile->Flush();
    }
    state.SetBytesProcessed(state.iterations() * PageSize);
    CloseBench(table);
}
BENCHMARK(PageWrites)->Arg(0)->Arg(1)->UseRealTime();

// Lock, release the read lock it leaves, unlock: one record lock cycle of a
// shared table.
void LockCycle(TDataTable* table, int32_t n) {
    table->LockRecord(n);
    table->ReadUnlock();
    table->UnlockRecord(n);
}

void RecordLockCycles(benchmark::State& state) {
    TDataTable* table = OpenBench(false);
    int32_t n = 0;
    for (auto _ : state) LockCycle(table, n++ % 1000 + 1);
    state.SetItemsProcessed(state.iterations());
    CloseBench(table);
}
BENCHMARK(RecordLockCycles);

// The same while another process locks and unlocks records 2001.. of the
// same table.
void RecordLockCyclesBesideAnotherProcess(benchmark::State& state) {
    std::string folder = Env().folder;
    pid_t child = fork();
    if (child == 0) {
        EngineFiles().FreeAll();
        TDataSession* session = Env().engine->NewSession();
        TDataDirectory* other = session->OpenDataDirectory("", folder);
        auto* table = static_cast<TDataTable*>(other->OpenTable("bench", false, false, false, false));
        for (int32_t n = 0;; ++n) LockCycle(table, n % 1000 + 2001);
    }
    TDataTable* table = OpenBench(false);
    int32_t n = 0;
    for (auto _ : state) LockCycle(table, n++ % 1000 + 1);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    state.SetItemsProcessed(state.iterations());
    CloseBench(table);
}
BENCHMARK(RecordLockCyclesBesideAnotherProcess)->UseRealTime();

}  // namespace
