#pragma once
// The application object of the user interface.

#include <string>

// Creates the application object when there is none yet (tests and tools).
void EnsureGuiApplication();
// Handles pending events (paints, timers) and returns.
void ProcessMessages();
// Makes the faces of a font file available to the application's text;
// false when the file cannot be read or holds no font.
bool LoadFontFile(const std::string& path);
