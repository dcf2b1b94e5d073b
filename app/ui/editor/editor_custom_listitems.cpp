// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/editor/editor_custom_listitems.h"

#include "app/document/group_titles.h"
#include "app/document/file_options.h"
#include "app/document/row_identity.h"
#include "app/document/tree_copy_move.h"
#include "app/editing/copy_move_items_edit.h"
#include "app/editing/place_items_edit.h"
#include "app/editing/playlist_document.h"
#include "app/ui/common/popup.h"
#include "app/ui/editor/editor_context.h"
#include "app/ui/editor/group_selector.h"

#include <QCoreApplication>
#include <QWidget>

#include <algorithm>
#include <unordered_set>

namespace vestrel {

namespace {

const Key& unique_id_key() {
    static const Key k{kUniqueIdField};
    return k;
}

// Channels of a level and of every group under it: the lengths of the
// channel lists, so a million channels cost their groups, not their records.
// A level nested deeper than any playlist would be is not followed (a
// script could make a group hold itself).
std::size_t channels_in_all(const Value& level) {
    constexpr std::size_t kMaxDepth = 4096;
    std::size_t total = 0;
    std::vector<std::pair<const Value*, std::size_t>> todo{{&level, 0}};
    while (!todo.empty()) {
        const auto [v, depth] = todo.back();
        todo.pop_back();
        if (const List* l = v->list()) {
            total += l->size();
            continue;
        }
        const Map* m = v->map();
        if (!m) continue;
        for (const Entry& e : *m) {
            if (e.key().view() == kChannelsKey) {
                if (const List* c = e.value.list()) total += c->size();
            } else if (depth < kMaxDepth && (e.value.is_map() || e.value.is_list())) {
                todo.emplace_back(&e.value, depth + 1);
            }
        }
    }
    return total;
}

}  // namespace

EditorCustomQListItems::EditorCustomQListItems(EditorListModel* list_model, StyleRef style_, QObject* parent)
    : QObject(parent),
      list_model_(list_model ? list_model : new EditorListModel(this)),
      items(list_model_->rows()),
      style(std::move(style_)) {
    owns_model_ = list_model == nullptr;
    model_guard_ = list_model_;
    own_document_ = std::make_unique<PlaylistDocument>();
    set_document(own_document_.get());
}

EditorCustomQListItems::EditorCustomQListItems(StyleRef style_, QObject* parent)
    : EditorCustomQListItems(nullptr, std::move(style_), parent) {}

EditorCustomQListItems::~EditorCustomQListItems() {
    // The rows point at styles this controller keeps alive: a model that
    // outlives it must not keep them.
    if (model_guard_ && !owns_model_) list_model_->reset_rows([](std::vector<CustomListItem>&) {});
}

void EditorCustomQListItems::attach_view(EditorListView* v) {
    if (list_view_) disconnect(list_view_, nullptr, this, nullptr);
    list_view_ = v;
    if (!v) return;
    v->setModel(list_model_);
    connect(v, &EditorListView::row_pressed, this,
            [this](int row, const RowGeometry& g, const QPoint& pos) { _on_item_touch(row, g, pos); });
    connect(v, &EditorListView::back_pressed, this, &EditorCustomQListItems::go_back);
    connect(v, &EditorListView::row_button_released, this, &EditorCustomQListItems::activate_button);
    connect(v, &EditorListView::open_selected_requested, this, &EditorCustomQListItems::open_selected_group);
    connect(v, &EditorListView::row_activated, this, &EditorCustomQListItems::activate_row);
    connect(v, &EditorListView::row_toggle_requested, this, &EditorCustomQListItems::toggle_row);
    connect(v, &EditorListView::range_requested, this, &EditorCustomQListItems::select_range);
    connect(v, &EditorListView::go_back_requested, this, &EditorCustomQListItems::go_back);
    connect(v, &EditorListView::select_all_requested, this, [this] { select_items(true, "all"); });
    connect(v, &EditorListView::row_pickup, this, [this](int row, bool was_selected) {
        if (row >= 0 && std::size_t(row) < items.size() && items[std::size_t(row)].selected != was_selected)
            set_row_selected(row, was_selected);
    });
    connect(v, &EditorListView::rows_dropped, this, &EditorCustomQListItems::drop_rows);
}

void EditorCustomQListItems::set_document(PlaylistDocument* document) {
    if (!document) document = own_document_.get();
    if (document_) disconnect(document_, nullptr, this, nullptr);
    document_ = document;
    ++revision_;
    connect(document_, &PlaylistDocument::changed, this, &EditorCustomQListItems::on_document_changed);
    if (document_ != own_document_.get()) own_document_.reset();
    current_path = {};
    scroll_stack_.clear();
    populate_list();
    if (list_view_) list_view_->scroll_to(0);
}

const Value& EditorCustomQListItems::data_root() const { return document_->root(); }

void EditorCustomQListItems::load_data(Value data) {
    loading_ = true;
    ++revision_;
    document_->replace_root(std::move(data));
    loading_ = false;
    current_path = {};
    scroll_stack_.clear();
    populate_list();
    if (list_view_) list_view_->scroll_to(0);
}

void EditorCustomQListItems::on_document_changed() {
    ++revision_;
    std::optional<EditFocus> row_changes = document_->take_row_changes();
    if (loading_) return;
    if (std::optional<EditFocus> focus = document_->take_focus()) show_focus(*focus);
    else if (!row_changes || !patch_rows(*row_changes, false)) populate_list();
}

void EditorCustomQListItems::show_focus(const EditFocus& focus) {
    if (patch_rows(focus, true)) return;
    if (current_path != focus.level_path) {
        current_path = focus.level_path;
        scroll_stack_.assign(current_path.size(), 0);  // the levels above show their tops
    }
    IdSet selection;
    for (const std::string& key : focus.group_keys) selection.insert(group_unique_id(current_path, key));
    for (const std::string& id : focus.channel_ids) selection.insert(id);
    rebuild(&selection);
    if (!list_view_) return;
    int row = -1;
    for (std::size_t i = 0; i < items.size() && row < 0; ++i)
        if (items[i].selected) row = int(i);
    if (row < 0) row = int(focus.first_row) + (current_path.empty() ? 0 : 1);
    list_view_->scroll_to_row(std::min(row, int(items.size()) - 1));
}

bool EditorCustomQListItems::patch_rows(const EditFocus& focus, bool select_focus) {
    // A single-row edit of a big level costs that row, not a rebuild of the
    // level (a million rows take a third of a second). Whenever the rows
    // shown may not be what the focus speaks of, the level is rebuilt.
    if (!focus.tells_row_changes() || !built_ || built_path_ != current_path || current_path != focus.level_path ||
        built_resets_ != list_model_->resets() || filtered_ || items.mapped() || pending_rows_ != 0)
        return false;
    if (current_filter()) return false;
    const std::optional<EditFocus::ChannelStep> step = focus.channel_step;
    constexpr std::size_t npos = EditFocus::npos;
    if (step && ((step->from == npos && step->to == npos) || !focus.changed_in_place.empty())) return false;
    const Value level = get_current_data();
    List* channels = level_channels(level);
    const std::size_t now = channels ? channels->size() : 0;
    const std::size_t taken = step && step->from != npos ? 1 : 0, put = step && step->to != npos ? 1 : 0;
    if (now + taken < put || now + taken - put != channel_rows_.size()) return false;
    if (!channels && (step || !focus.changed_in_place.empty())) return false;
    if (step) {
        if (taken && (step->from >= channel_rows_.size() || channel_rows_[step->from] == kNoRow)) return false;
        if (put && (step->to >= now || !channels->items()[step->to].map())) return false;
    }
    for (std::size_t at : focus.changed_in_place) {
        if (at >= channel_rows_.size() || channel_rows_[at] == kNoRow || !channels->items()[at].map()) return false;
    }
    // The group renamed: its ordinal among the group rows, counted as the
    // rebuild counts them.
    std::size_t group_ordinal = npos;
    const Entry* group = nullptr;
    if (focus.group_changed_in_place) {
        const Map* m = level.map();
        if (!m || *focus.group_changed_in_place >= m->size()) return false;
        std::size_t groups = 0, i = 0;
        for (const Entry& e : *m) {
            const bool is_group =
                e.key() != std::string_view(kChannelsKey) && !is_m3u_header_entry(current_path.empty(), e);
            if (i == *focus.group_changed_in_place) {
                if (!is_group) return false;
                group_ordinal = groups;
                group = &e;
            }
            groups += is_group ? 1 : 0;
            ++i;
        }
        if (groups != group_rows_.size()) return false;
    }

    std::vector<CustomListItem>& rows = items.all();
    // The selection after it is what a rebuild would make: the focus's
    // (select_focus), or the rows selected before, by id. Rows that keep
    // their record keep their selection; only new and remade rows are
    // judged by id, so the ids of a million rows are read only when a row
    // is made and something was selected.
    const bool makes_rows = (put && !taken) || !focus.changed_in_place.empty() || group;
    IdSet wanted;
    if (select_focus) {
        wanted.insert(focus.channel_ids.begin(), focus.channel_ids.end());
        for (const std::string& key : focus.group_keys) wanted.insert(group_unique_id(current_path, key));
    } else if (makes_rows && selected_count_ > 0) {
        for (const CustomListItem& it : rows) {
            if (!it.selected) continue;
            if (const Value* id = it.unique_id(); id && id->is_string()) wanted.emplace(id->str());
        }
    }
    auto is_wanted = [&](const CustomListItem& row) {
        const Value* id = row.unique_id();
        return id && id->is_string() && wanted.find(id->str()) != wanted.end();
    };
    const StyleRecord* row_style = keep_style(style);
    auto make_channel_row = [&](std::size_t at, const CustomListItem* old) {
        const MapRef& rec = channels->items()[at].map_ref();
        stamp_channel(*rec, current_path);
        CustomListItem fresh = CustomListItem::channel_row(rec);
        fresh.style = old ? old->style : row_style;
        fresh.built_style = old ? old->built_style : row_style;
        fresh.selected = old && old->selected;
        return fresh;
    };
    // The first row of a channel at `at` or after it, or the end.
    auto row_from = [&](std::size_t at, std::size_t end_row) {
        for (std::size_t c = at; c < channel_rows_.size(); ++c)
            if (channel_rows_[c] != kNoRow) return channel_rows_[c];
        return std::uint32_t(end_row);
    };
    auto shift_rows = [&](std::size_t from_position, int by) {
        for (std::size_t c = from_position; c < channel_rows_.size(); ++c)
            if (channel_rows_[c] != kNoRow) channel_rows_[c] = std::uint32_t(int(channel_rows_[c]) + by);
    };

    std::vector<std::uint32_t> judged;  // rows whose selection the focus or the ids decide, where they stand now
    if (step && taken && put) {
        const std::size_t a = step->from, b = step->to;
        const std::uint32_t from_row = channel_rows_[a];
        std::uint32_t to_row = from_row;
        // Only the channels between the two places change rows.
        if (a < b) {
            for (std::size_t c = a + 1; c <= b; ++c)
                if (channel_rows_[c] != kNoRow) to_row = channel_rows_[c]--;
            std::rotate(channel_rows_.begin() + std::ptrdiff_t(a), channel_rows_.begin() + std::ptrdiff_t(a + 1),
                        channel_rows_.begin() + std::ptrdiff_t(b + 1));
        } else if (b < a) {
            bool first = true;
            for (std::size_t c = b; c < a; ++c) {
                if (channel_rows_[c] == kNoRow) continue;
                if (first) to_row = channel_rows_[c];
                first = false;
                ++channel_rows_[c];
            }
            std::rotate(channel_rows_.begin() + std::ptrdiff_t(b), channel_rows_.begin() + std::ptrdiff_t(a),
                        channel_rows_.begin() + std::ptrdiff_t(a + 1));
        }
        channel_rows_[b] = to_row;
        if (!list_model_->move_row(int(from_row), int(to_row))) {
            built_ = false;
            return false;
        }
        if (select_focus) judged.push_back(to_row);
    } else if (step && taken) {
        const std::uint32_t r = channel_rows_[step->from];
        if (rows[r].selected && selected_count_ > 0) --selected_count_;
        // The current row stays at its place, as across a rebuild (the
        // selection model would step back to the row before).
        const bool was_current =
            list_view_ && list_view_->model() == list_model_ && list_view_->current_row() == int(r);
        list_model_->remove_row(int(r));
        if (was_current)
            list_view_->set_current_row(items.empty() ? -1 : std::min(int(r), int(items.size()) - 1), false);
        channel_rows_.erase(channel_rows_.begin() + std::ptrdiff_t(step->from));
        shift_rows(step->from, -1);
    } else if (step && put) {
        const std::uint32_t r = row_from(step->to, rows.size());
        if (!list_model_->insert_row(int(r), make_channel_row(step->to, nullptr))) {
            built_ = false;
            return false;
        }
        shift_rows(step->to, +1);
        channel_rows_.insert(channel_rows_.begin() + std::ptrdiff_t(step->to), r);
        judged.push_back(r);
    }
    for (std::size_t at : focus.changed_in_place) {
        CustomListItem& row = rows[channel_rows_[at]];
        row = make_channel_row(at, &row);
        judged.push_back(channel_rows_[at]);
    }
    if (group) {
        CustomListItem& row = rows[group_rows_[group_ordinal]];
        MapRef entry = group_entry(group->key().view(), group->value, group_id_prefix(current_path));
        CustomListItem fresh(entry, entry);
        fresh.style = row.style;
        fresh.built_style = row.built_style;
        fresh.selected = row.selected;
        row = std::move(fresh);
        judged.push_back(group_rows_[group_ordinal]);
    }

    std::size_t selected_judged = 0;
    for (std::uint32_t r : judged) selected_judged += rows[r].selected ? 1 : 0;
    // Rows selected besides the judged ones lose their selection.
    const bool cleared = select_focus && selected_count_ > selected_judged;
    if (cleared)
        for (CustomListItem& row : rows) row.selected = false;
    if (cleared) selected_count_ = 0;
    else selected_count_ -= std::min(selected_count_, selected_judged);
    std::size_t found = 0;
    int first_selected = -1;
    for (std::uint32_t r : judged) {
        rows[r].selected = is_wanted(rows[r]);
        if (rows[r].selected) {
            ++found;
            if (first_selected < 0 || int(r) < first_selected) first_selected = int(r);
        }
    }
    // A focus naming rows other than the judged ones: look for them all.
    const bool searched = select_focus && found < wanted.size();
    if (searched) {
        first_selected = -1;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            rows[i].selected = is_wanted(rows[i]);
            if (rows[i].selected && first_selected < 0) first_selected = int(i);
        }
    }
    built_revision_ = revision_;
    // Counted again only after a pass over every row; else the judged rows
    // alone changed it.
    if (searched) recount_selection();
    else selected_count_ += found;
    if (cleared || searched) {
        list_model_->all_rows_changed();
    } else {
        for (std::uint32_t r : judged) list_model_->rows_changed(int(r), int(r));
    }
    emit rows_changed();
    if (select_focus && list_view_ && !items.empty()) {
        // As after a rebuild: the first row selected, else where the edit was.
        const int row =
            std::min(first_selected >= 0 ? first_selected : int(focus.first_row) + (current_path.empty() ? 0 : 1),
                     int(items.size()) - 1);
        // Rows only remade keep the layout: laying a million rows out again
        // costs 20 ms.
        if (step) list_view_->scroll_to_row(row);
        else if (list_view_->model() == list_model_)
            list_view_->scrollTo(list_model_->index(row), QAbstractItemView::EnsureVisible);
    }
    return true;
}

