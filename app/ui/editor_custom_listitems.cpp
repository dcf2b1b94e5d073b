/*
 * Shows one level of a nested tree of groups and channels as a flat scrolling list, and turns taps
 * and keys into selection, navigation and edit callbacks. The controller holds the rows, the model
 * reads them through a back pointer, the delegate paints them, and the view matches pointer
 * positions against the same row geometry the delegate paints with. The root data and the current
 * path decide which level is shown; entering or leaving a group changes the path, rebuilds the
 * rows and then sets the scroll position, in that order. Selection is a flag in each row, not Qt's
 * selection model, and survives a rebuild through the id text stamped into the records. The text
 * helpers reproduce Python's text forms, which group ids are built from.
 */
#include "app/ui/editor_custom_listitems.h"

#include "app/ui/image_widget.h"
#include "app/ui/logo_cache.h"

#include <QApplication>
#include <QChar>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vestrel {

// ---------------------------------------------------------------------------
// Text helpers

namespace {

// Decodes one UTF-8 sequence at s[i]; invalid bytes come back as lone
// surrogates U+DC80..U+DCFF, the way Python's surrogateescape shows them.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    // The caller must pass i < s.size(). The index moves past whatever was consumed, so a loop
    // over the string ends even on malformed input.
    const auto b0 = static_cast<unsigned char>(s[i]);
    auto cont = [&](std::size_t k) -> int {
        // A sequence cut off by the end of the text counts as invalid instead of reading past the
        // view.
        if (i + k >= s.size()) return -1;
        const auto b = static_cast<unsigned char>(s[i + k]);
        return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
    };
    if (b0 < 0x80) { ++i; return b0; }
    int len = 0;
    char32_t cp = 0;
    // 0xC0 and 0xC1 could only start overlong two-byte forms, so they are refused here; the longer
    // overlong forms are caught after decoding.
    if ((b0 & 0xE0) == 0xC0 && b0 >= 0xC2) { len = 2; cp = b0 & 0x1F; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; }
    else if ((b0 & 0xF8) == 0xF0 && b0 <= 0xF4) { len = 4; cp = b0 & 0x07; }
    if (len) {
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            const int c = cont(std::size_t(k));
            if (c < 0) { ok = false; break; }
            // Each continuation byte adds six bits: C3 A9 starts as 0x03, then (0x03 << 6) | 0x29
            // gives 0xE9.
            cp = (cp << 6) | char32_t(c);
        }
        const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
        // Surrogates encoded as UTF-8 are refused too, so a U+DC80..U+DCFF result can only stand
        // for an undecodable byte.
        const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
        if (ok && !overlong && !surrogate && cp <= 0x10FFFF) {
            i += std::size_t(len);
            return cp;
        }
    }
    // Only the lead byte is consumed on failure. The bytes after it are decoded afresh, so a valid
    // character following a broken one is not lost.
    ++i;
    return 0xDC00 + b0;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Python's str.isprintable() for one character: everything except the
// "Other" and "Separator" categories, the plain space excepted.
bool is_printable(char32_t cp) {
    // The plain space falls in Separator_Space, so it has to be accepted before the category
    // switch.
    if (cp == U' ') return true;
    switch (QChar::category(cp)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return true;
    }
}

QColor rgba(double r, double g, double b, double a) {
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

// The fallback colours stand in for rows that have no style, which happens when the controller was
// given a null one.
const QColor kSelectedColor = rgba(0.3, 0.5, 0.9, 0.3);
const QColor kRowFallback = rgba(0.15, 0.15, 0.15, 1);
const Rgba kButtonFallback{0.2, 0.2, 0.2, 1};
const QColor kWhite = rgba(1, 1, 1, 1);
const Rgba kWhiteRgba{1, 1, 1, 1};
const Rgba kLogoBroken{1, 0, 0, 1};

QString icon_resource(const char* file) {
    return QStringLiteral(":/") + QLatin1String(ICON_PATH) + QLatin1String(file);
}

// Returns a view, not a copy: into the map's own string, into the fallback, or into scratch when
// the value had to be converted. It holds only until the entry changes or scratch is reused, so
// two views needed at once need two scratch strings.
std::string_view text_or(const Map& m, std::string_view key, std::string_view fallback,
                         std::string& scratch) {
    const Value* v = m.find(key);
    if (!v) return fallback;
    if (v->is_string()) return v->str();
    scratch = value_as_text(*v);
    return scratch;
}

// Keys of the hot path, interned once: look-ups by Key compare pointers.
struct Keys {
    Key name{"name"}, url{"url"}, item_type{"item_type"}, unique_id{"_unique_id"},
        display_name{"_display_name"}, channels{"_channels"};
};
const Keys& keys() {
    // Built on first use rather than at program start, so the keys do not depend on the
    // initialisation order of statics in other source files.
    static const Keys k;
    return k;
}

// Same contract as the overload taking text, including the lifetime of the view; this one is for
// the interned keys.
std::string_view text_or(const Map& m, const Key& key, std::string_view fallback, std::string& scratch) {
    const Value* v = m.find(key);
    if (!v) return fallback;
    if (v->is_string()) return v->str();
    scratch = value_as_text(*v);
    return scratch;
}

// The channel entry record: the record's keys in order, values shared, with
// item_type "channel" in place or added last.
MapRef channel_entry(const Map& src, const Value& channel_type) {
    MapRef copy = Map::make();
    // One extra slot covers the case where item_type is missing and gets added at the end.
    copy->reserve(src.size() + 1);
    bool typed = false;
    for (const Entry& e : src) {
        if (e.key == keys().item_type) {
            copy->append_new(e.key, channel_type);
            typed = true;
        } else {
            copy->append_new(e.key, e.value);
        }
    }
    if (!typed) copy->append_new(keys().item_type, channel_type);
    return copy;
}

}  // namespace

