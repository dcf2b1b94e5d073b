// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/editor/editor_list_view.h"

#include "app/ui/editor/editor_list_model.h"
#include "app/ui/editor/editor_row_delegate.h"
#include "app/ui/editor/logo_cache.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>

namespace vestrel {

namespace {

const QColor kDropColor(80, 160, 255);
const QColor kCarriedShade(0, 0, 0, 110);
// The current row's frame: warm, so it reads on the dark and the light rows
// and is not taken for the blue of a selection or of a drop.
const QColor kCurrentFrame(255, 190, 60);
constexpr int kCurrentFrameWidth = 2;

}  // namespace

EditorListView::EditorListView(QWidget* parent) : QListView(parent) {
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // The current row scrolls into view only where a key asks for it: a
    // rebuild that puts it back must not move the list.
    setAutoScroll(false);
    setMouseTracking(false);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);  // the screen's background shows through
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Window, Qt::transparent);
    setPalette(pal);
    verticalScrollBar()->setSingleStep(25);
    delegate_ = new EditorRowDelegate(this);
    setItemDelegate(delegate_);
    press_timer_.setSingleShot(true);
    press_timer_.setInterval(kPressDelayMs);
    connect(&press_timer_, &QTimer::timeout, this, &EditorListView::commit_press);
    hold_timer_.setSingleShot(true);
    hold_timer_.setInterval(kHoldMs);
    connect(&hold_timer_, &QTimer::timeout, this, &EditorListView::pick_up);
    scroll_timer_.setInterval(kScrollTickMs);
    connect(&scroll_timer_, &QTimer::timeout, this, &EditorListView::auto_scroll);
    // Whatever scrolls under carried rows (the edge, the wheel) moves the target.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (carry_.active) update_drop_target();
    });
    connect(&LogoCache::instance(), &LogoCache::logo_ready, viewport(), [this] { viewport()->update(); });
}

void EditorListView::updateGeometries() {
    QListView::updateGeometries();
    // Every row is laid out 70 px high plus the 5 px gap below it; the last
    // row has no gap below, so n rows take 70n + 5(n - 1) px to scroll through.
    // Worked out from the pitch rather than taken off QListView's range:
    // that one is not set again at every call, and taking the gap off twice
    // would hide the last row's bottom.
    QScrollBar* bar = verticalScrollBar();
    const int n = model() ? model()->rowCount() : 0;
    if (n > 0) {
        constexpr int pitch = RowGeometry::kHeight + EditorRowDelegate::kRowGap;
        const qint64 content = qint64(n) * pitch - EditorRowDelegate::kRowGap;
        bar->setRange(0, int(std::clamp<qint64>(content - viewport()->height(), 0, INT_MAX)));
        bar->setPageStep(viewport()->height());
    }
}

EditorListModel* EditorListView::rows_model() const { return qobject_cast<EditorListModel*>(model()); }

RowGeometry EditorListView::row_geometry(int row) const {
    const EditorListModel* rows = rows_model();
    const CustomListItem* it = rows ? rows->item(row) : nullptr;
    if (!it) return {};
    const QRect r = visualRect(rows->index(row));
    if (r.isEmpty()) return {};
    return RowGeometry::compute(QRect(r.x(), r.y(), viewport()->width(), RowGeometry::kHeight), it->item_type);
}

int EditorListView::scroll_position() const { return verticalScrollBar()->value(); }

void EditorListView::scroll_to_row(int row) {
    if (!model() || row < 0 || row >= model()->rowCount()) return;
    doItemsLayout();
    scrollTo(model()->index(row, 0), QAbstractItemView::EnsureVisible);
}

void EditorListView::scroll_to(int position) {
    // A model reset lays the rows out later; the range must be right now.
    doItemsLayout();
    verticalScrollBar()->setValue(position);
}

void EditorListView::set_top_inset(int pixels) {
    top_inset_ = pixels;
    update_margins();
}