Value EditorCustomQListItems::get_current_data() const {
    Value level = data_root();
    for (const std::string& key : current_path) {
        const Map* m = level.map();
        const Value* next = m ? m->find(key) : nullptr;
        if (!next) return Value::new_map();  // the path no longer leads anywhere
        level = *next;
    }
    return level;
}

void EditorCustomQListItems::populate_list() { rebuild(nullptr); }

void EditorCustomQListItems::rebuild(const IdSet* selection) {
    // The current row stays on its row when the level stays; a level
    // entered or left places it itself.
    const bool same_level = built_ && built_path_ == current_path;
    const CurrentMark current = same_level ? mark_current() : CurrentMark{};
    // Selection is remembered by id, so it survives reorders and edits that
    // keep a row's identity.
    IdSet kept;
    if (!selection) {
        for (const CustomListItem& it : items) {
            if (!it.selected) continue;
            const Value* id = it.unique_id();
            if (id && id->is_string()) kept.emplace(id->str());
        }
    }
    const IdSet& memory = selection ? *selection : kept;
    const bool remember = !memory.empty();
    auto remembered = [&](const Value* id) { return id && id->is_string() && memory.find(id->str()) != memory.end(); };

    const Value level = get_current_data();
    const Map* level_map = level.map();
    const std::shared_ptr<const RowFilter> filter = current_filter();
    // Whether entry i of a filter's mask (groups or channels) is shown.
    auto shown = [&](const std::vector<char> RowFilter::*mask, std::size_t i) {
        return !filter || (i < ((*filter).*mask).size() && ((*filter).*mask)[i]);
    };
    group_rows_.clear();
    channel_rows_.clear();
    pending_rows_ = 0;
    const List* built_channels = nullptr;
    // Every row of the level is built, shown or not: a later filter only
    // chooses among them. Only rows shown take the remembered selection.
    list_model_->reset_rows([&](std::vector<CustomListItem>& rows) {
        styles_in_use_.clear();  // the old rows are gone: nothing points at their styles any more
        const StyleRecord* row_style = keep_style(style);

        built_back_ = !current_path.empty();
        if (built_back_) {
            MapRef back = back_entry();
            CustomListItem row(back, back);
            row.style = row.built_style = row_style;
            rows.push_back(std::move(row));
        }

        List* channels = nullptr;
        std::size_t group_count = 0;
        if (level_map) {
            const Value* ch = level_map->find("_channels");
            if (ch) channels = ch->list();  // a _channels that is no sequence shows no channels
            group_count = level_map->size() - (ch ? 1 : 0);
        } else {
            channels = level.list();  // a bare channel list
        }
        rows.reserve(rows.size() + group_count + (channels ? channels->size() : 0));

        if (level_map) {
            const std::string id_prefix = group_id_prefix(current_path);
            group_rows_.reserve(group_count);
            for (const Entry& e : *level_map) {
                if (e.key() == std::string_view("_channels") || is_m3u_header_entry(current_path.empty(), e)) continue;
                const bool on_screen = shown(&RowFilter::groups, group_rows_.size());
                group_rows_.push_back(std::uint32_t(rows.size()));
                MapRef entry = group_entry(e.key().view(), e.value, id_prefix);
                CustomListItem& row = rows.emplace_back(entry, entry);
                row.style = row.built_style = row_style;
                row.selected = remember && on_screen && remembered(row.unique_id());
            }
        }

        if (channels) {
            // Stamp first, then make the rows: the copies carry the new stamps.
            stamp_channels(*channels, current_path);
            built_channels = channels;
            const Key& id_key = unique_id_key();
            channel_rows_.reserve(channels->size());
            for (const Value& v : *channels) {
                const MapRef& rec = v.map_ref();
                if (!rec) {  // entries that are no mapping are not shown
                    channel_rows_.push_back(kNoRow);
                    continue;
                }
                const bool on_screen = shown(&RowFilter::channels, channel_rows_.size());
                channel_rows_.push_back(std::uint32_t(rows.size()));
                // A row hidden by the filter takes its record when first
                // shown: holding a million records costs more than the rest
                // of the rebuild.
                if (!on_screen) ++pending_rows_;
                CustomListItem& row = rows.emplace_back(CustomListItem::channel_row(on_screen ? rec : nullptr));
                row.style = row_style;
                row.built_style = row_style;
                if (remember && on_screen) row.selected = remembered(rec->find(id_key));
            }
        }
    });
    built_ = true;
    built_path_ = current_path;
    built_revision_ = revision_;
    built_resets_ = list_model_->resets();
    show_filtered(filter.get(), built_channels, false);
    recount_selection();
    restore_current(current);
    emit rows_changed();
}

