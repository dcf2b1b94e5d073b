// The level list view of the editor and its rows.
//
// EditorCustomQListItems is a controller, not a widget: it holds the playlist
// tree by reference plus a level path into it, and rebuilds the rows of the
// level shown from the tree on every populate_list(). Rows are light records
// (CustomListItem) held in a list model and painted by one delegate, so a
// level of 100,000 channels costs no widget per row and scrolling paints only
// the rows on screen.
#pragma once

#include "app/document/value.h"
#include "app/ui/style_manager.h"

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QHash>
#include <QListView>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStyledItemDelegate>
#include <QTimer>

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class QObject;

namespace vestrel {

// Folder of the row pictures; they are compiled in as resources under ":/".
inline constexpr const char* ICON_PATH = "app/icons/";

struct FieldIcon {
    const char* field;
    const char* icon;
};

// Channel fields that show an indicator on their row, in strip order.
inline constexpr std::array<FieldIcon, 9> FIELD_ICONS{{
    {"radio", "radio.png"},
    {"tvg-id", "id.png"},
    {"tvg-logo", "logo.png"},
    {"tvg-country", "country.png"},
    {"tvg-language", "language.png"},
    {"tvg-url", "url.png"},
    {"tvg-rec", "rec.png"},
    {"tvg-chno", "chno.png"},
    {"url", "url.png"},
}};

// Renders text the way Python's repr() renders a str: the level path part of
// a group id is such a rendering of the list of keys.
std::string python_str_repr(std::string_view utf8);
// "[" + repr(key) joined by ", " + "]".
std::string python_list_repr(const std::vector<std::string>& keys);
// Text of a value where it stands in an id or a label (numbers keep their
// JSON text, true/false/null read as Python prints them).
std::string value_as_text(const Value& v);
// True when a channel field counts as filled for the indicators and the
// logo address: present and not false, null, 0 or empty text.
bool value_is_truthy(const Value& v);

// What a row shows, read from its entry record.
struct Indicator {
    const char* field;
    const char* icon;
    bool red;  // the logo indicator of a record whose logo_valid is false
};
// Channels directly in a group's content: its _channels, or the entries of a
// bare channel list; 0 for anything else.
int group_channel_count(const Value& children);
// The indicator strip of a channel row, in strip order.
std::vector<Indicator> channel_indicators(const Map& record);
// The name label: the record's name ("Unnamed" without one).
QString row_name_text(const Map& record);
// tvg-logo, or logo when tvg-logo is missing or empty; empty when neither.
QString channel_logo_address(const Map& record);

// The square image button of group and channel rows: a 70 x 70 box with 5 px
// padding, a 60 x 60 background square and the image at 0.9 of the inner area.
// Only geometry lives here; the delegate paints it.
struct BorderedIconButton {
    static constexpr int kSize = 70;
    static constexpr int kPadding = 5;
    static constexpr double kImageShare = 0.9;

    QRect box;  // the whole 70 x 70 box

    QRect bg_rect() const { return box.adjusted(kPadding, kPadding, -kPadding, -kPadding); }
    QRect image_rect() const;
};

// A row's style: shared by all rows of one rebuild; null stands for "no
// style given" (every colour then takes its fallback).
using StyleRef = std::shared_ptr<const StyleRecord>;

// One row of the list: the entry record it shows plus its selection.
//
// A channel row's entry record (the shallow copy of the tree record with
// item_type "channel") is made when it is first asked for: copying every
// record of a 100,000-channel level at each rebuild would cost more than the
// rebuild itself, and only the rows on screen and the selected ones are ever
// read. Until then the row stands on the tree record it was built from.
struct CustomListItem {
    std::string item_type = "channel";  // "channel", "group", "back" or anything else
    bool selected = false;
    MapRef tree_record;     // channel rows: the record in the tree that edits change
    bool detached = false;  // made by add_item: its buttons do nothing
    // Styles, kept alive by the list view (null: no style given).
    const StyleRecord* style = nullptr;        // applied: name label and background
    const StyleRecord* built_style = nullptr;  // built with: count, indicators, buttons

    CustomListItem() = default;
    // A row for an entry record given as is (Back, group, add_item). node is
    // the record as passed, null when none was.
    CustomListItem(MapRef data, MapRef node);
    // A channel row over a stamped tree record.
    static CustomListItem channel_row(MapRef tree_record);

    // The entry record shown (never null).
    const MapRef& data() const;
    // The record as passed at construction (for channel rows the entry
    // record), null when none was passed.
    MapRef node() const { return has_node_ ? data() : nullptr; }
    // The record's _unique_id, without making the entry record.
    const Value* unique_id() const;

private:
    mutable MapRef data_;
    bool has_node_ = false;
};

// Geometry of one row inside its rectangle, shared by painting and press
// handling so both always agree.
struct RowGeometry {
    static constexpr int kHeight = 70;
    static constexpr int kIconWidth = 70;
    static constexpr int kCountWidth = 180;
    static constexpr int kIndicatorsWidth = 150;
    static constexpr int kIndicatorWidth = 24;

    QRect row, icon, label, count, indicators;
    BorderedIconButton edit, open;
    bool has_edit = false, has_open = false;

