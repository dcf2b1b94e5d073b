// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/editor/editor_row_delegate.h"

#include "app/ui/common/image_widget.h"
#include "app/ui/editor/editor_list_model.h"
#include "app/ui/editor/logo_cache.h"
#include "app/ui/editor/row_geometry.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace vestrel {

namespace {

// Draws each row of the editor's list directly with a painter and answers the tooltip over a
// channel's stream mark. Painting and the tooltip both fetch the item by row number from the list
// model and compute the row geometry from the same rectangle and item type, so the area that
// reacts is the area drawn. Painting goes background, icon, name or programme lines, then buttons;
// a group's count is measured before its name because it takes width from it. Toolbox pictures
// come through one cache of scaled and tinted pixmaps, filled while painting.
QColor rgba(double r, double g, double b, double a) { return QColor::fromRgbF(float(r), float(g), float(b), float(a)); }

const QColor kSelectedColor = rgba(0.3, 0.5, 0.9, 0.3);
const QColor kRowFallback = rgba(0.15, 0.15, 0.15, 1);
// Kept as Rgba, not QColor, because it shares a conditional expression with the style's own Rgba
// value and is converted afterwards.
const Rgba kButtonFallback{0.2, 0.2, 0.2, 1};
const QColor kWhite = rgba(1, 1, 1, 1);
const Rgba kWhiteRgba{1, 1, 1, 1};
const Rgba kLogoBroken{1, 0, 0, 1};
const QColor kStreamOk = QColor(40, 190, 80);
const QColor kStreamFailed = QColor(220, 40, 40);

// A dot, with a light ring so it stands out on a logo of either colour.
void draw_stream_mark(QPainter* p, const QRect& r, StreamState state) {
    if (state == StreamState::Unknown || r.isEmpty()) return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(QColor(255, 255, 255, 220), 2));
    p->setBrush(state == StreamState::Ok ? kStreamOk : kStreamFailed);
    // The pen is 2 wide and centred on the outline, so moving the ellipse in by 1 on each side
    // keeps the whole ring inside r.
    p->drawEllipse(QRectF(r).adjusted(1, 1, -1, -1));
    p->restore();
}

QString icon_resource(const char* file) {
    return QStringLiteral(":/") + QLatin1String(ICON_PATH) + QLatin1String(file);
}

void draw_fitted(QPainter* p, const QPixmap& pm, const QRect& cell) {
    if (pm.isNull() || cell.isEmpty()) return;
    // Works in logical pixels: an 80 pixel wide pixmap with ratio 2 counts as 40. The picture
    // grows or shrinks to the cell with its proportions kept: 200x100 in a 50x50 cell becomes
    // 50x25, placed 12 below the cell's top.
    QSize s = (pm.deviceIndependentSize().toSize()).scaled(cell.size(), Qt::KeepAspectRatio);
    const QRect target(cell.x() + (cell.width() - s.width()) / 2, cell.y() + (cell.height() - s.height()) / 2,
                       s.width(), s.height());
    p->drawPixmap(target, pm);
}

}  // namespace

EditorRowDelegate::EditorRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QSize EditorRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The height is the same for every kind of row, so the index is not looked at; the width is
    // kept at 1 or more even for an empty rectangle.
    return QSize(std::max(option.rect.width(), 1), RowGeometry::kHeight + kRowGap);
}