EditorCustomQListItems::CurrentMark EditorCustomQListItems::mark_current() const {
    CurrentMark m;
    if (!list_view_ || list_view_->model() != list_model_) return m;
    m.row = list_view_->current_row();
    if (m.row < 0 || std::size_t(m.row) >= items.size()) return CurrentMark{};
    const CustomListItem& it = items[std::size_t(m.row)];
    if (const Value* id = it.unique_id(); id && id->is_string()) m.id = std::string(id->str());
    return m;
}

void EditorCustomQListItems::restore_current(const CurrentMark& mark) {
    if (!list_view_ || list_view_->model() != list_model_) return;
    if (mark.row < 0 || items.empty()) {
        list_view_->set_current_row(-1);
        return;
    }
    auto id_at = [&](std::size_t i) {
        const Value* id = items[i].unique_id();
        return id && id->is_string() ? id->str() : std::string_view();
    };
    // Most rebuilds leave the row where it was; else look for it (a rebuild
    // walks every row anyway). A row gone leaves the current row at its place.
    int row = -1;
    if (!mark.id.empty()) {
        if (std::size_t(mark.row) < items.size() && id_at(std::size_t(mark.row)) == mark.id) row = mark.row;
        for (std::size_t i = 0; row < 0 && i < items.size(); ++i)
            if (id_at(i) == mark.id) row = int(i);
    }
    if (row < 0) row = std::min(mark.row, int(items.size()) - 1);
    list_view_->set_current_row(row, false);
}

