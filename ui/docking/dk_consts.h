#pragma once
// Texts of the docking library: its error messages and version.

inline constexpr const char* kDkVersion = "Docking bars version 1.0";
inline constexpr const char* kDkBanner = "Docking bars version 1.0 - docks, tool windows and toolbars";

inline constexpr const char* STR_DockParentNotAllowed =
    "A TDkDock control cannot be placed inside a tool window or another TDkDock";
inline constexpr const char* STR_DockCannotChangePosition =
    "Cannot change Position of a TDkDock if it already contains controls";
inline constexpr const char* STR_ToolWinParentNotAllowed =
    "A tool window can only be placed on a TDkDock or directly on the form";
// Formatted with the control's name.
inline constexpr const char* STR_ControlHasNoParentWindow = "Control '%s' has no parent window";
