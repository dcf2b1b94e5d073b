// The scroll view of the editor's level list.
#pragma once

#include "app/ui/row_geometry.h"

#include <QListView>
#include <QPoint>
#include <QTimer>

namespace vestrel {

class EditorListModel;
class EditorRowDelegate;

// Shows the rows of an EditorListModel and turns presses and keys into
// signals; what they do is up to whoever listens (the list's controller).
//
// Presses follow the editor's rules: a press waits kPressDelayMs to tell a
// tap from a drag; a drag scrolls and reaches no row. A tap is reported at
// once, without waiting for the release; a tap on a row button's image only
// arms it, and the button acts on a release over that same image.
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
    void set_top_inset(int pixels) { setViewportMargins(0, pixels, 0, 0); }

    // How long a press waits to see whether it becomes a drag.
    static constexpr int kPressDelayMs = 55;

signals:
    // A tap on row `row` at pos (viewport coordinates); geometry is that row's.
    void row_pressed(int row, const vestrel::RowGeometry& geometry, const QPoint& pos);
    // The tap (reported first as row_pressed) was on the list's own Back row;
    // a row of the back kind added from outside does not count.
    void back_pressed();
    // The image of a row button was tapped and released over the same image.
    void row_button_released(int row, vestrel::RowRegion region);
    void open_selected_requested();  // Enter / Return
    void go_back_requested();        // Backspace
    void select_all_requested();     // the platform's Select All (Ctrl+A)

protected:
    void updateGeometries() override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void commit_press();

    EditorRowDelegate* delegate_ = nullptr;
    QTimer press_timer_;
    bool press_pending_ = false;
    bool dragging_ = false;
    QPoint press_pos_;
    int press_scroll_ = 0;
    int armed_row_ = -1;
    RowRegion armed_region_ = RowRegion::Outside;
};

}  // namespace vestrel