void EditorCustomQListItems::recount_selection() {
    std::size_t n = 0;
    for (const CustomListItem& it : items) n += it.selected ? 1 : 0;
    selected_count_ = n;
}

EditorCustomQListItems::LevelCounts EditorCustomQListItems::level_counts() const {
    LevelCounts c;
    const Value level = get_current_data();
    if (const Map* m = level.map()) {
        c.groups = m->size() - (m->contains(kChannelsKey) ? 1 : 0);
        // The root's record texts (header, source, refresh state) have no row.
        if (current_path.empty())
            for (std::string_view key : {kM3uHeaderKey, kSourceKey, kRefreshStateKey})
                if (const Value* v = m->find(key); v && is_root_record_text(key, *v)) --c.groups;
    }
    if (const List* l = level_channels(level)) c.channels = l->size();
    if (totals_revision_ != revision_ || totals_path_ != current_path) {
        if (totals_revision_ != revision_) playlist_total_ = channels_in_all(data_root());
        level_total_ = current_path.empty() ? playlist_total_ : channels_in_all(level);
        totals_revision_ = revision_;
        totals_path_ = current_path;
    }
    c.channels_in_all = level_total_;
    c.playlist_channels = playlist_total_;
    c.selected = selected_count_;
    return c;
}

bool EditorCustomQListItems::refilter() {
    const bool fresh =
        built_ && built_resets_ == list_model_->resets() && built_revision_ == revision_ && built_path_ == current_path;
    if (!fresh) {
        populate_list();
        return true;
    }
    const Value level = get_current_data();
    const List* channels = level_channels(level);
    if (pending_rows_ && (!channels || channels->size() != channel_rows_.size())) {
        populate_list();  // the level was changed behind the list's back
        return true;
    }
    const std::shared_ptr<const RowFilter> filter = current_filter();
    if (!filter && !filtered_) return false;  // every row shown already
    const CurrentMark current = mark_current();
    const bool changed = show_filtered(filter.get(), channels, true);
    if (changed) {
        recount_selection();
        restore_current(current);
        emit rows_changed();
    }
    return changed;
}

