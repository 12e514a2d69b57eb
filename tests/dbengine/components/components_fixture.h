/*
 * Starts the database components before each test and ends them afterwards, handing tests the
 * global engine and session. A derived fixture must call this SetUp before its own work and this
 * TearDown after it.
 */
#pragma once

#include <gtest/gtest.h>

#include "dbengine/components/components_unit.h"
#include "dbengine/components/isam_engine.h"
#include "dbengine/components/isam_session.h"
#include "platform/gui/dialog_form.h"

// The components started as the program starts them, and ended afterwards.
class ComponentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        DatabaseComponentsStart();
        engine = GlobalEngine();
        session = GlobalSession();
    }
    void TearDown() override {
        ClearModalScripts();
        DatabaseComponentsEnd();
    }
    TIsamEngine* engine = nullptr;
    TIsamSession* session = nullptr;
};
