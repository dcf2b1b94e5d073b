// SPDX-License-Identifier: GPL-3.0-or-later
// Styles, themed screens, the toolbar button, tinting, size-hint boxes and
// the screen manager, driven as real widgets offscreen.
#include "app/ui/common/box_layout.h"
#include "app/ui/common/emw_icon_button.h"
#include "app/ui/common/frame_scheduler.h"
#include "app/ui/common/image_widget.h"
#include "app/ui/common/screen_manager.h"
#include "app/ui/common/style_manager.h"
#include "app/ui/common/themed_screen.h"

#include <QFile>
#include <QFontInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace vestrel;

namespace {

// Alpha is compared with the same tolerance as the colours, since tinting can round it too.
// Callers widen the tolerance where scaling or blending adds more error.
bool near(const QColor& a, const QColor& b, int tolerance = 2) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

QString describe(const QColor& c) {
    return QStringLiteral("(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Paints the widget and its children into a picture, so the check covers what is drawn and not
// just the stored colour. The point is in pixels of that picture.
QColor pixel_of(QWidget* w, QPoint at) { return w->grab().toImage().pixelColor(at); }

// Runs the scheduled work at once, so a test decides exactly when the "next frame" happens and can
// look at the state before and after it.
void run_next_frame() { FrameScheduler::instance().run_frame(); }

}  // namespace

// Lets Rgba be used as a column type in the data tables. It specialises a Qt template, so it has
// to stand outside the unnamed namespace and name the type in full.
Q_DECLARE_METATYPE(vestrel::Rgba)

class TestUiWidgets : public QObject {
    Q_OBJECT
private slots:
    void style_records_data();
    void style_records();
    void set_style_sequence();
    void font_registration_data();
    void font_registration();

    void themed_screen_first_colour_comes_from_the_next_frame();
    void themed_screen_background_follows_resize();
    void themed_screen_dropped_before_its_frame();

    void tint_image_multiplies_data();
    void tint_image_multiplies();
    void icon_resolves_to_compiled_resource();
    void tinted_image_keeps_detail_at_screen_density_data();
    void tinted_image_keeps_detail_at_screen_density();

    void icon_button_colours_and_height();
    void icon_button_shows_no_pressed_look();

    void box_layout_shares_data();
    void box_layout_shares();
    void box_layout_cross_hint_and_alignment();

    void screen_manager_by_name();
    void screen_manager_replaces_same_name();
};

void TestUiWidgets::style_records_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<Rgba>("window");
    QTest::addColumn<Rgba>("row");
    QTest::addColumn<Rgba>("foreground");
    QTest::addColumn<Rgba>("button_normal");
    QTest::addColumn<Rgba>("button_down");
    QTest::addColumn<Rgba>("button_text");
    QTest::addColumn<Rgba>("label_color");
    QTest::newRow("light") << "light" << Rgba{0.8, 0.8, 0.8, 1} << Rgba{0.6, 0.6, 0.6, 1} << Rgba{0.87, 0.87, 0.87, 1}
                           << Rgba{0.2, 0.2, 0.2, 1} << Rgba{0.0, 0.27, 0.4, 1} << Rgba{0.0, 1.0, 1.0, 1}
                           << Rgba{0.87, 0.87, 1, 1};
    QTest::newRow("dark") << "dark" << Rgba{0.1, 0.1, 0.1, 1} << Rgba{0.3, 0.3, 0.3, 1} << Rgba{0.13, 0.13, 0.13, 1}
                          << Rgba{0.93, 0.93, 0.93, 1} << Rgba{0.8, 0.8, 0.8, 1} << Rgba{0.0, 0.27, 0.4, 1}
                          << Rgba{0.73, 0.73, 0.95, 1};
}

void TestUiWidgets::style_records() {
    QFETCH(QString, name);
    QFETCH(Rgba, window);
    QFETCH(Rgba, row);
    QFETCH(Rgba, foreground);
    QFETCH(Rgba, button_normal);
    QFETCH(Rgba, button_down);
    QFETCH(Rgba, button_text);
    QFETCH(Rgba, label_color);
    // A manager of its own, not the shared style_manager(), so styles chosen by other tests cannot
    // affect the starting state.
    StyleManager manager;
    QCOMPARE(manager.current(), QStringLiteral("light"));  // a new manager starts light
    QCOMPARE(manager.styles().size(), std::size_t(2));
    // The order of the records is part of the check: light first, then dark.
    QCOMPARE(manager.styles()[0].first, QStringLiteral("light"));
    QCOMPARE(manager.styles()[1].first, QStringLiteral("dark"));
    manager.set_style(name == QLatin1String("dark"));
    const StyleRecord& s = manager.get_style();
    QCOMPARE(&s, manager.style(name));  // the record itself, not a copy
    QVERIFY(s.window_background_color == window);
    QVERIFY(s.background == row);
    QVERIFY(s.foreground == foreground);
    QVERIFY(s.button.background_normal == button_normal);
    QVERIFY(s.button.background_down == button_down);
    QVERIFY(s.button.text_color == button_text);
    QCOMPARE(s.button.font_size, 18);
    QCOMPARE(s.label.font_size, 28);
    QVERIFY(s.label.color == label_color);
}

void TestUiWidgets::set_style_sequence() {
    StyleManager manager;
    QStringList seen;
    // The repeated true shows that set_style() selects a style and does not toggle: a second call
    // with the same value must leave dark in place.
    for (bool dark : {true, true, false}) {
        manager.set_style(dark);
        seen << manager.current();
    }
    QCOMPARE(seen, QStringList({"dark", "dark", "light"}));
}

void TestUiWidgets::font_registration_data() {
    QTest::addColumn<bool>("with_font_file");
    QTest::newRow("font file beside the program") << true;
    QTest::newRow("no font file") << false;
}

void TestUiWidgets::font_registration() {
    QFETCH(bool, with_font_file);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (with_font_file) {
        if (!QFile::exists(source)) QSKIP("no DejaVu Sans on this machine to stand in for the font file");
        // The copy gets the name StyleManager looks for, whatever the source file is called.
        QVERIFY(QFile::copy(source, dir.filePath(StyleManager::kFontFile)));
    }
    // The folders to search are passed in, so the result depends on the temporary folder and not
    // on where the test program lies.
    StyleManager manager(QStringList{dir.path()});
    // Without a file the name is absent (nullopt), not an empty string, and the style records must
    // carry the same absence.
    const std::optional<QString> expected =
        with_font_file ? std::optional<QString>(QStringLiteral("DefaultFont")) : std::nullopt;
    QCOMPARE(manager.font_name(), expected);
    for (const auto& [name, record] : manager.styles()) {
        QCOMPARE(record.button.font_name, expected);
        QCOMPARE(record.label.font_name, expected);
    }
    if (with_font_file) {
        // The registered name reaches the face inside the file.
        QCOMPARE(QFontInfo(StyleManager::font(expected, 20)).family(), QStringLiteral("DejaVu Sans"));
    }
    // The pixel size must hold in both rows, so a missing font file changes the face but not the
    // size.
    QCOMPARE(QFontInfo(StyleManager::font(expected, 20)).pixelSize(), 20);
}

void TestUiWidgets::themed_screen_first_colour_comes_from_the_next_frame() {
    // Sets the shared style manager, as ThemedScreen takes its colour from there. Each screen test
    // sets the style it needs, since the previous one may have left another.
    style_manager().set_style(true);
    ThemedScreen screen(QStringLiteral("themed"));
    screen.resize(300, 200);
    screen.show();
    QVERIFY(!screen.has_background());
    screen.set_background_color({1, 0, 0, 1});  // before the first frame: no effect
    QVERIFY(!screen.has_background());
    style_manager().set_style(true);
    // Until this call the screen has no background at all; the frame creates it from the style
    // that is current then.
    run_next_frame();
    QVERIFY(screen.has_background());
    const QColor dark = Rgba{0.1, 0.1, 0.1, 1}.to_qcolor();
    QVERIFY2(near(*screen.background_color(), dark), qPrintable(describe(*screen.background_color())));
    QVERIFY2(near(pixel_of(&screen, {150, 100}), dark), qPrintable(describe(pixel_of(&screen, {150, 100}))));

    screen.set_background_color({1, 0, 0, 1});  // after it: at once
    // No frame is run between setting red and grabbing, so the new colour must already be in
    // place.
    QVERIFY(near(pixel_of(&screen, {150, 100}), QColor(255, 0, 0)));
}

void TestUiWidgets::themed_screen_background_follows_resize() {
    // The style current on the frame decides, not the one at construction.
    style_manager().set_style(true);
    ThemedScreen screen;
    screen.resize(200, 100);
    screen.show();
    // Changed between construction and the first frame, so a screen that stored its colour when it
    // was made would show dark here.
    style_manager().set_style(false);
    run_next_frame();
    QVERIFY(near(*screen.background_color(), Rgba{0.8, 0.8, 0.8, 1}.to_qcolor()));
    screen.resize(640, 480);
    QCOMPARE(*screen.background_rect(), QRect(0, 0, 640, 480));
    // The last pixel of the new size lies far outside the old 200 x 100, so it has the colour only
    // if the background grew with the screen.
    QVERIFY(near(pixel_of(&screen, {639, 479}), Rgba{0.8, 0.8, 0.8, 1}.to_qcolor()));
}

void TestUiWidgets::themed_screen_dropped_before_its_frame() {
    auto* screen = new ThemedScreen;
    // Destroyed while its first background is still scheduled, so the frame below runs with the
    // screen already gone.
    delete screen;
    run_next_frame();  // its scheduled background must not touch the dead screen
    // Nothing is left to compare: getting past the frame without a crash is the result.
    QVERIFY(true);
}

void TestUiWidgets::tint_image_multiplies_data() {
    QTest::addColumn<QColor>("pixel");
    QTest::addColumn<Rgba>("tint");
    QTest::addColumn<QColor>("expected");
    // Each channel is multiplied by the tint as a fraction: 255 x 0.27 = 68.85, stored as 69, and
    // 255 x 0.4 = 102. The red fraction of 0 removes red altogether.
    QTest::newRow("white glyph, dark teal") << QColor(255, 255, 255) << Rgba{0.0, 0.27, 0.4, 1} << QColor(0, 69, 102);
    QTest::newRow("white glyph, pure red") << QColor(255, 255, 255) << Rgba{1, 0, 0, 1} << QColor(255, 0, 0);
    QTest::newRow("grey glyph, cyan") << QColor(128, 128, 128) << Rgba{0.0, 1.0, 1.0, 1} << QColor(0, 128, 128);
    QTest::newRow("colour times half grey") << QColor(200, 100, 50) << Rgba{0.5, 0.5, 0.5, 1} << QColor(100, 50, 25);
    QTest::newRow("white leaves the picture unchanged")
        << QColor(10, 20, 30, 200) << Rgba{1, 1, 1, 1} << QColor(10, 20, 30, 200);
    // 255 x 0.5 = 127.5, expected as 128; the tolerance of 3 also accepts 127.
    QTest::newRow("tint alpha multiplies alpha")
        << QColor(255, 255, 255, 255) << Rgba{1, 1, 1, 0.5} << QColor(255, 255, 255, 128);
    QTest::newRow("transparent stays transparent")
        << QColor(0, 0, 0, 0) << Rgba{0.3, 0.3, 0.3, 1} << QColor(0, 0, 0, 0);
}

void TestUiWidgets::tint_image_multiplies() {
    QFETCH(QColor, pixel);
    QFETCH(Rgba, tint);
    QFETCH(QColor, expected);
    // A 3 x 2 picture is not square, so mixed-up width and height would show. The loop below
    // samples two opposite corners, which covers the first and the last row.
    QImage img(3, 2, QImage::Format_ARGB32);
    img.fill(pixel);
    const QImage out = tint_image(img, tint);
    QCOMPARE(out.size(), img.size());
    for (QPoint at : {QPoint(0, 0), QPoint(2, 1)}) {
        const QColor got = out.pixelColor(at);
        // The colour of a fully transparent pixel has no visible meaning, so only its alpha is
        // compared.
        if (expected.alpha() == 0) QCOMPARE(got.alpha(), 0);
        else QVERIFY2(near(got, expected, 3), qPrintable(describe(got) + " vs " + describe(expected)));
    }
}

void TestUiWidgets::icon_resolves_to_compiled_resource() {
    // Screens name icons by their source path; the program finds them inside itself.
    for (const char* name :
         {"add",  "remove",  "copy",     "select", "icon_up", "icon_down", "theme",  "plugins", "import",
          "save", "channel", "folder",   "back",   "unknown", "edit",      "open",   "radio",   "id",
          "logo", "country", "language", "url",    "rec",     "chno",      "accept", "cancel"}) {
        const QString path = QStringLiteral("app/icons/%1.png").arg(QLatin1String(name));
        // The ":/" prefix is how Qt addresses resources compiled into the program, so the icons
        // load whatever the working directory is.
        QCOMPARE(resolve_asset_path(path), QStringLiteral(":/") + path);
        TintedImage image(path);
        // Loading through TintedImage proves more than the path: the resource must exist and
        // decode as a picture.
        QVERIFY2(image.has_image(), name);
        // A glyph on a transparent ground: some pixels drawn, the corner empty.
        QCOMPARE(image.image().pixelColor(0, 0).alpha(), 0);
    }
    // A path with no matching resource comes back unchanged, without the prefix.
    QCOMPARE(resolve_asset_path(QStringLiteral("no/such.png")), QStringLiteral("no/such.png"));
}

void TestUiWidgets::tinted_image_keeps_detail_at_screen_density_data() {
    QTest::addColumn<qreal>("dpr");
    QTest::addColumn<bool>("stripes_kept");  // one picture pixel per device pixel
    QTest::newRow("standard screen") << qreal(1) << false;
    QTest::newRow("double density") << qreal(2) << true;
}

void TestUiWidgets::tinted_image_keeps_detail_at_screen_density() {
    QFETCH(qreal, dpr);
    QFETCH(bool, stripes_kept);
    // A 100 x 100 picture of one-pixel stripes in a 50 x 50 box.
    QImage stripes(100, 100, QImage::Format_ARGB32);
    // Even columns are black and odd ones white, so any blending of neighbours shows up as grey.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) stripes.setPixelColor(x, y, x % 2 ? Qt::white : Qt::black);
    TintedImage image;
    image.set_image(stripes);
    image.resize(50, 50);
    // The box is 50 x 50 in logical pixels. At a ratio of 2 the result is 100 x 100 device pixels,
    // one for each picture pixel; at 1 it is 50 x 50, so two columns have to share a pixel.
    const QImage out = image.rendered(dpr);
    QCOMPARE(out.size(), QSize(50, 50) * dpr);
    QCOMPARE(out.devicePixelRatio(), dpr);
    // Neighbouring columns, even then odd. At double density they are picture columns 20 and 21,
    // black and white. At standard density they cover columns 40 to 41 and 42 to 43, each a black
    // and white pair, so both come out alike.
    const int dark = out.pixelColor(20, 25).red(), light = out.pixelColor(21, 25).red();
    if (stripes_kept) {
        // The limits leave room for slight smoothing but not for a real mix of the stripes.
        QVERIFY2(dark < 40 && light > 215, qPrintable(QStringLiteral("%1 %2").arg(dark).arg(light)));
    } else {
        QVERIFY(std::abs(dark - light) < 128);  // two stripes share each pixel
    }
}

void TestUiWidgets::icon_button_colours_and_height() {
    QWidget host;
    host.resize(300, 400);
    auto* column = new QVBoxLayout(&host);
    auto* button = new IconButton(QStringLiteral("app/icons/add.png"));
    column->addWidget(button);
    auto* box_host = new QWidget;
    auto* box = new BoxLayout(BoxLayout::Orientation::Vertical, box_host);
    auto* boxed = new IconButton(QStringLiteral("app/icons/add.png"));
    // Full width, but no height hint: the box layout has to take the height from the button
    // itself.
    box->add_widget(boxed, SizeHint{1.0, std::nullopt});
    // The stretch factor gives the spare height to this host, so the box has far more than 50 px
    // to hand out and a stretched button would be noticed.
    column->addWidget(box_host, 1);
    host.show();
    // The layouts must have placed the widgets before their sizes are read.
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(button->height(), 50);  // never stretched by a layout
    QCOMPARE(boxed->height(), 50);

    button->set_background_color({0.93, 0.93, 0.93, 1});
    button->set_icon_color({0.0, 0.27, 0.4, 1});
    const QImage shot = button->grab().toImage();
    // 0.93 x 255 = 237.15, stored as 237. The corners lie outside the centred 50 x 50 icon, so
    // they show the plain background.
    const QColor near_white(237, 237, 237);
    for (QPoint corner : {QPoint(0, 0), QPoint(shot.width() - 1, shot.height() - 1)})
        QVERIFY2(near(shot.pixelColor(corner), near_white), qPrintable(describe(shot.pixelColor(corner))));
    // The centre of the plus glyph, tinted dark teal.
    const QColor centre = shot.pixelColor(shot.width() / 2, shot.height() / 2);
    // White glyph times tint gives (0, 69, 102), as in the tinting rows above. The tolerance is
    // wider because the icon is also scaled and drawn over the background.
    QVERIFY2(near(centre, QColor(0, 69, 102), 4), qPrintable(describe(centre)));
    QCOMPARE(button->bg_rect, button->rect());
    QCOMPARE(button->icon->size(), QSize(50, 50));
    // The button is wider than the icon, so equal centres show that the icon is centred and not
    // left at the edge.
    QCOMPARE(button->icon->geometry().center(), button->rect().center());
}

void TestUiWidgets::icon_button_shows_no_pressed_look() {
    IconButton button(QStringLiteral("app/icons/save.png"));
    button.resize(120, 50);
    button.set_background_color({0.2, 0.2, 0.2, 1});
    button.set_icon_color({0.0, 1.0, 1.0, 1});
    button.show();
    QSignalSpy released(&button, &QAbstractButton::released);
    const QImage before = button.grab().toImage();
    // The button is held down while the second picture is taken, as a pressed look would show only
    // then.
    QTest::mousePress(&button, Qt::LeftButton);
    const QImage pressed = button.grab().toImage();
    QTest::mouseRelease(&button, Qt::LeftButton);
    // Confirms that the mouse events reached the button; otherwise two equal pictures would prove
    // nothing.
    QCOMPARE(released.count(), 1);
    QCOMPARE(pressed, before);
}

void TestUiWidgets::box_layout_shares_data() {
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<QList<double>>("hints");  // negative: no hint, fixed size from `fixed`
    QTest::addColumn<QList<int>>("fixed");
    QTest::addColumn<int>("spacing");
    QTest::addColumn<int>("padding");
    QTest::addColumn<int>("length");
    QTest::addColumn<QList<int>>("expected");
    // Four equal hints of 0.2 share in quarters, as five share in fifths.
    QTest::newRow("quarters") << true << QList<double>{0.2, 0.2, 0.2, 0.2} << QList<int>{0, 0, 0, 0} << 10 << 10 << 430
                              << QList<int>{95, 95, 95, 95};
    QTest::newRow("fifths") << true << QList<double>{0.2, 0.2, 0.2, 0.2, 0.2} << QList<int>{0, 0, 0, 0, 0} << 10 << 10
                            << 560 << QList<int>{100, 100, 100, 100, 100};
    // Padding 10 and three gaps 15 leave 200 of 225. The fixed items take 60 + 40, and the two
    // equal hints split the other 100.
    QTest::newRow("fixed items first, hints share the rest")
        << false << QList<double>{-1, 0.5, -1, 0.5} << QList<int>{60, 0, 40, 0} << 5 << 5 << 225
        << QList<int>{60, 50, 40, 50};
    // After 10 of padding and one gap of 5, 1000 px remain, shared as 950 and 50.
    QTest::newRow("unequal hints in proportion")
        << false << QList<double>{0.95, 0.05} << QList<int>{0, 0} << 5 << 5 << 1015 << QList<int>{950, 50};
    // The fixed item alone needs 80 of the 60 px, so the share for hints would be negative; it
    // stops at 0 and the fixed item keeps its size.
    QTest::newRow("no room left: hinted items collapse")
        << true << QList<double>{1.0, -1} << QList<int>{0, 80} << 0 << 0 << 60 << QList<int>{0, 80};
}

void TestUiWidgets::box_layout_shares() {
    QFETCH(bool, vertical);
    QFETCH(QList<double>, hints);
    QFETCH(QList<int>, fixed);
    QFETCH(int, spacing);
    QFETCH(int, padding);
    QFETCH(int, length);
    QFETCH(QList<int>, expected);
    QWidget host;
    auto* box = new BoxLayout(vertical ? BoxLayout::Orientation::Vertical : BoxLayout::Orientation::Horizontal, &host);
    box->setSpacing(spacing);
    box->set_padding(padding);
    QList<QWidget*> items;
    for (int i = 0; i < hints.size(); ++i) {
        auto* w = new QWidget;
        SizeHint hint;
        // A negative entry drops the hint along the layout's direction and fixes the widget's size
        // there instead. The hint across stays at its default, which the "full across" check below
        // depends on.
        if (hints[i] < 0) {
            if (vertical) {
                w->setFixedHeight(fixed[i]);
                hint.y.reset();
            } else {
                w->setFixedWidth(fixed[i]);
                hint.x.reset();
            }
        } else if (vertical) {
            hint.y = hints[i];
        } else {
            hint.x = hints[i];
        }
        box->add_widget(w, hint);
        items << w;
    }
    // Places the items directly, so the host needs neither showing nor an event loop.
    box->setGeometry(vertical ? QRect(0, 0, 300, length) : QRect(0, 0, length, 300));
    // Follows the expected start of each item. In the row with fixed items it goes 5, 70, 125,
    // 170: each step adds the item's size and the spacing of 5.
    int pos = padding;
    for (int i = 0; i < items.size(); ++i) {
        const QRect g = items[i]->geometry();
        QCOMPARE(vertical ? g.height() : g.width(), expected[i]);
        QCOMPARE(vertical ? g.y() : g.x(), pos);                         // in order, spacing between
        QCOMPARE(vertical ? g.width() : g.height(), 300 - 2 * padding);  // full across
        pos += expected[i] + spacing;
    }
}

void TestUiWidgets::box_layout_cross_hint_and_alignment() {
    QWidget host;
    auto* box = new BoxLayout(BoxLayout::Orientation::Vertical, &host);
    box->set_padding(10);
    auto* half = new QWidget;
    auto* right = new QWidget;
    right->setFixedSize(40, 30);
    box->add_widget(half, SizeHint{0.5, 0.5});
    // Without hints the widget keeps its fixed 40 x 30, and the alignment decides where it sits
    // across the column.
    box->add_widget(right, SizeHint::none(), Qt::AlignRight);
    box->setGeometry(QRect(0, 0, 300, 200));
    // Across, half of the inner 280 is 140, centred at 10 + 70 = 80. Along the column it is the
    // only hinted item, so its 0.5 takes the whole 150 that remains.
    QCOMPARE(half->geometry(), QRect(80, 10, 140, 150));  // 180 - 30 px left for hints
    // Right edge at 300 - 10, so x is 290 - 40 = 250; y is 10 + 150 = 160.
    QCOMPARE(right->geometry(), QRect(250, 160, 40, 30));
    // Padding, spacing and fixed items make the smallest size.
    QCOMPARE(box->minimumSize(), QSize(60, 50));
}

void TestUiWidgets::screen_manager_by_name() {
    ScreenManager manager;
    QSignalSpy changed(&manager, &ScreenManager::current_changed);
    auto* first = new Screen(QStringLiteral("start_window"));
    auto* second = new Screen(QStringLiteral("editor"));
    manager.add_widget(first);
    manager.add_widget(second);
    QCOMPARE(manager.current(), QStringLiteral("start_window"));  // the first added stays current
    // A screen can be looked up by name without being the current one.
    QCOMPARE(manager.get_screen(QStringLiteral("editor")), second);
    QCOMPARE(second->manager(), &manager);
    QVERIFY(manager.set_current(QStringLiteral("editor")));
    QCOMPARE(manager.current_screen(), second);
    // An unknown name is refused with false and leaves the current screen as it was.
    QVERIFY(!manager.set_current(QStringLiteral("nowhere")));
    QCOMPARE(manager.current(), QStringLiteral("editor"));
    // Reads the last signal and not the first, because adding screens may already have sent some.
    // The refused name must not have sent one either.
    QCOMPARE(changed.last().at(0).toString(), QStringLiteral("editor"));
    QCOMPARE(manager.screen_names(), QStringList({"start_window", "editor"}));
    QCOMPARE(manager.get_screen(QStringLiteral("nowhere")), nullptr);
}

void TestUiWidgets::screen_manager_replaces_same_name() {
    ScreenManager manager;
    manager.add_widget(new Screen(QStringLiteral("start_window")));
    // Watches the screen that is about to be replaced, to see when it is deleted.
    QPointer<Screen> old_config = new Screen(QStringLiteral("config"));
    manager.add_widget(old_config);
    manager.set_current(QStringLiteral("config"));
    auto* new_config = new Screen(QStringLiteral("config"));
    // Adding a screen whose name is taken replaces the old one. As the old one was current, the
    // new one must take over that place too, not leave the manager on start_window.
    manager.add_widget(new_config);
    QCOMPARE(manager.current_screen(), new_config);
    QCOMPARE(manager.get_screen(QStringLiteral("config")), new_config);
    // Two screens, not three: the old one has left the manager at once, even if the object itself
    // still exists for a moment.
    QCOMPARE(manager.count(), 2);
    // The manager disposes of the replaced screen, possibly only once the event loop runs, so the
    // check keeps trying for a while.
    QTRY_VERIFY(old_config.isNull());
}

QTEST_MAIN(TestUiWidgets)
#include "test_ui_widgets.moc"
