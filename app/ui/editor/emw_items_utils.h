// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The editing operations as the toolbar, the rows' buttons and plug-ins start
// them: each opens its pop-up or the channel dialog over the editor when it
// needs an answer, and ends in one undoable edit of the list's document (the
// list rebuilds on the document's change). The tree work itself lives in
// app/document/item_editing.h.

#include "app/document/value.h"

#include <string>

class QWidget;

namespace vestrel {

class EditorCustomQListItems;
class AddChannelDialog;
class Popup;

namespace emw_items_utils {

// Channel dialog, then the new channel at the end of the level shown.
void add_channel(EditorCustomQListItems& editor_helper);
// Channel dialog on channel (a record in the tree), then its ten fields
// written into it in place.
AddChannelDialog* edit_channel(EditorCustomQListItems& editor_helper, const MapRef& channel);
// "New Group", then a new empty group at the end of the level shown.
Popup* add_group(EditorCustomQListItems& editor_helper);
// "Rename group" for a group row's entry record, then the group under its new
// name, in the same place in its level.
Popup* rename_group(EditorCustomQListItems& editor_helper, const MapRef& group_dict);
// One channel, or one group, of the level shown; nothing (and no rebuild)
// without a match.
bool remove_channel(EditorCustomQListItems& editor_helper, const MapRef& channel_data);
bool remove_group(EditorCustomQListItems& editor_helper, const std::string& group_key);
// Equal channels across the whole tree, at most one per level; the first
// group of that name anywhere. The list is rebuilt either way.
bool remove_channel_recursive(EditorCustomQListItems& editor_helper, const MapRef& channel_data);
bool remove_group_recursive(EditorCustomQListItems& editor_helper, const std::string& group_key);

// Texts of the refusals (a "Notice" each).
inline constexpr const char* kReservedGroupName =
    "A group cannot be named \"_channels\": that name holds the level's own channels.";
inline constexpr const char* kGroupNameTaken =
    "This level already has an entry named \"%1\"; renaming onto it would replace it.";
inline constexpr const char* kNoGroupsInChannelList =
    "Groups cannot be added here: this level is a plain list of channels.";

}  // namespace emw_items_utils

}  // namespace vestrel
