// SPDX-License-Identifier: GPL-3.0-or-later
// Writing the playlist tree's channels as M3U lines.
#pragma once

#include <cstddef>
#include <string>

#include "app/document/file_options.h"
#include "app/document/output_sink.h"
#include "app/document/value.h"

namespace vestrel {

// The "#EXTINF:" line of one channel record, without a line end. Throws
// SaveError for a field that holds a mapping or a sequence. Beside the
// reader's ten attributes it writes the channel dialog's tvg-country,
// tvg-language, tvg-rec and tvg-chno, after them, when they are not empty.
// options.lossless (the default) writes the line from what a lossless
// reading kept: the line as read while the fields still say what it says.
std::string channel_to_extinf(const Map& ch, const FileOptions& options = {});

// How a big tree is formatted on several threads: runs of about `piece`
// channels or members, each into a buffer of its own, written in order. The
// output and its errors are those of the one-thread walk.
struct M3uWritePieces {
    std::size_t from = 20'000;  // channels and members the tree holds, at least
    std::size_t piece = 1'024;  // channels and members a piece holds, about
    unsigned threads = 4;       // formatting threads besides the caller's; 0: none
};

// Writes the two lines of every channel below ref, depth first in key order
// (no header). Throws SaveError for values it cannot write. options.lossless
// (the default) also writes each channel's kept option lines between its two
// lines and its kept lines after them. A big tree is formatted on up to four
// more threads.
void write_m3u_recursive(const Value& ref, OutputSink& out, const FileOptions& options = {});
void write_m3u_recursive(const Value& ref, OutputSink& out, const FileOptions& options, const M3uWritePieces& how);

// The "#EXTM3U" line with its line end, with the header text kept at the
// root: losslessly all of it (and the header lines after it), plainly the
// guide addresses. Throws SaveError for a header it cannot write.
void write_m3u_header(const Value& root, OutputSink& out, const FileOptions& options = {});

// What a plain save of a tree read losslessly would drop, so that the editor
// can ask first.
struct PlainSaveLoss {
    bool lines = false;          // lines kept with channels: #EXTVLCOPT and the like, comments after addresses
    bool header = false;         // header text beyond the guide addresses, header lines
    bool channel_lines = false;  // channel lines the plain form rebuilds: durations, unknown attributes, spacing
    bool any() const { return lines || header || channel_lines; }
};
PlainSaveLoss plain_save_loss(const Value& root);

}  // namespace vestrel
