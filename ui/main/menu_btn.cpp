/*
 * Keeps a toolbar button and its optional menu item in step: each setter stores a changed state,
 * repaints, and passes it on to the item when the matching Sync flag is set.
 */
#include "ui/main/menu_btn.h"

#include "platform/gui/frame_drawing.h"

TmnuBtn::TmnuBtn() { SetBounds(0, 0, 28, 28); }

void TmnuBtn::SetDown(bool value) {
    if (value == down_) return;
    down_ = value;
    Invalidate();
    if (SyncDown && MenuItem) MenuItem->SetChecked(down_);
}

void TmnuBtn::SetEnabled(bool value) {
    if (value == Enabled()) return;
    TSpeedButton::SetEnabled(value);
    Invalidate();
    if (SyncEnabled && MenuItem) MenuItem->SetEnabled(value);
}

// The toggle comes first, so click handlers already see the new down state.
void TmnuBtn::Click() {
    if (AllowAllUp) SetDown(!down_);
    TSpeedButton::Click();
    if (MenuItem) MenuItem->Click();
    // Written again because the item's own click may have changed its check mark; the button's
    // state wins.
    if (SyncDown && MenuItem) MenuItem->SetChecked(down_);
}

void TmnuBtn::Paint() {
    TCanvas& c = Canvas();
    c.Brush = TBrush{clBtnFace, bsSolid};
    c.FillRect(ClientRect());
    if (down_)
        DrawEdge(c, ClientRect(), BDR_SUNKENOUTER, BF_RECT);
    else if (!Flat)
        DrawEdge(c, ClientRect(), BDR_RAISEDINNER, BF_RECT);
    const bool glyph = !Glyph.empty();
    c.Font = glyph ? GlyphFont : Font;
    if (!Enabled()) c.Font.Color = clGrayText;
    c.Brush.Style = bsClear;
    const std::string& text = glyph ? Glyph : Caption();
    const TSize s = c.TextExtent(text);
    // While down, the picture or caption moves one pixel right and down.
    const int shift = down_ ? 1 : 0;
    c.TextOut((Width() - s.cx) / 2 + shift, (Height() - s.cy) / 2 + shift, text);
}