// Counts only the channels directly in the group: a mapping with three entries under _channels and
// two subgroups gives 3. A bare list counts all its entries, and other kinds of value give 0.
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
    // A record without logo_valid is not treated as broken; only a present, falsy value turns the
    // logo indicator red.
    const bool logo_broken = valid && !value_is_truthy(*valid);
    // The order of the icon table sets the order of the indicators, whatever the key order in the
    // record. Empty, zero or null fields get none.
    for (const FieldIcon& f : FIELD_ICONS) {
        const Value* v = rec.find(f.field);
        if (!v || !value_is_truthy(*v)) continue;
        out.push_back({f.field, f.icon, logo_broken && std::string_view(f.field) == "tvg-logo"});
    }
    return out;
}

QString row_name_text(const Map& rec) {
    const Value* n = rec.find("name");
    // Only a missing name becomes "Unnamed". A name that is present but null shows as "None",
    // because it goes through value_as_text.
    return n ? QString::fromStdString(value_as_text(*n)) : QStringLiteral("Unnamed");
}

QString channel_logo_address(const Map& rec) {
    // tvg-logo wins over logo. A value that is empty or not a string is passed over, so the second
    // key still gets its chance.
    for (const char* key : {"tvg-logo", "logo"}) {
        const Value* v = rec.find(key);
        if (v && v->is_string() && !v->str().empty())
            return QString::fromUtf8(v->str().data(), qsizetype(v->str().size()));
    }
    return {};
}

std::string python_str_repr(std::string_view utf8) {
    const bool has_single = utf8.find('\'') != std::string_view::npos;
    const bool has_double = utf8.find('"') != std::string_view::npos;
    // Follows Python's choice of quote: it's becomes "it's" in double quotes, while text holding
    // both kinds stays in single quotes and has its single quotes escaped in the loop below.
    const char quote = (has_single && !has_double) ? '"' : '\'';
    std::string out;
    out.reserve(utf8.size() + 2);
    out += quote;
    char buf[16];
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = next_code_point(utf8, i);
        // Only the chosen quote is escaped; the other kind passes through as it is.
        if (cp == char32_t(quote) || cp == U'\\') {
            out += '\\';
            out += char(cp);
        } else if (cp == U'\t') {
            out += "\\t";
        } else if (cp == U'\n') {
            out += "\\n";
        } else if (cp == U'\r') {
            out += "\\r";
        } else if (cp < 0x20 || cp == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\x%02x", unsigned(cp));
            out += buf;
        } else if (cp < 0x7F) {
            out += char(cp);
        } else if (is_printable(cp)) {
            append_utf8(out, cp);
        } else {
            if (cp <= 0xFF) std::snprintf(buf, sizeof buf, "\\x%02x", unsigned(cp));
            else if (cp <= 0xFFFF) std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(cp));
            else std::snprintf(buf, sizeof buf, "\\U%08x", unsigned(cp));
            out += buf;
        }
    }
    out += quote;
    return out;
}

// Matches Python's str() of a list of strings: an empty path gives [], and News then Local gives
// ['News', 'Local']. Group ids start with this text, so changing the format changes the ids.
std::string python_list_repr(const std::vector<std::string>& keys) {
    std::string out = "[";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i) out += ", ";
        out += python_str_repr(keys[i]);
    }
    out += ']';
    return out;
}

// Booleans and null use Python's spelling. Numbers go through number_text rather than a conversion
// to double.
std::string value_as_text(const Value& v) {
    switch (v.kind()) {
    case Kind::String: return std::string(v.str());
    case Kind::Number: return std::string(v.number_text());
    case Kind::Bool: return v.as_bool() ? "True" : "False";
    case Kind::Null: return "None";
    default: return {};  // a nested mapping or sequence has no short text
    }
}

bool value_is_truthy(const Value& v) {
    switch (v.kind()) {
    case Kind::Null: return false;
    case Kind::Bool: return v.as_bool();
    case Kind::String: return !v.str().empty();
    case Kind::Number: {
        double d = 0;
        // A number that cannot be converted to a double counts as true, so a failing conversion
        // never escapes to the painting code that calls this.
        try { d = v.as_double(); } catch (...) { return true; }
        return d != 0;
    }
    // Containers follow Python's rule: empty is false, and anything inside, even a null, makes
    // them true.
    case Kind::Map: return !v.map()->empty();
    case Kind::List: return !v.list()->empty();
    }
    return false;
}

// ---------------------------------------------------------------------------
// Geometry

QRect BorderedIconButton::image_rect() const {
    const QRect inner = bg_rect();
    const int w = int(std::lround(inner.width() * kImageShare));
    const int h = int(std::lround(inner.height() * kImageShare));
    // Centres the image in the background area. With an inner width of 40 and an image width of 32
    // the offset is 4; an odd remainder leaves the spare pixel at the right or bottom.
    return QRect(inner.x() + (inner.width() - w) / 2, inner.y() + (inner.height() - h) / 2, w, h);
}

// A null record is replaced by an empty map, so rows made this way have a record from the start
// and data() never has to build one for them.
CustomListItem::CustomListItem(MapRef data, MapRef node)
    : data_(data ? std::move(data) : Map::make()), has_node_(node != nullptr) {
    // node and data are the same record everywhere rows are made.
    const Value* t = data_->find("item_type");
    // The type is read once here. Painting and hit testing use the member, so changing item_type
    // in the record later does not change how the row behaves.
    if (t && t->is_string()) item_type = std::string(t->str());
}

