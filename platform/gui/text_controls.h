#pragma once
// Panels, multi-line text boxes, drop-down lists, speed buttons, pictures
// and page books: the further controls that windows and dialogs are built
// from. Texts are UTF-8.

#include <string>
#include <vector>

#include "platform/gui/bitmap.h"
#include "platform/gui/std_controls.h"

// A rectangle in its colour with a centred caption, holding other controls.
class TPanel : public TCustomControl {
public:
    TPanel();
    std::string Caption() const { return caption_; }
    void SetCaption(const std::string& value);
    // A lowered frame instead of none.
    bool Lowered() const { return lowered_; }
    void SetLowered(bool value);

protected:
    void Paint() override;

private:
    std::string caption_;
    bool lowered_ = false;
};

// A multi-line text box.
class TMemo : public TWinControl {
public:
    TMemo();
    std::vector<std::string> Lines() const;
    void SetLines(const std::vector<std::string>& lines);
    int LineCount() const { return int(Lines().size()); }
    bool Empty() const;
    void Clear() { SetLines({}); }
    bool ReadOnly() const;
    void SetReadOnly(bool value);
    void SetWordWrap(bool value);
    void SetVerticalScrollBar(bool value);
    // Applies Font and Color to the box.
    void ApplyFont();
    void ApplyColor();
    // The first line shown at the top; the caret to the start.
    int TopLine() const;
    void CaretToStart();
    // Input as the platform delivers it: a key pressed (Page Up/Down, arrows,
    // Home, End move through the text).
    void PressKey(int key);
    // The box's width minus its frame, the width its lines wrap at.
    int TextWidth() const;
};

// A drop-down list of texts, one of them selected (-1 none).
class TComboBox : public TWinControl {
public:
    TComboBox();
    std::vector<std::string> Items() const;
    void SetItems(const std::vector<std::string>& items);
    void AddItem(const std::string& item);
    void ClearItems();
    int ItemCount() const;
    int ItemIndex() const;
    // Selects without running OnChange.
    void SetItemIndex(int value);
    std::string Text() const;
    // Runs when the user picks an item (SelectItem).
    TNotifyEvent OnChange;
    // Input as the platform delivers it: the user picks item index.
    void SelectItem(int index);
};

// A flat button without focus that reports press and release (OnMouseDown,
// OnMouseUp) and a click (OnClick).
class TSpeedButton : public TGraphicControl {
public:
    TSpeedButton();
    std::string Caption() const { return caption_; }
    void SetCaption(const std::string& value);

protected:
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

private:
    std::string caption_;
    bool down_ = false;
};

// A picture, drawn at its size or stretched over the control.
class TImage : public TGraphicControl {
public:
    TImage();
    TBitmap& Picture() { return picture_; }
    // Loads a picture file; false (the picture unchanged) when it cannot be read.
    bool LoadFromFile(const std::string& path);
    void PictureChanged() { Invalidate(); }
    bool Stretch = false;

protected:
    void Paint() override;

private:
    TBitmap picture_;
};

// A book of pages, one shown at a time; each page is a panel of its own.
class TNotebook : public TWinControl {
public:
    explicit TNotebook(const std::vector<std::string>& pages);
    int PageCount() const { return int(pages_.size()); }
    TPanel* Page(int index) const { return pages_[std::size_t(index)]; }
    int PageIndex() const { return pageIndex_; }
    void SetPageIndex(int index);
    std::string ActivePage() const { return names_[std::size_t(pageIndex_)]; }
    // Shows the page of that name; an unknown name changes nothing.
    void SetActivePage(const std::string& name);

protected:
    void Resize() override;

private:
    std::vector<TPanel*> pages_;
    std::vector<std::string> names_;
    int pageIndex_ = 0;
};
