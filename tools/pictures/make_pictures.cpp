// make_pictures: draws the pictures of the program folder's "bmps" from the
// program's symbol font: for the seven points that have media, a strength
// icon of each tone ("SU-Pos.ico", "SU-Neg.ico", ...; 32 x 32, the point's
// glyph in blue for a harmonious, red for a tense entry), and the planet
// pictures of the report's symbol blocks ("SySun.bmp", ...; 128 x 128,
// the glyph in a ring), the report's title picture ("ZidTitle.bmp", 750 x
// 600: the zodiac in its element colours around the two planets of a couple),
// the illustrations that fill free column space ("Vuvoza1.bmp" ...,
// 600 x 600: a planet in a ring of the signs of one element) and the product
// picture of the splash, about and tip windows ("ZidLogo.bmp", 96 x 96: the
// title picture's emblem; "ZidLogo2.bmp" for the Greek windows, in a Greek
// key border).
//
// Usage: make_pictures <symbol font file> <output folder>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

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

// Signs 1..12 and their element colours (air, fire, water, earth as the
// element graph draws them).
constexpr unsigned SignBytes[13] = {0,    0xF7, 0x9A, 0xD0, 0x98, 0xAC, 0xAA,
                                    0xAB, 0x85, 0x7D, 0x83, 0x8B, 0x8A};
QColor ElementColour(int sign) {
    switch ((sign - 1) % 4) {
    case 0: return QColor(240, 0, 0);      // fire
    case 1: return QColor(0, 145, 72);     // earth
    case 2: return QColor(235, 200, 40);   // air
    default: return QColor(64, 170, 230);  // water
    }
}

// The signs on a ring around the centre, each on a disc of its element.
void DrawZodiacRing(QPainter& p, const QString& family, const QPointF& centre, double radius, double disc,
                    const std::vector<int>& signs) {
    const double step = 2 * 3.14159265358979 / double(signs.size());
    for (std::size_t i = 0; i < signs.size(); ++i) {
        const double a = -3.14159265358979 / 2 + step * double(i);
        const QPointF at(centre.x() + radius * std::cos(a), centre.y() + radius * std::sin(a));
        const QColor colour = ElementColour(signs[i]);
        p.setPen(QPen(colour.darker(130), disc / 14));
        p.setBrush(colour.lighter(175));
        p.drawEllipse(at, disc / 2, disc / 2);
        DrawGlyph(p, family, SignBytes[signs[i]],
                  QRectF(at.x() - disc * 0.3, at.y() - disc * 0.3, disc * 0.6, disc * 0.6),
                  colour.darker(160));
    }
}

