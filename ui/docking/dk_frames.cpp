// Painting of a bar: the docked border and drag handle, the floating frame,
// caption and close button, and the dock's background under the bar.
#include <algorithm>

#include "platform/gui/frame_drawing.h"
#include "platform/gui/system_metrics.h"
#include "ui/docking/dk_common.h"
#include "ui/docking/dk_custom_tool_window.h"

namespace {

// Byte offsets of the characters of a UTF-8 text.
std::vector<size_t> CharStarts(const std::string& s) {
    // A UTF-8 continuation byte has the form 10xxxxxx, so a byte that is not one begins a
    // character.
    std::vector<size_t> starts;
    for (size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
    return starts;
}

}  // namespace

// Measures with the font now set on the canvas, so the caller sets it first. A text that is too
// long loses whole characters before the dots: "Tools" becomes "Tools...", then "Tool...", down to
// "T...". That last form is returned even when it is wider than width.
std::string FitCaption(TCanvas& canvas, const std::string& text, int width) {
    if (canvas.TextWidth(text) <= width) return text;
    std::string s = text + "...";
    // Characters before the "...", dropped from the end one by one.
    while (true) {
        std::vector<size_t> starts = CharStarts(s);
        // Four characters are the three dots and one of the caption, which is kept whatever the
        // width.
        if (starts.size() <= 4 || canvas.TextWidth(s) <= width) return s;
        // The dots take one byte each, so this offset holds however many bytes the caption's
        // characters have; erasing from last up to it removes one whole character.
        size_t dots = s.size() - 3;
        size_t last = 0;
        for (size_t st : starts)
            if (st < dots) last = st;
        s.erase(last, dots - last);
    }
}

void TDkCustomToolWindow::Paint() {
    TCanvas& c = Canvas();
    if (dockedTo_)
        DrawDockedFrame(c);
    else if (Floating())
        DrawFloatingFrame(c);
    PaintClientBackground(c);
}

void TDkCustomToolWindow::PaintClientBackground(TCanvas& c) {
    if (!dockedTo_ || !dockedTo_->HasBackground() || !dockedTo_->BackgroundOnToolbars()) return;
    TRect f = NonClientFrame();
    // The bar's corner, measured from the same point as the dock's own Left and Top.
    // DrawDockedFrame passes the same origin, so the pattern runs on from the border into the
    // client area.
    TPoint origin = Point(dockedTo_->Left() + dockedTo_->NonClientFrame().Left + Left(),
                          dockedTo_->Top() + dockedTo_->NonClientFrame().Top + Top());
    dockedTo_->TileBackground(c, Bounds(f.Left, f.Top, ClientWidth(), ClientHeight()), origin);
}

void TDkCustomToolWindow::DrawDockedFrame(TCanvas& c) {
    TDkDock* dock = dockedTo_;
    bool vertical = DockKindOf(dock) == dkVertical;
    bool background = dock->HasBackground() && dock->BackgroundOnToolbars();
    TRect r = Rect(0, 0, Width(), Height());
    c.Brush = TBrush{Color(), bsSolid};
    // Both branches leave the outermost ring of pixels to the border drawn next.
    if (background) {
        TPoint origin = Point(dock->Left() + dock->NonClientFrame().Left + Left(),
                              dock->Top() + dock->NonClientFrame().Top + Top());
        dock->TileBackground(c, InflateRect(r, -1, -1), origin);
    } else {
        c.FrameRect(InflateRect(r, -1, -1));
    }
    if (borderStyle_ == bsSingle)
        DrawEdge(c, r, BDR_RAISEDINNER, BF_RECT);
    else {
        c.Brush = TBrush{Color(), bsSolid};
        c.FrameRect(r);
    }
    if (!dock->AllowDrag()) return;
    int hs = DragHandleSize();
    // The handle runs across the bar, from 2 to the client size plus 2: with a client height of 22
    // it ends at 24.
    int length = (vertical ? ClientWidth() : ClientHeight()) + 2;
    int start = 2;
    // The tiles already cover this strip, and a fill would hide them.
    if (!background) {
        c.Brush = TBrush{Color(), bsSolid};
        c.FillRect(vertical ? Rect(2, 2, length, hs + 2) : Rect(2, 2, hs + 2, length));
    }
    if (dragHandleStyle_ != dhNone) {
        // Each bar is 3 pixels thick and e is where the first begins. Double with a close button
        // gives 3 + 2 = 5, so the bars take 5 to 8 and 8 to 11; single without a button takes 3 to
        // 6.
        int offset = closeButtonWhenDocked_ ? (dragHandleStyle_ == dhDouble ? 3 : 5)
                                            : (dragHandleStyle_ == dhDouble ? 2 : 1);
        int e = offset + 2;
        // Makes room for the close button: at the right end of the handle on a vertical dock, at
        // its top on others.
        if (closeButtonWhenDocked_) {
            if (vertical)
                length -= hs - 2;
            else
                start = hs;
        }
        int bars = dragHandleStyle_ == dhDouble ? 2 : 1;
        for (int i = 0; i < bars; ++i) {
            TRect bar = vertical ? Rect(start, e, length, e + 3) : Rect(e, start, e + 3, length);
            DrawEdge(c, bar, BDR_RAISEDINNER, BF_RECT | BF_MIDDLE);
            c.Brush = TBrush{clBtnHighlight, bsSolid};
            c.FillRect(vertical ? Bounds(length - 1, e, 1, 1) : Bounds(e, length - 1, 1, 1));
            e += 3;
        }
    }
    if (closeButtonWhenDocked_) DrawCaptionCloseButton(c, DockedCloseButtonRect(), closeButtonPressed_);
}

void TDkCustomToolWindow::DrawFloatingFrame(TCanvas& c) {
    TRect r = Rect(0, 0, Width(), Height());
    TRect f = NonClientFrame();
    c.Brush = TBrush{clBtnFace, bsSolid};
    // Four strips fill the frame between the two-pixel raised edge and the client area; the
    // caption is painted over the top one later.
    c.FillRect(Rect(2, 2, r.Right - 2, f.Top));
    c.FillRect(Rect(2, f.Top, f.Left, r.Bottom - 2));
    c.FillRect(Rect(r.Right - f.Right, f.Top, r.Right - 2, r.Bottom - 2));
    c.FillRect(Rect(2, r.Bottom - f.Bottom, r.Right - 2, r.Bottom - 2));
    DrawEdge(c, r, EDGE_RAISED, BF_RECT);
    if (!showCaption_) return;
    bool active = !drawInactiveCaption_;
    TColor fill = active ? clActiveCaption : clInactiveCaption;
    TColor gradient = active ? clGradientActiveCaption : clGradientInactiveCaption;
    TRect caption = CaptionRect();
    TRect textPart = caption;
    if (closeButton_) textPart.Right -= CaptionBarHeight() - 1;
    if (GradientCaptions()) {
        FillGradient(c, textPart, fill, gradient);
    } else {
        c.Brush = TBrush{fill, bsSolid};
        c.FillRect(textPart);
    }
    TRect inner = InflateRect(textPart, -1, 0);
    c.Font = TFont{};
    c.Font.Name = "MS Sans Serif";
    c.Font.Height = -11;
    c.Font.Color = active ? clCaptionText : clInactiveCaptionText;
    c.Brush.Style = bsClear;
    std::string text = FitCaption(c, caption_, std::max(0, inner.Width()));
    int y = inner.Top + (inner.Height() - c.TextHeight(text.empty() ? "Ag" : text)) / 2;
    c.TextRect(inner, inner.Left, y, text);
    c.Brush = TBrush{clBtnFace, bsSolid};
    c.FillRect(Rect(caption.Left, caption.Bottom, caption.Right, caption.Bottom + 1));
    if (closeButton_) {
        TRect square = CloseButtonRect();
        c.Brush = TBrush{GradientCaptions() ? gradient : fill, bsSolid};
        // A one-pixel ring around the button carries the caption colour on; the button itself is
        // drawn one pixel further in.
        c.FrameRect(square);
        DrawCaptionCloseButton(c, InflateRect(square, -1, -1), closeButtonPressed_);
    }
}
