// The program: makes the main window, runs its start-up and the message loop.
#include <cstdlib>
#include <exception>
#include <iostream>

#include "dbengine/components/components_unit.h"
#include "platform/gui/application.h"
#include "ui/main/main_form.h"
#include "ui/main/show_msg.h"

int main() {
    EnsureGuiApplication();
    SetApplicationTitle("ZID - Lumora");
    // The error box of an exception that ends an event handler.
    SetExceptionHandler([](const std::exception& e) { MessageOk(e.what(), "ZID"); });
    int result = 0;
    try {
        TMainForm form;
        if (form.StartupGate()) {
            form.Show();
            form.FormShow();
            if (!std::getenv("ZID_QUIT_WHEN_IDLE")) form.ShowTipOfTheDay(false);
            // ZID_QUIT_WHEN_IDLE ends the program once the window is idle (the
            // start-up benchmark); otherwise the problems of the start are told.
            const bool quitWhenIdle = std::getenv("ZID_QUIT_WHEN_IDLE") != nullptr;
            bool first = true;
            SetIdleHandler([&form, &first, quitWhenIdle](bool& done) {
                form.ApplicationIdle(done);
                if (!first) return;
                first = false;
                if (quitWhenIdle)
                    QuitMessageLoop();
                else
                    form.ReportStartupProblems();
            });
            result = RunMessageLoop();
            form.FormClose();
            SetIdleHandler(nullptr);
            SetExceptionHandler(nullptr);
        }
    } catch (const std::exception& e) {
        std::cerr << "ZID: " << e.what() << "\n";
        MessageOk(e.what(), "ZID");
        result = 1;
    }
    DatabaseComponentsEnd();
    return result;
}
