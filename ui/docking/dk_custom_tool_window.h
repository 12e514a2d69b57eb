#pragma once
// The common base of everything that sits on a dock or floats: tool windows
// and toolbars ("bars").
//
// A bar's parent is a dock or, while it floats, a hidden host form
// (TFloatingWindowParent) that belongs to the bar's form; the floating bar is
// then a frameless tool window of its own whose frame, caption and close
// button the bar paints and hit-tests itself. Docked, it paints a border and
// a drag handle. Its child controls live in the client area inside that
// non-client frame.
//
// Invariants: DockedTo() is the parent when the parent is a dock, else null;
// a floating bar is in the process-wide floating list exactly while its
// parent is a host; the counters (HideCount, MoveEventLock, BoundsLock, the
// layout lock) are raised and lowered in pairs, also when an exception
// passes. Dragging, sizing and the close button run while the bar holds the
// mouse capture; an interaction ends on release, Escape, a second press or
// the loss of the capture and always erases its outline.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/border_style.h"
#include "platform/gui/desktop_outline.h"
#include "platform/gui/forms.h"
#include "platform/gui/mouse_capture.h"
#include "ui/docking/dk_dock.h"

enum TToolWindowDockMode { dmCanFloat, dmCannotFloat, dmCannotFloatOrChangeDocks };
enum TToolWindowFloatingMode { fmOnTopOfParentForm, fmOnTopOfAllForms };
enum TDragHandleStyle { dhDouble, dhNone, dhSingle };

// Hit-test answers over a bar's window.
constexpr int HTNOWHERE = 0;
constexpr int HTCLIENT = 1;
constexpr int HTLEFT = 10;
constexpr int HTRIGHT = 11;
constexpr int HTTOP = 12;
constexpr int HTTOPLEFT = 13;
constexpr int HTTOPRIGHT = 14;
constexpr int HTBOTTOM = 15;
constexpr int HTBOTTOMLEFT = 16;
constexpr int HTBOTTOMRIGHT = 17;
constexpr int HTCLOSE = 20;

// Floating parts to repaint.
constexpr unsigned kFloatingFrame = 1;
constexpr unsigned kFloatingCaption = 2;
constexpr unsigned kFloatingCloseButton = 4;

class TDkCustomToolWindow;
using TDockChangingExEvent = std::function<void(TDkCustomToolWindow* sender, TDkDock* dockingTo)>;
using TDkCloseQueryEvent = std::function<void(TDkCustomToolWindow* sender, bool& canClose)>;
using TBarNotifyEvent = std::function<void(TDkCustomToolWindow* sender)>;

// The hidden form that holds a floating bar; it belongs to the bar's form.
class TFloatingWindowParent : public TForm {
public:
    explicit TFloatingWindowParent(TForm* owningForm);
    TForm* OwningForm() const { return owningForm_; }
    void ForgetOwningForm() { owningForm_ = nullptr; }
    const std::string& Name() const { return name_; }
    bool ShouldShow = false;

private:
    TForm* owningForm_;
    std::string name_;
};

class TDkCustomToolWindow : public TCustomControl, private TCaptureHandler {
public:
    ~TDkCustomToolWindow() override;

    // Placement.
    void SetParent(TWinControl* parent) override;
    void SetBounds(int left, int top, int width, int height) override;
    TDkDock* DockedTo() const { return dockedTo_; }
    // A dock docks the bar there; null floats it on its form.
    void SetDockedTo(TDkDock* dock);
    bool IsDocked() const { return dockedTo_ != nullptr; }
    bool Floating() const;
    int DockRow() const { return dockRow_; }
    void SetDockRow(int value);
    int DockPos() const { return dockPos_; }
    void SetDockPos(int value);
    TDockPositions DockableTo = kAllDockPositions;
    TToolWindowDockMode DockMode = dmCanFloat;
    TDkDock* DefaultDock() const { return defaultDock_; }
    void SetDefaultDock(TDkDock* dock);
    TDkDock* LastDock() const { return lastDock_; }
    void SetLastDock(TDkDock* dock);
    bool UseLastDock() const { return useLastDock_; }
    void SetUseLastDock(bool value);
    TPoint FloatPosition() const { return floatPosition_; }
    TFloatingWindowParent* FloatingHost() const { return floatingHost_; }

    // Floating window behaviour.
    TToolWindowFloatingMode FloatingMode() const { return floatingMode_; }
    void SetFloatingMode(TToolWindowFloatingMode value);
    bool HideWhenInactive() const { return hideWhenInactive_; }
    void SetHideWhenInactive(bool value);
    bool ActivateParent = true;

