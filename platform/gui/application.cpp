#include "platform/gui/application.h"

#include <QApplication>
#include <QByteArray>
#include <QFontDatabase>
#include <QString>

#include <cstdlib>

#include "platform/base/exceptions.h"
#include "platform/base/streams.h"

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

// The font's bytes come through the file streams, as every file does.
bool LoadFontFile(const std::string& path) {
    EnsureGuiApplication();
    TMemoryStream bytes;
    try {
        bytes.LoadFromFile(path);
    } catch (const Exception&) { return false; }
    int id = QFontDatabase::addApplicationFontFromData(
        QByteArray(reinterpret_cast<const char*>(bytes.Memory()), qsizetype(bytes.Size())));
    return id >= 0 && !QFontDatabase::applicationFontFamilies(id).isEmpty();
}
