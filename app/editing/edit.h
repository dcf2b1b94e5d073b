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

    // True when the edit only changes records in place, as its
    // focus_after_redo().changed_in_place says: a view may then make those
    // rows again after the first application too, not the whole level.
    virtual bool changes_in_place() const { return false; }
};

}  // namespace vestrel
