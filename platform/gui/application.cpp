/*
 * Runs one Qt application for the whole process and puts plain functions in front of it for the
 * message loop, error reporting, idle work, fonts, translations and the opening of documents and
 * help. Functions that cannot work without the application create it through EnsureGuiApplication.
 * Standard exceptions from events and from idle work end in HandleException, which passes them to
 * the installed handler or prints them. The handlers and the quit flag are shared by the process
 * and stay until they are replaced or reset.
 */
#include "platform/gui/application.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QByteArray>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QPalette>
#include <QString>
#include <QTimer>
#include <QToolTip>
#include <QTranslator>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/base/exceptions.h"
#include "platform/base/paths.h"
#include "platform/base/streams.h"
#include "platform/gui/graphics.h"

namespace {

// A function-local static is built on first use, so a handler can be set even while other statics
// are being initialised. SetExceptionHandler assigns through the returned reference.
std::function<void(const std::exception&)>& ExceptionHandler() {
    static std::function<void(const std::exception&)> handler;
    return handler;
}

// Keeps exceptions of event handlers inside the message loop.
class TZidApplication : public QApplication {
public:
    using QApplication::QApplication;
    // Qt does not support exceptions thrown through its event loop. Returning true reports the
    // event as handled.
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            HandleException(e);
            return true;
        }
    }
};

}  // namespace

void SetExceptionHandler(std::function<void(const std::exception& e)> handler) {
    ExceptionHandler() = std::move(handler);
}

void HandleException(const std::exception& e) {
    // EAbort and classes derived from it end an operation silently, without reaching the handler.
    if (dynamic_cast<const EAbort*>(&e)) return;
    if (ExceptionHandler())
        ExceptionHandler()(e);
    else
        std::fprintf(stderr, "%s\n", e.what());
}

void EnsureGuiApplication() {
    if (QCoreApplication::instance()) return;
    // Without a display the offscreen platform keeps the program usable.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QApplication keeps references to argc and argv, so they must outlive it. The environment
    // variable above has to be set before construction, because Qt picks its platform then.
    static int argc = 1;
    static char name[] = "zid";
    static char* argv[] = {name, nullptr};
    new TZidApplication(argc, argv);  // lives as long as the process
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

namespace {

struct IdleState {
    std::function<void(bool&)> handler;
    bool running = false;
    QMetaObject::Connection connection;
};

IdleState& Idle() {
    static IdleState state;
    return state;
}

void RunIdle() {
    IdleState& s = Idle();
    // running stops re-entry: a handler that processes messages can bring the loop to its idle
    // point again. A handler that leaves done alone lets the loop sleep until the next event.
    if (s.running || !s.handler) return;
    s.running = true;
    bool done = true;
    try {
        s.handler(done);
    } catch (...) {
        // Without this reset one exception would stop idle work for good.
        s.running = false;
        throw;
    }
    s.running = false;
    if (!done) QTimer::singleShot(0, [] {});  // wakes the loop so it runs again
}

}  // namespace

void SetApplicationTitle(const std::string& title) {
    EnsureGuiApplication();
    QApplication::setApplicationDisplayName(QString::fromStdString(title));
}

std::string ApplicationTitle() {
    EnsureGuiApplication();
    return QApplication::applicationDisplayName().toStdString();
}

namespace {
bool quitRequested = false;
}

int RunMessageLoop() {
    EnsureGuiApplication();
    // A quit requested before the loop starts would otherwise be lost, as exit only ends loops
    // already running. The flag holds until StartMessageLoops clears it, so until then further
    // calls return at once.
    if (quitRequested) return 0;
    return QApplication::exec();
}

// exit, not quit: quit would first ask every window to close, and a window
// that refuses (a running print job) would keep the program going.
void QuitMessageLoop() {
    quitRequested = true;
    if (QCoreApplication::instance()) QCoreApplication::exit(0);
}

bool MessageLoopQuitting() { return quitRequested; }

void StartMessageLoops() { quitRequested = false; }

void SetIdleHandler(std::function<void(bool& done)> handler) {
    EnsureGuiApplication();
    IdleState& s = Idle();
    s.handler = std::move(handler);
    // The signal is connected once; later calls only replace the handler, and an empty one turns
    // idle work off.
    if (!s.connection) {
        QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
        if (d)
            s.connection = QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, [] {
                // The dispatcher emits this signal itself, not through notify, so exceptions are
                // caught here before they reach Qt's loop.
                try {
                    RunIdle();
                } catch (const std::exception& e) { HandleException(e); }
            });
    }
}

void SetHintColor(TColor color) {
    EnsureGuiApplication();
    const TColor rgb = ColorToRGB(color);
    QPalette p = QToolTip::palette();
    p.setColor(QPalette::ToolTipBase, QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)));
    QToolTip::setPalette(p);
}

namespace {
std::function<bool(const std::string&)>& BrowserOpener() {
    static std::function<bool(const std::string&)> opener;
    return opener;
}
}  // namespace

bool SetToolkitLanguage(const std::string& isoLanguage) {
    EnsureGuiApplication();
    static QTranslator* translator = nullptr;
    // The old translator goes first, so English, an empty language or a failed load leaves Qt's
    // built-in English texts and returns false.
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
    }
    if (isoLanguage.empty() || isoLanguage == "en") return false;
    // The program folder's own translations first (the languages the
    // system's lack), then the system's.
    auto next = std::make_unique<QTranslator>();
    const QString name = QString::fromStdString("qtbase_" + isoLanguage);
    if (!next->load(name, QString::fromStdString(ProgramFolder() + "translations")) &&
        !next->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    // installTranslator does not take ownership; the static pointer keeps the translator alive
    // until the next call deletes it.
    translator = next.release();
    QCoreApplication::installTranslator(translator);
    return true;
}

bool OpenInBrowser(const std::string& address) {
    // An opener, when set, replaces the desktop's browser and is asked before any application is
    // created.
    if (BrowserOpener()) return BrowserOpener()(address);
    EnsureGuiApplication();
    return QDesktopServices::openUrl(QUrl::fromUserInput(QString::fromStdString(address)));
}

bool OpenDocument(const std::string& path, const std::string& anchor) {
    if (BrowserOpener()) return BrowserOpener()(anchor.empty() ? path : path + "#" + anchor);
    EnsureGuiApplication();
    QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
    // The anchor is set apart from the path, so a # in a file name stays part of the name. The
    // opener above gets one string instead: guide.html with anchor print becomes guide.html#print.
    if (!anchor.empty()) url.setFragment(QString::fromStdString(anchor));
    return QDesktopServices::openUrl(url);
}

namespace {
std::function<void(int)>& HelpHandler() {
    static std::function<void(int)> handler;
    return handler;
}
}  // namespace

void SetHelpHandler(std::function<void(int context)> handler) { HelpHandler() = std::move(handler); }

bool ApplicationHelpContext(int context) {
    // False tells the caller that no handler took the request.
    if (!HelpHandler()) return false;
    HelpHandler()(context);
    return true;
}

// An empty function brings the desktop's own browser back.
void SetBrowserOpenerForTesting(std::function<bool(const std::string& address)> opener) {
    BrowserOpener() = std::move(opener);
}