    // Look.
    bool FullSize() const { return fullSize_; }
    void SetFullSize(bool value);
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle value);
    TDragHandleStyle DragHandleStyle() const { return dragHandleStyle_; }
    void SetDragHandleStyle(TDragHandleStyle value);
    bool CloseButton() const { return closeButton_; }
    void SetCloseButton(bool value);
    bool CloseButtonWhenDocked() const { return closeButtonWhenDocked_; }
    void SetCloseButtonWhenDocked(bool value);
    bool ShowCaption() const { return showCaption_; }
    void SetShowCaption(bool value);
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& value);
    std::string Version() const;
    // The floating window has a sizing frame.
    bool Resizable() const { return resizable_; }

    TBarNotifyEvent OnClose;
    TDkCloseQueryEvent OnCloseQuery;
    TBarNotifyEvent OnDockChanged;
    TBarNotifyEvent OnDockChanging;
    TDockChangingExEvent OnDockChangingEx;
    TDockChangingExEvent OnDockChangingHidden;
    TBarNotifyEvent OnMove;
    TBarNotifyEvent OnRecreated;
    TBarNotifyEvent OnRecreating;
    TBarNotifyEvent OnResize;
    TBarNotifyEvent OnVisibleChanged;

    // To be run once the bar and its controls are built (as after reading a
    // form description).
    virtual void Loaded();

    // Layout of the child controls.
    void RelayoutControls(TDockKind previous, TDkDock* dock, bool resize);
    void LockRelayout();
    void UnlockRelayout();
    int DockedRowThickness();

    // Geometry of the non-client frame: widths at the left, top, right and
    // bottom (Left, Top, Right, Bottom of the rectangle).
    TRect DockedFrameSizes(bool handleOnTop) const;
    TRect FloatingFrameSizes() const;
    int DragHandleSize() const;
    // Recalculates the non-client frame (after a change of the dock's
    // dragging) and lays the bar out for it.
    void RefreshFrame();
    int FrameExtentX() const { return frameExtentX_; }
    int FrameExtentY() const { return frameExtentY_; }
    // The part of the window under a point (window coordinates): HTCLIENT,
    // HTCLOSE, a sizing code or HTNOWHERE.
    int HitTest(TPoint p) const;
    // Docked close button, floating caption and close button (window
    // coordinates; empty when there is none).
    TRect DockedCloseButtonRect() const;
    TRect CaptionRect() const;
    TRect CloseButtonRect() const;

    // The floating window.
    void KeepOnScreen(bool onlyIfOffScreen);
    bool ShouldBeVisible() const;
    void RefreshVisibility();
    // Keeps a floating window above all windows exactly with
    // fmOnTopOfAllForms while enabled.
    void SyncTopmost();
    bool DrawInactiveCaption() const { return drawInactiveCaption_; }
    // Repaint requests of the frame; any number of them before the next
    // paint give one repaint.
    void QueueDockedRepaint();
    void QueueFloatingRepaint(unsigned parts);
    bool CloseButtonPressed() const { return closeButtonPressed_; }

    // Interactions (each runs while the bar holds the mouse capture).
    void RunDragLoop(TPoint grabClient);
    void RunSizeLoop(int edge);
    void TrackCloseButton();
    bool DragInProgress() const { return mode_ == imDrag; }
    bool Sizing() const { return mode_ == imSize; }
    // The outline shown now (screen coordinates) and the dock it stands for
    // (null: floating).
    TRect DragOutline() const { return outline_.Shown(); }
    TDkDock* DragTarget() const;
    // The candidate docks of a drag in search order (valid while dragging).
    std::vector<TDkDock*> DragCandidates() const;

    // Descendants' operations.
    virtual int GetDockedThickness(TDockKind kind) = 0;
    virtual TSize GetMinClientSize() = 0;
    virtual TSize LayoutControls(bool moveControls, TDockKind previous, TDkDock* dock) = 0;
    virtual void BeforeSizeChange(int newWidth, int newHeight) {}

    // For the dock: the bounds lock (raised while the dock sets the bounds).
    void RaiseBoundsLock() { ++boundsLock_; }
    void LowerBoundsLock() { --boundsLock_; }
    // The dock sets row and position without a new arrangement.
    void SetRowAndPos(int row, int pos) {
        dockRow_ = row;
        dockPos_ = pos;
    }
    // The dock is going away.
    void DockDestroyed(TDkDock* dock);

