#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/file_catalogue.h"
#include "support/temp_folder.h"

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

    // The engine error code that running `body` raises (0 when none).
    static int CodeOf(const std::function<void()>& body) {
        try {
            body();
        } catch (const EIsamEngineError& e) { return e.ErrorCode(); }
        return 0;
    }

    // Runs `body` in a child process; its exit status is body's result.
    static int InChild(const std::function<int()>& body) {
        pid_t pid = fork();
        if (pid == 0) {
            int rc = 99;
            try {
                rc = body();
            } catch (...) {}
            _exit(rc);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    TDataEngine* engine = nullptr;
    std::unique_ptr<TTempFolder> scratch;
    std::string folder;  // with a trailing "/"
};
