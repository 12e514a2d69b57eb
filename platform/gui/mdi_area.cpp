#include "platform/gui/mdi_area.h"

#include <QCloseEvent>
#include <QIcon>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMoveEvent>
#include <QPixmap>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "platform/gui/application.h"
#include "platform/gui/control_widget.h"
#include "platform/gui/forms.h"

namespace {

// The frame of one child window: it reports its moves and turns a close
// into hiding the form, which stays for the program to show again.
class TChildFrame : public QMdiSubWindow {
public:
    TForm* form = nullptr;
    std::function<void(int, int)> moved;
    std::function<void()> closed;
    ~TChildFrame() override {
        // The form owns its widget: it leaves the frame before the frame goes.
        setWidget(nullptr);
    }

protected:
    void moveEvent(QMoveEvent* e) override {
        QMdiSubWindow::moveEvent(e);
        if (moved && !isMaximized() && !isMinimized()) moved(x(), y());
    }
    void closeEvent(QCloseEvent* e) override {
        e->ignore();
        if (closed) closed();
    }
};

std::unique_ptr<QWidget> NewArea() {
    EnsureGuiApplication();
    auto area = std::make_unique<QMdiArea>();
    area->setBackground(QBrush(QColor(128, 128, 128)));
    // Child windows that do not fit the area can be scrolled to.
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return area;
}

QMdiArea& Area(QWidget* w) { return *static_cast<QMdiArea*>(w); }

TForm* FormOf(QMdiSubWindow* w) {
    auto* frame = dynamic_cast<TChildFrame*>(w);
    return frame ? frame->form : nullptr;
}

}  // namespace

TMdiArea::TMdiArea() : TWinControl(std::make_unique<Impl>(NewArea())) { Align = alClient; }

TMdiArea::~TMdiArea() {
    // Child windows that outlive the area become windows of their own again.
    for (QMdiSubWindow* w : Area(Internals().widget.get()).subWindowList()) delete w;
}

int TMdiArea::MDIChildCount() const { return int(Area(Internals().widget.get()).subWindowList().size()); }

TForm* TMdiArea::MDIChildren(int index) const {
    const auto list = Area(Internals().widget.get()).subWindowList(QMdiArea::CreationOrder);
    return index >= 0 && index < list.size() ? FormOf(list[index]) : nullptr;
}

TForm* TMdiArea::ActiveMDIChild() const { return FormOf(Area(Internals().widget.get()).activeSubWindow()); }

void TMdiArea::AddChild(TForm& form) {
    Impl& impl = form.Internals();
    if (impl.childFrame) return;
    auto* frame = new TChildFrame;
    frame->setAttribute(Qt::WA_DeleteOnClose, false);
    frame->form = &form;
    QWidget* widget = impl.widget.get();
    frame->setWidget(widget);
    frame->setWindowTitle(widget->windowTitle());
    // The program has no window icon: the frame shows none rather than the toolkit's.
    QPixmap blank(16, 16);
    blank.fill(Qt::transparent);
    frame->setWindowIcon(QIcon(blank));
    Area(Internals().widget.get()).addSubWindow(frame);
    impl.childFrame = frame;
    frame->moved = [&form](int x, int y) {
        if (x == form.left_ && y == form.top_) return;
        form.left_ = x;
        form.top_ = y;
        form.Moved();
    };
    frame->closed = [&form] { form.SetVisible(false); };
    form.PlaceWidget();
    widget->setVisible(form.Visible());
    frame->setVisible(form.Visible());
}

