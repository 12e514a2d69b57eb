/*
 * Draws lines, shapes, text and pictures on a Qt paint device. Painter() begins a QPainter on
 * demand and Release() ends it, which must happen before the device's pixels are read or the
 * device is replaced. Pen, Brush and Font are plain fields that callers may change at any moment,
 * so primitives translate them into painter settings as they draw. Where recording is on, they
 * also pass the box and colour of what they drew to Drawn.
 */
#include "platform/gui/canvas.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QString>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

QColor ToQColor(TColor c) {
    TColor rgb = ColorToRGB(c);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

// The length is passed along, so a zero byte inside the text does not cut it short.
QString ToQString(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

Qt::PenStyle ToQtPenStyle(TPenStyle s) {
    switch (s) {
    case psDash: return Qt::DashLine;
    case psDot: return Qt::DotLine;
    case psDashDot: return Qt::DashDotLine;
    case psDashDotDot: return Qt::DashDotDotLine;
    case psClear: return Qt::NoPen;
    case psSolid: break;
    }
    return Qt::SolidLine;
}

// pmBlack and pmWhite fall to the default like pmCopy, because ApplyPen handles them by replacing
// the colour.
QPainter::CompositionMode ToComposition(TPenMode m) {
    switch (m) {
    case pmNot: return QPainter::RasterOp_NotDestination;
    case pmXor: return QPainter::RasterOp_SourceXorDestination;
    case pmNotXor: return QPainter::RasterOp_NotSourceXorDestination;
    case pmMask: return QPainter::RasterOp_SourceAndDestination;
    case pmMerge: return QPainter::RasterOp_SourceOrDestination;
    default: return QPainter::CompositionMode_SourceOver;
    }
}

// Angle in degrees, counter-clockwise on screen, of the ray from c to p.
double RayAngle(double cx, double cy, int x, int y) {
    // The y difference is negated because y grows downwards: from centre (50, 50) the point (50,
    // 0) gives atan2(50, 0), which is 90 degrees, straight up.
    return std::atan2(-(y - cy), x - cx) * 180.0 / std::numbers::pi;
}

}  // namespace

// The sign of Height is ignored: -11 at 96 pixels per inch is 8.25 points and gives 8.
int TFont::Size() const {
    int h = Height < 0 ? -Height : Height;
    return int(std::lround(h * 72.0 / PixelsPerInch));
}

// Stores a negative height, the character height without leading. 8 points at 96 pixels per inch
// are 10.67 pixels, stored as -11, which Size() reads back as 8.
void TFont::SetSize(int points) { Height = -int(std::lround(points * double(PixelsPerInch) / 72.0)); }

void TFont::Assign(const TFont& other) {
    // Saved first, because the assignment below overwrites it.
    int ppi = PixelsPerInch;
    *this = other;
    // The character height stays the same in points on a canvas of another resolution.
    if (ppi != other.PixelsPerInch) {
        PixelsPerInch = ppi;
        // The sign survives the scaling: -11 from 96 to 600 pixels per inch is -68.75, rounded to
        // -69.
        Height = int(std::lround(other.Height * double(ppi) / other.PixelsPerInch));
    }
}

struct TCanvas::Impl {
    QPaintDevice* device = nullptr;
    int ppi = 96;
    // Null while no painting is under way.
    std::unique_ptr<QPainter> painter;
    // False until a font has been applied, and again after a change of device; appliedFont, qfont
    // and ascent count only while it is true.
    bool fontValid = false;
    TFont appliedFont;
    QFont qfont;
    // Distance from the top of the text cell to the baseline, as measured on the device.
    double ascent = 0;
};

TCanvas::TCanvas(QPaintDevice* device, int pixelsPerInch) : impl_(std::make_unique<Impl>()) {
    impl_->device = device;
    impl_->ppi = pixelsPerInch;
    Font.PixelsPerInch = pixelsPerInch;
    // The default height of 11 pixels is meant for 96 pixels per inch; at 600 it becomes -69.
    if (pixelsPerInch != 96) Font.Height = -int(std::lround(11.0 * pixelsPerInch / 96));
}

TCanvas::~TCanvas() { Release(); }

int TCanvas::PixelsPerInch() const { return impl_->ppi; }

// Counts device pixels, not units: an image with a pixel ratio of 2 reports twice the size that
// drawing coordinates span.
TSize TCanvas::DeviceSize() const { return TSize{impl_->device->width(), impl_->device->height()}; }

// The device type is checked first, since the cast is valid only for a QImage; CopyRect relies on
// null for other devices.
QImage* TCanvas::Image() const {
    return impl_->device && impl_->device->devType() == QInternal::Image ? static_cast<QImage*>(impl_->device)
                                                                         : nullptr;
}

// The smoothing hints are set only when a painter begins, so SetScalable must be called before the
// first drawing, or after Release, to affect them.
QPainter* TCanvas::Painter() {
    if (!impl_->painter) {
        impl_->painter = std::make_unique<QPainter>(impl_->device);
        impl_->painter->setRenderHint(QPainter::Antialiasing, scalable_);
        impl_->painter->setRenderHint(QPainter::TextAntialiasing, true);
        impl_->painter->setRenderHint(QPainter::SmoothPixmapTransform, scalable_);
    }
    return impl_->painter.get();
}

// Painter settings such as the clip end with the painter. Pen, Brush and Font are fields of the
// canvas and reach the next painter through the Apply methods.
void TCanvas::Release() {
    if (impl_->painter) {
        impl_->painter->end();
        impl_->painter.reset();
    }
}

TColor TCanvas::DrawnColor(TColor color) const {
    const TColor rgb = ColorToRGB(color);
    if (!Monochrome) return rgb;
    // The weights add up to 1000 and the 500 rounds to nearest: pure red gives (255 * 299 + 500) /
    // 1000 = 76. A grey maps to itself, so converting twice does no harm.
    const int grey = (GetRValue(rgb) * 299 + GetGValue(rgb) * 587 + GetBValue(rgb) * 114 + 500) / 1000;
    return RGB(grey, grey, grey);
}

QColor TCanvas::Shade(TColor color) const { return ToQColor(DrawnColor(color)); }

// Callers pass the colour as set on the pen, brush or font; it is converted here to the one really
// drawn.
void TCanvas::Record(TDrawnKind kind, const TRect& r, TColor color, const std::string& text) {
    if (!recordDrawing_) return;
    TDrawnItem item{kind, r, DrawnColor(color), text};
    if (kind == dkText) {
        item.FontName = Font.Name;
        item.FontHeight = Font.Height;
    }
    Drawn(item);
}

// Fill and outline become two items with the same box, the fill first as it lies underneath. Open
// figures pass false for filled.
void TCanvas::RecordShape(const TRect& box, bool filled) {
    if (!recordDrawing_) return;
    if (filled && Brush.Style != bsClear) Record(dkFill, box, Brush.Color);
    if (Pen.Style != psClear) Record(dkLine, box, Pen.Color);
}

void TCanvas::SetDevice(QPaintDevice* device) {
    // The painter belongs to the old device and must end before the pointer changes. The font
    // cache is dropped too, since its ascent was measured on that device.
    Release();
    impl_->device = device;
    impl_->fontValid = false;
}

void TCanvas::ApplyPen() {
    QPainter* p = Painter();
    if (Pen.Style == psClear) {
        p->setPen(Qt::NoPen);
    } else {
        TColor c = Pen.Mode == pmBlack ? clBlack : Pen.Mode == pmWhite ? clWhite : Pen.Color;
        QPen pen(Shade(c));
        // Qt draws a pen of width 0 one pixel wide at every scale, which gives a scalable drawing
        // its hairlines.
        pen.setWidth(Pen.Width <= 1 ? (scalable_ ? 0 : 1) : Pen.Width);
        pen.setStyle(ToQtPenStyle(Pen.Style));
        pen.setCapStyle(Pen.Width > 1 ? Qt::RoundCap : Qt::SquareCap);
        pen.setJoinStyle(Pen.Width > 1 ? Qt::RoundJoin : Qt::MiterJoin);
        p->setPen(pen);
    }
    // Set for a clear pen as well, because a shape's brush fill goes through the same mode. It
    // stays on the painter, so primitives that ignore the pen's mode set their own.
    p->setCompositionMode(ToComposition(Pen.Mode));
}

void TCanvas::ApplyBrush() {
    QPainter* p = Painter();
    if (Brush.Style == bsClear)
        p->setBrush(Qt::NoBrush);
    else
        p->setBrush(Shade(Brush.Color));
}

void TCanvas::ApplyNoPen() { Painter()->setPen(Qt::NoPen); }
void TCanvas::ApplyNoBrush() { Painter()->setBrush(Qt::NoBrush); }

// The Qt font is rebuilt only when Font or the device has changed, but font, colour and mode are
// set on every call, as the painter may be new or carry a line's pen.
void TCanvas::ApplyFont() {
    QPainter* p = Painter();
    if (!impl_->fontValid || !(impl_->appliedFont == Font)) {
        QFont f(QString::fromStdString(Font.Name));
        f.setBold(Font.Style & fsBold);
        f.setItalic(Font.Style & fsItalic);
        f.setUnderline(Font.Style & fsUnderline);
        f.setStrikeOut(Font.Style & fsStrikeOut);
        int h = Font.Height;
        // A height of 0 stands for 8 points, which is -11 at 96 pixels per inch.
        if (h == 0) h = -int(std::lround(8.0 * impl_->ppi / 72));
        if (h < 0) {
            f.setPixelSize(-h);
        } else {
            // A positive height is the whole cell: find the character size that fills it.
            f.setPixelSize(256);
            QFontMetricsF m(f);
            double cell = m.ascent() + m.descent();
            // Scales in proportion to the trial size: if 256 pixels give a cell of 300, a wanted
            // height of 15 gives 12.8, so 13. The lower bound of 1 is there because Qt refuses a
            // pixel size of 0.
            f.setPixelSize(std::max(1, int(std::lround(h * 256.0 / (cell > 0 ? cell : 256)))));
        }
        impl_->qfont = f;
        impl_->ascent = QFontMetricsF(f, impl_->device).ascent();
        impl_->appliedFont = Font;
        impl_->fontValid = true;
    }
    p->setFont(impl_->qfont);
    // Qt draws text in the pen's colour, so this replaces the line pen; line primitives call
    // ApplyPen again before drawing.
    p->setPen(Shade(Font.Color));
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TCanvas::MoveTo(int x, int y) { PenPos = {x, y}; }

void TCanvas::LineTo(int x, int y) {
    ApplyPen();
    Painter()->drawLine(PenPos.X, PenPos.Y, x, y);
    // The box excludes its right and bottom edges, hence the added 1: a line from (10, 5) to (2,
    // 5) is recorded as 2, 5, 11, 6.
    if (recordDrawing_ && Pen.Style != psClear)
        Record(dkLine,
               TRect{std::min(PenPos.X, x), std::min(PenPos.Y, y), std::max(PenPos.X, x) + 1,
                     std::max(PenPos.Y, y) + 1},
               Pen.Color);
    PenPos = {x, y};
    Changed();
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
    ApplyPen();
    ApplyBrush();
    QPainter* p = Painter();
    // Without an outline the fill must cover the full width itself; drawRect with the reduced size
    // below would leave the last column and row bare.
    if (Pen.Style == psClear) {
        if (Brush.Style != bsClear) p->fillRect(QRect(x1, y1, x2 - x1, y2 - y1), Shade(Brush.Color));
    } else if (x2 - x1 > 0 && y2 - y1 > 0) {
        // Qt's one-pixel outline reaches one pixel beyond the given size, so from 0 to 10 a width
        // of 9 paints columns 0 to 9 and keeps the right edge out.
        p->drawRect(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
    }
    RecordShape(TRect{x1, y1, x2, y2}, true);
    Changed();
}

void TCanvas::FillRect(const TRect& r) {
    if (Brush.Style == bsClear) return;
    QPainter* p = Painter();
    // The pen's mode from an earlier shape must not affect a plain fill.
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    p->fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), Shade(Brush.Color));
    Record(dkFill, r, Brush.Color);
    Changed();
}

// The outline takes the brush's colour, whatever the brush style. Only the painter's pen and brush
// change; the Pen and Brush fields stay as they are.
void TCanvas::FrameRect(const TRect& r) {
    if (r.Width() <= 0 || r.Height() <= 0) return;
    QPainter* p = Painter();
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    QPen frame(Shade(Brush.Color));
    frame.setWidth(scalable_ ? 0 : 1);
    p->setPen(frame);
    p->setBrush(Qt::NoBrush);
    p->drawRect(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1));
    Record(dkLine, r, Brush.Color);
    Changed();
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
    ApplyPen();
    ApplyBrush();
    if (x2 - x1 > 0 && y2 - y1 > 0) Painter()->drawEllipse(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
    RecordShape(TRect{x1, y1, x2, y2}, true);
    Changed();
}

// The outline is closed from the last point to the first. With the odd-even rule, areas the
// outline encloses twice stay unfilled, such as the middle of a five-pointed star drawn in one
// stroke.
void TCanvas::Polygon(const TPoint* points, int count) {
    if (count < 2) return;
    ApplyPen();
    ApplyBrush();
    QPolygon poly(count);
    for (int i = 0; i < count; ++i) poly.setPoint(i, points[i].X, points[i].Y);
    Painter()->drawPolygon(poly, Qt::OddEvenFill);
    if (recordDrawing_) {
        const QRect b = poly.boundingRect();
        // The right() and bottom() of a QRect are the last pixels inside, so 1 is added for the
        // excluded edges: points from 0 to 10 give a right edge of 11.
        RecordShape(TRect{b.left(), b.top(), b.right() + 1, b.bottom() + 1}, true);
    }
    Changed();
}

void TCanvas::Polyline(const TPoint* points, int count) {
    if (count < 2) return;
    ApplyPen();
    QPolygon poly(count);
    for (int i = 0; i < count; ++i) poly.setPoint(i, points[i].X, points[i].Y);
    Painter()->drawPolyline(poly);
    if (recordDrawing_) {
        const QRect b = poly.boundingRect();
        RecordShape(TRect{b.left(), b.top(), b.right() + 1, b.bottom() + 1}, false);
    }
    Changed();
}

namespace {

// Angles are in sixteenths of a degree, as Qt's drawArc and drawPie take them; a full turn is
// 5760.
struct ArcSpan {
    QRectF box;
    int start16;
    int span16;
};

ArcSpan ArcFromRays(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
    double cx = (x1 + x2) / 2.0, cy = (y1 + y2) / 2.0;
    double a1 = RayAngle(cx, cy, x3, y3);
    double a2 = RayAngle(cx, cy, x4, y4);
    // The loops bring the span above 0 and up to 360, always counter-clockwise. From 90 degrees
    // (top) to 0 (right) the difference of -90 becomes 270, or 4320 sixteenths; two equal rays
    // give the whole ellipse.
    double span = a2 - a1;
    while (span <= 0) span += 360.0;
    while (span > 360.0) span -= 360.0;
    return ArcSpan{QRectF(x1, y1, x2 - x1 - 1, y2 - y1 - 1), int(std::lround(a1 * 16)),
                   int(std::lround(span * 16))};
}

}  // namespace

void TCanvas::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
    ApplyPen();
    ArcSpan a = ArcFromRays(x1, y1, x2, y2, x3, y3, x4, y4);
    Painter()->drawArc(a.box, a.start16, a.span16);
    if (recordDrawing_) {
        // The arc is rebuilt as a path to find the box of the drawn part, which can be smaller
        // than the ellipse's. Paths take whole degrees, hence the division by 16.
        QPainterPath path;
        path.arcMoveTo(a.box, a.start16 / 16.0);
        path.arcTo(a.box, a.start16 / 16.0, a.span16 / 16.0);
        const QRect b = path.boundingRect().toAlignedRect();
        RecordShape(TRect{b.left(), b.top(), b.right() + 1, b.bottom() + 1}, false);
    }
    Changed();
}