void EditorListView::set_bottom_bar(QWidget* bar) {
    if (bottom_bar_ && bottom_bar_ != bar) bottom_bar_->hide();
    bottom_bar_ = bar;
    if (bar) {
        bar->setParent(this);
        bar->show();
    }
    update_margins();
}

void EditorListView::update_margins() {
    const int bottom = bottom_bar_ ? bottom_bar_->height() : 0;
    setViewportMargins(0, top_inset_, 0, bottom);
    place_bottom_bar();
}

void EditorListView::place_bottom_bar() {
    if (!bottom_bar_) return;
    // Under the viewport, as wide as it: the scroll bar runs down beside it.
    const QRect r = contentsRect();
    const QRect v = viewport()->geometry();
    const int h = bottom_bar_->height();
    bottom_bar_->setGeometry(v.x(), r.bottom() + 1 - h, v.width(), h);
    bottom_bar_->raise();
}

void EditorListView::resizeEvent(QResizeEvent* e) {
    QListView::resizeEvent(e);
    place_bottom_bar();
}

bool EditorListView::viewportEvent(QEvent* e) {
    // The viewport narrows when the scroll bar comes and goes: the bar follows.
    if (e->type() == QEvent::Resize) place_bottom_bar();
    return QListView::viewportEvent(e);
}

int EditorListView::current_row() const {
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.row() : -1;
}

void EditorListView::set_current_row(int row, bool scroll) {
    anchor_ = range_end_ = -1;
    QItemSelectionModel* sel = selectionModel();
    if (!sel || !model()) return;
    if (row < 0 || row >= model()->rowCount()) {
        sel->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
        return;
    }
    const QModelIndex i = model()->index(row, 0);
    sel->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
    if (scroll) show_row(row);
}

void EditorListView::show_row(int row) {
    // Arithmetic on the fixed pitch, not a layout of the rows: a key on a
    // level of 100,000 rows costs what it costs on ten.
    constexpr int pitch = RowGeometry::kHeight + EditorRowDelegate::kRowGap;
    QScrollBar* bar = verticalScrollBar();
    const int top = row * pitch, bottom = top + RowGeometry::kHeight;
    const int h = viewport()->height();
    if (top < bar->value()) bar->setValue(top);
    else if (bottom > bar->value() + h) bar->setValue(bottom - h);
}

void EditorListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // Screen readers follow the current row (QListView would do the same
    // only while the list has the keys; a row set by a tap counts too).
    if (QAccessible::isActive() && current.isValid()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(current.row());
        QAccessible::updateAccessibility(&event);
    }
    QAbstractItemView::currentChanged(current, previous);
    // The frame moves: only the two rows change.
    if (previous.isValid()) viewport()->update(visualRect(previous));
    if (current.isValid()) viewport()->update(visualRect(current));
}

void EditorListView::dataChanged(const QModelIndex& top_left, const QModelIndex& bottom_right,
                                 const QList<int>& roles) {
    // Every row has the same size whatever it shows, so a changed row only
    // needs painting; QListView would lay out the whole level again (a
    // selection flip on 100,000 rows would cost as much as a rebuild), and
    // QAbstractItemView works out the screen region of every row of a range
    // (a third of a second for a million). Rows have no editors to update.
    if (top_left.row() != bottom_right.row()) {
        viewport()->update();
        return;
    }
    QAbstractItemView::dataChanged(top_left, bottom_right, roles);
}

int EditorListView::rows_per_page() const {
    constexpr int pitch = RowGeometry::kHeight + EditorRowDelegate::kRowGap;
    return std::max(1, viewport()->height() / pitch);
}

void EditorListView::move_current(int row, bool extend) {
    const int n = model() ? model()->rowCount() : 0;
    if (n == 0) return;
    row = std::clamp(row, 0, n - 1);
    if (extend) {
        extend_range(row);
        return;
    }
    set_current_row(row);
}