void TMdiArea::KeepInside(TForm& form) {
    auto* frame = qobject_cast<QMdiSubWindow*>(form.Internals().childFrame.data());
    if (!frame || !frame->mdiArea() || form.WindowState() != wsNormal) return;
    const QMargins m = frame->contentsMargins();
    const int areaW = frame->mdiArea()->viewport()->width(), areaH = frame->mdiArea()->viewport()->height();
    const int marginW = m.left() + m.right(), marginH = m.top() + m.bottom();
    // A window whose corner lies in the area keeps it and is shrunk to fit,
    // unless that leaves it narrower than this; then it moves as well.
    static constexpr int MinSide = 200;
    auto fit = [](int pos, int size, int margin, int area) {
        size = std::max(1, std::min(size, area - margin));
        pos = std::max(0, std::min(pos, area - 1));
        if (pos + margin + size > area) {
            const int room = area - pos - margin;
            if (room >= std::min(size, MinSide))
                size = room;
            else
                pos = std::max(0, area - margin - size);
        }
        return std::pair{pos, size};
    };
    const auto [left, w] = fit(form.Left(), form.Width(), marginW, areaW);
    const auto [top, h] = fit(form.Top(), form.Height(), marginH, areaH);
    if (left != form.Left() || top != form.Top() || w != form.Width() || h != form.Height())
        form.SetBounds(left, top, w, h);
}

void TMdiArea::Tile() {
    QMdiArea& area = Area(Internals().widget.get());
    std::vector<QMdiSubWindow*> tiles;
    for (QMdiSubWindow* w : area.subWindowList(QMdiArea::CreationOrder))
        if (w->isVisible() && !w->isMinimized() && FormOf(w)) {
            if (w->isMaximized()) w->showNormal();
            tiles.push_back(w);
        }
    if (tiles.empty()) return;
    // Side by side: up to three columns of one window each, more windows in
    // a square of columns, the last columns taking one window more. A window
    // that keeps a minimum size larger than its cell pushes the windows
    // after it further on, and the area scrolls to them.
    const int n = int(tiles.size());
    const int columns = n <= 3 ? n : int(std::ceil(std::sqrt(double(n))));
    const int areaW = area.viewport()->width(), areaH = area.viewport()->height();
    int x = 0;
    std::size_t next = 0;
    for (int c = 0; c < columns; ++c) {
        const int rows = n / columns + (c >= columns - n % columns ? 1 : 0);
        const int cellW = std::max(1, areaW / columns);
        int y = 0, widest = cellW;
        for (int r = 0; r < rows; ++r) {
            QMdiSubWindow* frame = tiles[next++];
            TForm& form = *FormOf(frame);
            const QMargins m = frame->contentsMargins();
            const int cellH = std::max(1, (areaH - y) / (rows - r));
            form.SetBounds(x, y, std::max(1, cellW - m.left() - m.right()),
                           std::max(1, cellH - m.top() - m.bottom()));
            // The form may have kept a larger size than its cell.
            y += form.Height() + m.top() + m.bottom();
            widest = std::max(widest, form.Width() + m.left() + m.right());
        }
        x += widest;
    }
}

void TMdiArea::Cascade() { Area(Internals().widget.get()).cascadeSubWindows(); }

void TMdiArea::MinimizeAll() {
    auto list = Area(Internals().widget.get()).subWindowList(QMdiArea::CreationOrder);
    std::reverse(list.begin(), list.end());
    for (QMdiSubWindow* w : list)
        if (w->isVisible()) w->showMinimized();
}

void TMdiArea::RestoreAll() {
    for (QMdiSubWindow* w : Area(Internals().widget.get()).subWindowList(QMdiArea::CreationOrder))
        if (w->isVisible()) w->showNormal();
}

// ---- the frame's side of a child window's control

void TControl::PlaceChildFrame() {
    QWidget* frame = impl_->childFrame;
    if (frame->isMaximized() || frame->isMinimized()) return;
    const QMargins m = frame->contentsMargins();
    frame->setGeometry(left_, top_, width_ + m.left() + m.right(), height_ + m.top() + m.bottom());
}

void TControl::ReleaseChildFrame() {
    if (!impl_->childFrame) return;
    QWidget* frame = impl_->childFrame;
    impl_->childFrame = nullptr;
    delete frame;  // hands the widget back first
}
