#pragma once
// TShape: a rectangle or a circle drawn with a pen and a brush; TTabSet: a
// row of tabs, one of them selected.

#include <string>
#include <vector>

#include "platform/gui/controls.h"

enum TShapeType { stRectangle, stCircle };

class TShape : public TGraphicControl {
public:
    TShapeType Shape() const { return shape_; }
    void SetShape(TShapeType value);
    const TPen& Pen() const { return pen_; }
    void SetPen(const TPen& value);
    const TBrush& Brush() const { return brush_; }
    void SetBrush(const TBrush& value);

protected:
    void Paint() override;

private:
    TShapeType shape_ = stRectangle;
    TPen pen_;
    TBrush brush_;
};

class TTabSet : public TCustomControl {
public:
    TTabSet();
    std::vector<std::string> Tabs;
    int TabIndex() const { return tabIndex_; }
    // Selects a tab (-1 none); OnChange runs when the index changes.
    void SetTabIndex(int value);
    TNotifyEvent OnChange;
    // The tab under a point of the control, -1 for none.
    int TabAt(int x, int y) const;
    // A tab's rectangle: each tab as wide as its caption, the room left
    // shared among them; captions too wide for the control shrink alike.
    TRect TabBounds(int index) const;

protected:
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;

private:
    int tabIndex_ = -1;
    std::vector<int> TabEdges() const;
};
