// make_clips: draws and encodes the video clips of the program folder's
// "Media" folder, which stands for the installation disc:
//   Rur-3/Ravo-Dur/Mars/MA<sign>.avi and Rur-3/Ravo-Dur/Venus/VE<sign>.avi
//     (sign codes AR .. PI): the planet's glyph travels from the centre of
//     the program's own chart wheel into its sign, whose sector then lights
//     up in the planet's colour; the planet and the sign stand beside the
//     wheel.
//   Rur-3/Ravo-Dur/Start/VirAdaza.avi, the start clip: the wheel grows out of
//     its centre while Venus and Mars circle towards each other.
//
// Each frame is drawn with the program's wheel (TWheel, without a chart) and
// the symbol font, then handed to Debian's ffmpeg as raw RGB and encoded as
// MPEG-4 part 2 in AVI, all clips in one run of the encoder, cut into one
// file each: small frames (256 x 192, the video window's panel) at 12 frames
// a second keep each clip at a few ten kilobytes and the whole run at a few
// seconds. The encoder runs single-threaded and bit-exact, without
// metadata, so a clip's bytes follow from this source alone.
//
// Usage: make_clips <ffmpeg> <symbol font file> <media folder>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QProcess>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "astro/draw/glyphs.h"
#include "astro/draw/wheel.h"
#include "platform/gui/application.h"
#include "platform/gui/bitmap.h"

namespace {

constexpr int FrameWidth = 256, FrameHeight = 192;
constexpr int FramesPerSecond = 12;
constexpr int WheelSize = 184;  // the wheel's square, centred in the frame
constexpr double Pi = 3.14159265358979323846;
const QColor Background(250, 246, 232);

constexpr const char* SignCodes[12] = {"AR", "TA", "GE", "CN", "LE", "VI",
                                       "LI", "SC", "SG", "CP", "AQ", "PI"};

struct TPlanetClips {
    const char* code;
    const char* folder;
    unsigned char glyph;
    QColor colour;
};
const TPlanetClips Planets[] = {{"MA", "Mars", PointGlyphCodes[5], QColor(200, 30, 0)},
                                {"VE", "Venus", PointGlyphCodes[4], QColor(0, 140, 70)}};

// The symbol font's glyph of a byte code, as the layer's canvas draws it.
QString Glyph(unsigned char code) { return QString::fromStdString(GlyphText(code)); }

// The glyph centred on a point, at the given pixel height.
void DrawGlyph(QPainter& p, unsigned char code, const QPointF& centre, double height, const QColor& colour) {
    QFont font(SymbolFontName);
    font.setPixelSize(std::max(1, int(height)));
    QPainterPath path;
    path.addText(0, 0, font, Glyph(code));
    const QRectF box = path.boundingRect();
    if (box.isEmpty()) return;
    p.save();
    p.translate(centre - box.center());
    p.fillPath(path, colour);
    p.restore();
}

// The program's empty wheel (signs from Aries on the left, equal houses),
// with the geometry of its sign sectors. It is drawn at twice its size, with
// the glyphs as large as the wheel window shows them at least, and smoothed
// down.
class TWheelPlate {
public:
    TWheelPlate() {
        constexpr int size = WheelSize * Oversample;
        wheel_.MinTextHeight = 9 * Oversample;
        wheel_.SetBounds(0, 0, size, size);
        wheel_.Layout(TRect{0, 0, size, size});
        TBitmap bitmap(size, size);
        bitmap.Canvas().Brush.Color = RGB(Background.red(), Background.green(), Background.blue());
        bitmap.Canvas().FillRect(TRect{0, 0, size, size});
        wheel_.DrawWheel(bitmap.Canvas());
        image_ = bitmap.Image()
                     .scaled(WheelSize, WheelSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_RGB32);
    }
    const QImage& Image() const { return image_; }
    QPointF Centre() const { return At(wheel_.Centre()); }
    // The wedge from the centre to the rim over sign n (1..12), and the
    // centre of the sign's glyph.
    QPolygonF Wedge(int n) const {
        QPolygonF polygon;
        polygon << Centre();
        const auto& outline = wheel_.SignSector(n).Outline;
        for (std::size_t i = 0; i < outline.size() / 2; ++i) polygon << At(outline[i]);
        return polygon;
    }
    QPointF SignCentre(int n) const { return At(wheel_.SignSector(n).Centre); }

private:
    static constexpr int Oversample = 2;
    TWheel wheel_;
    QImage image_;

