#pragma once
// Controls of the layer: a control is a widget whose Paint draws on its
// Canvas. Painting goes into the control's screen picture, which the widget
// shows; drawing on Canvas outside Paint (blinking, hover marks) draws over
// that picture and is shown at the next update, until the next Paint.
// Edits, labels and buttons are drawn by the platform instead
// (std_controls.h); forms are the top-level windows (forms.h).
//
// Ownership: a windowed control owns the controls placed in it and destroys
// those still there when it is destroyed; a control destroyed first leaves
// its parent. Create child controls with new and hand them to a parent.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/canvas.h"
#include "platform/gui/screen.h"

class TControl;
class TWinControl;
class TBitmap;

enum TMouseButton { mbLeft, mbRight, mbMiddle };

using TShiftState = unsigned;
constexpr TShiftState ssShift = 1;
constexpr TShiftState ssAlt = 2;
constexpr TShiftState ssCtrl = 4;
constexpr TShiftState ssLeft = 8;
constexpr TShiftState ssRight = 16;
constexpr TShiftState ssMiddle = 32;
constexpr TShiftState ssDouble = 64;
// The Escape key (virtual key code), used by dialogs and mouse captures.
constexpr int VK_ESCAPE = 0x1B;

enum TDragMode { dmManual, dmAutomatic };
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

using TNotifyEvent = std::function<void(TControl* sender)>;
using TMouseEvent =
    std::function<void(TControl* sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(TControl* sender, TShiftState shift, int x, int y)>;
using TDragOverEvent = std::function<void(TControl* sender, TControl* source, int x, int y, bool& accept)>;
using TDragDropEvent = std::function<void(TControl* sender, TControl* source, int x, int y)>;
using TEndDragEvent = std::function<void(TControl* sender, TControl* target, int x, int y)>;

class TControl {
public:
    TControl();
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;
    virtual ~TControl();

    // Places the control inside a windowed control, which then owns it; null
    // takes it out again (the caller owns it then).
    virtual void SetParent(TWinControl* parent);
    TWinControl* Parent() const { return parent_; }

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Left and Top are in the parent's client coordinates (screen coordinates
    // for a form or a pop-up window).
    virtual void SetBounds(int left, int top, int width, int height);
    void SetLeft(int value) { SetBounds(value, top_, width_, height_); }
    void SetTop(int value) { SetBounds(left_, value, width_, height_); }
    void SetWidth(int value) { SetBounds(left_, top_, value, height_); }
    void SetHeight(int value) { SetBounds(left_, top_, width_, value); }
    TRect BoundsRect() const { return Bounds(left_, top_, width_, height_); }
    // The client area: the window without its non-client frame (none unless
    // the control sets one), at the client origin.
    TRect ClientRect() const { return Rect(0, 0, ClientWidth(), ClientHeight()); }
    int ClientWidth() const;
    int ClientHeight() const;
    // Screen coordinates of the client origin, and conversions; the window
    // rectangle on the screen (frame included).
    TPoint ClientOrigin() const;
    TPoint ClientToScreen(TPoint p) const;
    TPoint ScreenToClient(TPoint p) const;
    TRect WindowRect() const;
    // The widths of the non-client frame at the left, top, right and bottom.
    TRect NonClientFrame() const { return frame_; }
    // True while the control and every holder up to its window are visible
    // and the window is shown.
    bool Showing() const;
    // A pop-up window kept above every window.
    bool WindowStaysOnTop() const;
    // True for a top-level window (a form, or a placed pop-up window).
    bool IsWindow() const;

    bool Visible() const { return visible_; }
    void SetVisible(bool value);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    // The hint shown while the mouse rests on the control (empty: none).
    std::string Hint() const;
    void SetHint(const std::string& value);
    TColor Color() const { return color_; }
    void SetColor(TColor value);
    bool ParentColor = false;
    bool ParentFont = true;
    TFont Font;
    TAlign Align = alNone;
    int Tag = 0;
    // The help topic of the control (0: none, the contents).
    int HelpContext = 0;
    // Device pixels per unit on the screen that shows the control.
    double PixelRatio() const;
    // csOpaque: the control paints its whole client area.
    bool OpaqueStyle() const { return opaqueStyle_; }
    void SetOpaqueStyle(bool value);
    // Design time never happens here; kept so that the Parts' checks read naturally.
    bool Designing() const { return false; }

    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor value);
    TDragMode DragMode = dmManual;
    TCursor DragCursor = crDrag;
    bool Dragging() const;
    void BeginDrag();

    // Asks for Notification(this) from `other` when it is destroyed, and
    // gives it the same about this control; both ends forget each other when
    // either goes.
    void FreeNotification(TControl* other);
    void RemoveFreeNotification(TControl* other);

    // The canvas of the control's screen picture.
    TCanvas& Canvas();
    // Marks the control for painting at the next update.
    void Invalidate();
    // Paints now.
    void Repaint();
    void Refresh() { Repaint(); }
    // Copies what the control shows, with the controls placed in it, into a
    // bitmap (painting first when pending).
    void GrabImage(TBitmap& target);

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TDragOverEvent OnDragOver;
    TDragDropEvent OnDragDrop;
    TEndDragEvent OnEndDrag;

    // Input as the platform delivers it, in window coordinates (the frame
    // included); tests drive controls through these. While a control holds the
    // mouse capture (mouse_capture.h), input goes to the capture instead.
    void MousePress(TMouseButton button, TShiftState shift, int x, int y);
    void MouseRelease(TMouseButton button, TShiftState shift, int x, int y);
    void MouseMotion(TShiftState shift, int x, int y);
    void MouseDoubleClick(TMouseButton button, TShiftState shift, int x, int y);

protected:
    // The platform side of the control; complete only inside the layer.
    struct Impl;
    // For the layer's controls drawn by a platform widget of their own.
    explicit TControl(std::unique_ptr<Impl> impl);
    Impl& Internals() const { return *impl_; }

    virtual void Paint() {}
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);
    virtual void Click();
    virtual void DblClick();
    virtual void Resize() {}
    // A control this one asked for free notification is being destroyed.
    virtual void Notification(TControl* removed) {}
    // After the position changed (not for a resize alone).
    virtual void Moved() {}
    // After Visible changed; the default shows or hides the window as
    // WantsWindowShown says.
    virtual void VisibleChanged() { UpdateShowing(); }
    // Whether the window is to be shown; a control may keep its window hidden
    // while Visible (the default follows Visible).
    virtual bool WantsWindowShown() const { return visible_; }
    // Shows or hides the window as WantsWindowShown says.
    void UpdateShowing();
    // A pop-up window: placed in a parent, the control becomes a frameless
    // tool window of its own, its position in screen coordinates, that stays
    // above the window of PopupOwner (none: above nothing in particular).
    // Asked whenever the parent changes; UpdatePopupOwner applies a new
    // owner. The owner must outlive the pop-up while it is placed.
    virtual bool PopupWindow() const { return false; }
    virtual TControl* PopupOwner() const;
    void UpdatePopupOwner();
    // A pop-up window that stays above every window.
    void SetWindowStaysOnTop(bool value);
    // The non-client frame: the client area is the window minus these widths
    // at the left, top, right and bottom (Left, Top, Right, Bottom of the
    // rectangle). The canvas covers the whole window (window coordinates);
    // child controls are placed in client coordinates.
    void SetNonClientFrame(const TRect& widths);

