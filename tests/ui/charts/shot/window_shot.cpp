// Shows the wheel view on a real display and writes what the screen shows
// to a PNG: window_shot <file.png> [tab]. Run it under a virtual X server.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <cstdlib>
#include <iostream>

#include "astro/draw/glyphs.h"
#include "astro/ephemeris.h"
#include "fake_main.h"
#include "platform/gui/application.h"
#include "ui/charts/wheel_view.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: window_shot <file.png> [tab]\n";
        return 2;
    }
    EnsureGuiApplication();
    LoadFontFile(std::string(ZID_PROGRAM_DIR) + "/" + SymbolFontFile);
    TEphemerisFile::Instance().Open(std::string(ZID_PROGRAM_DIR) + "/" + EphemerisFileName);
    TFakeChartMain main;
    TWheelView view(main);
    view.SetBounds(20, 20, 760, 560);
    if (argc > 2) view.TabSet1.SetTabIndex(std::atoi(argv[2]));
    view.Show();
    for (int i = 0; i < 20; ++i) {
        ProcessMessages();
        QThread::msleep(50);
    }
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    const bool saved = shot.copy(0, 0, 820, 640).save(QString::fromStdString(argv[1]));
    return saved ? 0 : 1;
}