// Makes a row without copying the record. The copy is put off until data() is first called, so a
// level with thousands of channels does not pay for rows that are never looked at.
CustomListItem CustomListItem::channel_row(MapRef tree_record) {
    CustomListItem row;
    row.item_type = "channel";
    row.tree_record = std::move(tree_record);
    row.has_node_ = true;
    return row;
}

const MapRef& CustomListItem::data() const {
    // The copy is made on the first call and then kept. It is a snapshot: keys set on the tree
    // record afterwards do not show in it until the rows are rebuilt.
    if (!data_) {
        static const Value channel_type("channel");
        data_ = tree_record ? channel_entry(*tree_record, channel_type) : Map::make();
    }
    return data_;
}

const Value* CustomListItem::unique_id() const {
    // Reads the tree record while no copy exists, so collecting the ids of selected rows does not
    // force copies to be made.
    const Map& m = data_ ? *data_ : (tree_record ? *tree_record : *data());
    return m.find(keys().unique_id);
}

RowGeometry RowGeometry::compute(const QRect& row_rect, std::string_view item_type) {
    RowGeometry g;
    // The row's height is fixed at kHeight whatever the given rectangle says, which leaves the gap
    // added by sizeHint() unpainted and outside hit testing.
    g.row = QRect(row_rect.x(), row_rect.y(), row_rect.width(), kHeight);
    // right is one past the last pixel, x + width. QRect::right() would be one less and shift
    // every box.
    const int x = g.row.x(), y = g.row.y(), right = g.row.x() + g.row.width();
    g.icon = QRect(x, y, kIconWidth, kHeight);
    auto box = [&](int left) { return BorderedIconButton{QRect(left, y, BorderedIconButton::kSize, BorderedIconButton::kSize)}; };
    const int label_left = x + kIconWidth;
    if (item_type == "channel") {
        g.has_edit = true;
        // Boxes are placed from the right edge inwards and the label takes what remains, so a
        // narrow window shrinks the label first, down to a width of 0.
        g.edit = box(right - BorderedIconButton::kSize);
        g.indicators = QRect(g.edit.box.x() - kIndicatorsWidth, y, kIndicatorsWidth, kHeight);
        g.label = QRect(label_left, y, std::max(0, g.indicators.x() - label_left), kHeight);
    } else if (item_type == "group") {
        g.has_edit = g.has_open = true;
        g.open = box(right - BorderedIconButton::kSize);
        g.edit = box(g.open.box.x() - BorderedIconButton::kSize);
        g.count = QRect(g.edit.box.x() - kCountWidth, y, kCountWidth, kHeight);
        g.label = QRect(label_left, y, std::max(0, g.count.x() - label_left), kHeight);
    } else {
        // Back rows and rows of unknown type have no buttons, so the label runs to the right edge.
        g.label = QRect(label_left, y, std::max(0, right - label_left), kHeight);
    }
    return g;
}

void RowGeometry::fit_count(int text_width) {
    // Rows without a count have an empty rectangle and leave here. A text that fits keeps the
    // standard width, so short counts line up between rows.
    if (count.isEmpty() || text_width <= count.width()) return;
    const int right = count.x() + count.width();
    // Grows the count to the left and takes the space from the label. With the label at 60, the
    // count at 300 and 100 wide, and a text of 150, the right edge stays at 400, the count starts
    // at 250 and the label is 190 wide. It stops at the label's left edge, so the icon is never
    // covered.
    const int left = std::max(label.x(), right - text_width);
    count = QRect(left, count.y(), right - left, count.height());
    label.setWidth(std::max(0, left - label.x()));
}

std::vector<QRect> RowGeometry::indicator_cells(int n) const {
    std::vector<QRect> cells;
    if (n <= 0) return cells;
    cells.reserve(std::size_t(n));
    const int left = indicators.x();
    // Few indicators keep their normal width and are packed from the left; the cells are narrowed
    // only when they would overflow the strip.
    if (n * kIndicatorWidth <= kIndicatorsWidth) {
        for (int i = 0; i < n; ++i)
            cells.emplace_back(left + i * kIndicatorWidth, indicators.y(), kIndicatorWidth, kHeight);
    } else {
        for (int i = 0; i < n; ++i) {
            // Both edges are computed from the whole strip, so rounding leaves no gap or overlap.
            // A strip of 100 shared by three cells gives edges 0, 33, 66 and 100, hence widths of
            // 33, 33 and 34.
            const int a = i * kIndicatorsWidth / n, b = (i + 1) * kIndicatorsWidth / n;
            cells.emplace_back(left + a, indicators.y(), b - a, kHeight);
        }
    }
    return cells;
}

RowRegion hit_test(const RowGeometry& g, const QPoint& p) {
    // A default RowGeometry has an empty row rectangle that contains no point, so a row that could
    // not be laid out always ends up as Outside.
    if (!g.row.contains(p)) return RowRegion::Outside;
    // The whole button box is split off from the body, border included. A tap on the margin
    // therefore neither presses the button nor toggles the selection.
    if (g.has_edit && g.edit.box.contains(p))
        return g.edit.image_rect().contains(p) ? RowRegion::EditImage : RowRegion::EditMargin;
    if (g.has_open && g.open.box.contains(p))
        return g.open.image_rect().contains(p) ? RowRegion::OpenImage : RowRegion::OpenMargin;
    return RowRegion::Body;
}

// ---------------------------------------------------------------------------
// Model

EditorListModel::EditorListModel(QObject* parent) : QAbstractListModel(parent) {}

int EditorListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat, so a valid parent has no children. Without a controller the model is
    // simply empty.
    if (parent.isValid() || !owner_) return 0;
    return int(owner_->items.size());
}

const CustomListItem* EditorListModel::item(int row) const {
    // Out-of-range rows give null, including the -1 of an invalid index, so callers can pass a row
    // straight from indexAt(). The pointer is good only until the rows next change.
    if (!owner_ || row < 0 || std::size_t(row) >= owner_->items.size()) return nullptr;
    return &owner_->items[std::size_t(row)];
}

QVariant EditorListModel::data(const QModelIndex& index, int role) const {
    const CustomListItem* it = item(index.row());
    if (!it) return {};
    // The tooltip shows a name in full where the label had to cut it.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole) {
        return row_name_text(*it->data());
    }
    return {};
}

// ---------------------------------------------------------------------------
// Delegate

EditorRowDelegate::EditorRowDelegate(EditorCustomQListItems* owner, QObject* parent)
    : QStyledItemDelegate(parent), owner_(owner) {}

// The height is the same for every row, which the view's uniform item sizes setting depends on.
QSize EditorRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(std::max(option.rect.width(), 1), RowGeometry::kHeight + kRowGap);
}

QPixmap EditorRowDelegate::icon(const QString& file, const QSize& size, const Rgba* tint, qreal dpr) const {
    // Everything that affects the pixels is part of the key: file, size, pixel density and tint.
    // Leaving one out would hand back an icon made for another row or screen.
    const QString key = file + QLatin1Char('|') + QString::number(size.width()) + QLatin1Char('x') +
                        QString::number(size.height()) + QLatin1Char('@') + QString::number(dpr) +
                        QLatin1Char('|') + (tint ? tint->to_qcolor().name(QColor::HexArgb) : QString());
    auto it = pixmaps_.constFind(key);
    if (it != pixmaps_.constEnd()) return *it;
    QImage img(file);
    QPixmap pm;
    if (!img.isNull() && size.width() > 0 && size.height() > 0) {
        // Tinting comes before scaling, so it works on the image's original pixels.
        if (tint) img = tint_image(img, *tint);
        // Drawn at the screen's pixel density so icons stay sharp on HiDPI screens.
        pm = QPixmap::fromImage(img.scaled(size * dpr, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        pm.setDevicePixelRatio(dpr);
    }
    // A null pixmap is stored as well, so a missing or unreadable image is not loaded again on
    // every repaint.
    pixmaps_.insert(key, pm);
    return pm;
}

namespace {

void draw_fitted(QPainter* p, const QPixmap& pm, const QRect& cell) {
    if (pm.isNull() || cell.isEmpty()) return;
    // Scales to the largest size that fits the cell with the proportions kept, enlarging small
    // images too: 200 x 100 in a 50 x 50 cell becomes 50 x 25, drawn 12 pixels down.
    QSize s = (pm.deviceIndependentSize().toSize()).scaled(cell.size(), Qt::KeepAspectRatio);
    const QRect target(cell.x() + (cell.width() - s.width()) / 2, cell.y() + (cell.height() - s.height()) / 2,
                       s.width(), s.height());
    p->drawPixmap(target, pm);
}

}  // namespace

void EditorRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const CustomListItem* it = owner_ && owner_->container ? owner_->container->item(index.row()) : nullptr;
    if (!it) return;
    RowGeometry g = RowGeometry::compute(option.rect, it->item_type);
    const StyleRecord* st = it->style;
    // Two styles are in play: the current one gives the background and name, the one the row was
    // built with gives the count and buttons. They differ only between set_style() and the next
    // rebuild.
    const StyleRecord* built = it->built_style;
    // For a channel row this is where the copy of the record usually comes into being, when the
    // row is first painted.
    const Map& rec = *it->data();

    p->save();
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    // Icons are made for the device being painted on, so moving the window to a screen with
    // another density yields fresh pixmaps.
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;

    // Background: translucent blue when selected, the style's row colour otherwise.
    p->fillRect(g.row, it->selected ? kSelectedColor : (st ? st->background.to_qcolor() : kRowFallback));

    // Icon.
    auto fitted_icon = [&](const char* file, const QRect& cell) {
        const QPixmap full = icon(icon_resource(file), QSize(cell.height(), cell.height()), nullptr, dpr);
        draw_fitted(p, full, cell);
    };
    if (it->item_type == "channel") {
        const QString address = channel_logo_address(rec);
        // A null pointer means there is no picture to draw at the moment. The view repaints when
        // the cache signals that a logo is ready, and this look-up then runs again.
        const QPixmap* pm = address.isEmpty() ? nullptr : LogoCache::instance().get(address);
        if (pm) draw_fitted(p, *pm, g.icon);
        else fitted_icon("channel.png", g.icon);  // also the placeholder while loading or after a failure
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
        count_text = QStringLiteral("Channels:%1  ").arg(children ? group_channel_count(*children) : 0);
        p->setFont(count_font);
        // Must run before the name is drawn, since it may shrink g.label. The text is measured
        // with the painter's own font and device, rounded up with one spare pixel so rounding
        // cannot clip the last character.
        g.fit_count(int(std::ceil(QFontMetricsF(p->font(), p->device()).horizontalAdvance(count_text))) + 1);
    }

    // Name label: one line, centred, cut with an ellipsis when it does not fit.
    const QString name = row_name_text(rec);
    const QFont name_font = StyleManager::font(st ? st->label.font_name : std::nullopt, st ? st->label.font_size : 16);
    p->setFont(name_font);
    p->setPen(st ? st->label.color.to_qcolor() : kWhite);
    if (g.label.width() > 0) {
        const QString shown = QFontMetrics(name_font).elidedText(name, Qt::ElideRight, g.label.width());
        p->drawText(g.label, Qt::AlignCenter | Qt::TextSingleLine, shown);
    }

    const QColor button_bg = (built ? built->button.background_normal : kButtonFallback).to_qcolor();
    const Rgba button_tint = built ? built->button.text_color : kWhiteRgba;
    auto draw_button = [&](const BorderedIconButton& b, const char* file) {
        p->fillRect(b.bg_rect(), button_bg);
        const QRect img = b.image_rect();
        // The pixmap is requested at exactly the size of the target, so drawing does not scale it
        // a second time.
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
        const std::vector<QRect> cells = g.indicator_cells(int(shown.size()));
        // There is one cell per indicator, as indicator_cells() got the same count, so indexing
        // cells with i stays in range.
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const QRect& c = cells[i];
            const int side = std::min(c.width(), c.height());
            const QPixmap pm = icon(icon_resource(shown[i].icon), QSize(side, side), shown[i].red ? &kLogoBroken : nullptr, dpr);
            draw_fitted(p, pm, c);
        }
        draw_button(g.edit, "edit.png");
    }
    p->restore();
}