std::shared_ptr<const EditorCustomQListItems::RowFilter> EditorCustomQListItems::current_filter() const {
    std::shared_ptr<const RowFilter> a = filter_provider_ ? filter_provider_(current_path, revision_) : nullptr;
    std::shared_ptr<const RowFilter> b =
        extra_filter_provider_ ? extra_filter_provider_(current_path, revision_) : nullptr;
    if (!a || !b) return a ? a : b;
    auto both = std::make_shared<RowFilter>();
    auto meet = [](const std::vector<char>& x, const std::vector<char>& y, std::vector<char>& out) {
        out.resize(std::min(x.size(), y.size()));
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = char(x[i] && y[i]);
    };
    meet(a->groups, b->groups, both->groups);
    meet(a->channels, b->channels, both->channels);
    return both;
}

bool EditorCustomQListItems::show_filtered(const RowFilter* filter, const List* channels, bool drop_selection) {
    ShownRows& rows = list_model_->rows();
    std::vector<CustomListItem>& all = rows.all();
    auto take_record = [&](std::size_t position, std::uint32_t row) {
        CustomListItem& it = all[row];
        if (it.tree_record || !channels || position >= channels->size()) return;
        it.tree_record = channels->items()[position].map_ref();
        --pending_rows_;
    };
    std::vector<std::uint32_t> shown;
    if (filter) {
        auto passes = [](const std::vector<char>& mask, std::size_t i) { return i < mask.size() && mask[i]; };
        if (built_back_) shown.push_back(0);
        for (std::size_t g = 0; g < group_rows_.size(); ++g)
            if (passes(filter->groups, g)) shown.push_back(group_rows_[g]);
        for (std::size_t c = 0; c < channel_rows_.size(); ++c) {
            const std::uint32_t r = channel_rows_[c];
            if (r == kNoRow || !passes(filter->channels, c)) continue;
            shown.push_back(r);
            if (pending_rows_) take_record(c, r);
        }
        // A row the filter hides lets go of its selection, as if it were
        // gone: what acts on the selection acts on rows shown only. Rows
        // hidden before hold none, so only those that leave are looked at.
        std::size_t next = 0;
        for (std::size_t i = 0; drop_selection && i < rows.size(); ++i) {
            const std::size_t r = rows.source(i);
            while (next < shown.size() && shown[next] < r) ++next;
            if (next < shown.size() && shown[next] == r) continue;
            all[r].selected = false;
        }
    } else {
        for (std::size_t c = 0; pending_rows_ && c < channel_rows_.size(); ++c)
            if (channel_rows_[c] != kNoRow) take_record(c, channel_rows_[c]);
    }
    filtered_ = filter != nullptr;
    return filter ? list_model_->show_rows(std::move(shown)) : list_model_->show_all_rows();
}

