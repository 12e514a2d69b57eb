/*
 * Sets up the application, then keeps the main form, its idle handler and the message loop inside
 * one try block, so that a standard exception during start-up ends in exit code 1. When
 * StartupGate refuses, the form is never shown, the loop is skipped and the result stays 0.
 */
#include "ui/main/program.h"

#include <cstdlib>
#include <exception>
#include <iostream>

#include "platform/gui/application.h"
#include "ui/main/main_form.h"
#include "ui/main/show_msg.h"

int RunZidProgram() {
    EnsureGuiApplication();
    StartMessageLoops();
    SetApplicationTitle("ZID - Lumora");
    // The error box of an exception that ends an event handler.
    SetExceptionHandler([](const std::exception& e) { MessageOk(e.what(), "ZID"); });
    const bool quitWhenIdle = std::getenv("ZID_QUIT_WHEN_IDLE") != nullptr;
    int result = 0;
    try {
        TMainForm form;
        if (form.StartupGate()) {
            form.Show();
            form.FormShow();
            bool first = true;
            // The flag first limits the tail of this handler to the first idle; later idles only
            // call ApplicationIdle.
            SetIdleHandler([&form, &first, quitWhenIdle](bool& done) {
                form.ApplicationIdle(done);
                if (!first) return;
                first = false;
                if (quitWhenIdle)
                    QuitMessageLoop();
                else
                    form.ReportStartupProblems();
            });
            if (!quitWhenIdle) form.ShowTipOfTheDay(false);
            result = RunMessageLoop();
            form.FormClose();
        }
    } catch (const std::exception& e) {
        std::cerr << "ZID: " << e.what() << "\n";
        // No box is opened once the loop is quitting; the text has gone to stderr in either case.
        if (!MessageLoopQuitting()) MessageOk(e.what(), "ZID");
        result = 1;
    }
    SetIdleHandler(nullptr);
    SetExceptionHandler(nullptr);
    return result;
}