// ---------------------------------------------------------------------------
// View

EditorListView::EditorListView(QWidget* parent) : QListView(parent) {
    setUniformItemSizes(true);
    // Selection is drawn and kept by the rows themselves. Qt's own selection would be a second
    // state that the controller knows nothing about.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events arrive only while a button is held, which is what the drag
    // handling expects.
    setMouseTracking(false);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);  // the screen's background shows through
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Window, Qt::transparent);
    setPalette(pal);
    verticalScrollBar()->setSingleStep(25);
    press_timer_.setSingleShot(true);
    press_timer_.setInterval(kPressDelayMs);
    // A press held still is committed when the timer fires, so the row reacts before the button is
    // released.
    connect(&press_timer_, &QTimer::timeout, this, &EditorListView::commit_press);
    // The viewport is the context object, so the connection ends with it. The whole viewport is
    // repainted because several visible rows may share the logo.
    connect(&LogoCache::instance(), &LogoCache::logo_ready, viewport(), [this] { viewport()->update(); });
}

void EditorListView::set_controller(EditorCustomQListItems* owner) {
    owner_ = owner;
    // The delegate is made once and then pointed at each new controller, so its pixmap cache
    // outlives a change of controller.
    if (!delegate_) {
        delegate_ = new EditorRowDelegate(owner, this);
        setItemDelegate(delegate_);
    }
    delegate_->set_owner(owner);
    setModel(owner ? owner->container : nullptr);
}

RowGeometry EditorListView::row_geometry(int row) const {
    if (!owner_ || !owner_->container) return {};
    const CustomListItem* it = owner_->container->item(row);
    if (!it) return {};
    // visualRect() is relative to the viewport, so the result already reflects the scroll position
    // and must be asked for afresh after scrolling.
    const QRect r = visualRect(owner_->container->index(row));
    if (r.isEmpty()) return {};
    return RowGeometry::compute(QRect(r.x(), r.y(), viewport()->width(), RowGeometry::kHeight), it->item_type);
}

int EditorListView::scroll_position() const { return verticalScrollBar()->value(); }

void EditorListView::scroll_to(int position) {
    // A model reset lays the rows out later; the range must be right now.
    doItemsLayout();
    // The bar clamps the value to its range; against the old range a restored position could be
    // cut short.
    verticalScrollBar()->setValue(position);
}

void EditorListView::mousePressEvent(QMouseEvent* e) {
    setFocus(Qt::MouseFocusReason);
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    // Wait a moment to tell a tap from a drag: a drag scrolls and reaches no row.
    press_pending_ = true;
    dragging_ = false;
    armed_row_ = -1;
    press_pos_ = e->position().toPoint();
    // The scroll position at the press is kept so that a drag is computed from its start, not
    // added up step by step.
    press_scroll_ = verticalScrollBar()->value();
    press_timer_.start();
    e->accept();
}

void EditorListView::mouseDoubleClickEvent(QMouseEvent* e) {
    // The second click of a quick pair is a press like any other.
    mousePressEvent(e);
}

// Reached from the timer or from the release, whichever comes first. The pending flag makes the
// second call do nothing, so one press cannot toggle a row twice.
void EditorListView::commit_press() {
    if (!press_pending_) return;
    press_pending_ = false;
    press_timer_.stop();
    if (!owner_ || !owner_->container) return;
    const int row = indexAt(press_pos_).row();
    const CustomListItem* it = owner_->container->item(row);
    if (!it) return;
    const RowGeometry g = row_geometry(row);
    // True means the body was tapped and the selection toggled, so the press is finished. What
    // remains is a Back row, a button box or a point outside the row.
    if (owner_->_on_item_touch(row, g, press_pos_)) return;
    if (it->item_type == "back") {
        // Only the list's own Back row leads up; one added by add_item does nothing.
        if (!it->detached && g.row.contains(press_pos_)) owner_->go_back();
        return;
    }
    const RowRegion region = hit_test(g, press_pos_);
    if (region == RowRegion::EditImage || region == RowRegion::OpenImage) {
        // Buttons are only armed here. The action waits for the release, so sliding off the image
        // cancels it.
        armed_row_ = row;
        armed_region_ = region;
    }
}

