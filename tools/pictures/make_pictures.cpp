// make_pictures: draws the pictures of the program folder's "bmps" from the
// program's symbol font: for the seven points that have media, a strength
// icon of each tone ("SU-Pos.ico", "SU-Neg.ico", ...; 32 x 32, the point's
// glyph in blue for a harmonious, red for a tense entry), and the planet
// pictures of the report's symbol blocks ("SySun.bmp", ...; 128 x 128,
// the glyph in a ring).
//
// Usage: make_pictures <symbol font file> <output folder>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cstdio>

namespace {

// A byte of the symbol font, through the private area the font maps it to.
QString Glyph(unsigned byte) { return QString(QChar(char16_t(0xF000 + byte))); }

struct TPoint {
    const char* code;
    unsigned byte;
};
// The points with media files (the two angles are letter pairs in the font).
constexpr TPoint MediaPoints[] = {{"SU", 0xB8}, {"MO", 0x9B}, {"ME", 0xBE}, {"MA", 0xA1},
                                  {"VE", 0xB1}, {"AS", 0x7C}, {"MC", 0x5B}};

struct TPicture {
    const char* file;
    unsigned byte;
};
constexpr TPicture PlanetPictures[] = {{"SySun.bmp", 0xB8},  {"SyMoon.bmp", 0x9B}, {"SyVenus.bmp", 0xB1},
                                       {"SyMars.bmp", 0xA1}, {"SyMerc.bmp", 0xBE}, {"SyJup.bmp", 0xA5},
                                       {"SySat.bmp", 0x97}};

// The glyph centred in the rectangle, as large as it fits.
void DrawGlyph(QPainter& p, const QString& family, unsigned byte, const QRectF& box, const QColor& colour) {
    QFont font(family);
    font.setPixelSize(int(box.height()));
    QPainterPath path;
    path.addText(0, 0, font, Glyph(byte));
    const QRectF b = path.boundingRect();
    if (b.isEmpty()) return;
    const double scale = std::min(box.width() / b.width(), box.height() / b.height());
    p.save();
    p.translate(box.center());
    p.scale(scale, scale);
    p.translate(-b.center());
    p.fillPath(path, colour);
    p.restore();
}

QImage Icon(const QString& family, unsigned byte, bool harmonious) {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = harmonious ? QColor(0, 0, 160) : QColor(176, 0, 0);
    p.setPen(QPen(colour, 2));
    p.setBrush(harmonious ? QColor(224, 232, 255) : QColor(255, 226, 226));
    p.drawEllipse(QRectF(1.5, 1.5, 29, 29));
    DrawGlyph(p, family, byte, QRectF(7, 7, 18, 18), colour);
    return image;
}

QImage PlanetPicture(const QString& family, unsigned byte) {
    QImage image(128, 128, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 128), 5));
    p.setBrush(QColor(255, 248, 220));
    p.drawEllipse(QRectF(6, 6, 116, 116));
    DrawGlyph(p, family, byte, QRectF(30, 30, 68, 68), Qt::black);
    return image;
}

bool Save(const QImage& image, const QString& path, const char* format) {
    if (image.save(path, format)) return true;
    std::fprintf(stderr, "make_pictures: cannot write %s\n", qPrintable(path));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_pictures <symbol font file> <output folder>\n");
        return 2;
    }
    const int id = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[1]));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (id < 0 || families.isEmpty()) {
        std::fprintf(stderr, "make_pictures: cannot load the font %s\n", argv[1]);
        return 1;
    }
    const QString family = families.front();
    const QDir out(QString::fromLocal8Bit(argv[2]));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "make_pictures: cannot make the folder %s\n", argv[2]);
        return 1;
    }
    bool ok = true;
    int made = 0;
    for (const TPoint& point : MediaPoints)
        for (bool harmonious : {true, false}) {
            const QString name = QString("%1-%2.ico").arg(point.code, harmonious ? "Pos" : "Neg");
            ok = Save(Icon(family, point.byte, harmonious), out.filePath(name), "ICO") && ok;
            ++made;
        }
    for (const TPicture& picture : PlanetPictures) {
        ok = Save(PlanetPicture(family, picture.byte), out.filePath(picture.file), "BMP") && ok;
        ++made;
    }
    std::printf("make_pictures: %d pictures in %s\n", made, argv[2]);
    return ok ? 0 : 1;
}
