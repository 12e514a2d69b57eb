#pragma once
// A bar that lays out its child controls itself: in one line along the dock
// when docked, and in lines wrapped at FloatWrapWidth when floating. Its
// floating window is sized only in steps that match possible wrappings.

#include <memory>
#include <vector>

#include "ui/docking/dk_custom_tool_window.h"

class TDkCustomToolbar : public TDkCustomToolWindow {
public:
    TDkCustomToolbar();
    ~TDkCustomToolbar() override;

    // The client width at which a floating toolbar wraps (0: one line).
    int FloatWrapWidth() const { return floatWrapWidth_; }
    void SetFloatWrapWidth(int value);

    // Sorts the control order by position, as after reading a form.
    void Loaded() override;
    // The possible floating client sizes: for each reachable height the
    // narrowest layout; the one-line layout first.
    std::vector<TSize> ListFloatingSizes();
    // The controls in layout order.
    const std::vector<TControl*>& ControlOrder();

    int GetDockedThickness(TDockKind kind) override;
    TSize GetMinClientSize() override { return TSize{0, 0}; }
    TSize LayoutControls(bool moveControls, TDockKind previous, TDkDock* dock) override;

protected:
    void ControlListChanged(TControl* control, bool inserting) override;
    void ResizeBegin(int edge) override;
    void ResizeTrack(TRect& proposed, const TRect& start) override;
    void ResizeEnd(bool accepted) override;

private:
    struct SizingState;
    std::vector<TControl*> controlOrder_;
    bool orderDirty_ = false;
    int floatWrapWidth_ = 0;
    std::unique_ptr<SizingState> sizing_;

    void PruneOrder();
};

// The toolbar as the application places it.
class TDkToolbar : public TDkCustomToolbar {};