void EditorListView::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    // Only a press that is still pending can become a drag. Once it has been committed, moving the
    // pointer no longer scrolls.
    if (press_pending_ && (pos - press_pos_).manhattanLength() > QApplication::startDragDistance()) {
        press_pending_ = false;
        press_timer_.stop();
        dragging_ = true;
    }
    // The content follows the finger: a press at y 300 with the bar at 200, moved to y 250, gives
    // 200 - (-50) = 250.
    if (dragging_) verticalScrollBar()->setValue(press_scroll_ - (pos.y() - press_pos_.y()));
    e->accept();
}

void EditorListView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    // A quick tap is released before the timer fires, so it is committed now. That may arm a
    // button, which the same release then activates below.
    if (press_pending_) commit_press();
    const int row = armed_row_;
    const RowRegion region = armed_region_;
    // Cleared before the button acts, because the action may rebuild the rows and the stored index
    // would then mean another row.
    armed_row_ = -1;
    dragging_ = false;
    e->accept();
    if (row < 0 || !owner_) return;
    // The button acts only when released over the image it was pressed on.
    const RowGeometry g = row_geometry(row);
    if (hit_test(g, e->position().toPoint()) == region) owner_->activate_button(row, region);
}

void EditorListView::keyPressEvent(QKeyEvent* e) {
    if (!owner_) {
        QListView::keyPressEvent(e);
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        for (const CustomListItem& it : owner_->items) {
            if (it.selected && it.item_type == "group" && !it.detached) {
                // A copy of the reference, not an alias: open_group() clears the rows this entry
                // comes from. The loop has to end right after for the same reason, and so only the
                // first selected group opens.
                const MapRef entry = it.data();
                owner_->open_group(entry);
                break;
            }
        }
        break;
    case Qt::Key_Backspace:
        owner_->go_back();
        break;
    // The arrow and page keys move the scroll bar; there is no current row to move.
    case Qt::Key_Up: bar->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case Qt::Key_Down: bar->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    case Qt::Key_PageUp: bar->triggerAction(QAbstractSlider::SliderPageStepSub); break;
    case Qt::Key_PageDown: bar->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
    case Qt::Key_Home: bar->triggerAction(QAbstractSlider::SliderToMinimum); break;
    case Qt::Key_End: bar->triggerAction(QAbstractSlider::SliderToMaximum); break;
    default:
        if (e->matches(QKeySequence::SelectAll)) {
            owner_->select_items(true, "all");
            break;
        }
        QListView::keyPressEvent(e);
        return;
    }
    e->accept();
}

// ---------------------------------------------------------------------------
// Controller

EditorCustomQListItems::EditorCustomQListItems(EditorListModel* container_, StyleRef style_, QObject* parent)
    : QObject(parent), container(container_), parent_window(parent), data_root(Value::new_map()),
      style(std::move(style_)) {
    // A container made here is a child object and goes away with the controller. One passed in
    // stays with its owner and is only detached in the destructor.
    if (!container) {
        container = new EditorListModel(this);
        owns_container_ = true;
    }
    container->owner_ = this;
    container_guard_ = container;
}

EditorCustomQListItems::EditorCustomQListItems(StyleRef style_, QObject* parent)
    : EditorCustomQListItems(nullptr, std::move(style_), parent) {}

EditorCustomQListItems::~EditorCustomQListItems() {
    if (container_guard_ && !owns_container_) {
        // Rows and back pointer are dropped inside one reset, so attached views see an empty model
        // rather than rows that no longer exist.
        container->beginResetModel();
        items.clear();
        container->owner_ = nullptr;
        container->endResetModel();
    }
}

void EditorCustomQListItems::attach_view(EditorListView* v) {
    // Null is accepted: each use of the view checks for it, so the controller also works without
    // one.
    view_ = v;
    if (v) v->set_controller(this);
}

void EditorCustomQListItems::load_data(Value data) {
    data_root = std::move(data);
    // Path and scroll history belong to the old tree and must be cleared before the rebuild, which
    // reads the path. Selected ids are still collected from the old rows, so rows with the same id
    // in the new data stay selected.
    current_path = {};
    scroll_stack_.clear();
    populate_list();
    if (view_) view_->scroll_to(0);
}

Value EditorCustomQListItems::get_current_data() const {
    Value level = data_root;
    for (const std::string& key : current_path) {
        const Map* m = level.map();
        const Value* next = m ? m->find(key) : nullptr;
        // Happens when a group on the path was renamed or removed. The list then shows just the
        // Back row, so the user can still leave.
        if (!next) return Value::new_map();  // the path no longer leads anywhere
        level = *next;
    }
    return level;
}

