// How the playlist files are read and written, and the tree keys that the
// lossless form of M3U uses.
//
// The plain form keeps twelve fields per channel and rebuilds every channel
// line in one fixed shape. The lossless form also keeps, per channel, every
// attribute of its #EXTINF line in line order, the duration and the directive
// lines between the #EXTINF line and the address (#EXTVLCOPT, #KODIPROP,
// #EXTGRP, ...), and the attributes of the #EXTM3U header; writing puts them
// back. They live in the tree under the keys below, so a JSON save carries
// them and a plug-in can read and change them (docs/lossless.md).
#pragma once

#include "app/document/value.h"

#include <cstddef>
#include <string_view>

namespace vestrel {

struct FileOptions {
    bool lossless = false;
    // Fields each channel record read from M3U has room for beyond its own,
    // for fields added to every record afterwards (the editor's row stamps):
    // adding them then needs no bigger allocation.
    std::size_t record_room = 0;
};

// In a channel record, only when the line had them:
// the duration as written, when it is not "-1" (text);
inline constexpr std::string_view kM3uDurationKey = "_m3u_duration";
// every attribute of the line in order, as [key, value] pairs of text;
inline constexpr std::string_view kM3uAttributesKey = "_m3u_attributes";
// the directive lines between the channel line and its address (texts).
inline constexpr std::string_view kM3uOptionsKey = "_m3u_options";

// At the root: what follows "#EXTM3U" on the header line, stripped (text),
// when that is not empty. Text, so that views and the plain writer take it
// for a value that is neither a group nor channels.
inline constexpr std::string_view kM3uHeaderKey = "_m3u_header";

// True for the root's header text: a record of the file, not a group, so the
// list, the search, the group tree and the counts pass it by and the editing
// operations leave it where it is (the writers still use it). at_root: the
// entry belongs to the root level.
inline bool is_m3u_header_entry(bool at_root, const Entry& e) {
    return at_root && e.value.is_string() && e.key() == kM3uHeaderKey;
}

// The root-level group name a title component equal to kM3uHeaderKey is
// stored under when reading losslessly, so that it never replaces the header.
inline constexpr std::string_view kEscapedHeaderGroup = "_m3u_header_";

}  // namespace vestrel
