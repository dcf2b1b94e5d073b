// SPDX-License-Identifier: GPL-3.0-or-later
// How the playlist files are read and written, and the tree keys that keep
// what a playlist holds beyond the channel fields.
//
// The plain form keeps the channel fields and the header's guide addresses,
// and rebuilds every channel line in one fixed shape. The lossless form (the
// default) keeps every line of the file: a channel line that is not edited is
// written back as it was read, the lines between a channel line and its
// address (#EXTVLCOPT, #KODIPROP, #EXTGRP, ...), the lines after an address
// (comments, commented-out addresses, unknown directives) and the header
// lines. They live in the tree under the keys below, so a JSON save carries
// them and a plug-in can read and change them (docs/lossless.md).
#pragma once

#include "app/document/value.h"

#include <cstddef>
#include <string_view>

namespace vestrel {

struct FileOptions {
    // False: the plain form.
    bool lossless = true;
    // Fields each channel record read from M3U has room for beyond its own,
    // for fields added to every record afterwards (the editor's row stamps):
    // adding them then needs no bigger allocation.
    std::size_t record_room = 0;
};

// In a channel record, only when there is something to keep:
// the channel line as read (stripped), when the plain form would not write
// it back byte for byte; written back while the record's fields still equal
// what the line gives (text);
inline constexpr std::string_view kM3uLineKey = "_m3u_line";
// the directive lines between the channel line and its address (texts);
inline constexpr std::string_view kM3uOptionsKey = "_m3u_options";
// the lines after the address, up to the next channel line: comments,
// commented-out addresses, unknown directives, a channel line that had no
// address (texts, in file order).
inline constexpr std::string_view kM3uAfterKey = "_m3u_after";
// Older lossless readings kept the line in pieces instead of kM3uLineKey;
// files holding them are still written from them. The duration as written,
// when it is not "-1" (text);
inline constexpr std::string_view kM3uDurationKey = "_m3u_duration";
// every attribute of the line in order, as [key, value] pairs of text.
inline constexpr std::string_view kM3uAttributesKey = "_m3u_attributes";

// At the root: what follows "#EXTM3U" on the header line (text), when that
// is not empty; losslessly, each further line before the first channel
// follows on a line of its own. The plain form keeps only the guide
// addresses (x-tvg-url, url-tvg, tvg-url; see guide_addresses.h). Text, so that views and the plain writer
// take it for a value that is neither a group nor channels.
inline constexpr std::string_view kM3uHeaderKey = "_m3u_header";

// At the root: where the playlist was fetched from (app/sources), as an
// address without its password (text). Written only in JSON; an M3U save
// stays a plain playlist.
inline constexpr std::string_view kSourceKey = "_source";

// At the root: what a playlist linked to a source keeps of it for the next
// refresh (text; see app/refresh/refresh_state.h). JSON saves carry it; the
// M3U writer, like every walk of the groups, passes a text by.
inline constexpr std::string_view kRefreshStateKey = "_refresh";

// True for the root's texts that are records of the file, not groups (the
// header, the source, the refresh state), so the list, the search, the group
// tree and the counts pass them by and the editing operations leave them
// where they are (the writers still use the header). at_root: the entry
// belongs to the root level.
inline bool is_root_record_text(std::string_view key, const Value& v) {
    return v.is_string() && (key == kM3uHeaderKey || key == kSourceKey || key == kRefreshStateKey);
}
inline bool is_m3u_header_entry(bool at_root, const Entry& e) {
    return at_root && is_root_record_text(e.key().view(), e.value);
}

// The root-level group names a title component equal to kM3uHeaderKey or
// kSourceKey is stored under, so that it never replaces the header or the
// source.
inline constexpr std::string_view kEscapedHeaderGroup = "_m3u_header_";
inline constexpr std::string_view kEscapedSourceGroup = "_source_";

}  // namespace vestrel