private:
    friend class TControlWidget;
    friend class TWinControl;
    friend struct TControlWidgetAccess;
    friend class TMdiArea;
    std::unique_ptr<Impl> impl_;
    TWinControl* parent_ = nullptr;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool visible_ = true;
    bool enabled_ = true;
    bool opaqueStyle_ = false;
    TColor color_ = clBtnFace;
    TCursor cursor_ = crDefault;
    TRect frame_;
    TPoint WindowToScreen(int x, int y) const;
    void ApplyPopupOwner();
    std::vector<TControl*> notified_;  // free notification, both ways
    void PlaceWidget();
    // A child window's frame inside a main window's area (mdi_area.cpp).
    void PlaceChildFrame();
    void ReleaseChildFrame();
    void RenderNow();
    void ShowOnScreen();
};

// A light-weight control: it never takes the keyboard focus and holds no
// other controls.
class TGraphicControl : public TControl {
public:
    TGraphicControl() = default;

protected:
    explicit TGraphicControl(std::unique_ptr<Impl> impl);
};

// A control that can take the keyboard focus and hold other controls.
class TWinControl : public TControl {
public:
    TWinControl() = default;
    ~TWinControl() override;

    // True when the control, every parent and the window holding them are all
    // visible and enabled.
    bool CanFocus() const;
    // True while the control has the keyboard focus.
    bool Focused() const;
    // Gives the control the keyboard focus; in a window that is hidden or not
    // active it takes the focus when the window becomes active.
    void SetFocus();

    // The control's place in its parent's tab sequence (0 first); -1 without a
    // parent. Setting it moves the control there and the others up or down; a
    // value past the end puts it last, a negative one changes nothing.
    int TabOrder() const;
    void SetTabOrder(int value);

    // The controls placed in this one, in order of arrival.
    int ControlCount() const { return int(controls_.size()); }
    TControl* Controls(int index) const { return controls_[size_t(index)]; }

    // Lays the children out again (AlignControls) unless an alignment is
    // already running here; runs by itself after a resize, after a child
    // arrived, left, moved, resized or changed its visibility.
    void Realign();

protected:
    explicit TWinControl(std::unique_ptr<Impl> impl);
    // Places the children whose Align is set within the client area: top ones
    // by Top, then bottom, left, right, and the client one in what is left.
    virtual void AlignControls(TControl* changed, TRect& rect);
    // A child arrived (inserting) or left.
    virtual void ControlListChanged(TControl* control, bool inserting) {}

private:
    friend class TControl;
    std::vector<TControl*> controls_;    // placed in this control, in order of arrival
    std::vector<TWinControl*> tabList_;  // the windowed ones among them, in tab order
    int alignLevel_ = 0;
    bool destroying_ = false;
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);
    void ApplyTabOrder();
};

// A windowed control that paints itself.
class TCustomControl : public TWinControl {};