protected:
    TDkCustomToolWindow(bool useAlignControls, bool cornerSizing, bool clipCursorWhenSizing);

    void SetResizable(bool value);
    // Hooks of the sizing loop.
    virtual void ResizeBegin(int edge) {}
    virtual void ResizeTrack(TRect& proposed, const TRect& start) {}
    virtual void ResizeEnd(bool accepted) {}

    void AlignControls(TControl* changed, TRect& rect) override;
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void Resize() override;
    void Moved() override;
    void VisibleChanged() override;
    bool WantsWindowShown() const override { return ShouldBeVisible(); }
    bool PopupWindow() const override;
    TControl* PopupOwner() const override;
    void Notification(TControl* removed) override;

    bool loading_ = false;

private:
    enum TInteraction { imNone, imDrag, imSize, imClose };
    struct DragState {
        TPoint grab;        // window coordinates
        TPoint span;        // window size minus 1
        bool ctrl = false;  // docking suppressed
        bool cannotFloat = false;
        std::vector<TDkDock*> docks;
        std::vector<TSize> sizes;  // outline size per candidate dock
        TSize floatSize;
        TDkDock* target = nullptr;
        TRect outline;  // empty: none
        TCursor startCursor = crDefault;
    };

    struct SizeState {
        int edge = 0;
        TSize minimum;
        TRect start;
        TPoint startCursor;
        TPoint lastCursor;
        TRect current;
    };

    TDkDock* dockedTo_ = nullptr;
    int dockRow_ = 0;
    int dockPos_ = -1;
    TDkDock* defaultDock_ = nullptr;
    TDkDock* lastDock_ = nullptr;
    bool useLastDock_ = true;
    TToolWindowFloatingMode floatingMode_ = fmOnTopOfParentForm;
    bool hideWhenInactive_ = true;
    bool fullSize_ = false;
    TBorderStyle borderStyle_ = bsSingle;
    TDragHandleStyle dragHandleStyle_ = dhDouble;
    bool closeButton_ = true;
    bool closeButtonWhenDocked_ = false;
    bool showCaption_ = true;
    bool resizable_ = true;
    std::string caption_;

    TFloatingWindowParent* floatingHost_ = nullptr;
    TPoint floatPosition_;
    TDockKind previousDockKind_ = dkNone;
    bool previousDockKindKnown_ = false;
    int hideCount_ = 0;
    int moveEventLock_ = 0;
    int boundsLock_ = 0;
    int controlArrangeLock_ = 0;
    bool controlArrangePending_ = false;
    bool drawInactiveCaption_ = false;
    bool closeButtonPressed_ = false;
    int frameExtentX_ = 0;
    int frameExtentY_ = 0;
    bool destroying_ = false;
    const bool useAlignControls_;
    const bool cornerSizing_;
    const bool clipCursorWhenSizing_;

    TInteraction mode_ = imNone;
    std::unique_ptr<DragState> drag_;
    std::unique_ptr<SizeState> size_;
    TDesktopOutline outline_;

    void UpdateFrame();
    TForm* BarForm() const;
    void RefreshFloatingList();
    void MovedNotification();
    void DrawDockedFrame(TCanvas& c);
    void DrawFloatingFrame(TCanvas& c);
    void PaintClientBackground(TCanvas& c);

    // Drag loop.
    void DragTrack();
    bool WouldDock(TDkDock* dock, TPoint cursor, TSize size) const;
    TRect PlaceOutline(TPoint cursor, TSize size) const;
    void EndDrag(bool accepted);
    void EndMove(TDkDock* target, TRect outline);
    void ShowOutline(const TRect& r, bool docked);
    // Sizing loop.
    void SizeTrack(TPoint cursor);
    void EndSize(bool accepted);
    // Close button.
    void CloseTrack(TPoint cursor);
    void EndClose(bool accepted);

    // The mouse capture.
    void CaptureMouseDown(TMouseButton button, TShiftState shift, TPoint screen) override;
    void CaptureMouseUp(TMouseButton button, TShiftState shift, TPoint screen) override;
    void CaptureMouseMove(TShiftState shift, TPoint screen) override;
    void CaptureKey(int key, bool down, TShiftState shift) override;
    void CaptureLost() override;
};

// The process-wide list of floating bars (empty when none float).
std::vector<TDkCustomToolWindow*> FloatingToolWindows();

// The caption text as shown in `width` pixels: a text that does not fit
// gets "..." and loses the character before it until it fits or only four
// characters remain.
std::string FitCaption(TCanvas& canvas, const std::string& text, int width);
