#include "astro/draw/chart_picture.h"

namespace {
// One flag for all wheels, as the wheel drawing reads it.
bool gPictureDrawing = false;
}  // namespace

bool PictureDrawing() { return gPictureDrawing; }

void TChartPicture::Draw(TCanvas& canvas, const TRect& r) {
    if (OnDraw) OnDraw(this, canvas, r);
}

void TWheelPicture::Draw(TCanvas& canvas, const TRect& r) {
    struct Flag {
        Flag() { gPictureDrawing = true; }
        ~Flag() { gPictureDrawing = false; }
    } flag;
    TChartPicture::Draw(canvas, r);
}