// The emblem of the product, 760 pixels across around the centre: the
// zodiac in its element colours around the two planets of a couple.
void DrawEmblem(QPainter& p, const QString& family, const QPointF& centre) {
    p.setPen(QPen(QColor(0, 0, 110), 6));
    p.setBrush(QColor(250, 246, 232));
    p.drawEllipse(centre, 380, 380);
    p.setPen(QPen(QColor(0, 0, 110), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, 300, 300);
    std::vector<int> all;
    for (int sign = 1; sign <= 12; ++sign) all.push_back(sign);
    DrawZodiacRing(p, family, centre, 340, 70, all);
    // The couple: two rings that hold each other, Venus and Mars inside.
    const QColor venus(168, 2, 155), mars(200, 60, 0);
    p.setPen(QPen(venus, 8));
    p.drawEllipse(centre + QPointF(-70, 0), 150, 150);
    p.setPen(QPen(mars, 8));
    p.drawEllipse(centre + QPointF(70, 0), 150, 150);
    DrawGlyph(p, family, 0xB1, QRectF(centre + QPointF(-165, -70), QSizeF(120, 140)), venus);
    DrawGlyph(p, family, 0xA1, QRectF(centre + QPointF(45, -70), QSizeF(120, 140)), mars);
}

QImage TitlePicture(const QString& family) {
    QImage image(1000, 800, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    DrawEmblem(p, family, QPointF(500, 400));
    p.end();
    // Three quarters of the drawing size, smoothed: enough for its box of about 95 x 76 mm.
    return image.scaled(750, 600, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB888);
}

// A Greek key (meander) band along the inside of the square's edge.
void DrawMeander(QPainter& p, double size, double band, const QColor& colour) {
    p.save();
    p.setPen(QPen(colour, band / 8, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    const double unit = band / 4, margin = band / 8;
    const int repeats = int((size - 2 * band) / band);
    const double step = (size - 2 * band) / repeats;
    for (int side = 0; side < 4; ++side) {
        p.save();
        p.translate(size / 2, size / 2);
        p.rotate(90.0 * side);
        p.translate(-size / 2, -size / 2);
        for (int k = 0; k < repeats; ++k) {
            // One turn of the key, from its base line spiralling inwards.
            const double x = band + k * step, y = margin;
            QPolygonF key;
            key << QPointF(x, y + 3 * unit) << QPointF(x, y) << QPointF(x + 3 * unit, y)
                << QPointF(x + 3 * unit, y + 2 * unit) << QPointF(x + unit, y + 2 * unit)
                << QPointF(x + unit, y + unit) << QPointF(x + 2 * unit, y + unit);
            p.drawPolyline(key);
            p.drawLine(QPointF(x, y + 3 * unit), QPointF(x + step, y + 3 * unit));
        }
        p.restore();
    }
    p.drawRect(QRectF(margin, margin, size - 2 * margin, size - 2 * margin));
    p.restore();
}

// The product picture of the splash, about and tip windows: the emblem on
// white; the Greek windows' one sits inside a Greek key border in blue.
QImage ProductPicture(const QString& family, bool greek) {
    constexpr int size = 800;
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (greek) {
        DrawMeander(p, size, 96, QColor(0, 93, 170));
        p.translate(size / 2.0, size / 2.0);
        p.scale(0.72, 0.72);
        p.translate(-size / 2.0, -size / 2.0);
    }
    DrawEmblem(p, family, QPointF(size / 2.0, size / 2.0));
    p.end();
    return image.scaled(96, 96, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB888);
}

// Illustration n: one of the ten planets in a ring of the three signs of one element.
QImage Illustration(const QString& family, int n) {
    constexpr unsigned planets[] = {0xB8, 0x9B, 0xBE, 0xB1, 0xA1, 0xA5, 0x97, 0x86, 0x87, 0x88};
    const int element = (n - 1) % 4;
    const std::vector<int> signs = {element + 1, element + 5, element + 9};
    QImage image(600, 600, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(300, 300);
        const QColor colour = ElementColour(element + 1);
        p.setPen(QPen(colour.darker(140), 5));
        p.setBrush(colour.lighter(185));
        p.drawEllipse(centre, 270, 270);
        p.setPen(QPen(colour.darker(140), 2));
        p.setBrush(Qt::white);
        p.drawEllipse(centre, 150, 150);
        DrawZodiacRing(p, family, centre, 210, 90, signs);
        DrawGlyph(p, family, planets[(n - 1) % 10], QRectF(215, 215, 170, 170), QColor(0, 0, 110));
    }
    // Half the drawing size, smoothed: 300 x 300 pixels in 24 bits keep the folder small.
    return image.scaled(300, 300, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB888);
}

constexpr int IllustrationCount = 40;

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
    ok = Save(TitlePicture(family), out.filePath("ZidTitle.bmp"), "BMP") && ok;
    ok = Save(ProductPicture(family, false), out.filePath("ZidLogo.bmp"), "BMP") && ok;
    ok = Save(ProductPicture(family, true), out.filePath("ZidLogo2.bmp"), "BMP") && ok;
    made += 3;
    for (int n = 1; n <= IllustrationCount; ++n) {
        ok = Save(Illustration(family, n), out.filePath(QString("Vuvoza%1.bmp").arg(n)), "BMP") && ok;
        ++made;
    }
    std::printf("make_pictures: %d pictures in %s\n", made, argv[2]);
    return ok ? 0 : 1;
}
