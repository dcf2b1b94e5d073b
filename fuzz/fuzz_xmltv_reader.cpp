// SPDX-License-Identifier: GPL-3.0-or-later
// XMLTV reading: any bytes, fed in pieces, either read as a guide or fail
// with GuideError, whatever the cut points, the packing (gzip and xz are
// undone by their magic) and the size cap. The first byte chooses the piece
// size and whether a small cap applies. A guide read is consistent: each
// channel's programmes lie inside the list, belong to it and go in time
// order, every id finds its channel, and what is on at any moment is one of
// its programmes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/guides/xmltv_reader.h"

using namespace vestrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = std::size_t(1) + (data[0] & 0x3f) * 37;
    GuideReadOptions options;
    if (data[0] & 0x40) options.size_cap = 4096;
    const char* text = reinterpret_cast<const char*>(data) + 1;
    const std::size_t n = size - 1;
    Guide guide;
    try {
        XmltvReader reader(options);
        for (std::size_t at = 0; at < n; at += piece) reader.feed(text + at, std::min(piece, n - at));
        guide = reader.finish();
    } catch (const GuideError&) {
        return 0;
    }
    if (guide.xml_bytes() > options.size_cap) std::abort();
    const auto& programmes = guide.programmes();
    const auto& channels = guide.channels();
    for (std::uint32_t c = 0; c < channels.size(); ++c) {
        const GuideChannel& ch = channels[c];
        if (std::size_t(ch.first) + ch.count > programmes.size()) std::abort();
        const GuideChannel* found = guide.find_exact(ch.id);
        if (!found || found->id != ch.id) std::abort();
        if (!guide.find_folded(ch.id)) std::abort();
        for (std::uint32_t i = ch.first; i < ch.first + ch.count; ++i) {
            if (programmes[i].channel != c) std::abort();
            if (i > ch.first && programmes[i].start < programmes[i - 1].start) std::abort();
        }
        for (std::uint32_t i = ch.first; i < ch.first + ch.count && i < ch.first + 4; ++i) {
            for (const std::int64_t at : {programmes[i].start, programmes[i].start - 1, programmes[i].stop}) {
                const NowNext nn = guide.now_next(ch, at);
                for (const GuideProgramme* p : {nn.now, nn.next})
                    if (p && (p < programmes.data() + ch.first || p >= programmes.data() + ch.first + ch.count))
                        std::abort();
            }
        }
    }
    return 0;
}
