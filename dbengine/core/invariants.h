#pragma once
// Invariant checks of the engine's stored structures (B-tree pages, the
// buffer cache). A broken invariant there would write corrupt data, so the
// checks stop the process first (asserts stay on in every build): the
// journal of the write-back under way then puts the files back.
//
// Cheap checks (a few comparisons where the data is at hand) run always.
// Costly ones (a walk over a page or over the whole cache) run where
// ZID_COSTLY_CHECKS is defined: debug and sanitizer builds.
// A broken structure that a damaged file can bring is not an invariant of
// the code: that raises the engine's corruption error instead.
#include <cassert>

#if defined(ZID_COSTLY_CHECKS)
inline constexpr bool CostlyChecks = true;
#else
inline constexpr bool CostlyChecks = false;
#endif
