#include "platform/gui/mdi_area.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include "platform/gui/application.h"
#include "platform/gui/control_widget.h"

namespace {

std::unique_ptr<QWidget> NewArea() {
    EnsureGuiApplication();
    auto area = std::make_unique<QMdiArea>();
    area->setBackground(QBrush(QColor(128, 128, 128)));
    return area;
}

QMdiArea& Area(QWidget* w) { return *static_cast<QMdiArea*>(w); }

}  // namespace

TMdiArea::TMdiArea() : TWinControl(std::make_unique<Impl>(NewArea())) { Align = alClient; }

int TMdiArea::MDIChildCount() const { return int(Area(Internals().widget.get()).subWindowList().size()); }

void TMdiArea::Tile() { Area(Internals().widget.get()).tileSubWindows(); }

void TMdiArea::Cascade() { Area(Internals().widget.get()).cascadeSubWindows(); }

void TMdiArea::MinimizeAll() {
    for (QMdiSubWindow* w : Area(Internals().widget.get()).subWindowList()) w->showMinimized();
}

void TMdiArea::RestoreAll() {
    for (QMdiSubWindow* w : Area(Internals().widget.get()).subWindowList()) w->showNormal();
}
