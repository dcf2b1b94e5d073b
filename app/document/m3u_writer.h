// Writing the playlist tree's channels as M3U lines.
#pragma once

#include <string>

#include "app/document/file_options.h"
#include "app/document/output_sink.h"
#include "app/document/value.h"

namespace vestrel {

// The "#EXTINF:" line of one channel record, without a line end. Throws
// SaveError for a field that holds a mapping or a sequence. Beside the
// reader's ten attributes it writes the channel dialog's tvg-country,
// tvg-language, tvg-rec and tvg-chno, after them, when they are not empty.
// options.lossless writes the line from what a lossless reading kept.
std::string channel_to_extinf(const Map& ch, const FileOptions& options = {});

// Writes the two lines of every channel below ref, depth first in key order
// (no header). Throws SaveError for values it cannot write. options.lossless
// also writes each channel's kept option lines between its two lines.
void write_m3u_recursive(const Value& ref, OutputSink& out, const FileOptions& options = {});

// The "#EXTM3U" line with its line end; losslessly with the header
// attributes kept at root. Throws SaveError for a header it cannot write.
void write_m3u_header(const Value& root, OutputSink& out, const FileOptions& options = {});

}  // namespace vestrel
