// Full-text search and BLOB values against SQLite in the same run, in a
// folder on local disk, neither side syncing writes:
//  - a one-word and a prefix search over 100,000 short texts: our filter
//    TEXTSEARCH(... IN Body) counting its records, SQLite's FTS5 counting its
//    MATCH rows (skipped when the SQLite at hand has no FTS5);
//  - BLOB values of 4 KB and 1 MB written into one record and read back,
//    once in a table opened with a 2 MB BLOB cache and once in one opened
//    with the engine's default BLOB cache of 32 KB (cases "..._cache32k").
// Each case reports our time, SQLite's and their ratio, and flags a ratio
// more than 20 % worse than the one in baseline.txt beside this file. Times
// are the process's CPU time (user and system): on a machine that others
// share, wall-clock ratios of the same build swing several-fold.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_engine.h"
#include "bench/support/ratio_baseline.h"
#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/file_catalogue.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/filter.h"

namespace {

// The process's CPU time, as a clock.
struct TClock {
    using time_point = double;
    static double now() {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    }
};

constexpr int32_t TextCount = 100000;

double Seconds(TClock::time_point from) { return TClock::now() - from; }

// Pseudo-words of two or three syllables (none is a stop word), drawn with
// a skew so that some are common and most are rare.
std::vector<std::string> Vocabulary() {
    static const char* syllables[] = {"ka", "lo", "mi", "ne", "ru", "ta", "ve", "zo",
                                      "pi", "du", "fe", "go", "ha", "ji", "wu", "so"};
    std::vector<std::string> words;
    for (int a = 0; a < 16; ++a)
        for (int b = 0; b < 16; ++b) {
            words.push_back(std::string(syllables[a]) + syllables[b] + "n");
            words.push_back(std::string(syllables[a]) + syllables[b] + syllables[(a + b) % 16]);
        }
    return words;
}

std::vector<std::string> Texts() {
    const std::vector<std::string> words = Vocabulary();
    std::mt19937 random(11);
    std::vector<std::string> texts(TextCount);
    for (std::string& text : texts) {
        const int n = 4 + int(random() % 5);
        for (int i = 0; i < n; ++i) {
            // Squaring a uniform draw favours the words at the front.
            const double u = double(random()) / double(random.max());
            if (i) text += ' ';
            text += words[size_t(u * u * double(words.size() - 1))];
        }
    }
    return texts;
}

void Report(benchmark::State& st, const std::string& name, double ours, double theirs) {
    st.counters["zid_us"] = ours * 1e6;
    st.counters["sqlite_us"] = theirs * 1e6;
    const double ratio = theirs > 0 ? ours / theirs : 0;
    st.counters["ratio"] = ratio;
    PrintRatio(ZID_BENCH_BASELINE, name, ratio);
}

// Our engine: a table of texts with a word index on Body, and a table of
// one record with a BLOB.
struct TOurs : TBenchEngine {
    TOurs() : TBenchEngine("search-blob-bench") {
        // Caches near SQLite's default page cache of about 2 MB, as the
        // cursor benchmark sets them.
        engine->MaxTableIndexBufferSize = 2 << 20;
        engine->MaxTableBlobBufferSize = 2 << 20;
    }
    ~TOurs() {
        texts.reset();
        blobs.reset();
        smallCacheBlobs.reset();
    }
    static TFieldDefinition Field(int32_t number, const char* name, uint8_t type, uint16_t size = 0) {
        TFieldDefinition d;
        d.SetNumber(number);
        d.SetName(name);
        d.SetDataType(type);
        d.SetDeclaredSize(size);
        return d;
    }
    std::unique_ptr<TDataCursor> Make(const std::string& name, std::vector<TFieldDefinition> fields,
                                      bool wordIndex, int32_t blobBlockSize, bool exclusive) {
        std::vector<TIndexDefinition> defs(IndexSlotCount);
        defs[0].SetFieldNumber(0, 1);
        defs[0].SetUnique(true);
        if (wordIndex) defs[TextIndexSlot].SetFieldNumber(0, 2);
        {
            TDataCursor c(database);
            c.SetTableName(name);
            c.Exclusive = true;
            c.CreateTable(0, 1, defs.data(), 0, fields.data(), int32_t(fields.size()), true, -1,
                          blobBlockSize, 4096, "", "", false, 0);
        }
        auto c = std::make_unique<TDataCursor>(database);
        c->SetTableName(name);
        c->Exclusive = exclusive;
        c->Open();
        return c;
    }
    void FillTexts(const std::vector<std::string>& source) {
        texts = Make("texts", {Field(1, "Id", dtInteger), Field(2, "Body", dtString, 80)}, true, 512, true);
        std::vector<uint8_t> r = texts->NewRecordBuffer();
        for (int32_t id = 1; id <= int32_t(source.size()); ++id) {
            texts->ClearRecordBuffer(r.data());
            texts->PutFieldData(1, r.data(), &id);
            texts->PutFieldData(2, r.data(), source[size_t(id - 1)].c_str());
            texts->AppendRecord(r.data());
        }
        texts->FlushBuffers(true, false, false, true, true);
    }
    int32_t Search(const std::string& words) {
        TFilter* f = nullptr;
        texts->AddFilter(0, "TEXTSEARCH('" + words + "' IN Body)", f, false, false, true, true, false);
        texts->ActivateFilter(f);
        const int32_t n = texts->GetRecordCount();
        texts->DropFilter(f);
        return n;
    }
    // A table of one record with a BLOB, its cache sized as the engine's
    // setting stands when it opens.
    std::unique_ptr<TDataCursor> OpenBlobTable(const std::string& name, int32_t cacheBytes) {
        const int32_t kept = engine->MaxTableBlobBufferSize;
        engine->MaxTableBlobBufferSize = cacheBytes;
        // Shared, so that every write goes to the files (unsynced) as
        // SQLite's do.
        auto c = Make(name, {Field(1, "Id", dtInteger), Field(2, "Data", dtBlob)}, false, 4096, false);
        engine->MaxTableBlobBufferSize = kept;
        record = c->NewRecordBuffer();
        c->InitRecord(record.data());
        int32_t id = 1;
        c->PutFieldData(1, record.data(), &id);
        c->AppendRecord(record.data());
        return c;
    }
    void OpenBlobTables() {
        blobs = OpenBlobTable("blobs", 2 << 20);
        smallCacheBlobs = OpenBlobTable("blobs32k", 32768);
    }
    TDataCursor& Blobs(bool smallCache) { return smallCache ? *smallCacheBlobs : *blobs; }
    void WriteBlob(const std::vector<uint8_t>& v, bool smallCache) {
        TDataCursor& c = Blobs(smallCache);
        c.SetToBegin();
        c.GetNextRecord(record.data());
        int32_t size = 0;
        c.OpenBlob(2, record.data(), false, size, true, false, 2);
        c.TruncateBlob(2, record.data(), false, 0);
        c.PutBlob(2, record.data(), false, int32_t(v.size()), v.data(), 0);
        c.ModifyRecord(record.data());
    }
    size_t ReadBlob(std::vector<uint8_t>& out, bool smallCache) {
        TDataCursor& c = Blobs(smallCache);
        c.SetToBegin();
        c.GetNextRecord(record.data());
        int32_t size = 0, got = 0;
        c.OpenBlob(2, record.data(), false, size, false, false, 1);
        out.resize(size_t(size));
        c.GetBlob(2, record.data(), false, got, size, out.data(), 0);
        c.FreeBlob(2, record.data(), 0, false);
        return size_t(got);
    }

