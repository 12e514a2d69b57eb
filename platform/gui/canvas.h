#pragma once
// The drawing surface of screens, bitmaps and printer pages.
//
// TCanvas keeps the old graphics semantics: a pen, a brush and a font that
// every primitive picks up; rectangles and ellipses exclude their right and
// bottom edges; arcs and pies are given by a bounding box and two rays, drawn
// counter-clockwise from the first to the second; text is anchored at the
// top-left of its cell and drawn over a brush-coloured box unless the brush
// is clear. Angles and coordinates are pixels, y downwards.

#include <memory>
#include <string>
#include <vector>

#include "platform/gui/graphics.h"

class QPaintDevice;
class QPainter;
class QImage;
class QColor;
class TGraphic;

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear };
enum TPenMode { pmCopy, pmBlack, pmWhite, pmNot, pmXor, pmNotXor, pmMask, pmMerge };
enum TBrushStyle { bsSolid, bsClear };

using TFontStyles = unsigned;
constexpr TFontStyles fsBold = 1;
constexpr TFontStyles fsItalic = 2;
constexpr TFontStyles fsUnderline = 4;
constexpr TFontStyles fsStrikeOut = 8;

using TFontCharset = unsigned char;
constexpr TFontCharset ANSI_CHARSET = 0;
constexpr TFontCharset DEFAULT_CHARSET = 1;
constexpr TFontCharset SYMBOL_CHARSET = 2;

struct TPen {
    TColor Color = clBlack;
    int Width = 1;
    TPenStyle Style = psSolid;
    TPenMode Mode = pmCopy;
};

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
};

// One thing a canvas drew, as a reader of the page sees it: its box and its
// colour as drawn (grey on a monochrome canvas). Text items carry the text
// and the face and height of the font it was drawn in.
enum TDrawnKind { dkText, dkFill, dkLine, dkPicture };
struct TDrawnItem {
    TDrawnKind Kind = dkText;
    TRect Rect;
    TColor Color = clBlack;
    std::string Text;
    std::string FontName;
    int FontHeight = 0;
};

// A font. Height > 0 is the height of the character cell in pixels, Height < 0
// the character height without internal leading; Size is in points at
// PixelsPerInch. The character set is kept but has no effect (text is UTF-8).
class TFont {
public:
    std::string Name = "DejaVu Sans";
    int Height = -11;
    TColor Color = clWindowText;
    TFontStyles Style = 0;
    TFontCharset Charset = DEFAULT_CHARSET;
    int PixelsPerInch = 96;

    int Size() const;
    void SetSize(int points);
    void Assign(const TFont& other);
    friend bool operator==(const TFont&, const TFont&) = default;
};

class TCanvas {
public:
    // A canvas over a paint device (an image, a printer page). The layer's own
    // units create canvases; the device must outlive the canvas.
    explicit TCanvas(QPaintDevice* device, int pixelsPerInch = 96);
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;
    virtual ~TCanvas();

    TPen Pen;
    TBrush Brush;
    TFont Font;
    TPoint PenPos;
    // A monochrome canvas draws every colour (pens, brushes, text, pictures)
    // as the grey of its brightness: a black-and-white printout.
    bool Monochrome = false;
    // A colour as this canvas draws it.
    TColor DrawnColor(TColor color) const;

    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void Rectangle(int x1, int y1, int x2, int y2);
    void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
    void FillRect(const TRect& r);
    void FrameRect(const TRect& r);
    void Ellipse(int x1, int y1, int x2, int y2);
    void Ellipse(const TRect& r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
    void Polygon(const TPoint* points, int count);
    void Polygon(const std::vector<TPoint>& points) { Polygon(points.data(), int(points.size())); }
    void Polyline(const TPoint* points, int count);
    void Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
    void Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
    void TextOut(int x, int y, const std::string& text);
    void TextRect(const TRect& clip, int x, int y, const std::string& text);
    int TextWidth(const std::string& text);
    int TextHeight(const std::string& text);
    TSize TextExtent(const std::string& text);
    // Copies a rectangle of another (image-backed) canvas, stretched to dest.
    void CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect);
    void Draw(int x, int y, TGraphic& graphic);
    void StretchDraw(const TRect& r, TGraphic& graphic);

    int PixelsPerInch() const;
    // The device's size in pixels.
    TSize DeviceSize() const;

    // For the layer's own units: the active painter (begun on demand) with the
    // current pen, brush and font not yet applied; the image behind the canvas
    // (or null); ending the painter before the device is read or resized.
    QPainter* Painter();
    QImage* Image() const;
    void Release();
    // Ends the painter and draws on another device from then on (the next
    // page of a recorded document); pen, brush and font stay.
    void SetDevice(QPaintDevice* device);
    // A drawing to be shown later at another scale (a recorded page): lines
    // of a pixel's width become hairlines that stay a pixel wide at every
    // scale, and edges and pictures are smoothed. At the canvas's own scale
    // everything lies where it would otherwise.
    void SetScalable(bool value) { scalable_ = value; }

protected:
    // Called after every primitive; a control's canvas schedules a screen update.
    virtual void Changed() {}
    // Told what each primitive drew when recordDrawing_ is set (printer pages).
    virtual void Drawn(const TDrawnItem&) {}
    bool recordDrawing_ = false;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    void ApplyPen();
    void ApplyBrush();
    void ApplyFont();
    void ApplyNoPen();
    void ApplyNoBrush();
    QColor Shade(TColor color) const;
    void Record(TDrawnKind kind, const TRect& r, TColor color, const std::string& text = {});
    void RecordShape(const TRect& box, bool filled);
    bool scalable_ = false;
};

// Frames of the platform's controls, drawn like its DrawFrameControl.
constexpr unsigned DFC_BUTTON = 4;
constexpr unsigned DFCS_BUTTONPUSH = 0x10;
constexpr unsigned DFCS_PUSHED = 0x200;
constexpr unsigned DFCS_FLAT = 0x4000;
void DrawFrameControl(TCanvas& canvas, const TRect& r, unsigned type, unsigned state);

// Anything that can draw itself into a rectangle of a canvas.
class TStream;
class TGraphic {
public:
    virtual ~TGraphic() = default;
    virtual void Draw(TCanvas& canvas, const TRect& r) = 0;
    virtual bool GetEmpty() const = 0;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual void SetWidth(int value) = 0;
    virtual void SetHeight(int value) = 0;
    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void SaveToStream(TStream& stream) = 0;
};
