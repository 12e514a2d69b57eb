#pragma once
// Application-wide hooks shared by every bar: a registry of procedures told
// when the application is activated or deactivated, when a window is shown,
// hidden, minimised or restored, when a window goes, and of mouse moves.
// One platform notification per hook type is installed while any registered
// procedure needs it.

class TControl;

// Hook kinds, as bits of a procedure's kinds.
enum THookKind { hkActivateApp = 0, hkWindowPosChanged = 1, hkDestroyWindow = 2, hkMouseMove = 3 };
using THookKinds = unsigned;
constexpr THookKinds HookKind(THookKind k) { return 1u << k; }

// Called with the kind and the window concerned (null when unknown).
using THookProcedure = void (*)(THookKind kind, TControl* window);

// A procedure registered again only gets its count raised (its kinds stay
// as first registered). Unless doNotInstall, every hook type the kinds need
// is installed (counted).
void RegisterHookProcedure(THookProcedure proc, THookKinds kinds, bool doNotInstall = false);
// Lowers the count; the entry goes at zero; hook types are counted down and
// removed at zero.
void UnregisterHookProcedure(THookProcedure proc);

// Calls every procedure registered for the kind; an exception raised by one
// is swallowed and the next one is called. The platform's notifications come
// in through here.
void CallHookProcedures(THookKind kind, TControl* window);

// For tests: whether the procedure is registered, and how many
// registrations hold the hook type of a kind installed.
bool HookProcedureRegistered(THookProcedure proc);
int HookInstallCount(THookKind kind);

// The height of a small window caption.
int CaptionBarHeight();
