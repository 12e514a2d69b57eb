/*
 * Shows Qt's colour and file dialogs modally and keeps the user's choice in the dialog object.
 * Queued scripts are tried first and answer in place of the user, one for each Execute, in the
 * order they were pushed.
 */
#include "platform/gui/common_dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <deque>

#include "platform/gui/application.h"
#include "platform/gui/control_widget.h"

namespace {

// Each value type has a queue of its own, so colour and file name answers do not mix.
template <class T>
std::deque<std::function<bool(T&)>>& Scripts() {
    static std::deque<std::function<bool(T&)>> scripts;
    return scripts;
}

// Runs the next queued test answer for a dialog of kind T; false when none is queued.
template <class T>
bool Scripted(T& value, bool& result) {
    auto& queue = Scripts<T>();
    if (queue.empty()) return false;
    // The script leaves the queue before it runs, so it may push further scripts itself.
    auto script = std::move(queue.front());
    queue.pop_front();
    result = script(value);
    return true;
}

}  // namespace

void PushColorDialogScript(std::function<bool(TColor& color)> script) {
    Scripts<TColor>().push_back(std::move(script));
}

void PushOpenDialogScript(std::function<bool(std::string& fileName)> script) {
    Scripts<std::string>().push_back(std::move(script));
}

bool TColorDialog::Execute() {
    bool result = false;
    // A script works directly on Color, so what it writes stays even when it returns false.
    if (Scripted(Color, result)) return result;
    EnsureGuiApplication();
    const QColor initial(GetRValue(Color), GetGValue(Color), GetBValue(Color));
    const QColor chosen = QColorDialog::getColor(initial, QApplication::activeWindow(), QString(),
                                                 QColorDialog::DontUseNativeDialog);
    // Qt returns an invalid colour when the user cancels; Color then keeps its value.
    if (!chosen.isValid()) return false;
    Color = RGB(chosen.red(), chosen.green(), chosen.blue());
    return true;
}

bool TOpenDialog::Execute() {
    bool result = false;
    if (Scripted(FileName, result)) return result;
    EnsureGuiApplication();
    // An earlier FileName takes precedence over InitialDir as the starting point.
    const QString start = ToQt(FileName.empty() ? InitialDir : FileName);
    // Qt separates filters with two semicolons, so "A (*.a)\nB (*.b)" becomes "A (*.a);;B (*.b)".
    const QString chosen = QFileDialog::getOpenFileName(QApplication::activeWindow(), ToQt(Title), start,
                                                        ToQt(Filter).replace('\n', ";;"), nullptr,
                                                        QFileDialog::DontUseNativeDialog);
    if (chosen.isEmpty()) return false;
    FileName = chosen.toStdString();
    return true;
}
