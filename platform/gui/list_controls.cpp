/*
 * Implements a list box and an outline over Qt item widgets, and a string grid that paints itself.
 * The list box and outline keep their own data beside the widget's items, so each change must
 * reach both; signals from the widget carry the user's selection back. The list box can put off
 * sorting and display until an update block ends. The grid holds its texts row by row in one
 * vector and asks for a repaint when they change.
 */
#include "platform/gui/list_controls.h"

#include <QListWidget>
#include <QTreeWidget>
#include <algorithm>

#include "platform/base/string_utils.h"
#include "platform/gui/application.h"
#include "platform/gui/control_widget.h"

namespace {

// The order of a sorted list: without regard to case, then by bytes.
struct TListOrder {
    bool operator()(const std::string& a, const std::string& b) const {
        const int c = CompareText(AnsiUpperCase(a), AnsiUpperCase(b));
        // Texts equal but for case fall back to a byte comparison, so "Paris" has a fixed place
        // before "paris".
        return c != 0 ? c < 0 : a < b;
    }
};

}  // namespace

// ---- TListBox

namespace {
// The cast is unchecked: the widget must be the QListWidget the constructor made.
QListWidget& List(QWidget* w) { return *static_cast<QListWidget*>(w); }
}  // namespace

TListBox::TListBox() : TWinControl(std::make_unique<Impl>(NewWidget<QListWidget>())) {
    SetBounds(0, 0, 121, 97);
    QListWidget& list = List(Internals().widget.get());
    QObject::connect(&list, &QListWidget::currentRowChanged, [this](int row) {
        // Qt moves its current row while rows are cleared or inserted. Without syncing_, those
        // signals would overwrite itemIndex_ before ShowItems could restore it.
        if (!syncing_) itemIndex_ = row;
    });
    QObject::connect(&list, &QListWidget::itemClicked, [this](QListWidgetItem*) {
        if (OnClick) OnClick(this);
    });
    QObject::connect(&list, &QListWidget::itemDoubleClicked, [this](QListWidgetItem*) {
        if (OnDblClick) OnDblClick(this);
    });
}

int TListBox::Add(const std::string& item) {
    // Inside an update block even a sorted list just appends, so the index returned holds only
    // until EndUpdate sorts.
    if (updating_ > 0 || !sorted_) {
        items_.push_back(item);
        if (updating_ == 0) {
            syncing_ = true;
            List(Internals().widget.get()).addItem(ToQt(item));
            syncing_ = false;
        }
        return Count() - 1;
    }
    // The search needs items_ to be in Before's order already. A new item goes after its equals.
    const auto at =
        std::upper_bound(items_.begin(), items_.end(), item,
                         [this](const std::string& a, const std::string& b) { return Before(a, b); });
    const int index = int(at - items_.begin());
    items_.insert(at, item);
    // The selection stays on the same text: with row 1 selected, an insertion at 1 makes it row 2.
    if (itemIndex_ >= index) ++itemIndex_;
    syncing_ = true;
    List(Internals().widget.get()).insertItem(index, ToQt(item));
    syncing_ = false;
    return index;
}

void TListBox::Clear() {
    items_.clear();
    itemIndex_ = -1;
    if (updating_ == 0) ShowItems();
}

void TListBox::Delete(int index) {
    if (index < 0 || index >= Count()) return;
    items_.erase(items_.begin() + index);
    // Deleting the selected row leaves none selected; deleting an earlier one moves the index
    // down, from 3 to 2 for example.
    if (itemIndex_ == index)
        itemIndex_ = -1;
    else if (itemIndex_ > index)
        --itemIndex_;
    if (updating_ == 0) ShowItems();
}

void TListBox::SetSorted(bool value) {
    if (sorted_ == value) return;
    // Switching sorting off leaves the items in their present order. Inside an update block the
    // sort waits for EndUpdate.
    sorted_ = value;
    if (sorted_ && updating_ == 0) {
        SortItems();
        ShowItems();
    }
}

void TListBox::BeginUpdate() { ++updating_; }

void TListBox::EndUpdate() {
    // Blocks nest, and only the outermost end sorts and shows. A call without a matching
    // BeginUpdate does nothing.
    if (updating_ == 0 || --updating_ > 0) return;
    if (sorted_) SortItems();
    ShowItems();
}

bool TListBox::Before(const std::string& a, const std::string& b) const {
    return order_ ? (*order_)(a, b) : TListOrder()(a, b);
}

void TListBox::SetOrder(std::shared_ptr<const TTextOrder> order) {
    // A null order brings back the default one. On an unsorted list the order is only stored.
    order_ = std::move(order);
    if (sorted_ && updating_ == 0) {
        SortItems();
        ShowItems();
    }
}

