// SPDX-License-Identifier: GPL-3.0-or-later
// One undoable change of the playlist tree.
//
// An edit is made with its parameters as plain values and its target as a
// level path, applied once through PlaylistDocument::apply, and from then on
// moved back and forth by the history. It keeps what its operation returned
// (Strawberry's commands keep what their no-undo operation gave back), so
// undo() puts back exactly what redo() took. The history is linear: undo()
// always runs on the tree exactly as redo() left it, and redo() on the tree
// exactly as undo() left it.
#pragma once

#include "app/document/value.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vestrel {

// Where an edit happened, for the view after undo and redo: the level shown
// when it was made, the rows it touched there (groups by key, channels by
// their _unique_id) and the first row it touched (groups first, then
// channels, Back not counted), for scrolling when none of them is left.
struct EditFocus {
    std::vector<std::string> level_path;
    std::vector<std::string> group_keys;
    std::vector<std::string> channel_ids;
    std::size_t first_row = 0;
    // Positions in the channel list of the level at level_path of records
    // the edit changed in place, when nothing else of the level changed (no
    // row added, removed or moved): the list then makes those rows again
    // instead of the whole level. Empty when the edit does not say.
    std::vector<std::size_t> changed_in_place;
    // One entry of that channel list taken out, put in or moved, when that
    // is all the edit did to the level's rows: from is its position before
    // (npos when it was put in), to its position after (npos when it was
    // taken out). The list then moves its rows alike.
    static constexpr std::size_t npos = std::size_t(-1);
    struct ChannelStep {
        std::size_t from = npos;
        std::size_t to = npos;
    };
    std::optional<ChannelStep> channel_step;
    // The place in the level's keys of a group changed in place (renamed),
    // when nothing else of the level's rows changed: the list makes that
    // row again.
    std::optional<std::size_t> group_changed_in_place;

    // True when the focus says what became of the level's rows.
    bool tells_row_changes() const { return !changed_in_place.empty() || channel_step || group_changed_in_place; }
};

class Edit {
public:
    virtual ~Edit() = default;

    // Applies the edit to the tree under root (the first time and on every
    // redo). The first call returns false when the edit found nothing to
    // change; the edit is then dropped, not recorded.
    virtual bool redo(Value& root) = 0;
    virtual void undo(Value& root) = 0;

    // Memory that the edit keeps alive (what it took out of the tree, a
    // snapshot), for the history's budget.
    virtual std::size_t kept_bytes() const = 0;

    // Where the view goes after undo and after redo.
    virtual EditFocus focus_after_undo() const = 0;
    virtual EditFocus focus_after_redo() const { return focus_after_undo(); }

    // A short text for menus and messages ("Remove 2 items").
    virtual std::string text() const = 0;

    // True when focus_after_redo() says exactly what the edit did to the rows
    // of its level (EditFocus::tells_row_changes): a view may then change
    // those rows after the first application too, not make the whole level
    // again. focus_after_undo() then says what its undo did.
    virtual bool tells_row_changes() const { return false; }
};

}  // namespace vestrel
