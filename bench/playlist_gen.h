// Deterministic generator of realistic IPTV playlists for the benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vestrel::bench {

// Extended M3U text with `channels` channels. The same count and seed give
// the same bytes on every machine.
std::string generate_m3u(std::size_t channels, std::uint64_t seed = 20261220);

}  // namespace vestrel::bench
