/*
 * Keeps the process-wide engine component and default session in two file-level pointers. The
 * start creates both, the end clears them and releases the engine, and the getters hand out the
 * pointers as they stand, null before a start and after an end.
 */
#include "dbengine/components/components_unit.h"

#include "dbengine/components/isam_engine.h"
#include "dbengine/components/isam_session.h"

namespace {

TIsamEngine* gEngine = nullptr;
TIsamSession* gSession = nullptr;
bool gStarting = false;

}  // namespace

void DatabaseComponentsStart() {
    // The flag covers the time NewInstance runs, when gEngine is still null and a nested call
    // would otherwise create a second engine.
    if (gEngine || gStarting) return;
    gStarting = true;
    try {
        gEngine = TIsamEngine::NewInstance();
        gSession = new TIsamSession(nullptr);
        gSession->SetSessionName("Default");
    } catch (...) {
        gStarting = false;
        throw;
    }
    gStarting = false;
}

void DatabaseComponentsEnd() {
    if (!gEngine) return;
    TIsamEngine* engine = gEngine;
    // Both pointers are cleared before the release, so code that runs during the teardown finds no
    // engine or session through the getters.
    gEngine = nullptr;
    gSession = nullptr;  // freed with the engine's sessions
    TIsamEngine::FreeInstance(engine);
}

TIsamEngine* GlobalEngine() { return gEngine; }
TIsamSession* GlobalSession() { return gSession; }
