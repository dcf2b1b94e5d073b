// SPDX-License-Identifier: GPL-3.0-or-later
// Reading M3U playlists into the playlist tree.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/document/file_options.h"
#include "app/document/value.h"

namespace vestrel {

// The root group level built from an M3U file. Throws FileError when the file
// cannot be opened or is not UTF-8. options.lossless (the default) keeps
// every line of the file, under the keys of file_options.h.
MapRef parse_m3u_to_dict(const std::string& file_path, const FileOptions& options = {});

// The same reader over text in memory. Throws FileError for invalid UTF-8.
MapRef parse_m3u_text(std::string_view text, const FileOptions& options = {});

// How M3uFeed spreads the text over threads; 0 takes its defaults.
struct M3uFeedPieces {
    unsigned threads = 0;
    std::size_t piece_bytes = 0;  // about this much text a piece
};

// The same reader fed in pieces as they arrive (a download): the pieces cut
// anywhere, even inside a character or between CR and LF, give the tree that
// parse_m3u_to_dict gives for the same bytes in a file. The text is gathered
// into pieces that end in front of a channel line and read on threads of
// their own while the next ones arrive; their records join the tree in text
// order. Only the pieces being read are held, so the whole text never is.
// what names the text in error messages (e.g. an address in quotes).
class M3uFeed {
public:
    explicit M3uFeed(std::string what, const FileOptions& options = {}, M3uFeedPieces how = {});
    // Waits for its threads.
    ~M3uFeed();
    M3uFeed(const M3uFeed&) = delete;
    M3uFeed& operator=(const M3uFeed&) = delete;

    // Throws FileError for invalid UTF-8 (offset and line as the file
    // reader gives them), once the pieces before the bad one are read.
    void feed(std::string_view bytes);
    // Room for n more bytes at the text's end, to be filled in place (no
    // copy of a download's buffer); then add() says how many were written.
    // The room is valid until the next call.
    char* room(std::size_t n);
    void add(std::size_t n);
    // The tree, after the last piece. Throws FileError.
    MapRef finish();
    // Bytes handed over so far.
    std::size_t fed() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// What one "#EXTINF:" line gives, taken apart as the reader does (views into
// the line it was made from, which starts with "#EXTINF:").
struct ExtinfParts {
    using Attribute = std::pair<std::string_view, std::string_view>;  // key, value
    std::string_view duration;                                        // the number right after the marker, as written
    // Every attribute in line order, repeats included; the first
    // before_name of them stand before the name (the others are in it).
    std::vector<Attribute> attributes;
    std::size_t before_name = 0;
    std::string_view name;      // as the channel's name field gets it
    bool name_unknown = false;  // no comma and no tvg-id: the name is "Unknown"

    // The value the reader takes for key (the last one), empty when absent.
    std::string_view value_of(std::string_view key) const;
};
ExtinfParts split_extinf(std::string_view line);

// The attributes (key="value") of any line, in order, as the reader finds them.
std::vector<ExtinfParts::Attribute> line_attributes(std::string_view line);

// The group name that an M3U title component equal to the reserved channel
// key is stored under, so that it can never be taken for a level's channels.
inline constexpr std::string_view kEscapedChannelsGroup = "_channels_";

}  // namespace vestrel
