// Writing the playlist tree's channels as M3U lines.
#pragma once

#include <string>

#include "app/document/output_sink.h"
#include "app/document/value.h"

namespace vestrel {

// The "#EXTINF:" line of one channel record, without a line end. Throws
// SaveError for a field that holds a mapping or a sequence. Beside the
// reader's ten attributes it writes the channel dialog's tvg-country,
// tvg-language, tvg-rec and tvg-chno, after them, when they are not empty.
std::string channel_to_extinf(const Map& ch);

// Writes the two lines of every channel below ref, depth first in key order
// (no header). Throws SaveError for values it cannot write.
void write_m3u_recursive(const Value& ref, OutputSink& out);

}  // namespace vestrel
