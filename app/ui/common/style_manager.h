// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two fixed colour styles (light, dark) and the one StyleManager of the
// run that says which of them is current. Screens read the current record
// when they apply their style; the manager notifies nobody.

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace vestrel {

// A colour as four reals from 0 to 1.
struct Rgba {
    double r = 0, g = 0, b = 0, a = 1;
    QColor to_qcolor() const { return QColor::fromRgbF(float(r), float(g), float(b), float(a)); }
    bool operator==(const Rgba&) const = default;
};

struct ButtonStyle {
    Rgba background_normal;
    Rgba background_down;
    Rgba text_color;
    int font_size = 18;
    std::optional<QString> font_name;  // null when the font file was not registered
};

struct LabelStyle {
    int font_size = 28;
    std::optional<QString> font_name;
    Rgba color;
};

// Keys in their fixed order: window_background_color, background, foreground, button, label.
struct StyleRecord {
    Rgba window_background_color;
    Rgba background;
    Rgba foreground;
    ButtonStyle button;
    LabelStyle label;
};

class StyleManager {
public:
    static constexpr const char* kFontFile = "segoeuisymbol.ttf";
    static constexpr const char* kFontName = "DefaultFont";

    // Registers the font found in default_font_dirs() and builds both records.
    StyleManager();
    // Same, looking for the font file only in font_dirs (tests).
    explicit StyleManager(const QStringList& font_dirs);

    // The record named by current(). Callers only read it.
    const StyleRecord& get_style() const;
    // "dark" when dark is true, "light" otherwise.
    void set_style(bool dark);
    const QString& current() const { return current_; }

    // "light" then "dark".
    const std::vector<std::pair<QString, StyleRecord>>& styles() const { return styles_; }
    const StyleRecord* style(const QString& name) const;

    // "DefaultFont" when the font file was registered, null otherwise.
    const std::optional<QString>& font_name() const { return font_name_; }

    // A font of pixel_size for a record's font_name: the registered face when
    // font_name is set, the application font otherwise.
    static QFont font(const std::optional<QString>& font_name, int pixel_size);

    // Beside the program, its fonts/ subfolder, and the program's data folders.
    static QStringList default_font_dirs();

private:
    void build(const QStringList& font_dirs);

    std::vector<std::pair<QString, StyleRecord>> styles_;
    QString current_ = QStringLiteral("light");
    std::optional<QString> font_name_;
};

// The single StyleManager of the run. Made on first call; main() calls it
// before any screen is built (it needs the QApplication for the font).
StyleManager& style_manager();

}  // namespace vestrel

#include <QPalette>
namespace vestrel {
// The program's own widget look (Fusion with a dark palette: light text on
// dark-grey controls), independent of the light/dark style records, which
// colour only screen backgrounds, toolbars and list rows.
QPalette toolkit_palette();
// Sets the Fusion style and toolkit_palette() on the running application.
void apply_toolkit_look();
}  // namespace vestrel
