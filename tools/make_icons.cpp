// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the program's icons into app/icons/*.png: white glyphs on a
// transparent ground, so that a tint (pixel times colour) gives them any
// colour. It also draws the application icon for the desktop's menus and
// file managers into app/icons/hicolor/<N>x<N>/apps/vestrel.png: the same
// kind of glyph on a coloured tile, since there is no tint on a desktop
// panel. Run after changing a drawing and commit the PNGs with it:
//   cmake --build <build> --target vestrel_make_icons
//   <build>/bin/vestrel_make_icons app/icons
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

namespace {

// The side of the square grid that the glyphs are drawn on. Their coordinates are plain numbers on
// a 128 grid, so another value here would resize the canvas but not the drawings.
constexpr int kSize = 128;
constexpr double kStroke = 10;

// Round caps reach half the width past a line's end points, so a drawing has to keep that much
// clear of the border: a 16 wide line from 20 to 108 covers 12 to 116.
QPen pen(double width = kStroke) { return QPen(Qt::white, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// Draws the shaft, then two barbs of length head from the tip, 40 degrees to either side of it. It
// sets the default pen and leaves it set on the painter.
void arrow(QPainter& p, QPointF from, QPointF to, double head = 30) {
    p.setPen(pen());
    p.drawLine(from, to);
    // Runs from the tip back to the tail, because setLength and setAngle keep a line's first
    // point: both barbs then stay fixed to the tip. For icon_up the line points down (270
    // degrees), so the barbs go to 310 and 230.
    const QLineF l(to, from);
    QLineF a = l, b = l;
    a.setLength(head);
    b.setLength(head);
    a.setAngle(l.angle() + 40);
    b.setAngle(l.angle() - 40);
    p.drawLine(a);
    p.drawLine(b);
}

// Centres s in box. The size is in pixels, not points, so the letters keep their proportion to the
// 128 grid whatever the screen resolution is. Where the font is not installed Qt picks another,
// and the letter shapes change with it.
void text(QPainter& p, const QRectF& box, const QString& s, int px, bool bold = true) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(px);
    f.setBold(bold);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter, s);
}

using Draw = std::function<void(QPainter&)>;

std::map<QString, Draw> drawings() {
    std::map<QString, Draw> d;
    d["add"] = [](QPainter& p) {
        p.setPen(pen(16));
        p.drawLine(QPointF(64, 20), QPointF(64, 108));
        p.drawLine(QPointF(20, 64), QPointF(108, 64));
    };
    d["remove"] = [](QPainter& p) {  // a waste bin
        p.setPen(pen());
        p.drawLine(QPointF(22, 32), QPointF(106, 32));
        p.drawLine(QPointF(50, 32), QPointF(54, 18));
        p.drawLine(QPointF(54, 18), QPointF(74, 18));
        p.drawLine(QPointF(74, 18), QPointF(78, 32));
        QPainterPath bin;
        bin.moveTo(32, 32);
        bin.lineTo(38, 110);
        bin.lineTo(90, 110);
        bin.lineTo(96, 32);
        p.drawPath(bin);
        p.drawLine(QPointF(54, 50), QPointF(55, 94));
        p.drawLine(QPointF(74, 50), QPointF(73, 94));
    };
    d["copy"] = [](QPainter& p) {
        p.setPen(pen());
        p.drawRoundedRect(QRectF(18, 18, 62, 72), 8, 8);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(48, 40, 62, 72), 8, 8);
    };
    d["select"] = [](QPainter& p) {  // a ticked box
        p.setPen(pen());
        p.drawRoundedRect(QRectF(18, 18, 92, 92), 12, 12);
        p.setPen(pen(12));
        p.drawPolyline(QPolygonF({QPointF(38, 64), QPointF(56, 84), QPointF(92, 42)}));
    };
    d["icon_up"] = [](QPainter& p) { arrow(p, QPointF(64, 110), QPointF(64, 18), 40); };
    d["icon_down"] = [](QPainter& p) { arrow(p, QPointF(64, 18), QPointF(64, 110), 40); };
    d["theme"] = [](QPainter& p) {  // a half-filled disc: light and dark
        p.setPen(pen());
        p.drawEllipse(QRectF(18, 18, 92, 92));
        QPainterPath half;
        half.moveTo(64, 18);
        half.arcTo(QRectF(18, 18, 92, 92), 90, 180);
        half.closeSubpath();
        p.fillPath(half, Qt::white);
    };
    d["plugins"] = [](QPainter& p) {  // a plug
        p.setPen(pen());
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(34, 44, 60, 38), 8, 8);
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(50, 44), QPointF(50, 16));
        p.drawLine(QPointF(78, 44), QPointF(78, 16));
        QPainterPath cable;
        cable.moveTo(64, 82);
        cable.cubicTo(64, 104, 92, 100, 96, 116);
        p.drawPath(cable);
    };
    d["import"] = [](QPainter& p) {  // an arrow into a tray
        arrow(p, QPointF(64, 14), QPointF(64, 78), 30);
        p.setPen(pen());
        p.drawPolyline(QPolygonF({QPointF(18, 70), QPointF(18, 110), QPointF(110, 110), QPointF(110, 70)}));
    };
    d["refresh"] = [](QPainter& p) {  // a circle of arrow: fetched again
        p.setPen(pen());
        const QRectF ring(22, 22, 84, 84);
        p.drawArc(ring, 100 * 16, 290 * 16);
        // The head at the arc's start (100 degrees), pointing along it.
        const QPointF tip(64 + 42 * std::cos(100 * M_PI / 180), 64 - 42 * std::sin(100 * M_PI / 180));
        QPainterPath head;
        head.moveTo(tip + QPointF(-20, 0));
        head.lineTo(tip + QPointF(10, -18));
        head.lineTo(tip + QPointF(10, 18));
        head.closeSubpath();
        p.setBrush(Qt::white);
        p.drawPath(head);
        p.setBrush(Qt::NoBrush);
    };
    d["save"] = [](QPainter& p) {  // a floppy disk
        p.setPen(pen());
        QPainterPath disk;
        disk.moveTo(18, 18);
        disk.lineTo(90, 18);
        disk.lineTo(110, 38);
        disk.lineTo(110, 110);
        disk.lineTo(18, 110);
        disk.closeSubpath();
        p.drawPath(disk);
        p.drawRect(QRectF(38, 18, 44, 26));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(36, 66, 56, 44), 4, 4);
    };
    d["channel"] = [](QPainter& p) {  // a television
        p.setPen(pen());
        p.drawRoundedRect(QRectF(14, 36, 100, 70), 10, 10);
        p.drawLine(QPointF(64, 36), QPointF(42, 14));
        p.drawLine(QPointF(64, 36), QPointF(86, 14));
        p.drawLine(QPointF(44, 116), QPointF(84, 116));
    };
    d["folder"] = [](QPainter& p) {
        p.setPen(pen());
        QPainterPath f;
        f.moveTo(14, 104);
        f.lineTo(14, 26);
        f.lineTo(48, 26);
        f.lineTo(58, 38);
        f.lineTo(114, 38);
        f.lineTo(114, 104);
        f.closeSubpath();
        p.drawPath(f);
        p.drawLine(QPointF(14, 52), QPointF(114, 52));
    };
    d["back"] = [](QPainter& p) {  // a turn-back arrow
        p.setPen(pen());
        QPainterPath path;
        path.moveTo(34, 50);
        path.lineTo(82, 50);
        path.arcTo(QRectF(56, 50, 52, 52), 90, -180);
        path.lineTo(40, 102);
        p.drawPath(path);
        p.drawLine(QPointF(34, 50), QPointF(56, 28));
        p.drawLine(QPointF(34, 50), QPointF(56, 72));
    };
    d["unknown"] = [](QPainter& p) {
        p.setPen(pen());
        p.drawEllipse(QRectF(14, 14, 100, 100));
        text(p, QRectF(14, 14, 100, 100), QStringLiteral("?"), 76);
    };
    d["edit"] = [](QPainter& p) {  // a pencil
        p.setPen(pen());
        QPainterPath pencil;
        pencil.moveTo(24, 104);
        pencil.lineTo(30, 80);
        pencil.lineTo(86, 24);
        pencil.lineTo(104, 42);
        pencil.lineTo(48, 98);
        pencil.closeSubpath();
        p.drawPath(pencil);
        p.drawLine(QPointF(74, 36), QPointF(92, 54));
        p.drawLine(QPointF(30, 80), QPointF(48, 98));
    };
    d["open"] = [](QPainter& p) {  // a chevron: into the group
        p.setPen(pen(16));
        p.drawPolyline(QPolygonF({QPointF(44, 18), QPointF(90, 64), QPointF(44, 110)}));
    };
    d["radio"] = [](QPainter& p) {
        p.setPen(pen(8));
        p.drawRoundedRect(QRectF(14, 46, 100, 66), 10, 10);
        p.drawLine(QPointF(30, 46), QPointF(96, 16));
        p.drawEllipse(QRectF(62, 58, 40, 40));
        p.drawLine(QPointF(28, 66), QPointF(50, 66));
        p.drawLine(QPointF(28, 80), QPointF(50, 80));
        p.drawLine(QPointF(28, 94), QPointF(50, 94));
    };
    d["id"] = [](QPainter& p) {
        p.setPen(pen(8));
        p.drawRoundedRect(QRectF(10, 28, 108, 72), 12, 12);
        text(p, QRectF(10, 28, 108, 72), QStringLiteral("ID"), 50);
    };
    d["logo"] = [](QPainter& p) {  // a picture: frame, sun, hills
        p.setPen(pen(8));
        p.drawRoundedRect(QRectF(12, 22, 104, 84), 8, 8);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(78, 36, 20, 20));
        QPainterPath hills;
        hills.moveTo(16, 102);
        hills.lineTo(50, 58);
        hills.lineTo(74, 86);
        hills.lineTo(88, 70);
        hills.lineTo(112, 102);
        hills.closeSubpath();
        p.drawPath(hills);
    };
    d["country"] = [](QPainter& p) {  // a flag
        p.setPen(pen(8));
        p.drawLine(QPointF(26, 14), QPointF(26, 116));
        QPainterPath flag;
        flag.moveTo(26, 20);
        flag.cubicTo(50, 8, 70, 34, 106, 20);
        flag.lineTo(106, 70);
        flag.cubicTo(70, 84, 50, 58, 26, 70);
        flag.closeSubpath();
        p.setBrush(Qt::white);
        p.drawPath(flag);
    };
    d["language"] = [](QPainter& p) {  // a speech bubble with letters
        p.setPen(pen(8));
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(10, 14, 108, 80), 16, 16);
        p.drawPath(bubble);
        p.drawPolyline(QPolygonF({QPointF(34, 94), QPointF(28, 118), QPointF(58, 94)}));
        text(p, QRectF(10, 14, 108, 80), QStringLiteral("Aa"), 48);
    };
    d["url"] = [](QPainter& p) {  // two chain links
        p.setPen(pen());
        p.translate(64, 64);
        p.rotate(-45);
        p.drawRoundedRect(QRectF(-56, -18, 62, 36), 18, 18);
        p.drawRoundedRect(QRectF(-6, -18, 62, 36), 18, 18);
        p.resetTransform();
    };
    d["rec"] = [](QPainter& p) {  // a record dot
        p.setPen(pen(8));
        p.drawEllipse(QRectF(12, 12, 104, 104));
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(36, 36, 56, 56));
    };
    d["chno"] = [](QPainter& p) { text(p, QRectF(0, 0, kSize, kSize), QStringLiteral("#"), 110); };
    d["accept"] = [](QPainter& p) {
        p.setPen(pen(16));
        p.drawPolyline(QPolygonF({QPointF(20, 66), QPointF(50, 98), QPointF(108, 30)}));
    };
    d["cancel"] = [](QPainter& p) {
        p.setPen(pen(16));
        p.drawLine(QPointF(26, 26), QPointF(102, 102));
        p.drawLine(QPointF(102, 26), QPointF(26, 102));
    };
    return d;
}