void TCanvas::Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
    ApplyPen();
    ApplyBrush();
    ArcSpan a = ArcFromRays(x1, y1, x2, y2, x3, y3, x4, y4);
    Painter()->drawPie(a.box, a.start16, a.span16);
    if (recordDrawing_) {
        // Starting at the centre puts the tip of the slice inside the recorded box.
        QPainterPath path(a.box.center());
        path.arcTo(a.box, a.start16 / 16.0, a.span16 / 16.0);
        path.closeSubpath();
        const QRect b = path.boundingRect().toAlignedRect();
        RecordShape(TRect{b.left(), b.top(), b.right() + 1, b.bottom() + 1}, true);
    }
    Changed();
}

// Empty text returns at once and leaves PenPos alone; other text moves it to the right end of the
// text, at the same y.
void TCanvas::TextOut(int x, int y, const std::string& text) {
    if (text.empty()) return;
    QString s = ToQString(text);
    const TSize e = TextExtent(text);
    if (Brush.Style != bsClear) {
        Painter()->setCompositionMode(QPainter::CompositionMode_SourceOver);
        Painter()->fillRect(QRect(x, y, e.cx, e.cy), Shade(Brush.Color));
        Record(dkFill, Bounds(x, y, e.cx, e.cy), Brush.Color);
    }
    Record(dkText, Bounds(x, y, e.cx, e.cy), Font.Color, text);
    ApplyFont();
    // Qt places text by its baseline, so the ascent is added to y to put the top of the cell
    // there.
    Painter()->drawText(QPointF(x, y + impl_->ascent), s);
    PenPos = {x + e.cx, y};
    Changed();
}

