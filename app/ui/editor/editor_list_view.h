// SPDX-License-Identifier: GPL-3.0-or-later
// The scroll view of the editor's level list.
#pragma once

#include "app/ui/editor/row_geometry.h"

#include <QColor>
#include <QListView>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <vector>

namespace vestrel {

class EditorListModel;
class EditorRowDelegate;

// Where dragged rows are let go: between two rows (before row `row`; the
// row count for after the last one) or onto the middle of a group row.
struct RowDrop {
    enum class Kind { None, Between, Onto };
    Kind kind = Kind::None;
    int row = -1;
    bool operator==(const RowDrop&) const = default;
};

// The rows of each kind, as the list lays them out (Back, groups, channels,
// then rows added from outside): [begin, end) of the group rows and of the
// channel rows that belong to the level. An empty kind has begin == end at
// the place its rows would stand.
struct RowSpans {
    int group_begin = 0, group_end = 0, channel_begin = 0, channel_end = 0;
};

// Shows the rows of an EditorListModel and turns presses and keys into
// signals; what they do is up to whoever listens (the list's controller).
//
// Keys move a current row, an index into the rows (so a key costs the same
// on any level): Up/Down/PageUp/PageDown/Home/End move it, with Shift they
// select the range from where the Shift run began; Space asks to flip the
// current row, Enter to act on it. A tap makes its row current; Shift+tap
// selects the range from the current row to the row tapped.
//
// Presses follow the editor's rules: a press waits kPressDelayMs to tell a
// tap from a drag; a drag scrolls and reaches no row. A tap is reported at
// once, without waiting for the release; a tap on a row button's image only
// arms it, and the button acts on a release over that same image.
//
// Moving rows: a press held still for kHoldMs on a group or channel row
// (not on its buttons) picks the row up; a drag started at once still
// scrolls, so scrolling by drag and by wheel work as before and the rows
// keep their look. A selected row carries the whole selection, an unselected
// one itself; once the carried rows move, the held row's tap is taken back
// (let go without moving, the press stays the tap it was). While carried, a line shows
// where the rows would land (or the group row they would go into is framed),
// the list scrolls when the pointer nears its top or bottom edge, and
// Escape puts everything back. Hit-testing is arithmetic on the fixed row
// pitch, so a move costs the same on a level of a million rows.
class EditorListView : public QListView {
    Q_OBJECT
public:
    explicit EditorListView(QWidget* parent = nullptr);

    // The model shown when it is a list of rows, else null.
    EditorListModel* rows_model() const;

    // Row geometry of a model row in viewport coordinates (empty when off screen).
    RowGeometry row_geometry(int row) const;

    // Vertical scroll position; scroll_to lays the rows out first, so it also
    // works right after a rebuild.
    int scroll_position() const;
    void scroll_to(int position);
    // Scrolls as little as needed to show the row (laying the rows out first).
    void scroll_to_row(int row);

    // ---- Room above the rows (the search field lies there while it shows) ----
    void set_top_inset(int pixels);
    // A bar kept under the rows, across the view's whole width (the path
    // bar); the rows keep their width and height, only fewer fit.
    void set_bottom_bar(QWidget* bar);
    QWidget* bottom_bar() const { return bottom_bar_; }

    // ---- The current row (the keyboard's place, drawn as a frame) ----
    // -1 when there is none. Set by the keys and by taps; a rebuild lets the
    // list's controller put it back on the same row.
    int current_row() const;
    // Makes row current (scrolling it into view when asked); -1 clears it.
    // The range started with Shift ends.
    void set_current_row(int row, bool scroll = true);
    // Where the range being selected with Shift started, -1 when none.
    int anchor_row() const { return anchor_; }

    // ---- What an empty list shows in its place ----
    void set_empty_text(const QString& text, const QColor& color = QColor(200, 200, 200));
    QString empty_text() const { return empty_text_; }
    // The text drawn now: the empty text while there are no rows, else empty.
    QString shown_hint() const;

