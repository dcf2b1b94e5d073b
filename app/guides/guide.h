// SPDX-License-Identifier: GPL-3.0-or-later
// A programme guide (XMLTV) held for lookups: its channels by id and, per
// channel, its programmes in time order. Times are seconds since the epoch in
// UTC; XMLTV's own offsets ("+0100") are undone when the file is read, so a
// guide written in any zone, across a change of summer time, compares right.
// Texts live in blocks of their own, so a guide of a million programmes is a
// few allocations, not millions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vestrel {

struct GuideProgramme {
    std::int64_t start = 0;  // UTC seconds
    std::int64_t stop = 0;   // UTC seconds; the next one's start when the guide gives none
    std::uint32_t channel = 0;
    std::string_view title, sub_title, description, category;
};

struct GuideChannel {
    std::string id;
    std::vector<std::string> display_names;  // in the guide's order
    // The channel's programmes: [first, first + count) of Guide::programmes().
    std::uint32_t first = 0, count = 0;
    // Declared by a <channel> element (else only named by programmes).
    bool declared = false;
};

// What is on at a moment and what follows; either may be null. shift: what
// the channel's time shift adds to the guide's times (seconds), to add to a
// programme's start and stop when they are shown.
struct NowNext {
    const GuideProgramme* now = nullptr;
    const GuideProgramme* next = nullptr;
    std::int64_t shift = 0;
};

class Guide {
public:
    Guide();
    ~Guide();
    Guide(const Guide&) = delete;
    Guide& operator=(const Guide&) = delete;
    Guide(Guide&&) noexcept;
    Guide& operator=(Guide&&) noexcept;

    const std::vector<GuideChannel>& channels() const { return channels_; }
    const std::vector<GuideProgramme>& programmes() const { return programmes_; }

    // The channel of this id, exactly as written; nullptr when there is none.
    const GuideChannel* find_exact(std::string_view id) const;
    // The same in any letter case (Unicode case folding); the first in the
    // guide's order when several fold alike.
    const GuideChannel* find_folded(std::string_view id) const;

    // What is on at `at` (UTC seconds) on the channel, and the programme after.
    // shift (seconds, tvg-shift) moves the channel's programmes later (or
    // earlier, negative): what is on at `at` is what the guide has at at - shift.
    NowNext now_next(const GuideChannel& channel, std::int64_t at, std::int64_t shift = 0) const;

    // Programmes skipped while reading because their times could not be read
    // or their channel attribute was missing.
    std::size_t skipped_programmes() const { return skipped_; }
    // Bytes of XML read (after unpacking).
    std::uint64_t xml_bytes() const { return xml_bytes_; }

    // Building, for the reader.
    std::uint32_t channel_index(std::string_view id);
    std::string_view keep_text(std::string_view text);
    void add_programme(const GuideProgramme& p) { programmes_.push_back(p); }
    void count_skipped() { ++skipped_; }
    void set_xml_bytes(std::uint64_t n) { xml_bytes_ = n; }
    // Sorts each channel's programmes by time and fills in missing stops.
    void finish();

private:
    std::vector<GuideChannel> channels_;
    std::unordered_map<std::string, std::uint32_t> by_id_;
    std::unordered_map<std::string, std::uint32_t> by_folded_id_;
    std::vector<GuideProgramme> programmes_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* block_at_ = nullptr;
    std::size_t block_left_ = 0;
    std::uint32_t last_ = UINT32_MAX;  // the channel asked for last
    std::size_t skipped_ = 0;
    std::uint64_t xml_bytes_ = 0;
};

// The id as find_folded compares it.
std::string folded_channel_id(std::string_view id);

}  // namespace vestrel