void EditorListView::extend_range(int row) {
    // The range starts at the current row (or at the row itself when there
    // is none); each step reports the range it replaces, so a shrinking range
    // gives back the rows it left.
    const int from = current_row();
    if (anchor_ < 0) anchor_ = range_end_ = from >= 0 ? from : row;
    const int anchor = anchor_, old_end = range_end_;
    QItemSelectionModel* sel = selectionModel();
    if (sel) sel->setCurrentIndex(model()->index(row, 0), QItemSelectionModel::NoUpdate);
    show_row(row);
    anchor_ = anchor;  // setting the current row keeps the range going
    range_end_ = row;
    emit range_requested(anchor, old_end, row);
}

QString EditorListView::shown_hint() const { return (!model() || model()->rowCount() == 0) ? empty_text_ : QString(); }

void EditorListView::set_empty_text(const QString& text, const QColor& color) {
    if (text == empty_text_ && color == empty_color_) return;
    empty_text_ = text;
    empty_color_ = color;
    viewport()->update();
}

void EditorListView::mousePressEvent(QMouseEvent* e) {
    setFocus(Qt::MouseFocusReason);
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    press_shift_ = e->modifiers().testFlag(Qt::ShiftModifier);
    // Wait a moment to tell a tap from a drag: a drag scrolls and reaches no row.
    press_pending_ = true;
    dragging_ = false;
    armed_row_ = -1;
    press_pos_ = e->position().toPoint();
    press_scroll_ = verticalScrollBar()->value();
    press_timer_.start();
    // Read before the tap flips it: a row picked up gets it back.
    const EditorListModel* rows = rows_model();
    press_row_ = rows ? indexAt(press_pos_).row() : -1;
    const CustomListItem* it = rows ? rows->item(press_row_) : nullptr;
    press_row_selected_ = it && it->selected;
    hold_timer_.start();
    e->accept();
}

void EditorListView::mouseDoubleClickEvent(QMouseEvent* e) {
    // The second click of a quick pair is a press like any other.
    mousePressEvent(e);
}

void EditorListView::commit_press() {
    if (!press_pending_) return;
    press_pending_ = false;
    press_timer_.stop();
    const EditorListModel* rows = rows_model();
    if (!rows) return;
    const QPoint pos = press_pos_;
    const int row = indexAt(pos).row();
    const CustomListItem* it = rows->item(row);
    if (!it) return;
    const RowGeometry g = row_geometry(row);
    // Read the row before reporting the tap: a listener may rebuild the rows.
    const bool back = it->item_type == "back";
    const bool own_back = back && !it->detached;
    const RowRegion region = hit_test(g, pos);
    if (!back && region == RowRegion::Body) {
        if (press_shift_) {
            extend_range(row);  // Shift+tap: the range instead of a flip
            return;
        }
        set_current_row(row, false);
    }
    emit row_pressed(row, g, pos);
    if (back) {
        // Only the list's own Back row leads up; one added by add_item does nothing.
        if (own_back && g.row.contains(pos)) emit back_pressed();
        return;
    }
    if (region == RowRegion::EditImage || region == RowRegion::OpenImage) {
        armed_row_ = row;
        armed_region_ = region;
    }
}

void EditorListView::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (carry_.active) {
        carry_.pos = pos;
        if (!carry_.moved && (pos - carry_.start).manhattanLength() > QApplication::startDragDistance()) {
            carry_.moved = true;
            // Now it is a move, not a long tap: the tap's flip is taken back.
            const EditorListModel* rows = rows_model();
            const CustomListItem* it = rows ? rows->item(carry_.pressed_row) : nullptr;
            if (it && it->selected != press_row_selected_) emit row_pickup(carry_.pressed_row, press_row_selected_);
        }
        update_drop_target();
        e->accept();
        return;
    }
    // Moved before the hold ran out: a scroll or a tap, never a pick-up.
    if (hold_timer_.isActive() && (pos - press_pos_).manhattanLength() > QApplication::startDragDistance())
        hold_timer_.stop();
    if (press_pending_ && (pos - press_pos_).manhattanLength() > QApplication::startDragDistance()) {
        press_pending_ = false;
        press_timer_.stop();
        dragging_ = true;
    }
    if (dragging_) verticalScrollBar()->setValue(press_scroll_ - (pos.y() - press_pos_.y()));
    e->accept();
}