    std::unique_ptr<TDataCursor> texts, blobs, smallCacheBlobs;
    std::vector<uint8_t> record;
};

struct TSqlite {
    explicit TSqlite(const std::string& file) {
        sqlite3_open(file.c_str(), &db);
        Exec("PRAGMA synchronous=OFF");
        Exec("PRAGMA journal_mode=MEMORY");
        Exec("CREATE TABLE blobs(id INTEGER PRIMARY KEY, data BLOB)");
        Exec("INSERT INTO blobs VALUES(1, NULL)");
        hasFts = Exec("CREATE VIRTUAL TABLE texts USING fts5(body)");
    }
    ~TSqlite() {
        sqlite3_finalize(update);
        sqlite3_finalize(select);
        sqlite3_close(db);
    }
    bool Exec(const std::string& sql) {
        return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == 0;
    }
    void FillTexts(const std::vector<std::string>& source) {
        if (!hasFts) return;
        Exec("BEGIN");
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO texts(rowid, body) VALUES(?, ?)", -1, &s, nullptr);
        for (size_t i = 0; i < source.size(); ++i) {
            sqlite3_bind_int(s, 1, int(i + 1));
            sqlite3_bind_text(s, 2, source[i].c_str(), int(source[i].size()), SQLITE_STATIC);
            sqlite3_step(s);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        Exec("COMMIT");
    }
    int32_t Search(const std::string& words) {
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM texts WHERE texts MATCH ?", -1, &q, nullptr);
        sqlite3_bind_text(q, 1, words.c_str(), int(words.size()), SQLITE_STATIC);
        int32_t n = sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int(q, 0) : -1;
        sqlite3_finalize(q);
        return n;
    }
    void WriteBlob(const std::vector<uint8_t>& v) {
        if (!update) sqlite3_prepare_v2(db, "UPDATE blobs SET data=? WHERE id=1", -1, &update, nullptr);
        sqlite3_bind_blob(update, 1, v.data(), int(v.size()), SQLITE_STATIC);
        sqlite3_step(update);
        sqlite3_reset(update);
    }
    size_t ReadBlob(std::vector<uint8_t>& out) {
        if (!select) sqlite3_prepare_v2(db, "SELECT data FROM blobs WHERE id=1", -1, &select, nullptr);
        size_t n = 0;
        if (sqlite3_step(select) == SQLITE_ROW) {
            n = size_t(sqlite3_column_bytes(select, 0));
            const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(select, 0));
            out.assign(bytes, bytes + n);
        }
        sqlite3_reset(select);
        return n;
    }
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* select = nullptr;
    sqlite3* db = nullptr;
    bool hasFts = false;
};

struct TState {
    TState() : sqlite(ours.folder + "sqlite.db") { ours.OpenBlobTables(); }
    // The texts are made and stored once, by the first search. They stay
    // in memory: freeing 100,000 small strings would leave the allocator a
    // few milliseconds of tidying up that the next timed allocation pays.
    void FillTexts() {
        if (ours.texts) return;
        texts = Texts();
        ours.FillTexts(texts);
        sqlite.FillTexts(texts);
    }
    TOurs ours;
    TSqlite sqlite;
    std::vector<std::string> texts;
};

TState& State() {
    static TState state;
    return state;
}

// One search, repeated a hundred times: the word is the vocabulary's 40th,
// found in about one text in a hundred; the prefix matches about a tenth of
// the texts. The first search reads the word's index pages from the file;
// over twenty repeats that one read, whose cost swings with the machine's
// load, decided the average.
void Search(benchmark::State& st, const std::string& ourWords, const std::string& theirWords,
            const std::string& name) {
    TState& s = State();
    if (!s.sqlite.hasFts) {
        st.SkipWithError("this SQLite has no FTS5");
        return;
    }
    s.FillTexts();
    const int repeats = 100;
    int32_t ourCount = 0, theirCount = 0;
    double ours = 0, theirs = 0;
    for (auto _ : st) {
        auto t = TClock::now();
        for (int i = 0; i < repeats; ++i) ourCount = s.ours.Search(ourWords);
        ours = Seconds(t) / repeats;
        t = TClock::now();
        for (int i = 0; i < repeats; ++i) theirCount = s.sqlite.Search(theirWords);
        theirs = Seconds(t) / repeats;
    }
    st.counters["matches"] = ourCount;
    if (ourCount != theirCount) st.SetLabel("counts differ: " + std::to_string(theirCount) + " in SQLite");
    Report(st, name, ours, theirs);
}

void BM_TextSearchWord(benchmark::State& st) {
    const std::string word = Vocabulary()[40];
    Search(st, word, word, "text_search_word");
}

void BM_TextSearchPrefix(benchmark::State& st) {
    const std::string prefix = Vocabulary()[40].substr(0, 3);
    Search(st, prefix + "*", prefix + "*", "text_search_prefix");
}

std::vector<uint8_t> Value(int64_t size, int seed) {
    std::vector<uint8_t> v(static_cast<size_t>(size));
    for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i * 31 + size_t(seed));
    return v;
}

