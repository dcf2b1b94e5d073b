#include "app/ui/editor_list_view.h"

#include "app/ui/editor_list_model.h"
#include "app/ui/editor_row_delegate.h"
#include "app/ui/logo_cache.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

namespace vestrel {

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

}  // namespace vestrel