    static QPointF At(const TPoint& p) { return QPointF(p.X, p.Y) / Oversample; }
};

double Smooth(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// Frame `i` of `count` of planet `planet` moving into sign `sign`.
QImage PlanetFrame(const TWheelPlate& plate, const TPlanetClips& planet, int sign, int i, int count) {
    const double t = double(i) / (count - 1);
    QImage frame(FrameWidth, FrameHeight, QImage::Format_RGB32);
    frame.fill(Background);
    QPainter p(&frame);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF origin((FrameWidth - WheelSize) / 2.0, (FrameHeight - WheelSize) / 2.0);
    p.drawImage(origin, plate.Image());
    p.translate(origin);
    // The sector lights up once the planet has arrived, and pulses.
    const double arrived = Smooth((t - 0.55) / 0.15);
    if (arrived > 0) {
        QColor light = planet.colour, rim = planet.colour;
        light.setAlphaF(arrived * (0.3 + 0.12 * std::sin(2 * Pi * 2 * t)));
        rim.setAlphaF(arrived);
        p.setPen(QPen(rim, 2));
        p.setBrush(light);
        p.drawPolygon(plate.Wedge(sign));
    }
    // The planet travels on a spiral from the centre to just inside its sign.
    const QPointF centre = plate.Centre(), target = plate.SignCentre(sign);
    const double radius = std::hypot(target.x() - centre.x(), target.y() - centre.y()) * 0.72;
    const double angle = std::atan2(target.y() - centre.y(), target.x() - centre.x());
    const double s = Smooth(t / 0.55);
    const double a = angle - (1 - s) * 1.5 * Pi, r = radius * s;
    const QPointF at(centre.x() + r * std::cos(a), centre.y() + r * std::sin(a));
    p.setPen(QPen(planet.colour, 1.5));
    p.setBrush(QColor(255, 255, 255, 220));
    p.drawEllipse(at, 11 + 3 * arrived, 11 + 3 * arrived);
    DrawGlyph(p, planet.glyph, at, 16, planet.colour);
    p.resetTransform();
    // Beside the wheel: the planet on the left, its sign on the right once reached.
    DrawGlyph(p, planet.glyph, QPointF(18, FrameHeight / 2.0), 26, planet.colour);
    QColor signColour(40, 40, 40);
    signColour.setAlphaF(arrived);
    DrawGlyph(p, SignGlyphCodes[std::size_t(sign)], QPointF(FrameWidth - 18, FrameHeight / 2.0), 26,
              signColour);
    return frame;
}

// Frame `i` of `count` of the start clip.
QImage StartFrame(const TWheelPlate& plate, int i, int count) {
    const double t = double(i) / (count - 1);
    QImage frame(FrameWidth, FrameHeight, QImage::Format_RGB32);
    frame.fill(Background);
    QPainter p(&frame);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double scale = 0.15 + 0.85 * Smooth(t / 0.6);
    p.translate(FrameWidth / 2.0, FrameHeight / 2.0);
    p.rotate((1 - scale) * 90);
    p.scale(scale, scale);
    p.drawImage(QPointF(-WheelSize / 2.0, -WheelSize / 2.0), plate.Image());
    p.resetTransform();
    // Venus and Mars circle the centre and draw together.
    const QPointF centre(FrameWidth / 2.0, FrameHeight / 2.0);
    const double r = 48 * (1 - 0.6 * Smooth(t)), a = 2 * Pi * t;
    for (const TPlanetClips& planet : Planets) {
        const double side = planet.code[0] == 'V' ? 0 : Pi;
        const QPointF at(centre.x() + r * std::cos(a + side), centre.y() + r * std::sin(a + side));
        p.setPen(QPen(planet.colour, 1.5));
        p.setBrush(QColor(255, 255, 255, 230));
        p.drawEllipse(at, 12, 12);
        DrawGlyph(p, planet.glyph, at, 17, planet.colour);
    }
    return frame;
}

// A clip to make: its file, its length in frames and the drawing of frame i.
struct TClip {
    QString path;
    int frames;
    std::function<QImage(int)> frame;
};

// The encoder's arguments: raw RGB frames on its input, MPEG-4 part 2 out,
// cut into one AVI file per clip (the segments named by the pattern). A
// key frame every `gop` frames lets each clip start on one.
QStringList EncoderArguments(const std::vector<TClip>& clips, int gop, const QString& segments) {
    QStringList cuts;
    int at = 0;
    for (std::size_t i = 0; i + 1 < clips.size(); ++i) cuts << QString::number(at += clips[i].frames);
    return {"-nostdin", "-hide_banner", "-loglevel", "error", "-y",
            // input
            "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", QString("%1x%2").arg(FrameWidth).arg(FrameHeight),
            "-r", QString::number(FramesPerSecond), "-i", "pipe:0",
            // encoding, reproducible
            "-an", "-c:v", "mpeg4", "-q:v", "5", "-g", QString::number(gop), "-pix_fmt", "yuv420p",
            "-threads", "1", "-fflags", "+bitexact", "-flags:v", "+bitexact", "-map_metadata", "-1",
            // one file per clip
            "-f", "segment", "-segment_format", "avi", "-segment_frames", cuts.join(','), "-reset_timestamps",
            "1", segments};
}

// Encodes the clips in one run of the encoder (its start costs more than a
// clip) and moves each segment to its clip's name.
bool Encode(const QString& ffmpeg, const std::vector<TClip>& clips, int gop, const QDir& work) {
    // The encoder writes the segments in the work folder, whatever its name holds.
    QProcess encoder;
    encoder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    encoder.setWorkingDirectory(work.path());
    encoder.start(ffmpeg, EncoderArguments(clips, gop, "clip%02d.avi"));
    if (!encoder.waitForStarted()) {
        std::fprintf(stderr, "make_clips: cannot start %s\n", qPrintable(ffmpeg));
        return false;
    }
    for (const TClip& clip : clips)
        for (int i = 0; i < clip.frames; ++i) {
            const QImage rgb = clip.frame(i).convertToFormat(QImage::Format_RGB888);
            for (int y = 0; y < rgb.height(); ++y)
                encoder.write(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
            encoder.waitForBytesWritten(-1);
        }
    encoder.closeWriteChannel();
    encoder.waitForFinished(-1);
    if (encoder.exitStatus() != QProcess::NormalExit || encoder.exitCode() != 0) {
        std::fprintf(stderr, "make_clips: ffmpeg could not encode the clips\n");
        return false;
    }
    bool ok = true;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const QString segment = work.filePath(QString("clip%1.avi").arg(i, 2, 10, QChar('0')));
        QFile::remove(clips[i].path);
        if (!QFile::rename(segment, clips[i].path)) {
            std::fprintf(stderr, "make_clips: cannot write %s\n", qPrintable(clips[i].path));
            ok = false;
        }
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_clips <ffmpeg> <symbol font file> <media folder>\n");
        return 2;
    }
    EnsureGuiApplication();
    if (!LoadFontFile(argv[2])) {
        std::fprintf(stderr, "make_clips: cannot load the font %s\n", argv[2]);
        return 1;
    }
    const QString ffmpeg = QString::fromLocal8Bit(argv[1]);
    const QDir root(QString::fromLocal8Bit(argv[3]) + "/Rur-3/Ravo-Dur");
    for (const char* folder : {"Mars", "Venus", "Start", "Work"})
        if (!root.mkpath(folder)) {
            std::fprintf(stderr, "make_clips: cannot make %s\n", qPrintable(root.filePath(folder)));
            return 1;
        }
    const TWheelPlate plate;
    // The planets' clips first, each one key-frame interval long; the start clip last.
    const int planetFrames = 3 * FramesPerSecond, startFrames = 2 * FramesPerSecond;
    std::vector<TClip> clips;
    for (const TPlanetClips& planet : Planets)
        for (int sign = 1; sign <= 12; ++sign)
            clips.push_back(
                {root.filePath(QString("%1/%2%3.avi").arg(planet.folder, planet.code, SignCodes[sign - 1])),
                 planetFrames, [&plate, &planet, sign, planetFrames](int i) {
                     return PlanetFrame(plate, planet, sign, i, planetFrames);
                 }});
    clips.push_back({root.filePath("Start/VirAdaza.avi"), startFrames,
                     [&plate, startFrames](int i) { return StartFrame(plate, i, startFrames); }});
    QDir work(root.filePath("Work"));
    const bool ok = Encode(ffmpeg, clips, planetFrames, work);
    work.removeRecursively();
    std::printf("make_clips: %zu clips in %s\n", clips.size(), qPrintable(root.path()));
    return ok ? 0 : 1;
}