std::string BlobCase(const char* what, int64_t size, bool smallCache) {
    return std::string(what) + std::to_string(size / 1024) + "k" + (smallCache ? "_cache32k" : "");
}

// range(0) the size, range(1) 1 for the table with the default cache.
void BM_BlobWrite(benchmark::State& st) {
    TState& s = State();
    const int64_t size = st.range(0);
    const bool smallCache = st.range(1) != 0;
    const int repeats = size > 65536 ? 20 : 500;
    const std::vector<uint8_t> a = Value(size, 1), b = Value(size, 2);
    double ours = 0, theirs = 0;
    for (auto _ : st) {
        auto t = TClock::now();
        for (int i = 0; i < repeats; ++i) s.ours.WriteBlob(i % 2 ? a : b, smallCache);
        ours = Seconds(t) / repeats;
        t = TClock::now();
        for (int i = 0; i < repeats; ++i) s.sqlite.WriteBlob(i % 2 ? a : b);
        theirs = Seconds(t) / repeats;
    }
    Report(st, BlobCase("blob_write_", size, smallCache), ours, theirs);
}

void BM_BlobRead(benchmark::State& st) {
    TState& s = State();
    const int64_t size = st.range(0);
    const bool smallCache = st.range(1) != 0;
    const int repeats = size > 65536 ? 50 : 2000;
    const std::vector<uint8_t> v = Value(size, 3);
    s.ours.WriteBlob(v, smallCache);
    s.sqlite.WriteBlob(v);
    std::vector<uint8_t> out;
    double ours = 0, theirs = 0;
    for (auto _ : st) {
        auto t = TClock::now();
        for (int i = 0; i < repeats; ++i) benchmark::DoNotOptimize(s.ours.ReadBlob(out, smallCache));
        ours = Seconds(t) / repeats;
        if (out != v) st.SkipWithError("our value reads back wrong");
        t = TClock::now();
        for (int i = 0; i < repeats; ++i) benchmark::DoNotOptimize(s.sqlite.ReadBlob(out));
        theirs = Seconds(t) / repeats;
    }
    Report(st, BlobCase("blob_read_", size, smallCache), ours, theirs);
}

}  // namespace

BENCHMARK(BM_TextSearchWord)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextSearchPrefix)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlobWrite)->ArgsProduct({{4096, 1 << 20}, {0, 1}})->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlobRead)->ArgsProduct({{4096, 1 << 20}, {0, 1}})->Iterations(3)->Unit(benchmark::kMillisecond);
