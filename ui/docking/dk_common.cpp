/*
 * Keeps a counted list of hook procedures and connects it to the platform's window events while it
 * is needed. Registering adds or recounts an entry and raises the count of each hook type; the
 * first holder of type 0 installs the handlers, and the last one to go removes them. The handlers
 * lead into CallHookProcedures, which hands the event to the matching entries.
 */
#include "ui/docking/dk_common.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/gui/system_metrics.h"
#include "platform/gui/window_events.h"

namespace {

struct HookEntry {
    THookProcedure proc;
    int count;
    THookKinds kinds;
};

// Hook types: 0 window-procedure calls (activation, position changes),
// 1 window destruction, 2 queued mouse moves.
constexpr int kHookTypes = 3;

int HookTypeOf(THookKind kind) {
    switch (kind) {
    case hkActivateApp:
    case hkWindowPosChanged: return 0;
    case hkDestroyWindow: return 1;
    default: return 2;
    }
}

std::unique_ptr<std::vector<HookEntry>> gRegistry;  // exists only while not empty
int gInstallCount[kHookTypes] = {};

void InstallType(int type, bool install) {
    if (type != 0) return;  // the platform tells of destruction and mouse moves otherwise
    if (install) {
        auto forward = [](TWindowEvent e, TControl* window) {
            CallHookProcedures(e == weActivateApp ? hkActivateApp : hkWindowPosChanged, window);
        };
        SetWindowEventHandler(weActivateApp, forward);
        SetWindowEventHandler(weWindowPosChanged, forward);
    } else {
        SetWindowEventHandler(weActivateApp, {});
        SetWindowEventHandler(weWindowPosChanged, {});
    }
}

// Kinds are first folded into types, so a procedure counts once per type: activation and position
// changes together add one to type 0. InstallType runs only when a count leaves or reaches zero.
void CountTypes(THookKinds kinds, int delta) {
    bool types[kHookTypes] = {};
    for (int k = 0; k < 4; ++k)
        if (kinds & (1u << k)) types[HookTypeOf(THookKind(k))] = true;
    for (int t = 0; t < kHookTypes; ++t) {
        if (!types[t]) continue;
        int before = gInstallCount[t];
        gInstallCount[t] = std::max(0, before + delta);
        if (before == 0 && gInstallCount[t] > 0) InstallType(t, true);
        if (before > 0 && gInstallCount[t] == 0) InstallType(t, false);
    }
}

HookEntry* Find(THookProcedure proc) {
    if (!gRegistry) return nullptr;
    for (auto& e : *gRegistry)
        if (e.proc == proc) return &e;
    return nullptr;
}

}  // namespace

void RegisterHookProcedure(THookProcedure proc, THookKinds kinds, bool doNotInstall) {
    HookEntry* entry = Find(proc);
    if (entry) {
        ++entry->count;
        // The stored kinds are counted, not the ones passed now, because unregistering counts down
        // by the stored ones.
        kinds = entry->kinds;
    } else {
        if (!gRegistry) gRegistry = std::make_unique<std::vector<HookEntry>>();
        gRegistry->push_back({proc, 1, kinds});
    }
    if (!doNotInstall) CountTypes(kinds, +1);
}

void UnregisterHookProcedure(THookProcedure proc) {
    HookEntry* entry = Find(proc);
    if (!entry) return;
    // Copied out because erasing the entry leaves the pointer dangling.
    THookKinds kinds = entry->kinds;
    if (--entry->count == 0) {
        gRegistry->erase(gRegistry->begin() + (entry - gRegistry->data()));
        if (gRegistry->empty()) gRegistry.reset();
    }
    CountTypes(kinds, -1);
}

void CallHookProcedures(THookKind kind, TControl* window) {
    if (!gRegistry) return;
    std::vector<HookEntry> entries = *gRegistry;  // procedures may (un)register
    for (const HookEntry& e : entries) {
        // The second test skips a procedure that an earlier one in this round has unregistered.
        // One added during the round waits for the next event.
        if (!(e.kinds & HookKind(kind)) || !Find(e.proc)) continue;
        try {
            e.proc(kind, window);
        } catch (...) {}
    }
}

bool HookProcedureRegistered(THookProcedure proc) { return Find(proc) != nullptr; }

int HookInstallCount(THookKind kind) { return gInstallCount[HookTypeOf(kind)]; }

int CaptionBarHeight() {
    return NewStyleControls() ? GetSystemMetrics(SM_CYSMCAPTION) : GetSystemMetrics(SM_CYCAPTION) - 1;
}