void EditorCustomQListItems::open_group(const MapRef& group_data) {
    if (!group_data) return;
    const Value* key = group_data->find("key");
    // The level path may have been changed from outside (plug-ins): levels
    // whose position is not known show their top.
    scroll_stack_.resize(current_path.size(), 0);
    scroll_stack_.push_back(list_view_ ? list_view_->scroll_position() : 0);
    current_path.push_back(key ? value_as_text(*key) : std::string());
    populate_list();
    if (list_view_) {
        list_view_->scroll_to(0);  // a level entered shows its top
        // The keys go on from the level's first row after Back.
        list_view_->set_current_row(items.size() > 1 ? 1 : int(items.size()) - 1, false);
    }
}

void EditorCustomQListItems::go_back() {
    if (current_path.empty()) return;
    const std::string left = current_path.back();
    current_path.pop_back();
    scroll_stack_.resize(current_path.size() + 1, 0);
    const int position = scroll_stack_.back();
    scroll_stack_.pop_back();
    populate_list();
    if (!list_view_) return;
    list_view_->scroll_to(position);  // back where that level was left
    // The group just left is the current row, as in a file manager.
    for (std::size_t i = 0; i < items.size(); ++i) {
        const CustomListItem& it = items[i];
        if (it.item_type == "channel") break;  // groups come first
        if (it.item_type != "group" || it.detached) continue;
        const Value* key = it.data()->find("key");
        if (key && value_as_text(*key) == left) {
            list_view_->set_current_row(int(i), false);
            break;
        }
    }
}

bool EditorCustomQListItems::_on_item_touch(int row, const RowGeometry& geometry, const QPoint& pos) {
    if (row < 0 || std::size_t(row) >= items.size()) return false;
    const RowRegion region = hit_test(geometry, pos);
    if (region != RowRegion::Body) return false;  // outside, or a button box handles it
    CustomListItem& it = items[std::size_t(row)];
    if (it.item_type == "back") return false;
    it.selected = !it.selected;
    count_flip(it.selected);
    notify_row(row);
    emit selection_changed();
    return true;
}

void EditorCustomQListItems::set_row_selected(int row, bool value) {
    if (row < 0 || std::size_t(row) >= items.size()) return;
    bool& selected = items[std::size_t(row)].selected;
    if (selected != value) count_flip(value);
    selected = value;
    notify_row(row);
    emit selection_changed();
}

void EditorCustomQListItems::toggle_row(int row) {
    if (row < 0 || std::size_t(row) >= items.size() || items[std::size_t(row)].item_type == "back") return;
    set_row_selected(row, !items[std::size_t(row)].selected);
}

