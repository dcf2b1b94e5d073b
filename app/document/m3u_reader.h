// Reading M3U playlists into the playlist tree.
#pragma once

#include <string>
#include <string_view>

#include "app/document/file_options.h"
#include "app/document/value.h"

namespace vestrel {

// The root group level built from an M3U file. Throws FileError when the file
// cannot be opened or is not UTF-8. options.lossless keeps what the plain
// form drops, under the keys of file_options.h.
MapRef parse_m3u_to_dict(const std::string& file_path, const FileOptions& options = {});

// The same reader over text in memory. Throws FileError for invalid UTF-8.
MapRef parse_m3u_text(std::string_view text, const FileOptions& options = {});

// The group name that an M3U title component equal to the reserved channel
// key is stored under, so that it can never be taken for a level's channels.
inline constexpr std::string_view kEscapedChannelsGroup = "_channels_";

}  // namespace vestrel
