// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/guides/guide.h"

#include <QString>

#include <algorithm>
#include <cstring>

namespace vestrel {

namespace {
// Builds a programme guide in memory and answers lookups on it. While a reader adds programmes,
// channel_index gives each id a number and keep_text copies texts into large shared blocks that
// the programmes' views can point into. finish() must run after the last programme: it sorts them,
// gives each channel its range and fills the folded index. Until then find_folded and now_next
// have nothing to work on.
constexpr std::size_t kBlockBytes = std::size_t{4} << 20;

bool is_ascii(std::string_view s) {
    // The loop variable has to be unsigned: where char is signed, a byte such as 0xC3 would read
    // as -61 and pass as ASCII.
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}
}  // namespace

std::string folded_channel_id(std::string_view id) {
    if (is_ascii(id)) {
        std::string out(id);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return out;
    }
    return QString::fromUtf8(id.data(), qsizetype(id.size())).toCaseFolded().toStdString();
}

Guide::Guide() = default;
Guide::~Guide() = default;
// Moving keeps texts and programme pointers valid: the heap blocks change owner, not address.
Guide::Guide(Guide&&) noexcept = default;
Guide& Guide::operator=(Guide&&) noexcept = default;

// Returns the channel's index, adding the channel on first sight. Indexes follow first appearance
// and stay fixed, since channels are only appended.
std::uint32_t Guide::channel_index(std::string_view id) {
    // Programmes name their channel in runs: the last one answers most asks.
    if (last_ < channels_.size() && channels_[last_].id == id) return last_;
    auto it = by_id_.find(std::string(id));
    std::uint32_t at;
    if (it != by_id_.end()) {
        at = it->second;
    } else {
        at = std::uint32_t(channels_.size());
        GuideChannel c;
        c.id.assign(id);
        channels_.push_back(std::move(c));
        by_id_.emplace(std::string(id), at);
    }
    last_ = at;
    return at;
}

std::string_view Guide::keep_text(std::string_view text) {
    if (text.empty()) return {};
    // Text that does not fit starts a new block and the old block's rest is left unused. A text
    // above 4 MiB gets a block of exactly its own size. Blocks never grow, because earlier views
    // point into them.
    if (text.size() > block_left_) {
        const std::size_t size = std::max(kBlockBytes, text.size());
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
        block_at_ = blocks_.back().get();
        block_left_ = size;
    }
    std::memcpy(block_at_, text.data(), text.size());
    std::string_view kept(block_at_, text.size());
    block_at_ += text.size();
    block_left_ -= text.size();
    return kept;
}

void Guide::finish() {
    // Sorting by channel first makes each channel one contiguous run; the stable sort keeps the
    // guide's order for equal starts.
    std::stable_sort(programmes_.begin(), programmes_.end(), [](const GuideProgramme& a, const GuideProgramme& b) {
        return a.channel != b.channel ? a.channel < b.channel : a.start < b.start;
    });
    for (GuideChannel& c : channels_) c.first = c.count = 0;
    for (std::size_t i = 0; i < programmes_.size();) {
        const std::uint32_t ch = programmes_[i].channel;
        std::size_t j = i;
        while (j < programmes_.size() && programmes_[j].channel == ch) {
            // Starts 100 and 200 without stops give 100-200 and 200-200; the empty last one is
            // never reported as on.
            GuideProgramme& p = programmes_[j];
            // No stop: until the next one starts (the last one then ends where it starts).
            if (p.stop <= p.start)
                p.stop =
                    j + 1 < programmes_.size() && programmes_[j + 1].channel == ch ? programmes_[j + 1].start : p.start;
            ++j;
        }
        channels_[ch].first = std::uint32_t(i);
        channels_[ch].count = std::uint32_t(j - i);
        i = j;
    }
    by_folded_id_.clear();
    // emplace leaves an existing key alone, so the lowest index wins among ids that fold alike.
    for (std::uint32_t i = 0; i < channels_.size(); ++i) by_folded_id_.emplace(folded_channel_id(channels_[i].id), i);
}

const GuideChannel* Guide::find_exact(std::string_view id) const {
    auto it = by_id_.find(std::string(id));
    return it == by_id_.end() ? nullptr : &channels_[it->second];
}

const GuideChannel* Guide::find_folded(std::string_view id) const {
    auto it = by_folded_id_.find(folded_channel_id(id));
    return it == by_folded_id_.end() ? nullptr : &channels_[it->second];
}

NowNext Guide::now_next(const GuideChannel& channel, std::int64_t at, std::int64_t shift) const {
    NowNext out;
    out.shift = shift;
    if (channel.count == 0) return out;
    // With at 10000 and shift 3600 the lookup uses 6400, so a programme at 6000-7000 is on. The
    // results keep the guide's own times.
    at -= shift;
    const GuideProgramme* b = programmes_.data() + channel.first;
    const GuideProgramme* e = b + channel.count;
    // The first programme starting after `at`; the one before it may be on.
    const GuideProgramme* after =
        std::upper_bound(b, e, at, [](std::int64_t t, const GuideProgramme& p) { return t < p.start; });
    // The stop is exclusive, and a gap between programmes leaves now null while next is still set.
    if (after != b && (after - 1)->stop > at) out.now = after - 1;
    if (after != e) out.next = after;
    return out;
}

}  // namespace vestrel