// The application icon's sizes: the usual ones of the hicolor theme.
constexpr int kAppIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

// A television holding a list, on a blue tile; drawn on the 128 grid of the
// other icons and scaled, so every size is drawn rather than resampled.
void draw_app_icon(QPainter& p, int size) {
    // From here on coordinates and pen widths are in units of the 128 grid: at size 16 the factor
    // is 0.125 and the 8 wide pen gives one pixel. The division must be done in double, since 16 /
    // 128 in integers is 0.
    p.scale(size / double(kSize), size / double(kSize));
    QLinearGradient ground(0, 0, 0, kSize);
    ground.setColorAt(0, QColor(0x3d, 0x8b, 0xe0));
    ground.setColorAt(1, QColor(0x1c, 0x4f, 0x9c));
    p.setPen(Qt::NoPen);
    p.setBrush(ground);
    p.drawRoundedRect(QRectF(4, 4, 120, 120), 24, 24);
    // The television is an outline, so the tile has to show through it; with the gradient brush
    // left on, the frame would be filled again.
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(8));
    p.drawRoundedRect(QRectF(18, 38, 92, 66), 10, 10);
    p.drawLine(QPointF(64, 38), QPointF(46, 20));
    p.drawLine(QPointF(64, 38), QPointF(82, 20));
    p.setPen(pen(7));
    // Three list rows, each a bullet and a bar. A point drawn with the round pen is a dot 7
    // across. The middle row, 71, is also the middle of the screen (38 + 66 / 2).
    for (double y : {56.0, 71.0, 86.0}) {
        p.drawPoint(QPointF(36, y));
        p.drawLine(QPointF(50, y), QPointF(92, y));
    }
}

