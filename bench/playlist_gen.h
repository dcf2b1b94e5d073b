// SPDX-License-Identifier: GPL-3.0-or-later
// Deterministic generator of realistic IPTV playlists for the benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vestrel::bench {

// Extended M3U text with `channels` channels. The same count and seed give
// the same bytes on every machine. group_switch_percent is the chance that a
// channel starts a run of another group: real lists come mostly sorted; 100
// gives the worst case for the readers, a new group at almost every channel.
std::string generate_m3u(std::size_t channels, std::uint64_t seed = 20261220, unsigned group_switch_percent = 8);

}  // namespace vestrel::bench