void EditorListView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    hold_timer_.stop();
    if (carry_.active) {
        const std::vector<int> carried = std::move(carry_.rows);
        const RowDrop drop = carry_.target;
        // Let go where it was picked up: nothing to do.
        const bool moved = carry_.moved;
        end_carry();
        armed_row_ = -1;
        dragging_ = false;
        e->accept();
        if (moved && drop.kind != RowDrop::Kind::None) emit rows_dropped(carried, drop);
        return;
    }
    if (press_pending_) commit_press();
    const int row = armed_row_;
    const RowRegion region = armed_region_;
    armed_row_ = -1;
    dragging_ = false;
    e->accept();
    if (row < 0) return;
    // The button acts only when released over the image it was pressed on.
    const RowGeometry g = row_geometry(row);
    if (hit_test(g, e->position().toPoint()) == region) emit row_button_released(row, region);
}

void EditorListView::keyPressEvent(QKeyEvent* e) {
    if (carry_.active && e->key() == Qt::Key_Escape) {
        end_carry();  // the rows stay where they were; the release that follows does nothing
        e->accept();
        return;
    }
    if (!rows_model()) {
        QListView::keyPressEvent(e);
        return;
    }
    switch (e->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
        // A modifier on its own: QAbstractItemView would search the rows
        // for it, a walk over the level.
        e->ignore();
        return;
    default: break;
    }
    const int n = model()->rowCount();
    const int cur = current_row();
    const bool shift = e->modifiers().testFlag(Qt::ShiftModifier);
    const bool plain = !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // Without a current row the first move lands on the first row (or, for
    // End, the last).
    auto step = [&](int delta) { move_current(cur < 0 ? 0 : cur + delta, shift); };
    switch (plain ? e->key() : 0) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (cur >= 0) emit row_activated(cur);
        else emit open_selected_requested();
        break;
    case Qt::Key_Backspace: emit go_back_requested(); break;
    case Qt::Key_Space:
        if (cur >= 0) {
            anchor_ = range_end_ = -1;
            emit row_toggle_requested(cur);
            if (QAccessible::isActive()) {
                // Its text says whether it is selected: a reader reads it again.
                QAccessibleEvent event(this, QAccessible::NameChanged);
                event.setChild(cur);
                QAccessible::updateAccessibility(&event);
            }
        }
        break;
    case Qt::Key_Up: step(-1); break;
    case Qt::Key_Down: step(1); break;
    case Qt::Key_PageUp: step(-rows_per_page()); break;
    case Qt::Key_PageDown: step(rows_per_page()); break;
    case Qt::Key_Home: move_current(0, shift); break;
    case Qt::Key_End: move_current(n - 1, shift); break;
    default:
        if (e->matches(QKeySequence::SelectAll)) {
            emit select_all_requested();
            break;
        }
        QListView::keyPressEvent(e);
        return;
    }
    e->accept();
}

// ---------------------------------------------------------------------------
// Moving rows by press-and-hold.

RowSpans EditorListView::row_spans(const EditorListModel& model) {
    const ShownRows& rows = model.rows();
    const int n = int(rows.size());
    RowSpans s;
    int i = 0;
    while (i < n && rows[std::size_t(i)].item_type == "back" && !rows[std::size_t(i)].detached) ++i;
    s.group_begin = s.group_end = i;
    while (i < n && rows[std::size_t(i)].item_type == "group" && !rows[std::size_t(i)].detached) s.group_end = ++i;
    s.channel_begin = s.channel_end = i;
    while (i < n && rows[std::size_t(i)].item_type == "channel" && !rows[std::size_t(i)].detached) s.channel_end = ++i;
    return s;
}

