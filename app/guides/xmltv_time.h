// SPDX-License-Identifier: GPL-3.0-or-later
// XMLTV's times: "20240331013000 +0100" (seconds and the offset may be left
// out; a time without an offset is taken as UTC, as most guides mean it).
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

namespace vestrel {

// UTC seconds since the epoch, or nothing when text is no XMLTV time.
std::optional<std::int64_t> parse_xmltv_time(std::string_view text);

// A time the user typed: ISO 8601 ("2024-03-31T02:30", "2024-03-31 02:30+02:00",
// "...Z"; without an offset in the local zone), XMLTV's form, or "now".
// nothing when it reads as none of them.
std::optional<std::int64_t> parse_user_time(const QString& text, std::int64_t now);

// "2024-03-31 03:30" in the local zone (the zone's offset after it with
// with_offset: "2024-03-31 03:30 +0200").
QString local_time_text(std::int64_t utc_seconds, bool with_offset = false);
// "03:30" in the local zone.
QString local_clock_text(std::int64_t utc_seconds);
// "2024-03-31T01:30:00Z".
QString utc_iso_text(std::int64_t utc_seconds);

}  // namespace vestrel
