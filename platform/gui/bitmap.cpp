/*
 * Keeps a picture in a QImage and draws on it through a canvas bound to that image's address, so
 * the image is replaced in place and never moved. Code that reads or replaces the pixels first
 * ends the canvas's painter, through Image() or Release(). A picture is encoded in full before any
 * byte is written, and decoded in full before it replaces the current one.
 */
#include "platform/gui/bitmap.h"

#include <cctype>
#include <cstdint>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QString>

#include "platform/base/exceptions.h"
#include "platform/base/streams.h"

namespace {

// Larger pictures are refused rather than read.
constexpr std::int64_t MaxPictureBytes = 256LL * 1024 * 1024;

// The bytes are cleared when saving fails, so callers take an empty result as failure and never
// see a partly written picture.
QByteArray Encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format)) bytes.clear();
    return bytes;
}

// A dot counts only after the last slash: "/a.b/file" has no extension and gives PNG, as does any
// extension not listed here.
const char* FormatOf(const std::string& path) {
    size_t dot = path.find_last_of('.');
    std::string ext =
        dot == std::string::npos || path.find('/', dot) != std::string::npos ? "" : path.substr(dot);
    for (char& ch : ext) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    if (ext == ".bmp") return "BMP";
    if (ext == ".jpg" || ext == ".jpeg") return "JPEG";
    return "PNG";
}

}  // namespace

struct TBitmap::Impl {
    QImage image;
    std::unique_ptr<TCanvas> canvas;
    // SetSize applies this to each image it builds; LoadFromStream does not apply it to a loaded
    // picture.
    double ratio = 1;
};

TBitmap::TBitmap() : impl_(std::make_unique<Impl>()) {}

TBitmap::TBitmap(int width, int height) : TBitmap() { SetSize(width, height); }

TBitmap::~TBitmap() { impl_->canvas.reset(); }

// Rounding undoes the rounding in SetSize: 33 units at a ratio of 1.25 make 41 pixels, and 41 /
// 1.25 = 32.8 gives 33 again.
int TBitmap::Width() const { return qRound(impl_->image.width() / impl_->image.devicePixelRatio()); }
int TBitmap::Height() const { return qRound(impl_->image.height() / impl_->image.devicePixelRatio()); }

void TBitmap::SetSize(int width, int height) {
    if (impl_->canvas) impl_->canvas->Release();
    // An unchanged size keeps the image and its content.
    if (width == Width() && height == Height() && !impl_->image.isNull()) return;
    if (width <= 0 || height <= 0) {
        impl_->image = QImage();
    } else {
        const double r = impl_->ratio;
        impl_->image = QImage(qRound(width * r), qRound(height * r), QImage::Format_RGB32);
        impl_->image.setDevicePixelRatio(r);
        impl_->image.fill(Qt::white);
    }
    // The canvas is bound to the image object, which stays the same.
    if (!impl_->canvas) impl_->canvas = std::make_unique<TCanvas>(&impl_->image);
}

void TBitmap::SetPixelRatio(double ratio) {
    if (ratio <= 0 || ratio == impl_->ratio) return;
    const int width = Width(), height = Height();
    if (impl_->canvas) impl_->canvas->Release();
    impl_->ratio = ratio;
    // With a null image SetSize cannot return early for the unchanged size, so it builds one at
    // the new ratio.
    impl_->image = QImage();
    SetSize(width, height);
}

TCanvas& TBitmap::Canvas() {
    if (!impl_->canvas) impl_->canvas = std::make_unique<TCanvas>(&impl_->image);
    return *impl_->canvas;
}

// Painting that is still open ends here. After more drawing on the canvas, call this again before
// reading the pixels.
QImage& TBitmap::Image() {
    if (impl_->canvas) impl_->canvas->Release();
    return impl_->image;
}

TColor TBitmap::Pixel(int x, int y) {
    QImage& img = Image();
    const double r = img.devicePixelRatio();
    // Units become device pixels: at a ratio of 2, x = 3 reads pixel column 6.
    x = int(x * r);
    y = int(y * r);
    if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) return clBlack;
    QRgb p = img.pixel(x, y);
    return RGB(qRed(p), qGreen(p), qBlue(p));
}

bool TBitmap::SaveToFile(const std::string& path) {
    QImage& img = Image();
    if (img.isNull()) return false;
    // Encoding comes before the file is created, so a failure here leaves the path untouched.
    QByteArray bytes = Encode(img, FormatOf(path));
    if (bytes.isEmpty()) return false;
    try {
        TFileStream file(path, fmCreate);
        file.WriteBuffer(bytes.constData(), bytes.size());
        return true;
    } catch (const Exception&) { return false; }
}

bool TBitmap::LoadFromFile(const std::string& path) {
    try {
        TFileStream file(path, fmOpenRead | fmShareDenyWrite);
        LoadFromStream(file);
        return true;
    } catch (const Exception&) { return false; }
}

void TBitmap::LoadFromStream(TStream& stream) {
    std::int64_t left = stream.Size() - stream.Position();
    // Checked before reading, so an oversized stream is not pulled into memory.
    if (left > MaxPictureBytes) throw EInvalidGraphic("Bitmap image is not valid");
    std::string bytes = stream.ReadRemaining();
    QImage loaded;
    if (bytes.empty() ||
        !loaded.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size())))
        throw EInvalidGraphic("Bitmap image is not valid");
    // Reached only after decoding succeeded. The conversion drops any alpha channel, and assigning
    // through the reference keeps the address the canvas holds.
    Image() = loaded.convertToFormat(QImage::Format_RGB32);
}

void TBitmap::SaveToStream(TStream& stream) {
    QImage& img = Image();
    if (img.isNull()) return;
    QByteArray bytes = Encode(img, "BMP");
    if (bytes.isEmpty()) throw EWriteError("Stream write error");
    stream.WriteBuffer(bytes.constData(), bytes.size());
}

void TBitmap::Draw(TCanvas& canvas, const TRect& r) {
    // A bitmap is not drawn onto itself: Image() would end the very painter that is to draw.
    if (&canvas == impl_->canvas.get()) return;
    QImage& img = Image();
    if (img.isNull()) return;
    QPainter* p = canvas.Painter();
    // The painter may still have the raster mode of an earlier pen.
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    // A monochrome (black-and-white printout) canvas takes the picture in greys.
    if (canvas.Monochrome)
        p->drawImage(QRect(r.Left, r.Top, r.Width(), r.Height()),
                     img.convertToFormat(QImage::Format_Grayscale8));
    else
        p->drawImage(QRect(r.Left, r.Top, r.Width(), r.Height()), img);
}

bool TBitmap::GetEmpty() const { return impl_->image.isNull(); }

// The graphic lands on the new bitmap's white ground, and SaveToFile picks the format from the
// path's extension.
bool SaveGraphicAsPng(TGraphic& graphic, int width, int height, const std::string& path) {
    TBitmap bmp(width, height);
    bmp.Canvas().StretchDraw(Rect(0, 0, width, height), graphic);
    return bmp.SaveToFile(path);
}
