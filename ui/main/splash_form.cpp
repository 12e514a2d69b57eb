/*
 * Builds the start window and moves its progress bar while the program loads. The base constructor
 * creates all the controls, and the Greek form then only swaps the picture and subtitle. The
 * loading code drives the bar through SetProgress, which also handles waiting messages.
 */
#include "ui/main/splash_form.h"

#include <cmath>

#include "platform/gui/application.h"
#include "platform/gui/frame_drawing.h"
#include "platform/gui/screen_area.h"
#include "ui/main/product_picture.h"

namespace {

TLabel* NewLabel(TWinControl* parent, const std::string& caption, int top, int height, int size, bool bold) {
    auto* l = new TLabel;
    l->Font.Name = "DejaVu Serif";
    l->Font.SetSize(size);
    l->Font.Color = RGB(64, 0, 96);
    if (bold) l->Font.Style = fsBold;
    l->SetCaption(caption);
    l->SetBounds(132, top, 268, height);
    l->SetParent(parent);
    return l;
}

}  // namespace

TSplashForm::TSplashForm() {
    const TRect a = ScreenWorkArea();
    const int w = 420, h = 200;
    SetBounds(a.Left + (a.Right - a.Left - w) / 2, a.Top + (a.Bottom - a.Top - h) / 2, w, h);
    SetColor(RGB(255, 250, 235));
    SetCaption("ZID");
    Image1 = new TImage;
    Image1->SetBounds(20, 24, 96, 96);
    Image1->SetParent(this);
    ShowProductPicture(*Image1, false);
    Label1 = NewLabel(this, "ZID", 24, 56, 32, true);
    Label2 = NewLabel(this, "Astrology for couples", 92, 28, 13, false);
    eBar = new TProgressBar;
    eBar->SetBounds(20, 150, 380, 18);
    eBar->SetParent(this);
}

// Exactly 0 shows as 1, while 57.9 is cut to 57. ProcessMessages can run other event handlers
// before this call returns, so callers must be ready for that.
void TSplashForm::SetProgress(long double x) {
    const int position = x == 0 ? 1 : int(std::trunc(x));
    eBar->SetPosition(position);
    eBar->Repaint();
    ProcessMessages();
}

void TSplashForm::Paint() {
    TCanvas& c = Canvas();
    c.Brush = TBrush{Color(), bsSolid};
    c.FillRect(ClientRect());
    // The edge comes last, since the fill covers the whole client area.
    DrawEdge(c, ClientRect(), EDGE_RAISED, BF_RECT);
}

TSplashForm2::TSplashForm2() {
    ShowProductPicture(*Image1, true);
    Label2->SetCaption("Αστρολογία για ζευγάρια");
}
