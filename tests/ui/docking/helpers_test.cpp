// The library's helpers: the hook registry, work areas and rounding.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "platform/gui/forms.h"
#include "ui/docking/dk_common.h"
#include "ui/docking/dk_utils.h"

namespace {

// The hook tests register plain functions and read back how often each kind is installed or which
// functions were called. The functions cannot capture anything, so they log to this shared vector,
// which the tests that read it clear first. The registry outlives a single test, so each one
// unregisters what it registered. The remaining tests check work areas on a single monitor and the
// rounding of MulDiv.
std::vector<int> gCalls;

// The tens tell which function ran and the units which kind it got: 21 is Last called for kind 1.
void First(THookKind kind, TControl*) { gCalls.push_back(10 + kind); }
void Throwing(THookKind, TControl*) { throw std::runtime_error("hook"); }
void Last(THookKind kind, TControl*) { gCalls.push_back(20 + kind); }

}  // namespace

TEST(HookRegistry, CountsRegistrationsAndInstallsWhileNeeded) {
    // Activation hooks may already be installed by other code, so that count is checked against
    // its starting value.
    int base = HookInstallCount(hkActivateApp);
    RegisterHookProcedure(First, HookKind(hkActivateApp) | HookKind(hkMouseMove));
    // Registering again adds a count for the two kinds given first and ignores the new one, so
    // mouse moves reach 2. It takes two unregistrations to remove the procedure.
    RegisterHookProcedure(First, HookKind(hkDestroyWindow));  // kinds stay as first given
    EXPECT_EQ(HookInstallCount(hkActivateApp), base + 2);
    EXPECT_EQ(HookInstallCount(hkMouseMove), 2);
    UnregisterHookProcedure(First);
    EXPECT_TRUE(HookProcedureRegistered(First));
    EXPECT_EQ(HookInstallCount(hkActivateApp), base + 1);
    UnregisterHookProcedure(First);
    EXPECT_FALSE(HookProcedureRegistered(First));
    EXPECT_EQ(HookInstallCount(hkActivateApp), base);
    EXPECT_EQ(HookInstallCount(hkMouseMove), 0);
    UnregisterHookProcedure(First);  // not registered: nothing, counts stay
    EXPECT_EQ(HookInstallCount(hkMouseMove), 0);
}

TEST(HookRegistry, AThrowingProcedureDoesNotStopTheOthers) {
    gCalls.clear();
    RegisterHookProcedure(First, HookKind(hkWindowPosChanged));
    RegisterHookProcedure(Throwing, HookKind(hkWindowPosChanged));
    RegisterHookProcedure(Last, HookKind(hkWindowPosChanged) | HookKind(hkActivateApp));
    CallHookProcedures(hkWindowPosChanged, nullptr);
    CallHookProcedures(hkActivateApp, nullptr);
    // Procedures run in registration order. The 21 shows that Last still ran after the throw, and
    // the 20 that the activation reached Last alone.
    EXPECT_EQ(gCalls, (std::vector<int>{11, 21, 20}));
    for (THookProcedure p : {First, Throwing, Last}) UnregisterHookProcedure(p);
}

TEST(HookRegistry, TheApplicationsActivationReachesRegisteredProcedures) {
    gCalls.clear();
    RegisterHookProcedure(Last, HookKind(hkActivateApp));
    TForm form;
    form.SetBounds(10, 10, 100, 100);
    form.Show();
    DeactivateApplication();
    UnregisterHookProcedure(Last);
    EXPECT_FALSE(gCalls.empty());
    // Just the last entry is checked, since showing the form may log activations of its own.
    EXPECT_EQ(gCalls.back(), 20);
}

TEST(DockingHelpers, OneMonitorGivesThePrimaryWorkAreaEverywhere) {
    // The checks below hold with one monitor, so the test stops here if there are more.
    ASSERT_FALSE(HasMultipleMonitors());
    TRect primary = PrimaryWorkArea();
    EXPECT_GT(primary.Width(), 0);
    EXPECT_EQ(WorkAreaOfRect(Rect(-5000, -5000, -4000, -4000)), primary);
    EXPECT_EQ(WorkAreaOfPoint(Point(9000, 9000)), primary);
    EXPECT_EQ(CaptionBarHeight(), 15);
}

TEST(DockingHelpers, MulDivRoundsToTheNearest) {
    struct Case {
        // Halves round away from zero: 10 / 4 = 2.5 gives 3 and -2.5 gives -3, while 9 / 4 = 2.25
        // gives 2. A zero divisor gives 0 instead of failing.
        int n, num, den, result;
    } cases[] = {{415, 1, 92, 5}, {83, 5, 92, 5}, {10, 1, 4, 3}, {9, 1, 4, 2}, {-10, 1, 4, -3}, {7, 3, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(MulDiv(c.n, c.num, c.den), c.result) << c.n << "*" << c.num << "/" << c.den;
}
