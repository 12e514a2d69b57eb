#include "platform/gui/forms.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QScreen>
#include <deque>

#include "platform/gui/control_widget.h"

TForm::TForm() {
    Internals().window = true;
    SetVisible(false);
}

std::string TForm::Caption() const { return Internals().widget->windowTitle().toStdString(); }

void TForm::SetCaption(const std::string& value) {
    Internals().widget->setWindowTitle(QString::fromStdString(value));
}

void TForm::Show() {
    SetVisible(true);
    QWidget* window = Internals().widget.get();
    window->activateWindow();
    QApplication::setActiveWindow(window);
}

namespace {

std::deque<TModalScript> gScripts;

// Ends a modal loop when the user closes the window.
class TCloseWatcher : public QObject {
public:
    explicit TCloseWatcher(TForm* form) : form_(form) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && form_->Modal() && form_->ModalResult() == mrNone)
            form_->SetModalResult(mrCancel);
        return QObject::eventFilter(watched, event);
    }

private:
    TForm* form_;
};

}  // namespace

void PushModalScript(TModalScript script) { gScripts.push_back(std::move(script)); }
std::size_t PendingModalScripts() { return gScripts.size(); }
void ClearModalScripts() { gScripts.clear(); }

void TForm::SetModalResult(TModalResult value) {
    modalResult_ = value;
    if (value != mrNone && endModal_) endModal_();
}

void TForm::CenterOnScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect area = screen->availableGeometry();
    SetBounds(area.x() + (area.width() - Width()) / 2, area.y() + (area.height() - Height()) / 2, Width(),
              Height());
}

TModalResult TForm::ShowModal() {
    modalResult_ = mrNone;
    modal_ = true;
    Show();
    if (!gScripts.empty()) {
        TModalScript script = std::move(gScripts.front());
        gScripts.pop_front();
        try {
            script(*this);
        } catch (...) {
            modal_ = false;
            Hide();
            throw;
        }
    } else {
        QEventLoop loop;
        TCloseWatcher watcher(this);
        Internals().widget->installEventFilter(&watcher);
        Internals().widget->setWindowModality(Qt::ApplicationModal);
        endModal_ = [&loop] { loop.quit(); };
        if (modalResult_ == mrNone) loop.exec();
        endModal_ = nullptr;
        Internals().widget->removeEventFilter(&watcher);
    }
    if (modalResult_ == mrNone) modalResult_ = mrCancel;
    modal_ = false;
    Hide();
    return modalResult_;
}
