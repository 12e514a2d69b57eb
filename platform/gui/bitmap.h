#pragma once
// An off-screen picture with its own canvas. Saves and loads files and
// streams through the platform's file streams: a stream receives a BMP
// picture; loading takes BMP, PNG or JPEG, whatever the picture is.

#include <memory>
#include <string>

#include "platform/gui/canvas.h"

class TBitmap : public TGraphic {
public:
    TBitmap();
    TBitmap(int width, int height);
    ~TBitmap() override;

    int Width() const;
    int Height() const;
    // Resizes; the content is cleared to white.
    void SetSize(int width, int height);
    // Device pixels per unit, e.g. a screen's, so that a picture drawn here
    // and copied to that screen stays sharp; sizes and drawing stay in
    // units. Clears the content to white.
    void SetPixelRatio(double ratio);
    TCanvas& Canvas();

    // The RGB colour of one pixel (black outside the bitmap).
    TColor Pixel(int x, int y);
    // Writes the bitmap; the format follows the extension (.png, .bmp, .jpg).
    // False when the bitmap is empty or the file cannot be written or read.
    bool SaveToFile(const std::string& path);
    bool LoadFromFile(const std::string& path);

    void Draw(TCanvas& canvas, const TRect& r) override;
    bool GetEmpty() const override;
    int GetWidth() const override { return Width(); }
    int GetHeight() const override { return Height(); }
    void SetWidth(int value) override { SetSize(value, Height()); }
    void SetHeight(int value) override { SetSize(Width(), value); }
    // The picture from the stream's position to its end. Raises
    // EInvalidGraphic ("Bitmap image is not valid") for bytes that are no
    // picture, or a picture too large to hold; the bitmap then is unchanged.
    void LoadFromStream(TStream& stream) override;
    // Writes a BMP picture at the stream's position (nothing for an empty
    // bitmap); a stream that takes fewer bytes raises EWriteError.
    void SaveToStream(TStream& stream) override;

    // For the layer's own units: the image, with any painting finished.
    QImage& Image();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Draws a graphic into a new bitmap of the given size and saves it.
bool SaveGraphicAsPng(TGraphic& graphic, int width, int height, const std::string& path);
