// What the SQL benches share: the sizes they run at, the names of sizes,
// the clock, the folder a set-up on disk works in, our engine with caches
// in the memory of SQLite's default page cache, a session of it, and
// SQLite's statements without results.
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/tables/data_cursor.h"

namespace sqlbench {

using TClock = std::chrono::steady_clock;

// The row counts of ZID_BENCH_SIZES (comma separated; "10000,100000" by
// default), each at least `least`.
inline std::vector<int32_t> Sizes(int32_t least) {
    const char* text = std::getenv("ZID_BENCH_SIZES");
    std::string list = text && *text ? text : "10000,100000";
    std::vector<int32_t> sizes;
    for (size_t at = 0; at < list.size();) {
        size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        sizes.push_back(std::max(least, std::atoi(list.substr(at, comma - at).c_str())));
        at = comma + 1;
    }
    return sizes;
}

inline std::string SizeName(int32_t rows) {
    return rows % 1000000 == 0 ? std::to_string(rows / 1000000) + "M"
           : rows % 1000 == 0  ? std::to_string(rows / 1000) + "k"
                               : std::to_string(rows);
}

inline double Seconds(TClock::time_point from) {
    return std::chrono::duration<double>(TClock::now() - from).count();
}

// The folder of a set-up on disk ("<kind>-<process>" in the temporary
// folder), removed after both engines closed their files; none in memory.
struct TScratch {
    TScratch(bool memory, const std::string& kind) {
        if (memory) return;
        folder = std::filesystem::temp_directory_path().string() + "/" + kind + "-" +
                 std::to_string(getpid()) + "/";
        std::filesystem::create_directories(folder);
    }
    ~TScratch() {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
    std::string folder;
};

// A table's caches in SQLite's default page cache memory (2000 KiB): the
// records and the index pages (counted in file bytes, as SQLite counts
// pages), the index the larger part as in the engine's default (a table's
// 1 MB of records and 16 MB of index pages): an index page serves the
// descents of hundreds of keys, a record slot one.
constexpr int32_t kSqliteCacheBytes = 2000 * 1024;
constexpr int32_t kRecordCacheBytes = 512 * 1024;
constexpr int32_t kIndexCacheBytes = kSqliteCacheBytes - kRecordCacheBytes;

inline TDataEngine* StartEngine() {
    static TDataEngine* engine = [] {
        TDataEngine* e = CreateEngineObject();
        e->SetSessionFactory(&DataSessionFactory());
        e->MaxTableDataBufferSize = kRecordCacheBytes;
        e->MaxTableIndexBufferSize = kIndexCacheBytes;
        e->Activate();
        InstallDataTableFactory();
        return e;
    }();
    return engine;
}

// A session of our engine with a private folder of its own ("<kind>-private-
// <process>") and one database: the folder's, or "Memory" when it is empty.
class TOurSession {
public:
    TOurSession(const std::string& folder, const std::string& kind) {
        session_ = StartEngine()->NewSession();
        private_ = std::filesystem::temp_directory_path().string() + "/" + kind + "-private-" +
                   std::to_string(getpid()) + (folder.empty() ? "-m/" : "-d/");
        std::filesystem::create_directories(private_);
        session_->SetPrivateDirectory(private_);
        database_ = folder.empty() ? session_->OpenDataDirectory("Memory", "")
                                   : session_->OpenDataDirectory("", folder);
    }
    ~TOurSession() {
        session_->FreeAllDatabases();
        StartEngine()->FreeSession(session_);
        std::error_code ignored;
        std::filesystem::remove_all(private_, ignored);
    }
    TOurSession(const TOurSession&) = delete;
    TOurSession& operator=(const TOurSession&) = delete;

    TDataDirectory* Database() const { return database_; }

private:
    std::string private_;
    TDataSession* session_ = nullptr;
    TDataDirectory* database_ = nullptr;
};

// Runs a statement without results in SQLite; a failure is printed.
inline void SqliteExec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "SQLite: %s: %s\n", sql.c_str(), error);
        sqlite3_free(error);
    }
}

}  // namespace sqlbench