void TCanvas::TextRect(const TRect& clip, int x, int y, const std::string& text) {
    QPainter* p = Painter();
    // Saving and restoring confines the clip to this one text. It also cuts the brush-coloured box
    // that TextOut fills.
    p->save();
    p->setClipRect(QRect(clip.Left, clip.Top, clip.Width(), clip.Height()));
    TextOut(x, y, text);
    p->restore();
}

// Measuring applies the font and so begins the painter. The height does not depend on the text: an
// empty string has width 0 and the full cell height.
TSize TCanvas::TextExtent(const std::string& text) {
    ApplyFont();
    QFontMetricsF m(impl_->qfont, impl_->device);
    return TSize{int(std::lround(m.horizontalAdvance(ToQString(text)))),
                 int(std::lround(m.ascent() + m.descent()))};
}

int TCanvas::TextWidth(const std::string& text) { return TextExtent(text).cx; }
int TCanvas::TextHeight(const std::string& text) { return TextExtent(text).cy; }

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect) {
    QImage* img = source.Image();
    if (!img) return;
    // The source rectangle is in units; a picture of several device pixels
    // a unit gives them all.
    const double r = img->devicePixelRatio();
    // At a ratio of 2, a source rectangle at 10, 10 of 20 by 20 units reads 40 by 40 pixels from
    // 20, 20.
    QRect src(qRound(sourceRect.Left * r), qRound(sourceRect.Top * r), qRound(sourceRect.Width() * r),
              qRound(sourceRect.Height() * r));
    // The pixels are copied out once the source's painter has ended, so they include all drawing
    // so far, and a canvas can copy onto an overlapping part of itself.
    QImage part;
    if (&source == this) {
        Release();
        part = img->copy(src);
    } else {
        source.Release();
        part = img->copy(src);
    }
    QPainter* p = Painter();
    // Replaces the pixels in dest instead of blending with them; the usual mode is set again after
    // the copy.
    p->setCompositionMode(QPainter::CompositionMode_Source);
    if (Monochrome) part = part.convertToFormat(QImage::Format_Grayscale8);
    p->drawImage(QRect(dest.Left, dest.Top, dest.Width(), dest.Height()), part);
    Record(dkPicture, dest, clWhite);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    Changed();
}

