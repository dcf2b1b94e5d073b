// SPDX-License-Identifier: GPL-3.0-or-later
// Operations on the playlist tree that keep it consistent while it is edited.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/document/value.h"

namespace vestrel {

// The reserved key under which a group level keeps its own channels.
inline constexpr std::string_view kChannelsKey = "_channels";

// The reserved keys, interned once: look-ups by Key compare pointers.
const Key& channels_key();
const Key& group_title_key();

// The channel list of a level: a group level's _channels, or the level itself
// when it is a bare channel list; null otherwise.
List* level_channels(const Value& level);

// Joins a level path with "/" into the group-title of that level's channels.
std::string join_group_title(const std::vector<std::string>& path);

// Sets `group-title` of every channel record below group_dict to the level
// path it sits at (path_so_far, then the group names on the way down). Only
// `_channels` sequences of mappings are touched; a bare channel list and
// values of other kinds are left alone, and the tree's shape never changes.
void update_group_title_recursive(const Value& group_dict, const std::vector<std::string>& path_so_far);

// The level path an M3U reading files a channel with this group-title under
// (split on "/", reserved names escaped, nesting capped as the reader does).
std::vector<std::string> group_path_of_title(std::string_view title);

// True when a channel record with this group-title would be read back at
// path: its title is absent or empty at the top level, or reads as path.
bool title_reads_back_at(const Map& record, const std::vector<std::string>& path);

}  // namespace vestrel
