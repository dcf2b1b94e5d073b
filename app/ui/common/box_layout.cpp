// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/common/box_layout.h"

#include <QWidgetItem>

#include <algorithm>
#include <cmath>

namespace vestrel {

// Arranges widgets and nested layouts in one row or column, turning each item's optional fractions
// into pixel rectangles. Items enter items_ through add_widget, add_layout or addItem and leave
// through takeAt, which clear and the destructor call until it returns null. Qt asks total for the
// wanted sizes, by way of sizeHint and minimumSize, and then hands a rectangle to setGeometry,
// which places the items. Both rest on natural_size for the axes that carry no hint.
BoxLayout::BoxLayout(Orientation orientation, QWidget* parent) : QLayout(parent), orientation_(orientation) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

BoxLayout::~BoxLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void BoxLayout::set_orientation(Orientation orientation) {
    orientation_ = orientation;
    invalidate();
}

void BoxLayout::add_widget(QWidget* widget, SizeHint hint, Qt::Alignment cross_alignment) {
    if (!widget) return;
    addChildWidget(widget);
    // The layout owns this wrapper item but not the widget: deleting a QWidgetItem leaves its
    // widget alive.
    items_.push_back({new QWidgetItem(widget), hint, cross_alignment});
    invalidate();
}

// A QLayout is itself a QLayoutItem, so it is stored without a wrapper. Its place across the run
// is always centred.
void BoxLayout::add_layout(QLayout* layout, SizeHint hint) {
    if (!layout) return;
    addChildLayout(layout);
    items_.push_back({layout, hint, Qt::AlignCenter});
    invalidate();
}

// Items that arrive through Qt's generic interface get the default hint of 1.0 on both axes, so
// they share the run with weight 1 and fill the box across it.
void BoxLayout::addItem(QLayoutItem* item) { items_.push_back({item, SizeHint{}, Qt::AlignCenter}); }

void BoxLayout::set_item_hint(QWidget* widget, SizeHint hint) {
    for (Item& it : items_)
        if (it.item->widget() == widget) it.hint = hint;
    invalidate();
}

// An empty result means that the widget is not in this layout, which differs from a SizeHint whose
// two axes are unset.
std::optional<SizeHint> BoxLayout::item_hint(QWidget* widget) const {
    for (const Item& it : items_)
        if (it.item->widget() == widget) return it.hint;
    return std::nullopt;
}

void BoxLayout::clear() {
    while (QLayoutItem* item = takeAt(0)) {
        if (QLayout* sub = item->layout()) sub->setParent(nullptr);
        delete item;  // a QWidgetItem only; the widget stays with its parent
    }
}

// Qt walks a layout by raising the index until it gets null, so an index out of range must give
// null.
QLayoutItem* BoxLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[std::size_t(index)].item : nullptr;
}

// Ownership of the item passes to the caller. Later items move down one index, so emptying the
// layout means taking index 0 again and again.
QLayoutItem* BoxLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[std::size_t(index)].item;
    items_.erase(items_.begin() + index);
    invalidate();
    return item;
}

QSize BoxLayout::natural_size(QLayoutItem* item) {
    if (QWidget* w = item->widget()) {
        const QSize max = w->maximumSize(), min = w->minimumSize();
        QSize s = w->sizeHint().expandedTo(min);
        // A finite maximum replaces the size hint rather than capping it: a fixed height of 50
        // gives 50, and a hint of 30 with a maximum of 80 gives 80.
        if (max.width() < QWIDGETSIZE_MAX) s.setWidth(max.width());
        if (max.height() < QWIDGETSIZE_MAX) s.setHeight(max.height());
        return s.expandedTo(QSize(0, 0));
    }
    return item->sizeHint();
}

void BoxLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const bool horizontal = orientation_ == Orientation::Horizontal;
    const int run = horizontal ? inner.width() : inner.height();
    const int across = horizontal ? inner.height() : inner.width();

    // Hidden widgets count as empty, so they use up neither length nor a gap.
    std::vector<const Item*> shown;
    for (const Item& it : items_)
        if (!it.item->isEmpty()) shown.push_back(&it);
    // With no items, size() - 1 below would wrap around, as it is unsigned.
    if (shown.empty()) return;

    double hint_sum = 0;
    int fixed = 0;
    for (const Item* it : shown) {
        const auto& h = horizontal ? it->hint.x : it->hint.y;
        if (h) hint_sum += std::max(0.0, *h);
        else fixed += horizontal ? natural_size(it->item).width() : natural_size(it->item).height();
    }
    const int gaps = spacing() * int(shown.size() - 1);
    // Run 500, three items, spacing 10, one item fixed at 100 and hints 0.2 and 0.6: the gaps take
    // 20, 380 is left, and the shares are 95 and 285. When the fixed items overflow the run, the
    // hinted ones shrink to 0.
    const double stretch = std::max(0, run - fixed - gaps);

    // Shares are laid out on real positions and rounded at the edges, so the
    // items fill the run exactly without a rounding gap at the end.
    double pos = horizontal ? inner.left() : inner.top();
    for (const Item* it : shown) {
        const auto& h = horizontal ? it->hint.x : it->hint.y;
        const auto& c = horizontal ? it->hint.y : it->hint.x;
        const QSize natural = natural_size(it->item);
        // If the hints add up to 0, the hinted items get no length, which also avoids dividing by
        // zero.
        double length = h ? (hint_sum > 0 ? stretch * std::max(0.0, *h) / hint_sum : 0)
                          : (horizontal ? natural.width() : natural.height());
        // Three equal shares of 100 have their edges at 0, 33, 67 and 100, so the lengths are 33,
        // 34 and 33.
        const int start = int(std::lround(pos));
        const int end = int(std::lround(pos + length));
        int cross =
            c ? int(std::lround(across * std::max(0.0, *c))) : (horizontal ? natural.height() : natural.width());
        // A hint above 1 or a large natural size is cut to the inner size, so an item never sticks
        // out across the run.
        cross = std::min(cross, std::max(0, across));
        int offset = 0;
        const Qt::Alignment a = it->alignment;
        if (horizontal) {
            if (a & Qt::AlignBottom) offset = across - cross;
            else if (!(a & Qt::AlignTop)) offset = (across - cross) / 2;
            it->item->setGeometry(QRect(start, inner.top() + offset, end - start, cross));
        } else {
            if (a & Qt::AlignRight) offset = across - cross;
            else if (!(a & Qt::AlignLeft)) offset = (across - cross) / 2;
            it->item->setGeometry(QRect(inner.left() + offset, start, cross, end - start));
        }
        pos += length + spacing();
    }
}

// The minimum leaves out hinted axes, since those items can shrink to nothing. In a row with
// spacing 10, an unhinted item 50 wide and a hinted one 80 wide give a size hint of 140 but a
// minimum of 60, before margins.
QSize BoxLayout::total(bool minimum) const {
    const bool horizontal = orientation_ == Orientation::Horizontal;
    int run = 0, across = 0, n = 0;
    for (const Item& it : items_) {
        if (it.item->isEmpty()) continue;
        ++n;
        const QSize s = natural_size(it.item);
        const bool hinted_run = horizontal ? it.hint.x.has_value() : it.hint.y.has_value();
        const bool hinted_across = horizontal ? it.hint.y.has_value() : it.hint.x.has_value();
        if (!minimum || !hinted_run) run += horizontal ? s.width() : s.height();
        if (!minimum || !hinted_across) across = std::max(across, horizontal ? s.height() : s.width());
    }
    run += spacing() * std::max(0, n - 1);
    const QMargins m = contentsMargins();
    QSize out = horizontal ? QSize(run, across) : QSize(across, run);
    return out + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize BoxLayout::sizeHint() const { return total(false); }
QSize BoxLayout::minimumSize() const { return total(true); }

}  // namespace vestrel