void TCanvas::Draw(int x, int y, TGraphic& graphic) {
    const TRect r = Bounds(x, y, graphic.GetWidth(), graphic.GetHeight());
    graphic.Draw(*this, r);
    // A picture has no single colour, so white is recorded in its place.
    Record(dkPicture, r, clWhite);
}

void TCanvas::StretchDraw(const TRect& r, TGraphic& graphic) {
    graphic.Draw(*this, r);
    Record(dkPicture, r, clWhite);
}

// Types other than DFC_BUTTON and rectangles under 2 pixels either way draw nothing. Pen and Brush
// are put back at the end, but PenPos stays where the last line left it.
void DrawFrameControl(TCanvas& canvas, const TRect& r, unsigned type, unsigned state) {
    if (type != DFC_BUTTON || r.Width() < 2 || r.Height() < 2) return;
    TPen savedPen = canvas.Pen;
    TBrush savedBrush = canvas.Brush;
    bool pushed = state & DFCS_PUSHED;
    canvas.Brush = TBrush{clBtnFace, bsSolid};
    canvas.FillRect(r);
    auto edge = [&](TColor topLeft, TColor bottomRight, TRect e) {
        canvas.Pen = TPen{topLeft, 1, psSolid, pmCopy};
        canvas.MoveTo(e.Left, e.Bottom - 1);
        canvas.LineTo(e.Left, e.Top);
        canvas.LineTo(e.Right - 1, e.Top);
        // The right and bottom lines come second, so their colour wins in the corners they share
        // with the left and top lines.
        canvas.Pen.Color = bottomRight;
        canvas.MoveTo(e.Right - 1, e.Top);
        canvas.LineTo(e.Right - 1, e.Bottom - 1);
        canvas.LineTo(e.Left - 1, e.Bottom - 1);
    };
    // A raised button is light at the top left and dark at the bottom right; a pushed one swaps
    // the two. DFCS_FLAT leaves out the inner ring, one pixel further in.
    if (pushed) {
        edge(cl3DDkShadow, clBtnHighlight, r);
        if (!(state & DFCS_FLAT)) edge(clBtnShadow, cl3DLight, InflateRect(r, -1, -1));
    } else {
        edge(clBtnHighlight, cl3DDkShadow, r);
        if (!(state & DFCS_FLAT)) edge(cl3DLight, clBtnShadow, InflateRect(r, -1, -1));
    }
    canvas.Pen = savedPen;
    canvas.Brush = savedBrush;
}