QPixmap EditorRowDelegate::icon(const QString& file, const QSize& size, const Rgba* tint, qreal dpr) const {
    // Everything that changes the pixels is in the key: file, logical size, pixel ratio and tint.
    // An untinted icon ends in a bare "|", so it cannot be mistaken for a tinted one.
    const QString key = file + QLatin1Char('|') + QString::number(size.width()) + QLatin1Char('x') +
                        QString::number(size.height()) + QLatin1Char('@') + QString::number(dpr) + QLatin1Char('|') +
                        (tint ? tint->to_qcolor().name(QColor::HexArgb) : QString());
    auto it = pixmaps_.constFind(key);
    if (it != pixmaps_.constEnd()) return *it;
    QImage img(file);
    QPixmap pm;
    if (!img.isNull() && size.width() > 0 && size.height() > 0) {
        if (tint) img = tint_image(img, *tint);
        // Drawn at the screen's pixel density so icons stay sharp on HiDPI screens.
        pm = QPixmap::fromImage(img.scaled(size * dpr, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        // At ratio 1.5 a 40x40 icon holds 60x60 pixels; setting the ratio makes it report 40x40
        // again, which draw_fitted relies on.
        pm.setDevicePixelRatio(dpr);
    }
    // A null pixmap is stored too, so a file that could not be read is not opened again at each
    // repaint.
    pixmaps_.insert(key, pm);
    return pm;
}

// An empty text means there is no mark to explain; helpEvent then leaves the event to the base
// class.
QString EditorRowDelegate::stream_mark_text(StreamState state) {
    switch (state) {
    case StreamState::Ok: return tr("The stream played at its last play or check.");
    case StreamState::Failed: return tr("The stream failed at its last play or check.");
    case StreamState::Unknown: break;
    }
    return {};
}

bool EditorRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
    const auto* model = qobject_cast<const EditorListModel*>(index.model());
    const CustomListItem* it = model ? model->item(index.row()) : nullptr;
    if (event && event->type() == QEvent::ToolTip && it && it->item_type == "channel") {
        const RowGeometry g = RowGeometry::compute(option.rect, it->item_type);
        const QString text = stream_mark_text(stream_state(*it->data()));
        if (!text.isEmpty() && on_stream_mark(g, event->pos())) {
            QToolTip::showText(event->globalPos(), text, view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

void EditorRowDelegate::paint_programme(QPainter* p, const RowGeometry& g, const RowProgramme& programme,
                                        const QString& name, const QFont& name_font, const QColor& color) const {
    const GuideLineGeometry gl = guide_line_geometry(g);
    if (gl.name.width() <= 0) return;
    p->setFont(name_font);
    p->setPen(color);
    p->drawText(gl.name, Qt::AlignCenter | Qt::TextSingleLine,
                QFontMetrics(name_font).elidedText(name, Qt::ElideRight, gl.name.width()));
    // Six tenths of the name's size with a floor: 24 pixels give 14, while 16 would give 10 and is
    // raised to 11. pixelSize() is -1 for a font set in points, which selects the other branch.
    QFont small = name_font;
    // The name's font may be sized in pixels or in points.
    if (name_font.pixelSize() > 0) small.setPixelSize(std::max(11, int(std::lround(name_font.pixelSize() * 0.6))));
    else small.setPointSizeF(std::max(9.0, name_font.pointSizeF() * 0.6));
    p->setFont(small);
    QColor dim = color;
    dim.setAlphaF(programme.on_air ? 0.85f : 0.55f);
    p->setPen(dim);
    p->drawText(gl.programme, Qt::AlignCenter | Qt::TextSingleLine,
                QFontMetrics(small).elidedText(programme.text, Qt::ElideRight, gl.programme.width()));
    // Only a programme on air has progress to show; the others end with their dimmed text.
    if (!programme.on_air || gl.bar.width() <= 0) return;
    QColor track = color;
    track.setAlphaF(0.2f);
    p->fillRect(gl.bar, track);
    // The clamp keeps the filled part inside the track: on a bar 200 wide, 0.25 fills 50 and 1.2
    // fills 200.
    const int done = int(std::lround(gl.bar.width() * std::clamp(programme.done, 0.0, 1.0)));
    p->fillRect(QRect(gl.bar.x(), gl.bar.y(), done, gl.bar.height()), rgba(0.35, 0.65, 1.0, 0.95));
}

void EditorRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const EditorListModel*>(index.model());
    const CustomListItem* it = model ? model->item(index.row()) : nullptr;
    // Leaves before save(), so the save and restore below stay paired.
    if (!it) return;
    RowGeometry g = RowGeometry::compute(option.rect, it->item_type);
    // Either style may be null, hence the fallbacks below. The row colour and the name follow
    // style; the count and the buttons follow built_style.
    const StyleRecord* st = it->style;
    const StyleRecord* built = it->built_style;
    const Map& rec = *it->data();

    p->save();
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;

    // Background: translucent blue when selected, the style's row colour otherwise.
    p->fillRect(g.row, it->selected ? kSelectedColor : (st ? st->background.to_qcolor() : kRowFallback));

    // Icon.
    auto fitted_icon = [&](const char* file, const QRect& cell) {
        // A square of the cell's height, which draw_fitted then centres: a 60x40 cell gets a 40x40
        // icon.
        const QPixmap full = icon(icon_resource(file), QSize(cell.height(), cell.height()), nullptr, dpr);
        draw_fitted(p, full, cell);
    };
    if (it->item_type == "channel") {
        const QString address = channel_logo_address(rec);
        const QPixmap* pm = address.isEmpty() ? nullptr : LogoCache::instance().get(address);
        if (pm) draw_fitted(p, *pm, g.icon);
        else fitted_icon("channel.png", g.icon);  // also the placeholder while loading or after a failure
        // Drawn after the logo so that it lies on top of it.
        draw_stream_mark(p, g.stream_mark, stream_state(rec));
    } else if (it->item_type == "group") {
        fitted_icon("folder.png", g.icon);
    } else if (it->item_type == "back") {
        fitted_icon("back.png", g.icon);
    } else {
        fitted_icon("unknown.png", g.icon);
    }

    // A group's count, measured first: a long one narrows the name label.
    QString count_text;
    const QFont count_font = StyleManager::font(built ? built->label.font_name : std::nullopt, 24);
    if (it->item_type == "group") {
        const Value* children = rec.find("children");
        count_text = tr("Channels:%1").arg(children ? group_channel_count(*children) : 0) + QStringLiteral("  ");
        p->setFont(count_font);
        // Changes g, so it must come before g.label is used for the name. Rounding up and adding 1
        // keeps the text from being clipped: 87.3 reserves 89.
        g.fit_count(int(std::ceil(QFontMetricsF(p->font(), p->device()).horizontalAdvance(count_text))) + 1);
    }

    // Name label: one line, centred, cut with an ellipsis when it does not fit.
    const QString name = row_name_text(rec);
    const QFont name_font = StyleManager::font(st ? st->label.font_name : std::nullopt, st ? st->label.font_size : 16);
    p->setFont(name_font);
    p->setPen(st ? st->label.color.to_qcolor() : kWhite);
    std::optional<RowProgramme> programme;
    // The lookup is optional; without one, or when it finds nothing, the channel gets the plain
    // centred name.
    if (it->item_type == "channel" && programme_lookup_) programme = programme_lookup_(rec);
    if (programme) {
        paint_programme(p, g, *programme, name, name_font, st ? st->label.color.to_qcolor() : kWhite);
    } else if (g.label.width() > 0) {
        const QString shown = QFontMetrics(name_font).elidedText(name, Qt::ElideRight, g.label.width());
        p->drawText(g.label, Qt::AlignCenter | Qt::TextSingleLine, shown);
    }

    const QColor button_bg = (built ? built->button.background_normal : kButtonFallback).to_qcolor();
    const Rgba button_tint = built ? built->button.text_color : kWhiteRgba;
    auto draw_button = [&](const BorderedIconButton& b, const char* file) {
        p->fillRect(b.bg_rect(), button_bg);
        const QRect img = b.image_rect();
        // The icon is requested at the size of its target rectangle, so it is not stretched when
        // drawn.
        p->drawPixmap(img, icon(icon_resource(file), img.size(), &button_tint, dpr));
    };

    if (it->item_type == "group") {
        p->setFont(count_font);
        p->setPen(built ? built->label.color.to_qcolor() : kWhite);
        p->drawText(g.count, Qt::AlignCenter | Qt::TextSingleLine, count_text);
        draw_button(g.edit, "edit.png");
        draw_button(g.open, "open.png");
    } else if (it->item_type == "channel") {
        const std::vector<Indicator> shown = channel_indicators(rec);
        // Cells and indicators are matched by position, so there must be a cell for each
        // indicator.
        const std::vector<QRect> cells = g.indicator_cells(int(shown.size()));
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const QRect& c = cells[i];
            // The shorter side gives a square icon that fits the cell either way; a red indicator
            // is the same picture tinted, cached under its own key.
            const int side = std::min(c.width(), c.height());
            const QPixmap pm =
                icon(icon_resource(shown[i].icon), QSize(side, side), shown[i].red ? &kLogoBroken : nullptr, dpr);
            draw_fitted(p, pm, c);
        }
        draw_button(g.edit, "edit.png");
    }
    p->restore();
}

}  // namespace vestrel
