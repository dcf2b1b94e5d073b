// SPDX-License-Identifier: GPL-3.0-or-later
// Identity stamps of the editor's rows and the Python text rules they are
// built from.
//
// Rows are told apart by these texts, not by position or by record address:
// the selection survives a rebuild through them, and editing operations find
// their targets by them when they are re-applied to a fresh copy of a tree.
// Plug-in scripts build and compare the same ids in Python, so the texts
// follow Python's str()/repr() exactly.
#pragma once

#include "app/document/value.h"

#include <string>
#include <string_view>
#include <vector>

namespace vestrel {

inline constexpr std::string_view kUniqueIdField = "_unique_id";
inline constexpr std::string_view kDisplayNameField = "_display_name";
// True for the keys of the list's row stamps.
inline bool is_row_stamp(std::string_view key) { return key == kUniqueIdField || key == kDisplayNameField; }

// Renders text the way Python's repr() renders a str. Bytes that are no
// valid UTF-8 read as Python's surrogateescape shows them ('\udcff').
std::string python_str_repr(std::string_view utf8);
// "[" + repr(key) joined by ", " + "]", as Python prints a list of str.
std::string python_list_repr(const std::vector<std::string>& keys);
// Text of a value where it stands in an id or a label (numbers keep their
// JSON text, true/false/null read as Python prints them, a mapping or a
// sequence reads as empty).
std::string value_as_text(const Value& v);

// Channel id: the level path keys joined with "::", then "::", the name
// ("Unknown" without one), "::" and the url (empty without one). A channel
// at the root is "::name::url".
std::string channel_unique_id(const Map& record, const std::vector<std::string>& level_path);
// _display_name of a channel: its name as it is, of whatever kind, or
// "Unknown" without one.
Value channel_display_name(const Map& record);
// Writes _unique_id and _display_name into every mapping of a level's channel
// list. A stamp already there is replaced in place; new stamps go last, id
// first. Entries that are no mapping are left alone.
void stamp_channels(List& channels, const std::vector<std::string>& level_path);
// The same for one channel record of the level at level_path.
void stamp_channel(Map& record, const std::vector<std::string>& level_path);

// Group id: python_list_repr(level_path) + "::" + key.
std::string group_unique_id(const std::vector<std::string>& level_path, std::string_view key);
// The part of a group id before the key, to build the ids of one level's
// groups without rendering the path for each.
std::string group_id_prefix(const std::vector<std::string>& level_path);
// The entry record of a group row, keys in this order: name, item_type
// "group", children, key, _unique_id (id_prefix + key), _display_name.
MapRef group_entry(std::string_view key, const Value& children, std::string_view id_prefix);
// The entry record of the Back row that leads up one level.
MapRef back_entry();

// The stamps add_item writes into the record it is given, by its item_type:
// a "channel" gets name::url with no level path; a "group" gets the group id
// of its name ("Unnamed" without one) at level_path. Display names fall back
// the same way. Records of any other type are left as they are.
void stamp_added_item(Map& record, const std::vector<std::string>& level_path);

}  // namespace vestrel
