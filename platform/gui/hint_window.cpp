/*
 * Shows a hint through Qt's tooltip and remembers its text and position for callers to ask; hiding
 * clears the text but leaves the last position.
 */
#include "platform/gui/hint_window.h"

#include <QToolTip>

#include "platform/gui/application.h"

namespace {
std::string hintText;
TPoint hintPos;
}  // namespace

void ActivateHint(TPoint screenPos, const std::string& text) {
    EnsureGuiApplication();
    hintText = text;
    hintPos = screenPos;
    QToolTip::showText(QPoint(screenPos.X, screenPos.Y),
                       QString::fromUtf8(text.data(), qsizetype(text.size())));
}

void HideHint() {
    hintText.clear();
    QToolTip::hideText();
}

std::string CurrentHintText() { return hintText; }
TPoint CurrentHintPos() { return hintPos; }
