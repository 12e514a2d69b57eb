#pragma once
// Picture twins of the chart controls: graphics that hold no image and draw
// their owner control into any rectangle of any canvas (printer pages,
// bitmaps for export). Each draw lays the owner out for the target rectangle.

#include <functional>

#include "platform/gui/canvas.h"

class TChartPicture;
using TPictureDrawHandler = std::function<void(TChartPicture* picture, TCanvas& canvas, const TRect& r)>;

class TChartPicture : public TGraphic {
public:
    TPictureDrawHandler OnDraw;  // set by the owner right after creating the picture

    void Draw(TCanvas& canvas, const TRect& r) override;
    bool GetEmpty() const override { return false; }
    int GetWidth() const override { return width_; }
    int GetHeight() const override { return height_; }
    void SetWidth(int value) override { width_ = value; }
    void SetHeight(int value) override { height_ = value; }
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream&) override {}

private:
    int width_ = 100;
    int height_ = 100;
};

// The wheel's picture: while it draws, PictureDrawing() is true (thicker lines,
// position texts), and false again afterwards, also when the drawing fails.
class TWheelPicture : public TChartPicture {
public:
    void Draw(TCanvas& canvas, const TRect& r) override;
};

class TModalityPicture : public TChartPicture {};
class TElementPicture : public TChartPicture {};
class TDDialPicture : public TChartPicture {};
class TComPatablePicture : public TChartPicture {};

// True while a TWheelPicture draws.
bool PictureDrawing();
