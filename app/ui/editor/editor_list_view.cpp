#include "app/ui/editor/editor_list_view.h"

#include "app/ui/editor/editor_list_model.h"
#include "app/ui/editor/editor_row_delegate.h"
#include "app/ui/editor/logo_cache.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace vestrel {

namespace {

const QColor kDropColor(80, 160, 255);
const QColor kCarriedShade(0, 0, 0, 110);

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
    QScrollBar* bar = verticalScrollBar();
    if (model() && model()->rowCount() > 0 && bar->maximum() > 0)
        bar->setRange(0, std::max(0, bar->maximum() - EditorRowDelegate::kRowGap));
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
    QScrollBar* bar = verticalScrollBar();
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: emit open_selected_requested(); break;
    case Qt::Key_Backspace: emit go_back_requested(); break;
    case Qt::Key_Up: bar->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case Qt::Key_Down: bar->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    case Qt::Key_PageUp: bar->triggerAction(QAbstractSlider::SliderPageStepSub); break;
    case Qt::Key_PageDown: bar->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
    case Qt::Key_Home: bar->triggerAction(QAbstractSlider::SliderToMinimum); break;
    case Qt::Key_End: bar->triggerAction(QAbstractSlider::SliderToMaximum); break;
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
    if (!carry_.active) return;
    const EditorListModel* rows = rows_model();
    if (!rows) return;
    QPainter p(viewport());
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
