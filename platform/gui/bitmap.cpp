#include "platform/gui/bitmap.h"

#include <QImage>
#include <QPainter>
#include <QString>

struct TBitmap::Impl {
    QImage image;
    std::unique_ptr<TCanvas> canvas;
};

TBitmap::TBitmap() : impl_(std::make_unique<Impl>()) {}

TBitmap::TBitmap(int width, int height) : TBitmap() { SetSize(width, height); }

TBitmap::~TBitmap() { impl_->canvas.reset(); }

int TBitmap::Width() const { return impl_->image.width(); }
int TBitmap::Height() const { return impl_->image.height(); }

void TBitmap::SetSize(int width, int height) {
    if (impl_->canvas) impl_->canvas->Release();
    if (width == Width() && height == Height() && !impl_->image.isNull()) return;
    if (width <= 0 || height <= 0) {
        impl_->image = QImage();
    } else {
        impl_->image = QImage(width, height, QImage::Format_RGB32);
        impl_->image.fill(Qt::white);
    }
    // The canvas is bound to the image object, which stays the same.
    if (!impl_->canvas) impl_->canvas = std::make_unique<TCanvas>(&impl_->image);
}

TCanvas& TBitmap::Canvas() {
    if (!impl_->canvas) impl_->canvas = std::make_unique<TCanvas>(&impl_->image);
    return *impl_->canvas;
}

QImage& TBitmap::Image() {
    if (impl_->canvas) impl_->canvas->Release();
    return impl_->image;
}

TColor TBitmap::Pixel(int x, int y) {
    QImage& img = Image();
    if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) return clBlack;
    QRgb p = img.pixel(x, y);
    return RGB(qRed(p), qGreen(p), qBlue(p));
}

bool TBitmap::SaveToFile(const std::string& path) {
    QImage& img = Image();
    if (img.isNull()) return false;
    return img.save(QString::fromStdString(path));
}

bool TBitmap::LoadFromFile(const std::string& path) {
    QImage loaded;
    if (!loaded.load(QString::fromStdString(path))) return false;
    Image() = loaded.convertToFormat(QImage::Format_RGB32);
    return true;
}

void TBitmap::Draw(TCanvas& canvas, const TRect& r) {
    if (&canvas == impl_->canvas.get()) return;
    QImage& img = Image();
    if (img.isNull()) return;
    QPainter* p = canvas.Painter();
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    p->drawImage(QRect(r.Left, r.Top, r.Width(), r.Height()), img);
}

bool TBitmap::GetEmpty() const { return impl_->image.isNull(); }

bool SaveGraphicAsPng(TGraphic& graphic, int width, int height, const std::string& path) {
    TBitmap bmp(width, height);
    bmp.Canvas().StretchDraw(Rect(0, 0, width, height), graphic);
    return bmp.SaveToFile(path);
}
