/*
 * Keeps the pages of a document as QPictures and replays them at any size. The printer calls
 * BeginDocument, then StartPage and EndPage for each page, then EndDocument. The page in progress
 * sits in drawing_ and moves to pages_ when it ends, so DrawPage cannot reach a half-drawn one.
 */
#include "platform/gui/page_recording.h"

#include <QPainter>
#include <QPicture>

#include "platform/gui/canvas.h"
#include "platform/gui/printer.h"

// A page picture measures like the printer's page: its resolution and size.
class TPageRecording::TPagePicture : public QPicture {
public:
    TPagePicture(int width, int height, int widthMm, int heightMm)
        : width_(width), height_(height), widthMm_(widthMm), heightMm_(heightMm) {}

protected:
    // Without these answers QPicture reports the desktop's metrics, and text would be laid out for
    // the screen instead of the page.
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: return width_;
        case PdmHeight: return height_;
        case PdmWidthMM: return widthMm_;
        case PdmHeightMM: return heightMm_;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return TPrinter::Resolution;
        default: return QPicture::metric(m);
        }
    }

private:
    int width_, height_, widthMm_, heightMm_;
};

TPageRecording::TPageRecording() = default;
TPageRecording::~TPageRecording() = default;

void TPageRecording::BeginDocument(int width, int height, int widthMm, int heightMm) {
    pages_.clear();
    drawing_.reset();
    width_ = width;
    height_ = height;
    widthMm_ = widthMm;
    heightMm_ = heightMm;
    complete_ = false;
}

QPaintDevice* TPageRecording::StartPage() {
    drawing_ = std::make_unique<TPagePicture>(width_, height_, widthMm_, heightMm_);
    return drawing_.get();
}

void TPageRecording::EndPage() {
    if (!drawing_) return;
    pages_.push_back(std::move(drawing_));
    if (OnPageEnded) OnPageEnded(PageCount());
}

void TPageRecording::EndDocument() {
    // EndPage has already emptied drawing_; a page still open here is dropped.
    drawing_.reset();
    complete_ = true;
}

void TPageRecording::DrawPage(int index, TCanvas& canvas, const TRect& dest) const {
    if (index < 0 || index >= PageCount() || dest.Width() <= 0 || dest.Height() <= 0) return;
    QPainter* p = canvas.Painter();
    p->save();
    const QRect area(dest.Left, dest.Top, dest.Width(), dest.Height());
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    p->fillRect(area, Qt::white);
    p->setClipRect(area);
    p->translate(dest.Left, dest.Top);
    // The picture is in printer pixels: an A4 page 4960 wide shown in a dest 496 wide is scaled by
    // 0.1. Each axis has its own factor, so a dest of other proportions stretches the page.
    p->scale(double(dest.Width()) / width_, double(dest.Height()) / height_);
    p->drawPicture(0, 0, *pages_[std::size_t(index)]);
    p->restore();
}