void TListBox::SortItems() {
    if (order_) {
        std::stable_sort(items_.begin(), items_.end(),
                         [this](const std::string& a, const std::string& b) { return Before(a, b); });
        return;
    }
    // The order of TListOrder, each item upper-cased once (a state's towns
    // are tens of thousands of items).
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(items_.size());
    // The upper-cased copy is made before the text moves, because std::move only casts and the
    // move itself happens when the pair is built.
    for (auto& item : items_) keyed.emplace_back(AnsiUpperCase(item), std::move(item));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        // This must agree with TListOrder, since Add later searches the sorted items with Before.
        const int c = CompareText(a.first, b.first);
        return c != 0 ? c < 0 : a.second < b.second;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) items_[i] = std::move(keyed[i].second);
    itemIndex_ = -1;
}

void TListBox::ShowItems() {
    QListWidget& list = List(Internals().widget.get());
    // Covers the whole rebuild: clearing the widget reports row -1, yet itemIndex_ must survive to
    // be selected again below.
    syncing_ = true;
    list.clear();
    QStringList texts;
    texts.reserve(qsizetype(items_.size()));
    for (const auto& item : items_) texts.append(ToQt(item));
    list.addItems(texts);
    list.setCurrentRow(itemIndex_);
    syncing_ = false;
}

void TListBox::SetItemIndex(int value) {
    // An index out of range means no selection. Inside an update block the widget's rows may not
    // match items_ yet, so only the member is set.
    itemIndex_ = value >= 0 && value < Count() ? value : -1;
    if (updating_ > 0) return;
    syncing_ = true;
    List(Internals().widget.get()).setCurrentRow(itemIndex_);
    syncing_ = false;
}

void TListBox::ClickItem(int index) {
    SetItemIndex(index);
    // Called directly, as setting the current row does not make Qt emit itemClicked.
    if (OnClick) OnClick(this);
}

void TListBox::DoubleClickItem(int index) {
    ClickItem(index);
    if (OnDblClick) OnDblClick(this);
}

// ---- TStringGrid

TStringGrid::TStringGrid() {
    SetBounds(0, 0, 320, 120);
    SetColor(clWindow);
    cells_.resize(std::size_t(colCount_ * rowCount_));
}

void TStringGrid::SetColCount(int value) {
    value = std::max(1, value);
    // The place of a cell depends on the column count, so the texts are copied to new places:
    // going from 3 to 4 columns, column 1 of row 2 moves from 2 * 3 + 1 = 7 to 2 * 4 + 1 = 9.
    // Columns beyond the new count are dropped.
    std::vector<std::string> cells(std::size_t(value * rowCount_));
    for (int r = 0; r < rowCount_; ++r)
        for (int c = 0; c < std::min(value, colCount_); ++c)
            cells[std::size_t(r * value + c)] = cells_[std::size_t(r * colCount_ + c)];
    colCount_ = value;
    cells_ = std::move(cells);
    Invalidate();
}

void TStringGrid::SetRowCount(int value) {
    rowCount_ = std::max(1, value);
    // Rows lie one after another, so adding or cutting at the end leaves the remaining cells in
    // place.
    cells_.resize(std::size_t(colCount_ * rowCount_));
    Invalidate();
}

std::string TStringGrid::Cells(int col, int row) const {
    if (col < 0 || row < 0 || col >= colCount_ || row >= rowCount_) return {};
    return cells_[std::size_t(row * colCount_ + col)];
}

void TStringGrid::SetCells(int col, int row, const std::string& value) {
    if (col < 0 || row < 0 || col >= colCount_ || row >= rowCount_) return;
    cells_[std::size_t(row * colCount_ + col)] = value;
    Invalidate();
}

void TStringGrid::SetSelection(int col, int row) {
    // Fixed cells and cells outside the grid cannot be selected; the old selection stays.
    if (col < FixedCols || row < FixedRows || col >= colCount_ || row >= rowCount_) return;
    col_ = col;
    row_ = row;
    Invalidate();
}

TRect TStringGrid::CellRect(int col, int row) const {
    const int left = col * (DefaultColWidth + GridLineWidth);
    const int top = row * (DefaultRowHeight + GridLineWidth);
    return Rect(left, top, left + DefaultColWidth, top + DefaultRowHeight);
}

TGridCoord TStringGrid::MouseCoord(int x, int y) const {
    // Needed before the division, which rounds towards zero: -5 / 65 is 0 and would hit the first
    // column.
    if (x < 0 || y < 0) return {};
    // The line after a cell counts as part of it: x = 194 with a step of 65 still gives column 2.
    const int col = x / (DefaultColWidth + GridLineWidth);
    const int row = y / (DefaultRowHeight + GridLineWidth);
    if (col >= colCount_ || row >= rowCount_) return {};
    return {col, row};
}

void TStringGrid::TypeKey(char key) {
    if (!Editing) return;
    std::string text = Cells(col_, row_);
    // 8 is the backspace code. Other control codes leave the text as it is.
    if (key == 8) {
        if (!text.empty()) text.pop_back();
    } else if (key >= ' ') {
        text += key;
    }
    SetCells(col_, row_, text);
}

void TStringGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    const TGridCoord cell = MouseCoord(x, y);
    if (cell.X >= 0) SetSelection(cell.X, cell.Y);
    TCustomControl::MouseDown(button, shift, x, y);
}

void TStringGrid::Paint() {
    TCanvas& canvas = Canvas();
    // The whole area is filled first, and what shows between the cells afterwards forms the grid
    // lines.
    canvas.Brush.Color = clBtnShadow;
    canvas.FillRect(ClientRect());
    for (int r = 0; r < rowCount_; ++r)
        for (int c = 0; c < colCount_; ++c) {
            TGridDrawState state = 0;
            if (c < FixedCols || r < FixedRows) state |= gdFixed;
            if (c == col_ && r == row_) state |= gdSelected | gdFocused;
            const TRect rect = CellRect(c, r);
            // A handler replaces the default drawing entirely, background included.
            if (OnDrawCell)
                OnDrawCell(this, c, r, rect, state);
            else
                DefaultDrawCell(c, r, rect, state);
        }
}

void TStringGrid::DefaultDrawCell(int col, int row, const TRect& rect, TGridDrawState state) {
    TCanvas& canvas = Canvas();
    // Fixed wins over selected, both here and in the text colour below.
    canvas.Brush.Color = (state & gdFixed) ? FixedColor : (state & gdSelected) ? clHighlight : Color();
    canvas.FillRect(rect);
    canvas.Font = Font;
    canvas.Font.Color = (state & gdSelected) && !(state & gdFixed) ? clHighlightText : Font.Color;
    canvas.TextRect(rect, rect.Left + 2, rect.Top + 2, Cells(col, row));
}

// ---- TOutline

namespace {
QTreeWidget& Tree(QWidget* w) { return *static_cast<QTreeWidget*>(w); }
}  // namespace

TOutline::TOutline() : TWinControl(std::make_unique<Impl>(NewWidget<QTreeWidget>())) {
    SetBounds(0, 0, 121, 97);
    QTreeWidget& tree = Tree(Internals().widget.get());
    tree.setHeaderHidden(true);
    QObject::connect(&tree, &QTreeWidget::currentItemChanged,
                     [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
                         // Each tree item carries its outline index under UserRole; indexes start
                         // at 1, and 0 means nothing is selected.
                         selected_ = item ? item->data(0, Qt::UserRole).toInt() : 0;
                     });
    QObject::connect(&tree, &QTreeWidget::itemDoubleClicked, [this](QTreeWidgetItem*, int) {
        if (OnDblClick) OnDblClick(this);
    });
}

int TOutline::Add(const std::string& text, int data) {
    nodes_.push_back({text, data, 1, 0});
    auto* item = new QTreeWidgetItem(QStringList(ToQt(text)));
    item->setData(0, Qt::UserRole, ItemCount());
    widgetItems_.push_back(item);
    // The tree takes ownership of the item; widgetItems_ only keeps a pointer for lookup by index.
    Tree(Internals().widget.get()).addTopLevelItem(item);
    return ItemCount();
}

int TOutline::AddChild(int parent, const std::string& text, int data) {
    // An unknown parent is no error: the item is added at the top level.
    if (parent < 1 || parent > ItemCount()) return Add(text, data);
    // The parent's level is read before push_back can move the nodes in memory.
    nodes_.push_back({text, data, Node(parent).level + 1, parent});
    const int index = ItemCount();
    auto* item = new QTreeWidgetItem(QStringList(ToQt(text)));
    item->setData(0, Qt::UserRole, index);
    widgetItems_.push_back(item);
    static_cast<QTreeWidgetItem*>(widgetItems_[std::size_t(parent - 1)])->addChild(item);
    return index;
}

void TOutline::Clear() {
    nodes_.clear();
    widgetItems_.clear();
    selected_ = 0;
    // Deletes the items themselves, whose pointers were dropped above. Numbering starts again at
    // 1.
    Tree(Internals().widget.get()).clear();
}

bool TOutline::HasItems(int index) const {
    // Top-level nodes have parent 0, so index 0 asks whether the outline holds such nodes. The
    // search runs through the nodes in turn.
    return std::any_of(nodes_.begin(), nodes_.end(), [index](const TNode& n) { return n.parent == index; });
}

void TOutline::SetSelectedItem(int index) {
    if (index < 0 || index > ItemCount()) return;
    Tree(Internals().widget.get())
        .setCurrentItem(index == 0 ? nullptr
                                   : static_cast<QTreeWidgetItem*>(widgetItems_[std::size_t(index - 1)]));
    // Set here as well, since Qt sends no change signal when the item was already current.
    selected_ = index;
}

void TOutline::ClickItem(int index) {
    SetSelectedItem(index);
    // Fires even when the index was refused and the selection stayed as it was.
    if (OnClick) OnClick(this);
}

void TOutline::DoubleClickItem(int index) {
    ClickItem(index);
    if (OnDblClick) OnDblClick(this);
}
