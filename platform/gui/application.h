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

#include <exception>
#include <functional>

#include "platform/gui/graphics.h"

// An exception that leaves an event handler ends there: the silent abort
// (EAbort) quietly, any other through the exception handler (by default a
// line on the standard error stream; the program shows its error box).
void SetExceptionHandler(std::function<void(const std::exception& e)> handler);
void HandleException(const std::exception& e);

// The application's title (the name the desktop shows for it).
void SetApplicationTitle(const std::string& title);
std::string ApplicationTitle();
// Runs the message loop until QuitMessageLoop or the last window closes.
int RunMessageLoop();
// Ends the message loop and every modal loop running inside it, whatever
// windows are open; from then on RunMessageLoop and modal dialogs return at
// once, until StartMessageLoops (a program's start) clears the request.
void QuitMessageLoop();
bool MessageLoopQuitting();
void StartMessageLoops();
// The idle handler: runs whenever the message queue has run empty, never
// inside itself. It sets done to false to be called again at once.
void SetIdleHandler(std::function<void(bool& done)> handler);
// The background colour of hints (tool tips).
void SetHintColor(TColor color);
// Opens a web address or a document in the desktop's default program; false
// when nothing took it. Tests may route the requests to a recorder.
bool OpenInBrowser(const std::string& address);
// The toolkit's own texts (the buttons and labels of the file, colour and
// message dialogs) in the language `isoLanguage` ("da", "de", "el", "pt_BR"),
// from the program folder's "translations" or else the system's; the
// toolkit's English where neither has it. Answers whether a translation was
// found.
bool SetToolkitLanguage(const std::string& isoLanguage);
// Opens a local file in the desktop's program for its kind, at the anchor
// when one is given; false when nothing took it. The testing opener below
// gets these requests too, as the path (with "#" and the anchor).
bool OpenDocument(const std::string& path, const std::string& anchor = "");
// The application's help: the program installs the handler that shows a
// help topic; any window asks for the topic of its help context through
// ApplicationHelpContext (0: the contents). False when no help is installed.
void SetHelpHandler(std::function<void(int context)> handler);
bool ApplicationHelpContext(int context);
void SetBrowserOpenerForTesting(std::function<bool(const std::string& address)> opener);
