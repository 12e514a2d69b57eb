#include "platform/gui/dialog_form.h"

#include <QFontDialog>
#include <QKeyEvent>
#include <deque>

#include "platform/gui/application.h"
#include "platform/gui/control_widget.h"

namespace {

std::deque<TModalScript>& ModalScripts() {
    static std::deque<TModalScript> scripts;
    return scripts;
}

std::deque<std::function<bool(TFont&)>>& FontScripts() {
    static std::deque<std::function<bool(TFont&)>> scripts;
    return scripts;
}

}  // namespace

namespace {

// Hands the keys of the form's window to the form when it previews them.
class TKeyPreviewFilter : public QObject {
public:
    TKeyPreviewFilter(TDialogForm* form, QObject* parent) : QObject(parent), form_(form) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress || !form_->KeyPreview) return false;
        const auto* k = static_cast<QKeyEvent*>(e);
        int key = k->key() == Qt::Key_Escape                                ? VK_ESCAPE
                  : k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter ? VK_RETURN
                  : k->key() < 128                                          ? int(k->key())
                                                                            : 0;
        if (key == 0) return false;
        form_->KeyDown(key);
        return true;
    }

private:
    TDialogForm* form_;
};

}  // namespace

TDialogForm::TDialogForm() {
    Scaled = true;
    QWidget* window = Internals().widget.get();
    window->installEventFilter(new TKeyPreviewFilter(this, window));
}

void TDialogForm::KeyDown(int key, TShiftState shift) {
    if (OnKeyDown) OnKeyDown(this, key, shift);
}

void PushModalScript(TModalScript script) { ModalScripts().push_back(std::move(script)); }
void ClearModalScripts() { ModalScripts().clear(); }

TModalResult TDialogForm::ShowModal() {
    modalResult_ = mrNone;
    modal_ = true;
    Show();
    if (OnShow) OnShow(this);
    if (OnActivate) OnActivate(this);
    if (!ModalScripts().empty()) {
        TModalScript script = std::move(ModalScripts().front());
        ModalScripts().pop_front();
        script(*this);
        if (modalResult_ == mrNone) modalResult_ = mrCancel;
    } else {
        while (modalResult_ == mrNone && Visible()) ProcessMessages();
        if (modalResult_ == mrNone) modalResult_ = mrCancel;
    }
    modal_ = false;
    RunClose();
    return modalResult_;
}

void TDialogForm::Close() {
    bool canClose = true;
    if (OnCloseQuery) OnCloseQuery(this, canClose);
    if (!canClose) return;
    if (modal_) {
        if (modalResult_ == mrNone) modalResult_ = mrCancel;
        return;  // ShowModal finishes the closing
    }
    RunClose();
}

void TDialogForm::RunClose() {
    TCloseAction action = caHide;
    if (OnClose) OnClose(this, action);
    lastAction_ = action;
    if (action != caNone) Hide();
}

void PushFontDialogScript(std::function<bool(TFont& font)> script) {
    FontScripts().push_back(std::move(script));
}

bool TFontDialog::Execute() {
    if (!FontScripts().empty()) {
        auto script = std::move(FontScripts().front());
        FontScripts().pop_front();
        return script(Font);
    }
    EnsureGuiApplication();
    QFont initial(QString::fromStdString(Font.Name));
    initial.setPointSize(std::max(1, Font.Size()));
    initial.setBold(Font.Style & fsBold);
    initial.setItalic(Font.Style & fsItalic);
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, initial);
    if (!ok) return false;
    Font.Name = chosen.family().toStdString();
    Font.SetSize(chosen.pointSize());
    Font.Style = (chosen.bold() ? fsBold : 0) | (chosen.italic() ? fsItalic : 0) |
                 (chosen.underline() ? fsUnderline : 0) | (chosen.strikeOut() ? fsStrikeOut : 0);
    return true;
}
