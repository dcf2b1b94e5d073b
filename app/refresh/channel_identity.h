// SPDX-License-Identifier: GPL-3.0-or-later
// The keys that tie a provider's channel to its past self across a refresh.
//
// Providers change every one of them now and then (addresses carry rotating
// tokens, hosts move, names gain "(720p)", tvg-ids change scheme), so a
// channel is matched by the first of several keys that fits, from the most
// to the least specific, and each match says which tier found it.
#pragma once

#include "app/document/value.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vestrel::refresh {

enum class Tier : std::uint8_t {
    StreamId,   // Xtream stream id with its type (live, movie, series)
    UniqueId,   // an explicit unique id attribute of the list
    Address,    // the address without host, port, credentials and per-fetch arguments
    TvgIdName,  // tvg-id with the plain name, within the provider's group
    Name,       // the plain name (within the group first, then alone)
};
inline constexpr std::size_t kTierCount = 5;
std::string_view tier_name(Tier t);

// The address as the same stream keeps it from one fetch to the next: path
// and lasting query arguments only. Scheme, host, port, user info, fragment,
// Xtream credentials in the path (/live/USER/PASS/ID.ext -> /live/ID) and
// credential or per-fetch query arguments (username, password, token,
// expires, signatures, ...) are left out; the rest are sorted. Empty when
// there is no address.
std::string canonical_address(std::string_view url);

// "live:1234" for an Xtream stream: the record's stream_id (with its
// stream_type, "live" by default), else an address of the panel's shapes
// (/live/USER/PASS/1234.ts, /movie/..., /series/..., /USER/PASS/1234).
// Empty when the channel has none.
std::string xtream_stream_key(const Map& record);

// The list's own unique id of a channel (a field or an attribute of its line
// named as panels name it: tvg-uid, channel-id, xui-id, ...), or empty.
std::string explicit_unique_id(const Map& record);

// The name as people read it: case folded, accents and punctuation taken
// out, quality and status marks ("(720p)", "HD", "FHD", "4K", "[Geo-blocked]",
// "[Not 24/7]") dropped, spaces collapsed.
std::string plain_name(std::string_view name);

// tvg-id without case and without a feed suffix ("3sat.de@SD" -> "3sat.de").
std::string plain_tvg_id(std::string_view tvg_id);

// Text of a record field (empty when absent or no text/number).
std::string_view field_text(const Map& record, std::string_view key);
std::string_view field_text(const Map& record, const Key& key);

// The same keys for many channels in a row: each is written into `out`
// (cleared first), with buffers that keep their room from one channel to
// the next, so a refresh of a million channels allocates nothing per key.
struct KeyScratch {
    std::string kept, folded;
    std::vector<std::string_view> words, args;
};
void canonical_address(std::string_view url, std::string& out, KeyScratch& scratch);
void xtream_stream_key(const Map& record, std::string& out);
void explicit_unique_id(const Map& record, std::string& out);
void plain_name(std::string_view name, std::string& out, KeyScratch& scratch);
void plain_tvg_id(std::string_view tvg_id, std::string& out);

}  // namespace vestrel::refresh
