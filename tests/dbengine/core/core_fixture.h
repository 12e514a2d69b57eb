#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/file_catalogue.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

// The engine error code that running `body` raises (0 when none).
inline int EngineCodeOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const EIsamEngineError& e) { return e.ErrorCode(); }
    return 0;
}

// In a child role: an active engine of the child's own, with short lock
// retries, for the role's lifetime.
struct TChildEngine {
    TChildEngine() {
        engine = CreateEngineObject();
        engine->SetSessionFactory(&DataSessionFactory());
        engine->Activate();
        engine->TableReadLockRetryCount = engine->TableWriteLockRetryCount =
            engine->TableTransLockRetryCount = 2;
        engine->TableReadLockWaitTime = engine->TableWriteLockWaitTime = engine->TableTransLockWaitTime = 1;
    }
    TDataEngine* engine;
};

// An active engine with its sessions, a scratch folder of its own, and an
// empty file catalogue before and after each test.
class CoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        EngineFiles().FreeAll();
        engine = CreateEngineObject();
        engine->SetSessionFactory(&DataSessionFactory());
        engine->Activate();
        scratch = std::make_unique<TTempFolder>();
        folder = scratch->Path();
    }
    void TearDown() override {
        EngineFiles().FreeAll();
        FreeEngineObject();
        scratch.reset();
    }

    static int CodeOf(const std::function<void()>& body) { return EngineCodeOf(body); }

    // Runs a child role (support/child_process.h) in a fresh program; its
    // exit code is the role's result.
    static int InChild(const std::string& role, const std::vector<std::string>& args) {
        TChildProcess child(role, args);
        return child.Finish();
    }

    TDataEngine* engine = nullptr;
    std::unique_ptr<TTempFolder> scratch;
    std::string folder;  // with a trailing "/"
};
