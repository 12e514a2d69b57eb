#include "platform/gui/application.h"

#include <QApplication>
#include <QFontDatabase>
#include <QString>

#include <cstdlib>

void EnsureGuiApplication() {
    if (QCoreApplication::instance()) return;
    // Without a display the offscreen platform keeps the program usable.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "zid";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives as long as the process
}

void ProcessMessages() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

bool LoadFontFile(const std::string& path) {
    EnsureGuiApplication();
    int id = QFontDatabase::addApplicationFont(QString::fromStdString(path));
    return id >= 0 && !QFontDatabase::applicationFontFamilies(id).isEmpty();
}