namespace {
struct TextHash {
    using is_transparent = void;
    // Together with is_transparent this lets the set be searched with a string_view, without
    // building a std::string for each channel.
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
}  // namespace

void EditorCustomQListItems::populate_list() {
    // The ids are copied out before the rows are cleared, since the views they come from may not
    // outlive them.
    std::unordered_set<std::string, TextHash, std::equal_to<>> memory;
    for (const CustomListItem& it : items) {
        if (!it.selected) continue;
        const Value* id = it.unique_id();
        if (id && id->is_string()) memory.emplace(id->str());
    }

    container->beginResetModel();
    items.clear();
    // Rows hold plain pointers to styles, so the styles are released only once the rows are gone.
    styles_in_use_.clear();
    const StyleRecord* row_style = keep_style(style);

    // This local value must live as long as the function: the map and channel pointers below point
    // into it.
    const Value level = get_current_data();
    const Map* level_map = level.map();

    if (!current_path.empty()) {
        MapRef back = Map::make();
        back->set("name", "Back");
        back->set("item_type", "back");
        back->set("_unique_id", "back");
        back->set("_display_name", "Back");
        CustomListItem row(back, back);
        row.style = row.built_style = row_style;
        items.push_back(std::move(row));
    }

    const List* channels = nullptr;
    std::size_t group_count = 0;
    if (level_map) {
        const Value* ch = level_map->find("_channels");
        if (ch) channels = ch->list();  // a _channels that is no sequence shows no channels
        // Every key except _channels is a subgroup. The number only sizes the reservation.
        group_count = level_map->size() - (ch ? 1 : 0);
    } else {
        channels = level.list();  // a bare channel list
    }
    items.reserve(items.size() + group_count + (channels ? channels->size() : 0));

    if (level_map) {
        const std::string path_repr = python_list_repr(current_path) + "::";
        for (const Entry& e : *level_map) {
            if (e.key == std::string_view("_channels")) continue;
            MapRef entry = Map::make();
            entry->reserve(6);
            entry->set("name", Value(e.key.view()));
            entry->set("item_type", "group");
            entry->set("children", e.value);
            entry->set("key", Value(e.key.view()));
            // Inside News, the group Local gets the id ['News']::Local; at the root it would be
            // []::Local. The path is part of the id, so equal names on different levels do not
            // share a selection.
            std::string id = path_repr;
            id += e.key.view();
            entry->set("_unique_id", Value(std::move(id)));
            entry->set("_display_name", Value(e.key.view()));
            CustomListItem row(entry, entry);
            row.style = row.built_style = row_style;
            row.selected = !memory.empty() && memory.find(path_repr + e.key.str()) != memory.end();
            items.push_back(std::move(row));
        }
    }

    if (channels) {
        // Stamp first, then make the rows: the copies carry the new stamps.
        std::string prefix;
        for (std::size_t i = 0; i < current_path.size(); ++i) {
            if (i) prefix += "::";
            prefix += current_path[i];
        }
        // Channel ids join the plain path, not its list form: inside News and Local, a channel One
        // with url u1 gets News::Local::One::u1. At the root the prefix is just the two colons.
        // Equal name and url on one level give equal ids, so a remembered selection marks both
        // rows.
        prefix += "::";
        std::string scratch, scratch2, id;
        const Value unknown("Unknown");
        const Keys& k = keys();
        for (const Value& v : *channels) {
            // The stamps are written into the tree's own record, not into a copy.
            Map* rec = v.map();
            if (!rec) continue;  // entries that are no mapping are not shown
            // Both views are alive at the same time, hence the two scratch strings.
            const std::string_view name_text = text_or(*rec, k.name, "Unknown", scratch);
            const std::string_view url_text = text_or(*rec, k.url, "", scratch2);
            id.assign(prefix);
            id += name_text;
            id += "::";
            id += url_text;
            const Value* name = rec->find(k.name);
            // Taken by value before the sets, as the pointer to the name should not be relied on
            // while the record is being changed.
            Value display = name ? *name : unknown;
            rec->set(k.unique_id, Value(std::string_view(id)));
            rec->set(k.display_name, std::move(display));
        }
        const bool remember = !memory.empty();
        for (const Value& v : *channels) {
            const MapRef& rec = v.map_ref();
            // Skips the same entries as the stamping loop, so each row made here has an id.
            if (!rec) continue;
            CustomListItem& row = items.emplace_back(CustomListItem::channel_row(rec));
            row.style = row_style;
            row.built_style = row_style;
            if (remember) {
                const Value* id = rec->find(k.unique_id);
                row.selected = id && memory.find(id->str()) != memory.end();
            }
        }
    }

    // Views may read the rows as soon as the reset ends, so all rows, styles and selection flags
    // have to be in place by now.
    container->endResetModel();
    emit rows_changed();
}

void EditorCustomQListItems::open_group(const MapRef& group_data) {
    if (!group_data) return;
    const Value* key = group_data->find("key");
    // The level path may have been changed from outside (plug-ins): levels
    // whose position is not known show their top.
    scroll_stack_.resize(current_path.size(), 0);
    scroll_stack_.push_back(view_ ? view_->scroll_position() : 0);
    // The key is read before the rebuild. A record without one adds an empty path element.
    current_path.push_back(key ? value_as_text(*key) : std::string());
    populate_list();
    if (view_) view_->scroll_to(0);  // a level entered shows its top
}

void EditorCustomQListItems::go_back() {
    if (current_path.empty()) return;
    current_path.pop_back();
    // One more than the shortened path, so there is an entry to pop even if the history was lost;
    // a filled-in entry means the top. Leaving B in the example of open_group() yields 300 and
    // leaves 120 on the stack.
    scroll_stack_.resize(current_path.size() + 1, 0);
    const int position = scroll_stack_.back();
    scroll_stack_.pop_back();
    populate_list();
    // Scrolling comes after the rebuild because the bar's range depends on the rows now shown.
    if (view_) view_->scroll_to(position);  // back where that level was left
}

// Returns true only when the tap toggled a row. On false the view goes on to handle the Back row
// and the buttons.
bool EditorCustomQListItems::_on_item_touch(int row, const RowGeometry& geometry, const QPoint& pos) {
    if (row < 0 || std::size_t(row) >= items.size()) return false;
    const RowRegion region = hit_test(geometry, pos);
    if (region != RowRegion::Body) return false;  // outside, or a button box handles it
    CustomListItem& it = items[std::size_t(row)];
    if (it.item_type == "back") return false;
    it.selected = !it.selected;
    notify_row(row);
    emit selection_changed();
    return true;
}

void EditorCustomQListItems::set_row_selected(int row, bool value) {
    if (row < 0 || std::size_t(row) >= items.size()) return;
    items[std::size_t(row)].selected = value;
    notify_row(row);
    emit selection_changed();
}

void EditorCustomQListItems::notify_row(int row) {
    const QModelIndex idx = container->index(row);
    emit container->dataChanged(idx, idx);
}

void EditorCustomQListItems::clear_selection() {
    for (CustomListItem& it : items) it.selected = false;
    // An empty list has no last index to report. The selection signal is still sent, so listeners
    // hear of every call.
    if (!items.empty())
        emit container->dataChanged(container->index(0), container->index(int(items.size()) - 1));
    emit selection_changed();
}

std::vector<MapRef> EditorCustomQListItems::get_selected_items() const {
    std::vector<MapRef> out;
    // Results are in row order. A channel row gives its copied record, not the one in the tree, so
    // setting keys on it leaves the tree unchanged.
    for (const CustomListItem& it : items)
        if (it.selected && it.item_type != "back") out.push_back(it.data());
    return out;
}

void EditorCustomQListItems::select_items(bool select_value, std::string_view items_type) {
    const bool all = items_type == "all";
    // An unknown type is ignored without any signal. Back rows are skipped even for "all", as they
    // are not something to act on.
    if (!all && items_type != "channel" && items_type != "group") return;
    for (CustomListItem& it : items) {
        if (it.item_type == "back") continue;
        if (all || it.item_type == items_type) it.selected = select_value;
    }
    if (!items.empty())
        emit container->dataChanged(container->index(0), container->index(int(items.size()) - 1));
    emit selection_changed();
}

// Adds a row to the list only, not to the root data, so it disappears at the next rebuild. The
// caller's record is stamped directly.
void EditorCustomQListItems::add_item(const MapRef& data) {
    if (!data) return;
    const Value* type = data->find("item_type");
    const std::string_view t = type && type->is_string() ? type->str() : std::string_view();
    std::string scratch;
    if (t == "channel") {
        // Has no path prefix, unlike the ids given by populate_list(). The name is copied into the
        // id at once, which is why scratch can be reused for the url.
        std::string id(text_or(*data, "name", "Unknown", scratch));
        id += "::";
        id += text_or(*data, "url", "", scratch);
        const Value* name = data->find("name");
        const Value display = name ? *name : Value("Unknown");
        data->set("_unique_id", Value(std::move(id)));
        data->set("_display_name", display);
    } else if (t == "group") {
        std::string id = python_list_repr(current_path) + "::";
        id += text_or(*data, "name", "Unnamed", scratch);
        const Value* name = data->find("name");
        const Value display = name ? *name : Value("Unnamed");
        data->set("_unique_id", Value(std::move(id)));
        data->set("_display_name", display);
    }
    const int row = int(items.size());
    container->beginInsertRows({}, row, row);
    CustomListItem it(data, data);
    // Marks the row as not part of the tree: its buttons, the Enter key and a Back press on it
    // then do nothing.
    it.detached = true;
    it.style = it.built_style = keep_style(style);
    items.push_back(std::move(it));
    container->endInsertRows();
    emit rows_changed();
}

void EditorCustomQListItems::remove_item(const MapRef& data) {
    if (!data) return;
    const Value wanted(data);
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Compares whole records with Value's equality and removes the first match only. The root
        // data is left alone, so a row that came from it returns with the next rebuild.
        if (Value(items[i].data()) == wanted) {
            container->beginRemoveRows({}, int(i), int(i));
            items.erase(items.begin() + std::ptrdiff_t(i));
            container->endRemoveRows();
            emit rows_changed();
            return;
        }
    }
}

