// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The toolbar button: an icon (50 x 50, centred both ways) on a solid
// background that fills the whole button. The icon is tinted by multiplying
// it with the icon colour. 50 px high unless set otherwise; the width is
// whatever the layout gives. It shows no pressed look.

#include "app/ui/common/image_widget.h"
#include "app/ui/common/style_manager.h"

#include <QAbstractButton>
#include <QColor>
#include <QRect>

namespace vestrel {

class IconButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kDefaultHeight = 50;
    static constexpr int kIconSize = 50;

    explicit IconButton(const QString& icon_path, QWidget* parent = nullptr);

    void set_background_color(const Rgba& rgba);
    void set_icon_color(const Rgba& rgba);

    QString icon_path;  // as given, e.g. "app/icons/add.png"
    QColor bg_color;    // background colour
    QRect bg_rect;      // background, always the whole button
    TintedImage* icon;  // the centred icon

    void _update_rect();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

}  // namespace vestrel
