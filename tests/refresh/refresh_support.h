// SPDX-License-Identifier: GPL-3.0-or-later
// What the refresh tests share: edits made as the editor makes them, and the
// lists and rendering of refresh_lists.h.
#pragma once

#include "app/document/group_titles.h"
#include "app/document/item_removal.h"
#include "app/document/json_reader.h"
#include "app/document/m3u_reader.h"
#include "app/document/row_identity.h"
#include "app/document/tree_copy_move.h"
#include "app/editing/copy_move_items_edit.h"
#include "app/editing/item_edits.h"
#include "app/editing/playlist_document.h"
#include "app/editing/remove_items_edit.h"
#include "app/editing/reorder_items_edit.h"
#include "app/refresh/refresh_edit.h"
#include "app/refresh/refresh_engine.h"
#include "tests/refresh/refresh_lists.h"

#include <string>
#include <vector>

namespace vestrel::refresh::testing {

using Path = std::vector<std::string>;

inline List& channels_at(const Value& root, const Path& path) {
    const Value level = level_at(root, path);
    return level.is_list() ? *level.list() : *level.map()->get("_channels").list();
}

// The position of the first channel named name at path.
inline std::size_t find_channel(const Value& root, const Path& path, std::string_view name) {
    const List& l = channels_at(root, path);
    for (std::size_t i = 0; i < l.size(); ++i)
        if (l[i].map() && l[i].map()->get("name").str() == name) return i;
    ADD_FAILURE() << "no channel " << name << " at " << join_group_title(path);
    return 0;
}

inline bool set_fields(PlaylistDocument& d, const Path& path, std::string_view name, const char* fields_json) {
    const Value rec = channels_at(d.root(), path)[find_channel(d.root(), path, name)];
    return d.apply(std::make_unique<EditChannelEdit>(path, rec, parse_json_text(fields_json)));
}

inline bool remove_channel(PlaylistDocument& d, const Path& path, std::string_view name) {
    const Value rec = channels_at(d.root(), path)[find_channel(d.root(), path, name)];
    return d.apply(std::make_unique<RemoveItemsEdit>(path, std::vector<RemoveItemsEdit::Target>{{false, {}, rec}}));
}

inline bool move_channel(PlaylistDocument& d, const Path& from, std::string_view name, const Path& to) {
    const Value rec = channels_at(d.root(), from)[find_channel(d.root(), from, name)];
    MapRef copy = Map::make();
    for (const Entry& e : *rec.map()) copy->set(e.key(), e.value);
    copy->set("item_type", "channel");
    std::vector<WorkItem> items{{"channel", copy}};
    if (copy_move_refusal(d.root(), from, items, to, true)) return false;
    return d.apply(std::make_unique<CopyMoveItemsEdit>(from, std::move(items), to, true));
}

// Moves the named channel up by one, as the list's move-up does (the rows
// carry the list's stamps).
inline bool move_up(PlaylistDocument& d, const Path& path, std::string_view name) {
    List& l = channels_at(d.root(), path);
    stamp_channels(l, path);
    const std::string id(l[find_channel(d.root(), path, name)].map()->get(kUniqueIdField).str());
    return d.apply(std::make_unique<ReorderItemsEdit>(path, std::vector<std::string>{id}, std::vector<std::string>{},
                                                      MoveDirection::Up));
}

inline bool rename_group(PlaylistDocument& d, const Path& path, std::string from, std::string to) {
    return d.apply(std::make_unique<RenameGroupEdit>(path, std::move(from), std::move(to)));
}

// A document over the M3U text, linked to its source as if just fetched.
inline std::unique_ptr<PlaylistDocument> linked_document(std::string_view m3u,
                                                         const std::vector<GroupRule>& rules = {}) {
    Value root(parse_m3u_text(m3u));
    link_to_source(root, Value("http://provider.example/list.m3u"), rules);
    return std::make_unique<PlaylistDocument>(root);
}

// Refreshes the document from the M3U text and applies the review's rows
// as accept_all leaves them; the result of the match.
inline RefreshResult refresh_and_accept(PlaylistDocument& d, std::string_view m3u) {
    RefreshResult r = refresh_project_from_text(d.root(), m3u);
    if (r.plan) d.apply(make_refresh_edit(d.root(), r, accept_all(r.rows)));
    return r;
}

}  // namespace vestrel::refresh::testing