std::vector<MapRef> EditorCustomQListItems::get_all_items_flat() const {
    std::vector<MapRef> out;
    out.reserve(items.size());
    // Includes the Back row, and makes the copy for each channel row that does not have one yet,
    // so it costs more than reading the rows.
    for (const CustomListItem& it : items) out.push_back(it.data());
    return out;
}

const StyleRecord* EditorCustomQListItems::keep_style(const StyleRef& s) {
    // Keeps a reference for as long as rows may point at the style; each style is stored once. A
    // null style is passed on as null, and painting uses the fallback colours.
    if (s && std::find(styles_in_use_.begin(), styles_in_use_.end(), s) == styles_in_use_.end())
        styles_in_use_.push_back(s);
    return s.get();
}

void EditorCustomQListItems::set_style(StyleRef new_style) {
    style = std::move(new_style);
    // Registered before the rows point to it. The previous style also stays in the list, because
    // built_style still refers to it until populate_list() runs.
    keep_style(style);
    // Like apply_style on every row: name label and background follow at once;
    // counts, indicators and buttons keep their look until the next rebuild.
    for (CustomListItem& it : items) it.style = style.get();
    if (!items.empty())
        emit container->dataChanged(container->index(0), container->index(int(items.size()) - 1));
}

void EditorCustomQListItems::activate_button(int row, RowRegion region) {
    if (row < 0 || std::size_t(row) >= items.size()) return;
    const CustomListItem& it = items[std::size_t(row)];
    if (it.detached) return;
    // Copy what the action needs: the action may rebuild the rows.
    const MapRef entry = it.data();
    const MapRef tree_record = it.tree_record;
    const std::string type = it.item_type;
    if (type == "group") {
        if (region == RowRegion::OpenImage) open_group(entry);
        else if (region == RowRegion::EditImage && on_rename_group) on_rename_group(*this, entry);
    } else if (type == "channel") {
        // The callback gets the record from the tree rather than the row's copy, so an edit lands
        // in the data itself.
        if (region == RowRegion::EditImage && on_edit_channel && tree_record) on_edit_channel(*this, tree_record);
    }
}

}  // namespace vestrel
