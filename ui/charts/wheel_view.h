#pragma once
// TWheelView: the child window that shows the couple's charts on three pages
// (the wheels, the compatibility graph, the element and modality graph), with
// a tab set at the bottom to switch between them.

#include <memory>

#include "platform/gui/forms.h"
#include "platform/gui/shape.h"

class TChartMainWindow;
class TWheelWin;
class TCompGraph;
class TEMGraph;

class TWheelView : public TForm {
public:
    static constexpr int MinWidth = 390, MinHeight = 397, TabHeight = 21;
    explicit TWheelView(TChartMainWindow& main);
    ~TWheelView() override;

    TTabSet TabSet1;
    std::unique_ptr<TWheelWin> WheelWin;
    std::unique_ptr<TCompGraph> CompGraph;
    std::unique_ptr<TEMGraph> EMGraph;

    void ApplyLanguage();
    void TabSet1Change();
    // The window placement handed to the main window when the view closes.
    TRect LastRect() const { return Rect(Left(), Top(), Left() + Width(), Top() + Height()); }

protected:
    void Resize() override;

private:
    TChartMainWindow& main_;
};
TWheelView* WheelViewWin();
