#pragma once
// The common colour dialog and the dialog that opens a file. Execute shows
// the dialog modally, started with Color (or InitialDir and FileName); when
// the user confirms, the choice is left there and Execute returns true.

#include <functional>
#include <string>

#include "platform/gui/graphics.h"

class TColorDialog {
public:
    TColor Color = clBlack;
    bool Execute();
};

class TOpenDialog {
public:
    std::string Title;
    // "Pictures (*.bmp *.jpg)" style filters, one a line.
    std::string Filter;
    std::string InitialDir;
    std::string FileName;
    bool Execute();
};

// Tests: answer the next dialog instead of the user (return true to confirm).
void PushColorDialogScript(std::function<bool(TColor& color)> script);
void PushOpenDialogScript(std::function<bool(std::string& fileName)> script);
