/*
 * Measures the desktop's font against fixed design metrics and multiplies control bounds by the
 * result. DesktopFontScale gives the two ratios, and ScaleControls applies them to a root and
 * then, recursively, to what it holds. Nothing here records that a tree has been scaled, so a
 * second call multiplies again; the flag in TForm::Show prevents that for a form. The caption
 * functions work apart from this and report the space a widget's text needs in its own font.
 */
#include "platform/gui/form_scaling.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <algorithm>
#include <cmath>

#include "platform/gui/control_widget.h"
#include "platform/gui/list_controls.h"

namespace {

constexpr double DesignLetterWidth = 5.7;
constexpr double DesignLineHeight = 13.0;

// Rounds to the nearest integer, halves away from zero: 75 at a ratio of 1.5 is 112.5 and becomes
// 113.
int Scaled(int value, double ratio) { return int(std::lround(value * ratio)); }

void ScaleChildren(TWinControl& parent, TFormScale scale) {
    for (int i = 0; i < parent.ControlCount(); ++i) {
        TControl* child = parent.Controls(i);
        child->SetBounds(Scaled(child->Left(), scale.X), Scaled(child->Top(), scale.Y),
                         Scaled(child->Width(), scale.X), Scaled(child->Height(), scale.Y));
        // A grid's cells grow with it, or its scaled bounds show empty room.
        if (auto* grid = dynamic_cast<TStringGrid*>(child)) {
            grid->DefaultColWidth = Scaled(grid->DefaultColWidth, scale.X);
            grid->DefaultRowHeight = Scaled(grid->DefaultRowHeight, scale.Y);
        }
        if (auto* holder = dynamic_cast<TWinControl*>(child)) ScaleChildren(*holder, scale);
    }
}

// The caption as shown: "&&" is one ampersand, a single "&" marks the access key.
QString ShownText(const QString& text) {
    // The character after a skipped "&" is copied unseen, so "A && &B" becomes "A & B". An "&" at
    // the very end has nothing to mark and is kept.
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    return shown;
}

}  // namespace

// The layer's own access to a control's widget.
struct TControlWidgetAccess {
    static QWidget* Of(const TControl& control) { return control.impl_->widget.get(); }
};

namespace {
QWidget* WidgetOf(const TControl& control) { return TControlWidgetAccess::Of(control); }
}  // namespace

TFormScale DesktopFontScale() {
    EnsureGuiApplication();
    const QFontMetricsF metrics(QApplication::font());
    const QString letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // The average over all 52 letters: 6.84 pixels against 5.7 gives a ratio of 1.2. The lower
    // bound of 1 keeps a smaller font from shrinking the design.
    const double letterWidth = metrics.horizontalAdvance(letters) / letters.size();
    return {std::max(1.0, letterWidth / DesignLetterWidth),
            std::max(1.0, metrics.height() / DesignLineHeight)};
}

int InterfaceFontPixelHeight() {
    EnsureGuiApplication();
    // QFontInfo reports the font actually matched, so a pixel size is known even where the font
    // was set in points.
    return std::max(1, QFontInfo(QApplication::font()).pixelSize());
}

void ScaleControls(TWinControl& root, TFormScale scale) {
    // The exact comparison works because DesktopFontScale returns precisely 1.0 when its lower
    // bound applies.
    if (scale.X == 1.0 && scale.Y == 1.0) return;
    root.SetBounds(root.Left(), root.Top(), Scaled(root.Width(), scale.X), Scaled(root.Height(), scale.Y));
    ScaleChildren(root, scale);
}

TSize CaptionExtent(const TControl& control) {
    QWidget* widget = WidgetOf(control);
    if (!widget) return {0, 0};
    const QSize extent = CaptionExtentOf(*widget);
    return {extent.width(), extent.height()};
}

QSize CaptionExtentOf(QWidget& shown) {
    QWidget* widget = &shown;
    QString text;
    bool accelerators = true;
    int extraWidth = 0, extraHeight = 0;
    const QStyle* style = widget->style();
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (label->wordWrap()) {
            const int height = label->heightForWidth(label->width());
            // Wrapped text has no width of its own, so only the height at the label's present
            // width is reported; a negative height means Qt has none to give.
            return {0, height < 0 ? 0 : height};
        }
        text = label->text();
        // A label's text is measured with its ampersands as they stand.
        accelerators = false;
    } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
        text = box->title();
        extraWidth = 12;
    } else if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget)) {
        text = static_cast<QAbstractButton*>(widget)->text();
        const bool check = qobject_cast<QCheckBox*>(widget) != nullptr;
        extraWidth =
            style->pixelMetric(check ? QStyle::PM_IndicatorWidth : QStyle::PM_ExclusiveIndicatorWidth,
                               nullptr, widget) +
            style->pixelMetric(check ? QStyle::PM_CheckBoxLabelSpacing : QStyle::PM_RadioButtonLabelSpacing,
                               nullptr, widget);
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        text = button->text();
        extraWidth = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, widget) +
                     2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, widget);
        extraHeight = 2;
    } else {
        return {0, 0};
    }
    const QString caption = accelerators ? ShownText(text) : text;
    if (caption.isEmpty()) return {0, 0};
    const QFontMetrics metrics(widget->font());
    int width = 0;
    for (const QString& line : caption.split('\n')) width = std::max(width, metrics.horizontalAdvance(line));
    // The widest line sets the width and each line break adds a line: a two-line button caption in
    // a 16-pixel-high font is 2 * 16 + 2 = 34 high.
    return {width + extraWidth, int(caption.count('\n') + 1) * metrics.height() + extraHeight};
}
