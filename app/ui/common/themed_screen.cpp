// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/common/themed_screen.h"

#include "app/ui/common/frame_scheduler.h"

#include <QPainter>

namespace vestrel {

// Paints a solid background from two optionals, colour and rectangle, which stay empty until a
// one-shot frame callback runs _init_bg. Until then paintEvent fills nothing, and resizes or
// colour changes are ignored. Afterwards both are set, and resizeEvent keeps the rectangle equal
// to the widget's.
ThemedScreen::ThemedScreen(const QString& name, QWidget* parent) : Screen(name, parent) {
    FrameScheduler::instance().schedule_once(this, [this] { _init_bg(0); });
}

void ThemedScreen::_init_bg(double) {
    // A second call must not undo a colour set since the first.
    if (bg_color_instruction) return;
    // The records always carry window_background_color; (0.1, 0.1, 0.1, 1)
    // stands for a record without one.
    bg_color_instruction = style_manager().get_style().window_background_color.to_qcolor();
    bg_rect = rect();
    update();
}

void ThemedScreen::_update_rect() {
    if (bg_rect) bg_rect = rect();
}

void ThemedScreen::set_background_color(const Rgba& rgba) {
    if (!bg_color_instruction) return;
    bg_color_instruction = rgba.to_qcolor();
    update();
}

void ThemedScreen::paintEvent(QPaintEvent* event) {
    if (bg_color_instruction && bg_rect) {
        // The inner scope ends this painter before the base class paints the same widget.
        QPainter p(this);
        p.fillRect(*bg_rect, *bg_color_instruction);
    }
    Screen::paintEvent(event);
}

void ThemedScreen::resizeEvent(QResizeEvent* event) {
    _update_rect();
    Screen::resizeEvent(event);
}

void ThemedScreen::moveEvent(QMoveEvent* event) {
    _update_rect();
    Screen::moveEvent(event);
}

}  // namespace vestrel