    static RowGeometry compute(const QRect& row_rect, std::string_view item_type);
    // A group's count that is wider than its 180 px (large groups) takes
    // the room it needs from the name label, so the number is never cut.
    void fit_count(int text_width);
    // Cells of the indicator strip for n filled indicators. Up to six keep
    // their 24 px; more share the 150 px equally so none is cut off.
    std::vector<QRect> indicator_cells(int n) const;
};

// Which part of a row a point falls on.
enum class RowRegion { Outside, Body, EditImage, EditMargin, OpenImage, OpenMargin };
RowRegion hit_test(const RowGeometry& g, const QPoint& p);

class EditorCustomQListItems;

// The container that receives the rows: a list model over the controller's
// items. It owns nothing of its own; the controller drives its resets.
class EditorListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit EditorListModel(QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const CustomListItem* item(int row) const;

private:
    friend class EditorCustomQListItems;
    EditorCustomQListItems* owner_ = nullptr;
};

// Paints a row exactly as laid out by RowGeometry.
class EditorRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit EditorRowDelegate(EditorCustomQListItems* owner, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void clear_cache() { pixmaps_.clear(); }
    void set_owner(EditorCustomQListItems* owner) { owner_ = owner; }

    static constexpr int kRowGap = 5;  // space between rows

private:
    QPixmap icon(const QString& file, const QSize& size, const Rgba* tint, qreal dpr) const;
    QPointer<EditorCustomQListItems> owner_;
    mutable QHash<QString, QPixmap> pixmaps_;
};

// The scroll view showing the rows. Presses follow the editor's rules: a
// press that turns into a drag scrolls and reaches no row; otherwise the
// press goes to the controller (selection, Back) or arms a row button, which
// acts on release over its image.
class EditorListView : public QListView {
    Q_OBJECT
public:
    explicit EditorListView(QWidget* parent = nullptr);
    // Shows the controller's model and sends presses to it.
    void set_controller(EditorCustomQListItems* owner);
    EditorCustomQListItems* controller() const { return owner_; }

    // Row geometry of a model row in viewport coordinates (empty when off screen).
    RowGeometry row_geometry(int row) const;

    // Vertical scroll position; scroll_to lays the rows out first, so it also
    // works right after a rebuild.
    int scroll_position() const;
    void scroll_to(int position);

    // How long a press waits to see whether it becomes a drag.
    static constexpr int kPressDelayMs = 55;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void commit_press();

    QPointer<EditorCustomQListItems> owner_;
    EditorRowDelegate* delegate_ = nullptr;
    QTimer press_timer_;
    bool press_pending_ = false;
    bool dragging_ = false;
    QPoint press_pos_;
    int press_scroll_ = 0;
    int armed_row_ = -1;
    RowRegion armed_region_ = RowRegion::Outside;
};

class EditorCustomQListItems : public QObject {
    Q_OBJECT
public:
    // container may be null: the controller then makes its own model (tests,
    // benchmarks). parent is the editor window; the list view does not use it.
    EditorCustomQListItems(EditorListModel* container, StyleRef style, QObject* parent);
    explicit EditorCustomQListItems(StyleRef style = {}, QObject* parent = nullptr);
    ~EditorCustomQListItems() override;

    // Fields
    EditorListModel* container = nullptr;
    QObject* parent_window = nullptr;
    std::vector<CustomListItem> items;
    Value data_root;
    std::vector<std::string> current_path;
    StyleRef style;

    // Operations
    void load_data(Value data);
    Value get_current_data() const;
    void populate_list();
    void open_group(const MapRef& group_data);
    void go_back();
    // Press at `pos` (viewport coordinates) on the row `row` of `view`.
    // True when the press was consumed (selection flipped).
    bool _on_item_touch(int row, const RowGeometry& geometry, const QPoint& pos);
    void clear_selection();
    std::vector<MapRef> get_selected_items() const;
    void select_items(bool select_value = true, std::string_view items_type = "all");
    void add_item(const MapRef& data);
    void remove_item(const MapRef& data);
    std::vector<MapRef> get_all_items_flat() const;
    void set_style(StyleRef new_style);

    // Selects every row's selection in one go (keyboard Ctrl+A); rows, not Back.
    void set_row_selected(int row, bool value);

    // Actions of the row buttons; the editor window supplies them.
    std::function<void(EditorCustomQListItems&, const MapRef& entry)> on_rename_group;
    std::function<void(EditorCustomQListItems&, const MapRef& tree_record)> on_edit_channel;

    // Runs the action of a row button (release over its image).
    void activate_button(int row, RowRegion region);

    // The view showing this controller's model, if any (for repaints).
    void attach_view(EditorListView* v);
    EditorListView* view() const { return view_; }

signals:
    void rows_changed();      // after every rebuild or row insertion/removal
    void selection_changed();

private:
    void notify_row(int row);
    const StyleRecord* keep_style(const StyleRef& s);
    std::vector<StyleRef> styles_in_use_;  // every style a row on screen points to
    // Where each level on the way down was left, so going back returns there.
    std::vector<int> scroll_stack_;
    bool owns_container_ = false;
    QPointer<EditorListModel> container_guard_;  // the window may delete the model first
    QPointer<EditorListView> view_;
};

}  // namespace vestrel
