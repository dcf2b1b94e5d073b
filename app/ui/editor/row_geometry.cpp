// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/editor/row_geometry.h"

#include "app/document/row_identity.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>

namespace vestrel {

// Turns an entry record into what its row shows, and lays the row out in fixed pixel boxes.
// channel_indicators() and stream_state() judge a field's value with value_is_truthy(), so 0,
// false, null and empty text all read as not set. RowGeometry::compute() places the parts from the
// right edge inward and gives the label what is left. hit_test(), on_stream_mark() and
// guide_line_geometry() only read that result, so a fit_count() that changes it has to come before
// them. Nothing here keeps state between calls.
bool value_is_truthy(const Value& v) {
    switch (v.kind()) {
    case Kind::Null: return false;
    case Kind::Bool: return v.as_bool();
    case Kind::String: return !v.str().empty();
    case Kind::Number: {
        double d = 0;
        try {
            d = v.as_double();
        } catch (...) {
            // A number that does not convert to a double is still a value, so the field counts as
            // filled.
            return true;
        }
        return d != 0;
    }
    case Kind::Map: return !v.map()->empty();
    case Kind::List: return !v.list()->empty();
    }
    return false;
}

// Counts one level only: channels inside subgroups are not added. A map without a _channels list
// gives 0.
int group_channel_count(const Value& children) {
    if (const Map* m = children.map()) {
        const Value* ch = m->find("_channels");
        if (ch && ch->is_list()) return int(ch->list()->size());
        return 0;
    }
    if (const List* l = children.list()) return int(l->size());
    return 0;
}

std::vector<Indicator> channel_indicators(const Map& rec) {
    std::vector<Indicator> out;
    const Value* valid = rec.find("logo_valid");
    // A record without logo_valid keeps the plain logo icon. One that has it as false, null, 0 or
    // empty text gets the red one.
    const bool logo_broken = valid && !value_is_truthy(*valid);
    for (const FieldIcon& f : FIELD_ICONS) {
        const Value* v = rec.find(f.field);
        if (!v || !value_is_truthy(*v)) continue;
        // Compared through string_view because f.field is a plain char pointer, and == on two of
        // those compares addresses.
        out.push_back({f.field, f.icon, logo_broken && std::string_view(f.field) == "tvg-logo"});
    }
    return out;
}

// A null stream_ok counts as not checked yet, while false or 0 counts as a failed check.
StreamState stream_state(const Map& rec) {
    const Value* v = rec.find("stream_ok");
    if (!v || v->is_null()) return StreamState::Unknown;
    return value_is_truthy(*v) ? StreamState::Ok : StreamState::Failed;
}

// The translation context is spelled out because a free function has no tr() of its own.
QString row_name_text(const Map& rec) {
    const Value* n = rec.find("name");
    return n ? QString::fromStdString(value_as_text(*n))
             : QCoreApplication::translate("vestrel::EditorRowDelegate", "Unnamed");
}

QString channel_logo_address(const Map& rec) {
    // The order is the preference. A tvg-logo that is not text is passed over just like an empty
    // one.
    for (const char* key : {"tvg-logo", "logo"}) {
        const Value* v = rec.find(key);
        if (v && v->is_string() && !v->str().empty())
            return QString::fromUtf8(v->str().data(), qsizetype(v->str().size()));
    }
    return {};
}

// With a 70 px box the inner square is 60 px and the image 54, which leaves 3 px around it inside
// the square and 8 px to the edge of the box.
QRect BorderedIconButton::image_rect() const {
    const QRect inner = bg_rect();
    const int w = int(std::lround(inner.width() * kImageShare));
    const int h = int(std::lround(inner.height() * kImageShare));
    return QRect(inner.x() + (inner.width() - w) / 2, inner.y() + (inner.height() - h) / 2, w, h);
}

RowGeometry RowGeometry::compute(const QRect& row_rect, std::string_view item_type) {
    RowGeometry g;
    // The height of row_rect is not used: each row is laid out kHeight high.
    g.row = QRect(row_rect.x(), row_rect.y(), row_rect.width(), kHeight);
    // right is one past the last pixel, unlike QRect::right(), so the subtractions below need no
    // correction by one.
    const int x = g.row.x(), y = g.row.y(), right = g.row.x() + g.row.width();
    g.icon = QRect(x, y, kIconWidth, kHeight);
    auto box = [&](int left) {
        return BorderedIconButton{QRect(left, y, BorderedIconButton::kSize, BorderedIconButton::kSize)};
    };
    const int label_left = x + kIconWidth;
    // In a row 800 px wide at x 0 the edit box starts at 730, the indicators at 580, and the label
    // runs from 70 to 580.
    if (item_type == "channel") {
        g.has_edit = true;
        g.edit = box(right - BorderedIconButton::kSize);
        g.indicators = QRect(g.edit.box.x() - kIndicatorsWidth, y, kIndicatorsWidth, kHeight);
        // Below 290 px (icon, indicators and edit box) nothing is left for the label, and the
        // width stops at 0 instead of turning negative.
        g.label = QRect(label_left, y, std::max(0, g.indicators.x() - label_left), kHeight);
        g.stream_mark = QRect(g.icon.x() + g.icon.width() - kStreamMarkSize - 4,
                              g.icon.y() + g.icon.height() - kStreamMarkSize - 4, kStreamMarkSize, kStreamMarkSize);
    } else if (item_type == "group") {
        // In a row 800 px wide at x 0 the open box starts at 730, edit at 660, the count at 480,
        // and the label gets 410 px.
        g.has_edit = g.has_open = true;
        g.open = box(right - BorderedIconButton::kSize);
        g.edit = box(g.open.box.x() - BorderedIconButton::kSize);
        g.count = QRect(g.edit.box.x() - kCountWidth, y, kCountWidth, kHeight);
        g.label = QRect(label_left, y, std::max(0, g.count.x() - label_left), kHeight);
    } else {
        // Other types have no buttons, count or indicators; their rectangles stay empty, so
        // hit_test() finds only the body.
        g.label = QRect(label_left, y, std::max(0, right - label_left), kHeight);
    }
    return g;
}

void RowGeometry::fit_count(int text_width) {
    if (count.isEmpty() || text_width <= count.width()) return;
    const int right = count.x() + count.width();
    // The right edge stays put and the count grows to the left, at most to the start of the label.
    // With the count at 480 to 660, a text of 220 px moves its left edge to 440 and the label
    // shrinks from 410 to 370.
    const int left = std::max(label.x(), right - text_width);
    count = QRect(left, count.y(), right - left, count.height());
    label.setWidth(std::max(0, left - label.x()));
}

std::vector<QRect> RowGeometry::indicator_cells(int n) const {
    std::vector<QRect> cells;
    if (n <= 0) return cells;
    cells.reserve(std::size_t(n));
    const int left = indicators.x();
    if (n * kIndicatorWidth <= kIndicatorsWidth) {
        for (int i = 0; i < n; ++i)
            cells.emplace_back(left + i * kIndicatorWidth, indicators.y(), kIndicatorWidth, kHeight);
    } else {
        for (int i = 0; i < n; ++i) {
            // Multiplying before dividing spreads the rounding, so the cells touch and the last
            // one ends at 150. Seven cells start at 0, 21, 42, 64, 85, 107 and 128.
            const int a = i * kIndicatorsWidth / n, b = (i + 1) * kIndicatorsWidth / n;
            cells.emplace_back(left + a, indicators.y(), b - a, kHeight);
        }
    }
    return cells;
}

GuideLineGeometry guide_line_geometry(const RowGeometry& g) {
    GuideLineGeometry out;
    const QRect& l = g.label;
    // Within the 70 px row the name takes 4 to 38, the programme 38 to 58 and the bar 60 to 64.
    out.name = QRect(l.x(), l.y() + 4, l.width(), 34);
    out.programme = QRect(l.x(), l.y() + 38, l.width(), 20);
    const int bar_width = std::max(0, l.width() - 2 * GuideLineGeometry::kBarMargin);
    out.bar = QRect(l.x() + GuideLineGeometry::kBarMargin, l.y() + 60, bar_width, GuideLineGeometry::kBarHeight);
    return out;
}

RowRegion hit_test(const RowGeometry& g, const QPoint& p) {
    if (!g.row.contains(p)) return RowRegion::Outside;
    // The box is tested first, so a press inside it but beside the image is the margin and not the
    // row's body.
    if (g.has_edit && g.edit.box.contains(p))
        return g.edit.image_rect().contains(p) ? RowRegion::EditImage : RowRegion::EditMargin;
    if (g.has_open && g.open.box.contains(p))
        return g.open.image_rect().contains(p) ? RowRegion::OpenImage : RowRegion::OpenMargin;
    return RowRegion::Body;
}

bool on_stream_mark(const RowGeometry& g, const QPoint& p) {
    return !g.stream_mark.isEmpty() && g.stream_mark.contains(p);
}

}  // namespace vestrel
