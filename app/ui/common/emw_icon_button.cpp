// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/common/emw_icon_button.h"

#include <QPainter>

namespace vestrel {

// Draws a flat button: paintEvent fills bg_rect and the child TintedImage paints the icon over it.
// The constructor and each resize go through _update_rect, which keeps the background and the icon
// position in step.
IconButton::IconButton(const QString& path, QWidget* parent)
    : QAbstractButton(parent), icon_path(path), bg_color(Rgba{0.2, 0.2, 0.2, 1}.to_qcolor()) {
    setFixedHeight(kDefaultHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    icon = new TintedImage(icon_path, this);
    icon->setFixedSize(kIconSize, kIconSize);
    _update_rect();
}

void IconButton::set_background_color(const Rgba& rgba) {
    bg_color = rgba.to_qcolor();
    update();
}

void IconButton::set_icon_color(const Rgba& rgba) { icon->set_color(rgba); }

void IconButton::_update_rect() {
    bg_rect = rect();
    // A button 120 wide puts the icon at x = 35; one 30 wide gives -10, cutting the icon equally
    // on both sides.
    icon->move((width() - icon->width()) / 2, (height() - icon->height()) / 2);
}

QSize IconButton::sizeHint() const { return {kIconSize, height()}; }
QSize IconButton::minimumSizeHint() const { return {0, 0}; }

void IconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(bg_rect, bg_color);
}

void IconButton::resizeEvent(QResizeEvent* event) {
    _update_rect();
    QAbstractButton::resizeEvent(event);
}

}  // namespace vestrel
