#pragma once

// The engine of a benchmark: activated with the table layer installed, one
// session and one database in a folder of its own under the temporary
// folder; all of it freed, and the folder removed, at the end. A benchmark
// sets its cache sizes on engine before it opens a table, and frees its
// cursors before this base goes.

#include <unistd.h>

#include <filesystem>
#include <string>

#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/file_catalogue.h"
#include "dbengine/tables/data_table.h"

struct TBenchEngine {
    explicit TBenchEngine(const std::string& name) {
        engine = CreateEngineObject();
        engine->SetSessionFactory(&DataSessionFactory());
        engine->Activate();
        InstallDataTableFactory();
        folder = std::filesystem::temp_directory_path().string() + "/zid-" + name + "-" +
                 std::to_string(getpid()) + "/";
        std::filesystem::create_directories(folder);
        session = engine->NewSession();
        database = session->OpenDataDirectory("", folder);
    }
    ~TBenchEngine() {
        session->FreeAllDatabases();
        engine->FreeSession(session);
        EngineFiles().FreeAll();
        FreeEngineObject();
        std::filesystem::remove_all(folder);
    }
    TBenchEngine(const TBenchEngine&) = delete;
    TBenchEngine& operator=(const TBenchEngine&) = delete;

    TDataEngine* engine;
    std::string folder;
    TDataSession* session;
    TDataDirectory* database;
};
