// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A screen that paints a solid background in the style's window colour.
// The background is made on the frame after construction, in the colour of
// the style current then; set_background_color before that changes nothing.

#include "app/ui/common/screen_manager.h"
#include "app/ui/common/style_manager.h"

#include <QColor>
#include <QRect>

#include <optional>

namespace vestrel {

class ThemedScreen : public Screen {
    Q_OBJECT
public:
    explicit ThemedScreen(const QString& name = {}, QWidget* parent = nullptr);

    // Changes the colour once the background exists; a no-op before.
    void set_background_color(const Rgba& rgba);

    bool has_background() const { return bg_color_instruction.has_value(); }
    // The background colour, or null before the first frame.
    std::optional<QColor> background_color() const { return bg_color_instruction; }
    // The background rectangle, or null before the first frame.
    std::optional<QRect> background_rect() const { return bg_rect; }

    // Draws the background (scheduled for the frame after construction).
    void _init_bg(double dt = 0);
    // Keeps the background on the screen's position and size.
    void _update_rect();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

    std::optional<QColor> bg_color_instruction;
    std::optional<QRect> bg_rect;
};

}  // namespace vestrel