RowDrop EditorListView::drop_at(const QPoint& pos, const RowSpans& spans, bool groups, bool channels) const {
    const EditorListModel* rows = rows_model();
    const int n = rows ? rows->rowCount() : 0;
    if (n == 0 || (!groups && !channels)) return {};
    // Rows stand at a fixed pitch from the top of the content.
    constexpr int pitch = RowGeometry::kHeight + EditorRowDelegate::kRowGap;
    const int y = std::clamp(pos.y(), 0, std::max(0, viewport()->height() - 1)) + verticalScrollBar()->value();
    const int r = y / pitch, off = y % pitch;
    int gap = n;
    if (r < n) {
        // The middle half of a group row takes the rows in; its edges and
        // every other row say "between".
        const bool group_row = r >= spans.group_begin && r < spans.group_end;
        if (group_row && off >= RowGeometry::kHeight / 4 && off < RowGeometry::kHeight * 3 / 4)
            return {RowDrop::Kind::Onto, r};
        gap = off < RowGeometry::kHeight / 2 ? r : r + 1;
    }
    // Groups stay among the groups and channels among the channels: the line
    // keeps to where the carried kinds can go.
    const int lo = groups ? spans.group_begin : spans.channel_begin;
    const int hi = channels ? spans.channel_end : spans.group_end;
    return {RowDrop::Kind::Between, std::clamp(gap, lo, std::max(lo, hi))};
}

void EditorListView::pick_up() {
    const EditorListModel* rows = rows_model();
    const CustomListItem* it = rows ? rows->item(press_row_) : nullptr;
    if (!it || dragging_ || carry_.active || it->detached) return;
    if (it->item_type != "group" && it->item_type != "channel") return;
    if (hit_test(row_geometry(press_row_), press_pos_) != RowRegion::Body) return;  // the buttons keep their press
    const int row = press_row_;
    if (press_pending_) commit_press();  // the tap comes first, as for any press
    rows = rows_model();
    it = rows ? rows->item(row) : nullptr;
    if (!it) return;
    armed_row_ = -1;

    Carry c;
    c.pressed_row = row;
    if (press_row_selected_) {
        // A row that was selected brings the whole selection, as a block in
        // its order; the tap has just unselected the row itself.
        const ShownRows& all = rows->rows();
        for (std::size_t i = 0; i < all.size(); ++i) {
            const CustomListItem& r = all[i];
            if (r.detached || (r.item_type != "group" && r.item_type != "channel")) continue;
            if (r.selected || int(i) == row) c.rows.push_back(int(i));
        }
    } else {
        c.rows.push_back(row);
    }
    for (int r : c.rows) {
        const bool group = rows->item(r)->item_type == "group";
        c.groups = c.groups || group;
        c.channels = c.channels || !group;
    }
    c.spans = row_spans(*rows);
    c.pos = c.start = press_pos_;
    c.active = true;
    carry_ = std::move(c);
    viewport()->setCursor(Qt::ClosedHandCursor);
    scroll_timer_.start();
    update_drop_target();
    viewport()->update();
}

void EditorListView::update_drop_target() {
    const RowDrop t = drop_at(carry_.pos, carry_.spans, carry_.groups, carry_.channels);
    if (t == carry_.target) return;
    carry_.target = t;
    viewport()->update();
}

void EditorListView::auto_scroll() {
    if (!carry_.active) return;
    const int y = carry_.pos.y(), h = viewport()->height();
    int step = 0;
    // Faster the nearer the edge (or the further past it).
    if (y < kEdgeBand) step = -std::max(1, (kEdgeBand - y) * kMaxScrollStep / kEdgeBand);
    else if (y >= h - kEdgeBand) step = std::max(1, (y - (h - kEdgeBand)) * kMaxScrollStep / kEdgeBand);
    step = std::clamp(step, -kMaxScrollStep, kMaxScrollStep);
    if (step) verticalScrollBar()->setValue(verticalScrollBar()->value() + step);
}

