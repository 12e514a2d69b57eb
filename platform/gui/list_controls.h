#pragma once
// List boxes, string grids and outlines: controls that show many texts.
// Texts are UTF-8.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/controls.h"
#include "platform/os/text_order.h"

// A list of texts, at most one selected (-1 none). A sorted list keeps its
// items in order without regard to case, or in the order of a language
// (SetOrder); between BeginUpdate and EndUpdate items are only collected,
// and sorted and shown at EndUpdate.
class TListBox : public TWinControl {
public:
    TListBox();
    int Count() const { return int(items_.size()); }
    const std::string& Items(int index) const { return items_.at(std::size_t(index)); }
    const std::vector<std::string>& ItemList() const { return items_; }
    // The index the item got.
    int Add(const std::string& item);
    void Clear();
    void Delete(int index);
    bool Sorted() const { return sorted_; }
    void SetSorted(bool value);
    // The order of a sorted list (nullptr: without regard to case, then by
    // bytes); a sorted list is sorted again.
    void SetOrder(std::shared_ptr<const TTextOrder> order);
    const TTextOrder* Order() const { return order_.get(); }
    void BeginUpdate();
    void EndUpdate();
    int ItemIndex() const { return itemIndex_; }
    // Selects an item (-1 or an index out of range: none) without OnClick.
    void SetItemIndex(int value);
    // Input as the platform delivers it: a click on an item selects it and
    // runs OnClick; a double click then runs OnDblClick.
    void ClickItem(int index);
    void DoubleClickItem(int index);

private:
    std::vector<std::string> items_;
    bool sorted_ = false;
    int updating_ = 0;
    int itemIndex_ = -1;
    bool syncing_ = false;
    std::shared_ptr<const TTextOrder> order_;
    bool Before(const std::string& a, const std::string& b) const;
    void SortItems();
    void ShowItems();
};

struct TGridCoord {
    int X = -1, Y = -1;
};
enum TGridDrawStateFlag { gdSelected = 1, gdFocused = 2, gdFixed = 4 };
using TGridDrawState = int;
using TDrawCellEvent =
    std::function<void(TControl* sender, int col, int row, const TRect& rect, TGridDrawState state)>;

// A grid of texts with fixed header rows and columns, painted by the layer or
// by OnDrawCell. With Editing the selected cell takes typed characters.
class TStringGrid : public TCustomControl {
public:
    TStringGrid();
    int ColCount() const { return colCount_; }
    int RowCount() const { return rowCount_; }
    void SetColCount(int value);
    void SetRowCount(int value);
    int FixedCols = 1, FixedRows = 1;
    int DefaultColWidth = 64, DefaultRowHeight = 24;
    int GridLineWidth = 1;
    TColor FixedColor = clBtnFace;
    bool Editing = false;
    std::string Cells(int col, int row) const;
    void SetCells(int col, int row, const std::string& value);
    int Col() const { return col_; }
    int Row() const { return row_; }
    // Selects a value cell.
    void SetSelection(int col, int row);
    TRect CellRect(int col, int row) const;
    // The cell under a client point, (-1, -1) outside every cell.
    TGridCoord MouseCoord(int x, int y) const;
    TDrawCellEvent OnDrawCell;
    // Input as the platform delivers it: a character typed into the selected
    // cell (backspace removes the last one); ignored unless Editing.
    void TypeKey(char key);

protected:
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;

private:
    int colCount_ = 5, rowCount_ = 5;
    int col_ = 1, row_ = 1;
    std::vector<std::string> cells_;
    void DefaultDrawCell(int col, int row, const TRect& rect, TGridDrawState state);
};

// An outline: a tree of texts, each node with an integer of data. Nodes are
// numbered from 1 in the order they were added; 0 is no node.
class TOutline : public TWinControl {
public:
    TOutline();
    int ItemCount() const { return int(nodes_.size()); }
    // A top-level node; a child of the given node. Both answer its number.
    int Add(const std::string& text, int data = 0);
    int AddChild(int parent, const std::string& text, int data = 0);
    void Clear();
    std::string Text(int index) const { return Node(index).text; }
    int Data(int index) const { return Node(index).data; }
    int Level(int index) const { return Node(index).level; }
    bool HasItems(int index) const;
    int SelectedItem() const { return selected_; }
    void SetSelectedItem(int index);
    // Input as the platform delivers it: a click on a node selects it; a
    // double click then runs OnDblClick.
    void ClickItem(int index);
    void DoubleClickItem(int index);

private:
    struct TNode {
        std::string text;
        int data = 0, level = 1, parent = 0;
    };
    std::vector<TNode> nodes_;
    std::vector<void*> widgetItems_;  // the platform's item of each node
    int selected_ = 0;
    const TNode& Node(int index) const { return nodes_.at(std::size_t(index - 1)); }
};