// Reports a failure with its path and returns false, so that main can count it and go on with the
// other icons.
bool save(const QImage& img, const QString& path) {
    if (img.save(path, "PNG")) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before the QGuiApplication, which picks its platform plugin when constructed.
    // Offscreen lets the tool run in a build without a display; the application object itself is
    // needed for drawing text.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("app/icons");
    QDir().mkpath(out);
    int failures = 0;
    for (const auto& [name, draw] : drawings()) {
        QImage img(kSize, kSize, QImage::Format_ARGB32);
        // A new QImage holds uninitialised pixels, so it must be cleared before drawing.
        img.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is saved.
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::TextAntialiasing);
            draw(p);
        }
        if (!save(img, QDir(out).filePath(name + QStringLiteral(".png")))) ++failures;
    }
    for (int size : kAppIconSizes) {
        // Both %1 marks take the same number: 48 gives hicolor/48x48/apps.
        const QString folder = QDir(out).filePath(QStringLiteral("hicolor/%1x%1/apps").arg(size));
        QDir().mkpath(folder);
        QImage img(size, size, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        {
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            draw_app_icon(p, size);
        }
        if (!save(img, QDir(folder).filePath(QStringLiteral("vestrel.png")))) ++failures;
    }
    // One failed file is enough for status 1, though the remaining icons have still been tried.
    return failures ? 1 : 0;
}