void EditorListView::end_carry() {
    hold_timer_.stop();
    if (!carry_.active) return;
    carry_ = Carry{};
    scroll_timer_.stop();
    viewport()->unsetCursor();
    viewport()->update();
}

int EditorListView::gap_y(int row) const {
    constexpr int pitch = RowGeometry::kHeight + EditorRowDelegate::kRowGap;
    // The middle of the gap above the row; the last row has no gap below.
    const int n = model() ? model()->rowCount() : 0;
    const int content = row >= n ? n * pitch - EditorRowDelegate::kRowGap + 2 : row * pitch - 3;
    return content - verticalScrollBar()->value();
}

void EditorListView::paintEvent(QPaintEvent* e) {
    QListView::paintEvent(e);
    const EditorListModel* rows = rows_model();
    if (!rows) return;
    QPainter p(viewport());
    if (rows->rowCount() == 0 && !empty_text_.isEmpty()) {
        // An empty list says what to do in its place.
        QFont f = font();
        f.setPointSizeF(f.pointSizeF() * 1.4);
        p.setFont(f);
        p.setPen(empty_color_);
        p.drawText(viewport()->rect().adjusted(40, 40, -40, -40), Qt::AlignCenter | Qt::TextWordWrap, empty_text_);
        return;
    }
    if (const QModelIndex cur = currentIndex(); cur.isValid()) {
        // Inside the row: the row keeps its size, the frame only lies on it.
        const QRect r = visualRect(cur);
        if (!r.isEmpty()) {
            p.setPen(QPen(kCurrentFrame, kCurrentFrameWidth));
            p.setBrush(Qt::NoBrush);
            const int in = kCurrentFrameWidth / 2;
            p.drawRect(
                QRect(r.x(), r.y(), viewport()->width(), RowGeometry::kHeight).adjusted(in, in, -in - 1, -in - 1));
        }
    }
    if (!carry_.active) return;
    constexpr int pitch = RowGeometry::kHeight + EditorRowDelegate::kRowGap;
    const int top = verticalScrollBar()->value();
    const int n = rows->rowCount();
    const int w = viewport()->width();
    // Carried rows on screen are dimmed (only those: a search in the sorted rows).
    const int first = std::max(0, top / pitch), last = std::min(n - 1, (top + viewport()->height()) / pitch);
    for (int r = first; r <= last; ++r)
        if (std::binary_search(carry_.rows.begin(), carry_.rows.end(), r))
            p.fillRect(QRect(0, r * pitch - top, w, RowGeometry::kHeight), kCarriedShade);
    if (carry_.target.kind == RowDrop::Kind::Between) {
        const int y = std::clamp(gap_y(carry_.target.row), 1, std::max(1, viewport()->height() - 2));
        p.fillRect(QRect(0, y - 1, w, 3), kDropColor);
    } else if (carry_.target.kind == RowDrop::Kind::Onto) {
        p.setPen(QPen(kDropColor, 3));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(1, carry_.target.row * pitch - top + 1, w - 3, RowGeometry::kHeight - 3));
    }
}

void EditorListView::focusOutEvent(QFocusEvent* e) {
    end_carry();  // a pop-up or another window took the keys: Escape could not reach us
    QListView::focusOutEvent(e);
}

void EditorListView::reset() {
    end_carry();
    anchor_ = range_end_ = -1;  // the rows the range stood on are gone
    QListView::reset();
}

void EditorListView::rowsInserted(const QModelIndex& parent, int start, int end) {
    end_carry();
    QListView::rowsInserted(parent, start, end);
}

void EditorListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    end_carry();
    QListView::rowsAboutToBeRemoved(parent, start, end);
}

}  // namespace vestrel