    // How long a press waits to see whether it becomes a drag.
    static constexpr int kPressDelayMs = 55;
    // How long a press is held still to pick its row up.
    static constexpr int kHoldMs = 400;
    // Auto-scroll: the band at either edge and the largest step per tick.
    static constexpr int kEdgeBand = 48;
    static constexpr int kMaxScrollStep = 40;
    static constexpr int kScrollTickMs = 30;

    // ---- Moving rows ----
    bool is_moving_rows() const { return carry_.active; }
    const std::vector<int>& carried_rows() const { return carry_.rows; }
    RowDrop drop_target() const { return carry_.target; }
    // Where rows carried to viewport point pos would land (also used while
    // nothing is carried, e.g. by tests): spans are the list's row spans and
    // groups/channels the kinds carried.
    RowDrop drop_at(const QPoint& pos, const RowSpans& spans, bool groups, bool channels) const;
    static RowSpans row_spans(const EditorListModel& rows);

    // The rows change under a carry: it ends without a drop.
    void reset() override;

signals:
    // A tap on row `row` at pos (viewport coordinates); geometry is that row's.
    void row_pressed(int row, const vestrel::RowGeometry& geometry, const QPoint& pos);
    // The tap (reported first as row_pressed) was on the list's own Back row;
    // a row of the back kind added from outside does not count.
    void back_pressed();
    // The image of a row button was tapped and released over the same image.
    void row_button_released(int row, vestrel::RowRegion region);
    // Enter / Return without a current row: the selection's first group.
    void open_selected_requested();
    // Enter / Return on the current row.
    void row_activated(int row);
    // Space on the current row.
    void row_toggle_requested(int row);
    // Shift with a move or a tap: the range from anchor to old_end (both
    // included) becomes the range from anchor to new_end. On the first step
    // old_end is the anchor itself.
    void range_requested(int anchor, int old_end, int new_end);
    void go_back_requested();     // Backspace
    void select_all_requested();  // the platform's Select All (Ctrl+A)
    // Row `row`, picked up by a held press, started to move: was_selected is
    // its selection before the press (the tap that flipped it is taken back).
    void row_pickup(int row, bool was_selected);
    // Carried rows (ascending) were let go at drop.
    void rows_dropped(const std::vector<int>& rows, vestrel::RowDrop drop);

protected:
    void updateGeometries() override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    // Rows added or taken out under a carry end it without a drop.
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void dataChanged(const QModelIndex& top_left, const QModelIndex& bottom_right,
                     const QList<int>& roles = QList<int>()) override;
    void resizeEvent(QResizeEvent* e) override;
    bool viewportEvent(QEvent* e) override;

private:
    // Moves the current row to `row` (clamped), extending the range when
    // extend is set.
    void move_current(int row, bool extend);
    // Extends (or starts) the Shift range to row.
    void extend_range(int row);
    void place_bottom_bar();
    // Scrolls as little as needed to show row whole.
    void show_row(int row);
    void update_margins();
    int rows_per_page() const;
    void commit_press();
    void pick_up();
    void update_drop_target();
    void auto_scroll();
    void end_carry();
    // The drop line's y (viewport) for a drop between rows before `row`.
    int gap_y(int row) const;

    EditorRowDelegate* delegate_ = nullptr;
    int anchor_ = -1;     // the Shift range's first row
    int range_end_ = -1;  // its other end
    bool press_shift_ = false;
    int top_inset_ = 0;
    QPointer<QWidget> bottom_bar_;
    QString empty_text_;
    QColor empty_color_;
    QTimer press_timer_;
    bool press_pending_ = false;
    bool dragging_ = false;
    QPoint press_pos_;
    int press_scroll_ = 0;
    int armed_row_ = -1;
    RowRegion armed_region_ = RowRegion::Outside;

    QTimer hold_timer_;
    QTimer scroll_timer_;
    int press_row_ = -1;
    bool press_row_selected_ = false;  // before the press's tap
    struct Carry {
        bool active = false;
        std::vector<int> rows;  // ascending
        int pressed_row = -1;
        bool groups = false, channels = false;
        RowSpans spans;
        QPoint pos, start;
        bool moved = false;  // went further than a tap's jitter since pick-up
        RowDrop target;
    } carry_;
};

}  // namespace vestrel