void EditorCustomQListItems::select_range(int anchor, int old_end, int new_end) {
    const int n = int(items.size());
    if (n == 0) return;
    auto clamp = [n](int r) { return std::clamp(r, 0, n - 1); };
    anchor = clamp(anchor);
    old_end = clamp(old_end);
    new_end = clamp(new_end);
    // Both ranges hold the anchor, so they differ only at their ends: only
    // the rows between the old end and the new one change (a step of Shift+Down
    // costs one row however long the range is).
    const int old_lo = std::min(anchor, old_end), old_hi = std::max(anchor, old_end);
    const int lo = std::min(anchor, new_end), hi = std::max(anchor, new_end);
    int first = n, last = -1;  // the rows that changed
    auto set_rows = [&](int from, int to, bool value) {
        for (int r = from; r <= to; ++r) {
            CustomListItem& it = items[std::size_t(r)];
            if (it.item_type == "back" || it.selected == value) continue;
            it.selected = value;
            count_flip(value);
            first = std::min(first, r);
            last = std::max(last, r);
        }
    };
    set_rows(anchor, anchor, true);
    set_rows(old_lo, lo - 1, false);  // left behind at either end
    set_rows(hi + 1, old_hi, false);
    set_rows(lo, old_lo - 1, true);  // newly covered at either end
    set_rows(old_hi + 1, hi, true);
    // Row by row for a step: the list view lays every row of the level out
    // again for a change that spans several.
    constexpr int kRowByRow = 32;
    if (last < first) {
        // Nothing changed (a step onto the Back row).
    } else if (last - first < kRowByRow) {
        for (int r = first; r <= last; ++r) list_model_->rows_changed(r, r);
    } else {
        list_model_->rows_changed(first, last);
    }
    emit selection_changed();
}

void EditorCustomQListItems::activate_row(int row) {
    if (row < 0 || std::size_t(row) >= items.size()) return;
    const CustomListItem& it = items[std::size_t(row)];
    if (it.item_type == "back") {
        if (!it.detached) go_back();
        return;
    }
    activate_button(row, it.item_type == "group" ? RowRegion::OpenImage : RowRegion::EditImage);
}

void EditorCustomQListItems::notify_row(int row) { list_model_->rows_changed(row, row); }

void EditorCustomQListItems::clear_selection() {
    for (CustomListItem& it : items) it.selected = false;
    selected_count_ = 0;
    list_model_->all_rows_changed();
    emit selection_changed();
}

std::vector<MapRef> EditorCustomQListItems::get_selected_items() const {
    std::vector<MapRef> out;
    for (const CustomListItem& it : items)
        if (it.selected && it.item_type != "back") out.push_back(it.data());
    return out;
}

void EditorCustomQListItems::select_items(bool select_value, std::string_view items_type) {
    const bool all = items_type == "all";
    if (!all && items_type != "channel" && items_type != "group") return;
    for (CustomListItem& it : items) {
        if (it.item_type == "back") continue;
        if (all || it.item_type == items_type) it.selected = select_value;
    }
    recount_selection();
    list_model_->all_rows_changed();
    emit selection_changed();
}

void EditorCustomQListItems::add_item(const MapRef& data) {
    if (!data) return;
    stamp_added_item(*data, current_path);
    CustomListItem it(data, data);
    built_ = false;  // a filter now rebuilds, as it always did
    it.detached = true;
    it.style = it.built_style = keep_style(style);
    list_model_->append_row(std::move(it));
    emit rows_changed();
}

void EditorCustomQListItems::remove_item(const MapRef& data) {
    if (!data) return;
    const Value wanted(data);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (Value(items[i].data()) == wanted) {
            built_ = false;
            if (items[i].selected && selected_count_ > 0) --selected_count_;
            list_model_->remove_row(int(i));
            emit rows_changed();
            return;
        }
    }
}

std::vector<MapRef> EditorCustomQListItems::get_all_items_flat() const {
    std::vector<MapRef> out;
    out.reserve(items.size());
    for (const CustomListItem& it : items) out.push_back(it.data());
    return out;
}

const StyleRecord* EditorCustomQListItems::keep_style(const StyleRef& s) {
    if (s && std::find(styles_in_use_.begin(), styles_in_use_.end(), s) == styles_in_use_.end())
        styles_in_use_.push_back(s);
    return s.get();
}

void EditorCustomQListItems::set_style(StyleRef new_style) {
    style = std::move(new_style);
    keep_style(style);
    // Like apply_style on every row: name label and background follow at once;
    // counts, indicators and buttons keep their look until the next rebuild.
    // Rows a filter hides too: they keep it when shown again.
    for (CustomListItem& it : list_model_->rows().all()) it.style = style.get();
    list_model_->all_rows_changed();
}

void EditorCustomQListItems::open_selected_group() {
    for (const CustomListItem& it : items) {
        if (it.selected && it.item_type == "group" && !it.detached) {
            const MapRef entry = it.data();  // open_group rebuilds the rows
            open_group(entry);
            return;
        }
    }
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
        if (region == RowRegion::EditImage && on_edit_channel && tree_record) on_edit_channel(*this, tree_record);
    }
}

