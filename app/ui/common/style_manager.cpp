// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/common/style_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QStandardPaths>

namespace vestrel {

namespace {

// Holds two fixed colour records, light and dark, and a current name that picks between them;
// further down it sets the palette of Qt's own widgets, which does not depend on that choice.
// build() looks for the font file first, because both records keep a copy of the resulting name,
// then fills the list and starts at light. get_style() looks the current name up at every call, so
// a caller sees the effect of set_style() only when it asks again.
StyleRecord light_record(const std::optional<QString>& font) {
    StyleRecord s;
    s.window_background_color = {0.8, 0.8, 0.8, 1};
    s.background = {0.6, 0.6, 0.6, 1};
    s.foreground = {0.87, 0.87, 0.87, 1};
    s.button = {{0.2, 0.2, 0.2, 1}, {0.0, 0.27, 0.4, 1}, {0.0, 1.0, 1.0, 1}, 18, font};
    // LabelStyle takes size and font before the colour, while ButtonStyle above takes its three
    // colours first; the braces fill the fields by position.
    s.label = {28, font, {0.87, 0.87, 1, 1}};
    return s;
}

StyleRecord dark_record(const std::optional<QString>& font) {
    StyleRecord s;
    s.window_background_color = {0.1, 0.1, 0.1, 1};
    s.background = {0.3, 0.3, 0.3, 1};
    s.foreground = {0.13, 0.13, 0.13, 1};
    s.button = {{0.93, 0.93, 0.93, 1}, {0.8, 0.8, 0.8, 1}, {0.0, 0.27, 0.4, 1}, 18, font};
    s.label = {28, font, {0.73, 0.73, 0.95, 1}};
    return s;
}

// Registers the font file under the name "DefaultFont". Qt names a face by
// the family inside the file, so the name is mapped onto it as a substitute.
std::optional<QString> register_font(const QStringList& dirs) {
    // QFontDatabase needs a QGuiApplication. Without one the records carry no font name and font()
    // keeps the default family.
    if (!QGuiApplication::instance()) return std::nullopt;
    for (const QString& dir : dirs) {
        const QString path = QDir(dir).filePath(QString::fromLatin1(StyleManager::kFontFile));
        if (!QFileInfo(path).isFile()) continue;
        const int id = QFontDatabase::addApplicationFont(path);
        // A file Qt cannot load gives -1; the search then goes on in the next folder, so the first
        // usable file wins, not the first one found.
        if (id < 0) continue;
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) continue;
        QFont::insertSubstitution(QString::fromLatin1(StyleManager::kFontName), families.front());
        return QString::fromLatin1(StyleManager::kFontName);
    }
    return std::nullopt;
}

}  // namespace

StyleManager::StyleManager() : StyleManager(default_font_dirs()) {}

StyleManager::StyleManager(const QStringList& font_dirs) { build(font_dirs); }

void StyleManager::build(const QStringList& font_dirs) {
    font_name_ = register_font(font_dirs);
    styles_.clear();
    styles_.emplace_back(QStringLiteral("light"), light_record(font_name_));
    styles_.emplace_back(QStringLiteral("dark"), dark_record(font_name_));
    current_ = QStringLiteral("light");
}

const StyleRecord& StyleManager::get_style() const {
    const StyleRecord* s = style(current_);
    // The light record stands in if the current name matches none.
    return s ? *s : styles_.front().second;
}

void StyleManager::set_style(bool dark) { current_ = dark ? QStringLiteral("dark") : QStringLiteral("light"); }

const StyleRecord* StyleManager::style(const QString& name) const {
    // The returned pointer stays good for the manager's life, since only the constructor, through
    // build(), changes the list.
    for (const auto& [key, record] : styles_)
        if (key == name) return &record;
    return nullptr;
}

QFont StyleManager::font(const std::optional<QString>& font_name, int pixel_size) {
    QFont f = QGuiApplication::instance() ? QGuiApplication::font() : QFont();
    if (font_name) f.setFamilies({*font_name});
    // QFont accepts only sizes above zero; for others the base font keeps its own size.
    if (pixel_size > 0) f.setPixelSize(pixel_size);
    return f;
}

QStringList StyleManager::default_font_dirs() {
    QStringList dirs;
    if (QCoreApplication::instance()) {
        const QString app_dir = QCoreApplication::applicationDirPath();
        dirs << app_dir << QDir(app_dir).filePath(QStringLiteral("fonts"));
    }
    for (const QString& d : QStandardPaths::standardLocations(QStandardPaths::AppDataLocation))
        dirs << d << QDir(d).filePath(QStringLiteral("fonts"));
    // Keeps the first of equal entries, so the folders beside the program are still searched
    // before the data folders.
    dirs.removeDuplicates();
    return dirs;
}

StyleManager& style_manager() {
    // Built once, on the first call. The font search runs then and is not repeated, so a first
    // call without a QGuiApplication leaves the font unset for the whole run.
    static StyleManager instance;
    return instance;
}

}  // namespace vestrel

#include <QApplication>
#include <QStyleFactory>
namespace vestrel {

QPalette toolkit_palette() {
    QPalette p;
    const QColor text(240, 240, 240), dim(150, 150, 150);
    p.setColor(QPalette::Window, QColor(38, 38, 38));
    p.setColor(QPalette::WindowText, text);
    // Lighter than the window: an unticked check box is its Base square
    // with an outline darker than the window, so a Base as dark as the
    // window left the box unseen on the dark screens.
    p.setColor(QPalette::Base, QColor(62, 62, 62));
    p.setColor(QPalette::AlternateBase, QColor(70, 70, 70));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(88, 88, 88));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, QColor(47, 167, 212));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::ToolTipBase, QColor(38, 38, 38));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, dim);
    p.setColor(QPalette::Link, QColor(47, 167, 212));
    // setColor without a group sets the colour for all groups, so the dim disabled text has to
    // come after the general colours or they would overwrite it.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, dim);
    return p;
}

void apply_toolkit_look() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    // create() returns null for an unknown style; the palette below is applied all the same.
    // QApplication takes ownership of the style.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    QApplication::setPalette(toolkit_palette());
}

}  // namespace vestrel
