// SPDX-License-Identifier: GPL-3.0-or-later
// EditorCustomQListItems is the editor's level list controller: it builds the rows of one level and acts on them.
//
// It is a controller, not a widget: it holds the playlist tree by reference
// plus a level path into it, and rebuilds the rows of the level shown from
// the tree on every populate_list(). The rows live in an
// EditorListModel, are painted by EditorRowDelegate and shown by
// EditorListView, which reports presses and keys back here by signals.
#pragma once

// The parts of the list, so that users of the list need this header only.
#include "app/document/row_identity.h"
#include "app/document/value.h"
#include "app/editing/edit.h"
#include "app/ui/common/style_manager.h"
#include "app/ui/editor/editor_list_model.h"
#include "app/ui/editor/editor_list_view.h"
#include "app/ui/editor/editor_row_delegate.h"
#include "app/ui/editor/row_geometry.h"

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <cstdint>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vestrel {

class EditorContext;
class PlaylistDocument;

class EditorCustomQListItems : public QObject {
    Q_OBJECT
public:
    // list_model may be null: the controller then makes its own model
    // (tests, benchmarks). parent owns the controller (the editor window);
    // the list view does not use it.
    EditorCustomQListItems(EditorListModel* list_model, StyleRef style, QObject* parent);
    explicit EditorCustomQListItems(StyleRef style = {}, QObject* parent = nullptr);
    ~EditorCustomQListItems() override;

    // The model holding the rows, fixed at construction: items refers into it.
    EditorListModel* list_model() const { return list_model_; }

private:
    EditorListModel* list_model_ = nullptr;  // before items, which is bound to its rows

public:
    // Fields
    // The rows, owned by the model: change them through it so the views
    // hear of it. Valid as long as the model is.
    ShownRows& items;
    std::vector<std::string> current_path;
    StyleRef style;

    // The playlist shown: the window's document, or one of the list's own
    // when it was made without a window (tests, benchmarks). The list
    // rebuilds whenever the document changes; after an undo or redo it shows
    // the level of that edit with the rows it touched selected.
    PlaylistDocument* document() const { return document_; }
    void set_document(PlaylistDocument* document);
    // The tree, as the document holds it: a view, never a second owner.
    const Value& data_root() const;

    // The editor screen around the list, null for a list on its own (tests,
    // benchmarks): its pop-ups cover the screen's window and follow its theme.
    EditorContext* context() const { return context_; }
    void set_context(EditorContext* context) { context_ = context; }

    // Operations
    // Makes data the document's tree (an undoable edit unless it is the tree
    // already), returns to the root and rebuilds.
    void load_data(Value data);
    Value get_current_data() const;
    void populate_list();
    void open_group(const MapRef& group_data);
    void go_back();
    // Press at `pos` (viewport coordinates) on the row `row` laid out as
    // `geometry`. True when the press was consumed (selection flipped).
    bool _on_item_touch(int row, const RowGeometry& geometry, const QPoint& pos);
    void clear_selection();
    std::vector<MapRef> get_selected_items() const;
    void select_items(bool select_value = true, std::string_view items_type = "all");
    void add_item(const MapRef& data);
    void remove_item(const MapRef& data);
    std::vector<MapRef> get_all_items_flat() const;
    void set_style(StyleRef new_style);

    // Sets one row's selection (not through a press: plug-ins, tests).
    void set_row_selected(int row, bool value);
    // Flips one row's selection (Space on the current row); the Back row has none.
    void toggle_row(int row);
    // A Shift range grew or shrank: rows anchor..old_end were the range (both
    // included), anchor..new_end are now. Rows the range leaves are
    // unselected, rows it covers selected; costs the rows between, not the level.
    void select_range(int anchor, int old_end, int new_end);
    // Enter on a row: the Back row goes up, a group opens, a channel gets
    // its dialog (as its edit button does).
    void activate_row(int row);
    // Rows selected among those shown, kept up to date as the selection
    // changes (the path bar reads it at every change).
    std::size_t selected_count() const { return selected_count_; }

    // What the path bar tells of the level shown. Channel totals are counted
    // once per change of the playlist (and of the level), not per call.
    struct LevelCounts {
        std::size_t groups = 0;             // groups of the level
        std::size_t channels = 0;           // the level's own channels
        std::size_t channels_in_all = 0;    // its own and those of every group under it
        std::size_t playlist_channels = 0;  // every channel of the playlist
        std::size_t selected = 0;
    };
    LevelCounts level_counts() const;
    // Opens the first selected group of the level (the Enter key).
    void open_selected_group();

    // Actions of the row buttons; the editor window supplies them.
    std::function<void(EditorCustomQListItems&, const MapRef& entry)> on_rename_group;
    std::function<void(EditorCustomQListItems&, const MapRef& tree_record)> on_edit_channel;

    // Runs the action of a row button (release over its image).
    void activate_button(int row, RowRegion region);

    // Rows carried by a drag (positions ascending) let go at drop: between
    // rows they take that place in their level (the reorder rules), onto a
    // group row they move into that group (the move rules; a refusal is
    // shown as a "Notice"). One edit either way.
    void drop_rows(const std::vector<int>& rows, const RowDrop& drop);

    // Shows this controller's rows in v and takes its presses and keys; the
    // view shown before is let go.
    void attach_view(EditorListView* v);
    EditorListView* list_view() const { return list_view_; }

    // ---- Filtering (the search field) ----

    // Which rows of a level are shown, by position: groups by their place
    // among the level's groups, channels by their place in its channel list.
    struct RowFilter {
        std::vector<char> groups;
        std::vector<char> channels;
    };
    // Asked at every rebuild and refilter for the level about to be shown
    // and the document's revision (one more at every change); null shows
    // every row.
    using FilterProvider = std::function<std::shared_ptr<const RowFilter>(const std::vector<std::string>& level_path,
                                                                          std::uint64_t revision)>;
    void set_filter_provider(FilterProvider provider) { filter_provider_ = std::move(provider); }
    // A second filter (the "No guide" rows), asked the same way: a row is
    // shown when both let it through.
    void set_extra_filter_provider(FilterProvider provider) { extra_filter_provider_ = std::move(provider); }
    std::uint64_t revision() const { return revision_; }
    // Asks the filter again and shows the rows it lets through. The rows of
    // the level are not built again (nor its records stamped) while they
    // still are those of the level and revision shown; else a rebuild.
    // False when the rows shown stayed the same.
    bool refilter();
    // True while the rows shown are a filtered part of the level.
    bool is_filtered() const { return filtered_; }
    // Shows the level of focus with its rows selected and the first of them
    // scrolled into view, as after an undo.
    void reveal(const EditFocus& focus) { show_focus(focus); }

signals:
    void rows_changed();  // after every rebuild or row insertion/removal
    void selection_changed();

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    using IdSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;
    // Rebuilds the rows; `selection` (when given) replaces the selection memory.
    void rebuild(const IdSet* selection);
    void on_document_changed();
    void show_focus(const EditFocus& focus);
    // Changes only the rows the focus says changed (remade in place, one
    // channel row taken out, put in or moved, a group renamed), when the rows
    // shown are still those of its level and no filter is asked for; the
    // selection becomes the focus's (select_focus) or stays by id. False
    // when a rebuild is needed.
    bool patch_rows(const EditFocus& focus, bool select_focus);
    void notify_row(int row);
    void recount_selection();
    // One row's selection flipped to now_selected.
    void count_flip(bool now_selected) {
        if (now_selected) ++selected_count_;
        else if (selected_count_ > 0) --selected_count_;
    }
    // The current row, by identity, across a rebuild of the same level.
    struct CurrentMark {
        int row = -1;
        std::string id;
    };
    CurrentMark mark_current() const;
    void restore_current(const CurrentMark& mark);
    std::size_t selected_count_ = 0;
    // Totals cached per revision (and level path).
    mutable std::uint64_t totals_revision_ = ~std::uint64_t{0};
    mutable std::vector<std::string> totals_path_;
    mutable std::size_t playlist_total_ = 0, level_total_ = 0;
    const StyleRecord* keep_style(const StyleRef& s);
    std::vector<StyleRef> styles_in_use_;  // every style a row on screen points to
    // Where each level on the way down was left, so going back returns there.
    std::vector<int> scroll_stack_;
    bool owns_model_ = false;
    QPointer<EditorListModel> model_guard_;  // the window may delete the model first
    QPointer<EditorListView> list_view_;
    EditorContext* context_ = nullptr;
    std::unique_ptr<PlaylistDocument> own_document_;
    PlaylistDocument* document_ = nullptr;
    bool loading_ = false;  // load_data's own change: it rebuilds once itself

    // Filtering.
    FilterProvider filter_provider_;
    FilterProvider extra_filter_provider_;
    // Both filters for the level shown, combined; null shows every row.
    std::shared_ptr<const RowFilter> current_filter() const;
    std::uint64_t revision_ = 0;
    bool filtered_ = false;
    // Which rows the filter lets through; sets the model's mapping. channels:
    // the level's channel list the rows were built from; drop_selection:
    // rows that leave the screen may be selected (not after a rebuild, which
    // selects only rows shown). False when the rows shown stayed the same.
    bool show_filtered(const RowFilter* filter, const List* channels, bool drop_selection);
    // What the rows were last built from, and where a filter's positions
    // lie among them (a position of an entry that is no mapping: kNoRow).
    static constexpr std::uint32_t kNoRow = 0xFFFFFFFFu;
    bool built_ = false;
    std::vector<std::string> built_path_;
    std::uint64_t built_revision_ = 0;
    std::uint64_t built_resets_ = 0;
    bool built_back_ = false;
    std::vector<std::uint32_t> group_rows_;    // group ordinal -> row
    std::vector<std::uint32_t> channel_rows_;  // channel position -> row
    std::size_t pending_rows_ = 0;             // channel rows not shown yet, still without their record
};

}  // namespace vestrel