namespace {

// Position of a group among its level's groups (_channels not counted).
std::size_t group_position(const Map& level, std::string_view key) {
    const std::size_t at = level.index_of(key);
    const std::size_t channels = level.index_of(kChannelsKey);
    return at - (channels != Map::npos && channels < at ? 1 : 0);
}

}  // namespace

void EditorCustomQListItems::drop_rows(const std::vector<int>& rows, const RowDrop& drop) {
    // Copied out first: applying the edit rebuilds the rows.
    std::vector<SelectedRow> carried;
    std::vector<std::string> channel_ids, group_keys;
    std::vector<MapRef> channel_records;
    for (int r : rows) {
        if (r < 0 || std::size_t(r) >= items.size()) continue;
        const CustomListItem& it = items[std::size_t(r)];
        if (it.detached || (it.item_type != "group" && it.item_type != "channel")) continue;
        carried.push_back({it.item_type, it.data(), it.node() != nullptr});
        if (it.item_type == "group") {
            if (const Value* key = it.data()->find("key")) group_keys.push_back(value_as_text(*key));
        } else if (const Value* id = it.unique_id(); id && id->is_string()) {
            channel_ids.emplace_back(id->str());
        }
    }
    if (carried.empty() || drop.kind == RowDrop::Kind::None) return;
    const std::vector<std::string> source = current_path;

    if (drop.kind == RowDrop::Kind::Onto) {
        if (drop.row < 0 || std::size_t(drop.row) >= items.size()) return;
        const CustomListItem& target = items[std::size_t(drop.row)];
        const Value* key = target.data()->find("key");
        if (target.item_type != "group" || target.detached || !key) return;
        std::vector<std::string> dest = source;
        dest.push_back(value_as_text(*key));
        std::vector<WorkItem> work = collect_items(carried);
        if (auto why = copy_move_refusal(data_root(), source, work, dest, true)) {
            if (context_) {
                context_->show_popup(QCoreApplication::translate("vestrel::EditorCustomQListItems", "Notice"),
                                     QString::fromStdString(*why));
                return;
            }
            QWidget* host = qobject_cast<QWidget*>(parent());
            show_message_popup(QCoreApplication::translate("vestrel::EditorCustomQListItems", "Notice"),
                               QString::fromStdString(*why), SizeHint{0.4, 0.3}, host ? host->window() : nullptr);
            return;
        }
        const QString what = moved_phrase(carried);
        const QString where = destination_name(dest);
        if (!document_->apply(std::make_unique<CopyMoveItemsEdit>(source, std::move(work), std::move(dest), true))) {
            populate_list();
            return;
        }
        if (context_ && !what.isEmpty())
            context_->show_notice(
                QCoreApplication::translate("vestrel::EditorCustomQListItems", "%1 moved to %2 \u2014 Ctrl+Z undoes")
                    .arg(what, where));
        return;
    }

    // Between rows: the rows either side of the line name the place, in the
    // level's own terms, so rows hidden by a filter keep theirs.
    const RowSpans spans = EditorListView::row_spans(*list_model_);
    const Value level = get_current_data();
    std::size_t channel_gap = 0, group_gap = 0;
    if (!channel_ids.empty()) {
        const List* channels = level_channels(level);
        if (!channels) return;
        auto position = [&](int row) -> std::size_t {
            const Map* rec = items[std::size_t(row)].tree_record.get();
            for (std::size_t i = 0; i < channels->size(); ++i)
                if ((*channels)[i].map() == rec) return i;
            return Map::npos;
        };
        const int at = std::clamp(drop.row, spans.channel_begin, spans.channel_end);
        const bool after = at > spans.channel_begin;  // right after the row above, else before the row below
        if (after || at < spans.channel_end) {
            const std::size_t p = position(after ? at - 1 : at);
            if (p == Map::npos) {
                populate_list();  // a row no longer in its level
                return;
            }
            channel_gap = p + (after ? 1 : 0);
        }
    }
    if (!group_keys.empty()) {
        const Map* m = level.map();
        if (!m) return;
        auto key_of = [&](int row) {
            const Value* k = items[std::size_t(row)].data()->find("key");
            return k ? value_as_text(*k) : std::string();
        };
        const int at = std::clamp(drop.row, spans.group_begin, spans.group_end);
        std::string anchor;
        bool after = false;
        if (at > spans.group_begin) {
            anchor = key_of(at - 1);
            after = true;
        } else if (at < spans.group_end) {
            anchor = key_of(at);
        }
        if (at > spans.group_begin || at < spans.group_end) {
            if (!m->contains(anchor)) {
                populate_list();
                return;
            }
            group_gap = group_position(*m, anchor) + (after ? 1 : 0);
        }
    }
    if (!document_->apply(std::make_unique<PlaceItemsEdit>(source, std::move(channel_ids), std::move(group_keys),
                                                           channel_gap, group_gap)))
        populate_list();
}

}  // namespace vestrel
