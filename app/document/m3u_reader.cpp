// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/document/m3u_reader.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/document/group_titles.h"
#include "app/document/file_errors.h"
#include "app/document/file_input.h"
#include "app/document/file_options.h"
#include "app/document/guide_addresses.h"

namespace vestrel {

namespace {

using file_input::find_utf8_error;
using file_input::hex_byte;
using file_input::in_quotes;
using file_input::InputFile;
using file_input::kBom;
using file_input::kChunk;
using file_input::line_col;
using file_input::ReadBuffer;
using file_input::strip;

struct FieldKeys {
    Key name{"name"}, group_title{"group-title"}, url{"url"}, tvg_id{"tvg-id"}, tvg_name{"tvg-name"},
        tvg_logo{"tvg-logo"}, tvg_shift{"tvg-shift"}, tvg_url{"tvg-url"}, radio{"radio"}, catchup{"catchup"},
        catchup_source{"catchup-source"}, catchup_days{"catchup-days"}, channels{kChannelsKey};
    // The channel dialog's fields, after the twelve when the line has them.
    std::array<Key, 4> more{Key("tvg-country"), Key("tvg-language"), Key("tvg-rec"), Key("tvg-chno")};
    Key line{kM3uLineKey}, options{kM3uOptionsKey}, after{kM3uAfterKey}, header{kM3uHeaderKey};
};

const FieldKeys& keys() {
    static const FieldKeys k;
    return k;
}

// The twelve fields of a channel in the order they are written into it.
const RecordShape* channel_shape() {
    static const RecordShape* shape = [] {
        const FieldKeys& k = keys();
        return RecordShape::make({k.name, k.group_title, k.url, k.tvg_id, k.tvg_name, k.tvg_logo, k.tvg_shift,
                                  k.tvg_url, k.radio, k.catchup, k.catchup_source, k.catchup_days});
    }();
    return shape;
}

// Each group's channels get a shape that holds the group's title as well:
// all of them hold the same text, which then takes no slot in any of them.
const RecordShape* titled_shape(std::string_view title) {
    return RecordShape::with_text(channel_shape(), keys().group_title, title);
}

// Attributes the reader keeps: the record's slots after name and url, then
// the dialog's four, which are added only when not empty.
enum Attr {
    kGroupTitle,
    kTvgId,
    kTvgName,
    kTvgLogo,
    kTvgShift,
    kTvgUrl,
    kRadio,
    kCatchup,
    kCatchupSource,
    kCatchupDays,
    kTvgCountry,
    kTvgLanguage,
    kTvgRec,
    kTvgChno,
    kAttrCount
};
constexpr std::size_t kFixedAttrs = kTvgCountry;

// Compares with a literal of the same length; the fixed size lets the
// compiler compare in registers instead of calling memcmp.
template <std::size_t N>
bool same_text(std::string_view k, const char (&lit)[N]) {
    return std::memcmp(k.data(), lit, N - 1) == 0;
}

int attr_slot(std::string_view k) {
    switch (k.size()) {
    case 5: return same_text(k, "radio") ? kRadio : -1;
    case 6: return same_text(k, "tvg-id") ? kTvgId : -1;
    case 7:
        if (same_text(k, "tvg-url")) return kTvgUrl;
        if (same_text(k, "catchup")) return kCatchup;
        if (same_text(k, "tvg-rec")) return kTvgRec;
        return -1;
    case 8:
        if (same_text(k, "tvg-name")) return kTvgName;
        if (same_text(k, "tvg-logo")) return kTvgLogo;
        if (same_text(k, "tvg-chno")) return kTvgChno;
        return -1;
    case 9: return same_text(k, "tvg-shift") ? kTvgShift : -1;
    case 11:
        if (same_text(k, "group-title")) return kGroupTitle;
        if (same_text(k, "tvg-country")) return kTvgCountry;
        return -1;
    case 12:
        if (same_text(k, "catchup-days")) return kCatchupDays;
        if (same_text(k, "tvg-language")) return kTvgLanguage;
        return -1;
    case 14: return same_text(k, "catchup-source") ? kCatchupSource : -1;
    default: return -1;
    }
}

struct TitleHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view t) const noexcept { return std::hash<std::string_view>{}(t); }
};

// ASCII key characters, as a table: every attribute name is walked back
// over byte by byte.
struct WordTable {
    std::array<bool, 128> word{};
    constexpr WordTable() {
        for (int c = 0; c < 128; ++c)
            word[static_cast<std::size_t>(c)] =
                (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    }
};
constexpr WordTable kWordAscii;

bool is_word_ascii(unsigned char c) { return kWordAscii.word[c]; }  // c < 0x80

// Start of the run of key characters ([\w-] in Python's Unicode sense) that
// ends at p, not going below floor. Text is valid UTF-8.
const char* key_run_start(const char* floor, const char* p) {
    while (p > floor) {
        auto c = static_cast<unsigned char>(p[-1]);
        if (c < 0x80) {
            if (!is_word_ascii(c)) break;
            --p;
            continue;
        }
        const char* q = p - 1;
        while (q > floor && (static_cast<unsigned char>(*q) & 0xC0) == 0x80) --q;
        auto* u = reinterpret_cast<const unsigned char*>(q);
        char32_t cp;
        std::size_t len = static_cast<std::size_t>(p - q);
        if (len == 2) cp = ((u[0] & 0x1F) << 6) | (u[1] & 0x3F);
        else if (len == 3) cp = ((u[0] & 0x0F) << 12) | ((u[1] & 0x3F) << 6) | (u[2] & 0x3F);
        else if (len == 4) cp = ((u[0] & 0x07) << 18) | ((u[1] & 0x3F) << 12) | ((u[2] & 0x3F) << 6) | (u[3] & 0x3F);
        else break;
        if (!QChar::isLetterOrNumber(cp)) break;
        p = q;
    }
    return p;
}

// key_run_start for a key that ends at p, with [p - 16, p) readable: the
// usual key, all ASCII and shorter than a block, is found with one compare of
// the block; anything else goes the byte-by-byte way.
const char* key_start(const char* floor, const char* p) {
#if defined(__SSE2__)
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 16));
    auto in_range = [&](char lo, char span, __m128i v) {  // lo <= v <= lo + span, unsigned
        const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8(lo));
        return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(span)), d);
    };
    const __m128i word =
        _mm_or_si128(_mm_or_si128(in_range('a', 25, _mm_or_si128(x, _mm_set1_epi8(0x20))), in_range('0', 9, x)),
                     _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('_')), _mm_cmpeq_epi8(x, _mm_set1_epi8('-'))));
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(x));  // bytes of longer characters
    unsigned stop = ~static_cast<unsigned>(_mm_movemask_epi8(word)) & 0xFFFF;
    const std::ptrdiff_t below = floor - (p - 16);  // block bytes before floor
    if (below > 0) stop |= (1u << below) - 1;
    if (stop) {
        const int last = 31 - __builtin_clz(stop);
        // A longer character in the run (or ending it) may be a letter.
        if (!(high >> last)) return std::max(p - 16 + last + 1, floor);
    }
#endif
    return key_run_start(floor, p);
}

// Last c in [b, e), or nullptr.
const char* find_last(const char* b, const char* e, char c) {
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi8(c);
    for (; e - b >= 16; e -= 16) {
        const unsigned m = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(e - 16)), want)));
        if (m) return e - 16 + (31 - __builtin_clz(m));
    }
#endif
    while (e > b)
        if (*--e == c) return e;
    return nullptr;
}

// Files each record into its group's sequence in the tree, making the levels
// of a title when it first appears.
template <bool kLossless>
class TreeGroups {
public:
    static constexpr std::size_t kMaxGroupDepth = 200;

    // A group title seen before, with the sequence its channels go into.
    // Channels of one group share one stored title text, or their shape.
    struct Slot {
        Value title;
        List* channels = nullptr;
        const RecordShape* shape = nullptr;
    };

    TreeGroups() : root_(Map::make()) {}

    // Titles repeat all through a playlist: each one is looked up in the
    // tree once. The sequences stay valid while reading, as levels are only
    // ever added to.
    Slot& slot_for(std::string_view title) {
        if (last_ && title == last_->title.str()) return *last_;
        auto it = slots_.find(title);
        if (it == slots_.end())
            it = slots_.emplace(std::string(title), Slot{Value(title), level_for(title), titled_shape(title)}).first;
        last_ = &it->second;
        return it->second;
    }
    void add(Slot& slot, Value record) { slot.channels->push_back(std::move(record)); }

    // The channel lists grew by doubling: give back what they will not use.
    void finish() {
        for (auto& [title, slot] : slots_) {
            std::vector<Value>& items = slot.channels->items();
            if (items.capacity() - items.size() > items.size() / 8) items.shrink_to_fit();
        }
    }

    // The header text, at the root's end as it is now; only the first
    // header counts.
    void set_header(std::string_view text) {
        if (header_seen_) return;
        header_seen_ = true;
        if (!text.empty()) root_->set(keys().header, Value(text));
    }

    const MapRef& root_ref() const { return root_; }

private:
    List* level_for(std::string_view title) {
        const FieldKeys& k = keys();
        if (title.empty()) {
            Value* chans = root_->find(k.channels);
            if (!chans) {
                root_->append_new(k.channels, Value::new_list());
                chans = root_->find(k.channels);
            }
            return chans->list();
        }
        Map* level = root_.get();
        std::size_t start = 0;
        for (std::size_t depth = 1;; ++depth) {
            // Past the depth limit the rest of the title, slashes and all,
            // names the last group: no real playlist nests this deep, and a
            // crafted title must not nest the tree without bound.
            std::size_t slash = depth < kMaxGroupDepth ? title.find('/', start) : std::string_view::npos;
            std::string_view part =
                title.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
            // A group can never be called like the reserved channels key.
            if (part == kChannelsKey) part = kEscapedChannelsGroup;
            if (depth == 1 && part == kM3uHeaderKey) part = kEscapedHeaderGroup;
            if (depth == 1 && part == kSourceKey) part = kEscapedSourceGroup;
            Value* child = level->find(part);
            if (!child || !child->is_map()) {
                MapRef g = Map::make();
                g->append_new(k.channels, Value::new_list());
                level->set(part, Value(g));
                level = g.get();
            } else {
                level = child->map();
            }
            if (slash == std::string_view::npos) break;
            start = slash + 1;
        }
        Value* chans = level->find(k.channels);
        return chans->list();
    }

    MapRef root_;
    std::unordered_map<std::string, Slot, TitleHash, std::equal_to<>> slots_;
    Slot* last_ = nullptr;
    bool header_seen_ = false;
};

// Collects one piece's records with the titles of their groups, for filing
// into the tree afterwards in the piece's order (see parse_m3u_in_pieces).
class PieceGroups {
public:
    struct Slot {
        Value title;
        std::uint32_t index = 0;  // into titles()
        const RecordShape* shape = nullptr;
    };
    struct Record {
        std::uint32_t title;
        Value record;
    };

    Slot& slot_for(std::string_view title) {
        if (last_ && title == titles_[last_->index]) return *last_;
        auto it = slots_.find(title);
        if (it == slots_.end()) {
            Slot slot{Value(title), static_cast<std::uint32_t>(titles_.size()), titled_shape(title)};
            it = slots_.emplace(std::string(title), std::move(slot)).first;
            titles_.push_back(it->first);
        }
        last_ = &it->second;
        return it->second;
    }
    void add(Slot& slot, Value record) { records_.push_back(Record{slot.index, std::move(record)}); }
    void finish() {}
    void set_header(std::string_view text) {
        if (header_at_) return;
        header_at_ = records_.size();
        header_.assign(text);
    }

    const std::vector<std::string_view>& titles() const { return titles_; }
    std::vector<Record>& records() { return records_; }
    // The header, when the piece had one, and how many records came before it.
    const std::optional<std::size_t>& header_at() const { return header_at_; }
    const std::string& header() const { return header_; }

private:
    std::optional<std::size_t> header_at_;
    std::string header_;
    std::unordered_map<std::string, Slot, TitleHash, std::equal_to<>> slots_;
    std::vector<std::string_view> titles_;  // the keys of slots_, by index
    std::vector<Record> records_;
    Slot* last_ = nullptr;
};

// kLossless keeps every line (see file_options.h); the plain reader pays
// nothing for it. Groups files the records (TreeGroups or PieceGroups).
template <bool kLossless, typename Groups = TreeGroups<kLossless>>
class M3uBuilder {
public:
    // spare_slots: room in each record for fields added later (the editor's stamps).
    // texts: where the long texts go, when not into the builder's own arena
    // (a thread reading piece after piece keeps one arena for all).
    explicit M3uBuilder(std::size_t spare_slots, TextArena* texts = nullptr)
        : texts_(texts ? *texts : own_texts_), shape_(channel_shape()), spare_slots_(spare_slots) {}

    void line(std::string_view raw) {
        std::string_view ln = strip(raw);
        if (ln.size() >= 8 && std::memcmp(ln.data(), "#EXTINF:", 8) == 0) {
            if constexpr (kLossless)
                if (pending_) keep_unfiled_channel();
            begin_channel(ln);
            return;
        }
        if (!pending_) {
            if constexpr (kLossless) {
                if (ln.empty()) return;
                if (!last_record_ && !header_seen_ && is_header(ln)) take_header(ln);
                else keep_line(ln);
            } else {
                if (!header_seen_ && is_header(ln)) take_header(ln);
            }
            return;
        }
        // Players skip directives (#EXTVLCOPT, #KODIPROP, commented-out
        // addresses) and blank lines between a channel line and its address.
        if (ln.empty()) return;
        if (ln[0] == '#') {
            if constexpr (kLossless) {
                if (n_options_ == options_.size()) options_.emplace_back();
                options_[n_options_++].assign(ln);
            }
            return;
        }
        file_channel(ln);
    }

    // A channel line without an address is dropped (losslessly, kept as a
    // line after the channel before it).
    void finish() {
        if constexpr (kLossless) {
            if (pending_) keep_unfiled_channel();
            attach_after();
            if (!last_record_) flush_header();
        }
        pending_ = false;
        groups_.finish();
    }
    Groups& groups() { return groups_; }

private:
    struct Span {
        std::uint32_t off = 0, len = 0;
    };

    std::string_view span(Span sp) const { return std::string_view(line_).substr(sp.off, sp.len); }
    // An attribute the line has, empty or not: no value starts the line.
    static bool present(Span sp) { return sp.off != 0; }
    // The held channel line, without its padding.
    std::string_view held_line() const { return std::string_view(line_).substr(0, line_.size() - kLinePadding); }

    static bool is_header(std::string_view ln) { return ln.size() >= 7 && std::memcmp(ln.data(), "#EXTM3U", 7) == 0; }

    // The held channel line has this many bytes after its end, so that
    // searches in it may load whole 16-byte blocks.
    static constexpr std::size_t kLinePadding = 16;

    // First c in [p, e) of the held line, or nullptr. Attribute values are
    // short: an inline block scan beats a call per search.
    static const char* find_in_line(const char* p, const char* e, char c) {
#if defined(__SSE2__)
        const __m128i want = _mm_set1_epi8(c);
        for (; p < e; p += 16) {
            unsigned m = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), want)));
            if (m) {
                const char* hit = p + __builtin_ctz(m);
                return hit < e ? hit : nullptr;
            }
        }
        return nullptr;
#else
        return static_cast<const char*>(std::memchr(p, c, static_cast<std::size_t>(e - p)));
#endif
    }

    // Takes what the channel line holds; the record is made once its
    // address arrives (most lines that never get one are cheap to drop).
    void begin_channel(std::string_view ln) {
        line_.assign(ln);
        line_.append(kLinePadding, '\0');  // for find_in_line's block loads
        attrs_.fill(Span{});
        if constexpr (kLossless) n_options_ = 0;
        const char* b = line_.data();
        const char* e = b + ln.size();
        auto to_span = [&](const char* from, const char* to) {
            return Span{static_cast<std::uint32_t>(from - b), static_cast<std::uint32_t>(to - from)};
        };
        const char* resume = b;  // matches never overlap
        const char* p = b;
        while (p < e) {
            const char* eq = find_in_line(p, e, '=');
            if (!eq || eq + 1 >= e) break;
            if (eq[1] != '"') {
                p = eq + 1;
                continue;
            }
            const char* ks = eq - b >= 16 ? key_start(resume, eq) : key_run_start(resume, eq);
            if (ks == eq) {
                p = eq + 1;
                continue;
            }
            const char* vs = eq + 2;
            const char* ve = find_in_line(vs, e, '"');
            if (!ve) break;  // no closing quote: nothing further can match either
            int slot = attr_slot(std::string_view(ks, static_cast<std::size_t>(eq - ks)));
            if (slot >= 0) attrs_[static_cast<std::size_t>(slot)] = to_span(vs, ve);  // the later one counts
            resume = p = ve + 1;
        }

        name_unknown_ = false;
        std::string_view ln2(b, ln.size());
        if (const char* comma = find_last(b, e, ','); comma) {
            const std::size_t c = static_cast<std::size_t>(comma - b);
            std::string_view nm = strip(ln2.substr(c + 1));
            name_ = to_span(nm.data(), nm.data() + nm.size());
        } else {
            // No name after a comma: the tvg-id stands in, stripped as a name
            // after a comma is. Written out, it is a name after a comma, so
            // white space kept here would be lost on the next reading.
            const Span id = attrs_[kTvgId];
            std::string_view nm = strip(std::string_view(b + id.off, id.len));
            name_ = to_span(nm.data(), nm.data() + nm.size());
            name_unknown_ = nm.empty();
        }
        pending_ = true;
    }

    void file_channel(std::string_view url) {
        pending_ = false;
        const FieldKeys& k = keys();
        bool keep_line = false;
        if constexpr (kLossless) {
            attach_after();
            if (!last_record_) flush_header();
            keep_line = !written_back_alike();
        }
        auto& group = groups_.slot_for(span(attrs_[kGroupTitle]));
        std::size_t filled = 1 + (name_unknown_ || name_.len ? 1 : 0);  // the address is never empty
        for (std::size_t i = 0; i < kFixedAttrs; ++i)
            if (attrs_[i].len) ++filled;
        for (std::size_t i = kFixedAttrs; i < kAttrCount; ++i)
            if (present(attrs_[i])) ++filled;
        if constexpr (kLossless) filled += (keep_line ? 1 : 0) + (n_options_ ? 1 : 0);
        // Most channels' tvg-name is their name: the two share one text.
        const bool name_twice =
            !name_unknown_ && name_.len > Value::kInlineText && span(attrs_[kTvgName]) == span(name_);
        // The group's own shape holds its title (past the cap of shapes, a slot does).
        if (attrs_[kGroupTitle].len && group.shape != shape_) --filled;
        auto text = [&](Attr a) { return texts_.add(span(attrs_[a])); };

        MapRef rec = Map::make_record(group.shape, filled + spare_slots_);
        Value name = name_unknown_ ? Value("Unknown") : texts_.add(span(name_));
        if (name_twice) rec->append_new(k.name, name);
        else rec->append_new(k.name, std::move(name));
        rec->append_new(k.group_title, group.title);
        rec->append_new(k.url, texts_.add(url));
        rec->append_new(k.tvg_id, text(kTvgId));
        rec->append_new(k.tvg_name, name_twice ? std::move(name) : text(kTvgName));
        rec->append_new(k.tvg_logo, text(kTvgLogo));
        rec->append_new(k.tvg_shift, text(kTvgShift));
        rec->append_new(k.tvg_url, text(kTvgUrl));
        rec->append_new(k.radio, text(kRadio));
        rec->append_new(k.catchup, text(kCatchup));
        rec->append_new(k.catchup_source, text(kCatchupSource));
        rec->append_new(k.catchup_days, text(kCatchupDays));
        for (std::size_t i = kFixedAttrs; i < kAttrCount; ++i)
            if (present(attrs_[i])) rec->append_new(k.more[i - kFixedAttrs], text(static_cast<Attr>(i)));
        if constexpr (kLossless) {
            if (keep_line) rec->append_new(k.line, texts_.add(held_line()));
            if (n_options_) rec->append_new(k.options, texts_list(options_.data(), n_options_));
            last_record_ = rec.get();
        }

        groups_.add(group, Value(std::move(rec)));
    }

    // ---- Lossless reading ----

    // True when the plain form writes the held channel line back byte for
    // byte from the fields it gave: then the record need not keep the line.
    bool written_back_alike() const {
        static constexpr std::array<std::pair<Attr, std::string_view>, kAttrCount> kWritten{{
            {kTvgId, "tvg-id"},
            {kTvgName, "tvg-name"},
            {kTvgLogo, "tvg-logo"},
            {kTvgUrl, "tvg-url"},
            {kTvgShift, "tvg-shift"},
            {kRadio, "radio"},
            {kCatchup, "catchup"},
            {kCatchupSource, "catchup-source"},
            {kCatchupDays, "catchup-days"},
            {kGroupTitle, "group-title"},
            {kTvgCountry, "tvg-country"},
            {kTvgLanguage, "tvg-language"},
            {kTvgRec, "tvg-rec"},
            {kTvgChno, "tvg-chno"},
        }};
        std::string_view rest = held_line();
        auto eat = [&](std::string_view part) {
            if (rest.substr(0, part.size()) != part) return false;
            rest.remove_prefix(part.size());
            return true;
        };
        if (!eat("#EXTINF:-1 ")) return false;
        bool first = true;
        for (const auto& [slot, key] : kWritten) {
            const Span v = attrs_[slot];
            if (!v.len) continue;
            if (!first && !eat(" ")) return false;
            first = false;
            if (!eat(key) || !eat("=\"") || !eat(span(v)) || !eat("\"")) return false;
        }
        return eat(",") && rest == (name_unknown_ ? std::string_view("Unknown") : span(name_));
    }

    Value texts_list(const std::string* lines, std::size_t n) {
        ListRef list = List::make();
        list->reserve(n);
        for (std::size_t i = 0; i < n; ++i) list->push_back(texts_.add(lines[i]));
        return Value(std::move(list));
    }

    // A line outside any channel: the header's before the first channel,
    // else one after the last channel's address.
    void keep_line(std::string_view ln) {
        if (!last_record_) {
            header_lines_ += '\n';
            header_lines_ += ln;
            return;
        }
        if (n_after_ == after_.size()) after_.emplace_back();
        after_[n_after_++].assign(ln);
    }

    // A channel line that got no address, with its option lines: the plain
    // form drops them; here they stay lines (read back, they are dropped
    // again, as a channel line followed by another one or by the end is).
    void keep_unfiled_channel() {
        keep_line(held_line());
        for (std::size_t i = 0; i < n_options_; ++i) keep_line(options_[i]);
        n_options_ = 0;
        pending_ = false;
    }

    void attach_after() {
        if (!n_after_) return;
        last_record_->append_new(keys().after, texts_list(after_.data(), n_after_));
        n_after_ = 0;
    }

    // The header as one text: what follows the marker, then the other lines
    // before the first channel.
    void flush_header() {
        if (header_flushed_) return;
        header_flushed_ = true;
        header_first_ += header_lines_;
        groups_.set_header(header_first_);
    }

    // What follows "#EXTM3U" on the first header line. Losslessly as written
    // (one blank after the marker is the writer's own); plainly only the
    // guide addresses.
    void take_header(std::string_view ln) {
        header_seen_ = true;
        std::string_view rest = ln.substr(7);
        if constexpr (kLossless) {
            if (rest.size() >= 2 && rest[0] == ' ' && rest[1] != ' ' && rest[1] != '\t') rest.remove_prefix(1);
            header_first_.assign(rest);
        } else {
            std::string guide;
            for (const auto& [key, value] : line_attributes(rest)) {
                if (!is_guide_address_key(key)) continue;
                if (!guide.empty()) guide += ' ';
                guide.append(key).append("=\"").append(value).append("\"");
            }
            groups_.set_header(guide);
        }
    }

    Groups groups_;
    // The long texts of the records; one builder reads on one thread.
    TextArena own_texts_;
    TextArena& texts_;
    const RecordShape* shape_;
    std::size_t spare_slots_;
    bool pending_ = false;
    std::string line_;
    std::array<Span, kAttrCount> attrs_{};
    Span name_;
    bool name_unknown_ = false;
    bool header_seen_ = false;

    // Lossless reading only. Line buffers are kept from channel to channel;
    // n_options_ of them belong to the pending channel, n_after_ to the last
    // one filed.
    std::vector<std::string> options_;
    std::size_t n_options_ = 0;
    std::vector<std::string> after_;
    std::size_t n_after_ = 0;
    Map* last_record_ = nullptr;
    std::string header_first_, header_lines_;
    bool header_flushed_ = false;
};

// First LF or CR in [p, p + n), or nullptr.
const char* find_line_end(const char* p, std::size_t n) {
    const char* e = p + n;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    while (e - p >= 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        int m = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, lf), _mm_cmpeq_epi8(x, cr)));
        if (m) return p + __builtin_ctz(static_cast<unsigned>(m));
        p += 16;
    }
#endif
    for (; p < e; ++p)
        if (*p == '\n' || *p == '\r') return p;
    return nullptr;
}

// Splits data into lines at LF, CR LF and CR and hands them to the builder.
// Returns the number of bytes consumed: everything up to the last line end
// (all of it when final). A CR at the very end of a non-final block is left
// for the next block, which may start with its LF.
template <typename Builder>
std::size_t feed_lines(Builder& b, const char* data, std::size_t n, bool final, std::size_t* lines) {
    std::size_t pos = 0;
    while (pos < n) {
        const char* start = data + pos;
        const char* eol = find_line_end(start, n - pos);
        if (!eol) {
            if (!final) return pos;
            b.line(std::string_view(start, n - pos));
            ++*lines;
            return n;
        }
        if (*eol == '\r' && eol + 1 == data + n && !final) return pos;  // CR LF may be split
        std::size_t len = static_cast<std::size_t>(eol - start);
        b.line(std::string_view(start, len));
        ++*lines;
        pos += len + 1;
        if (*eol == '\r' && pos < n && data[pos] == '\n') ++pos;
    }
    return pos;
}

[[noreturn]] void throw_utf8_error(const std::string& what, std::string_view block, std::size_t base,
                                   std::size_t lines_before) {
    auto [off, reason] = find_utf8_error(block);
    auto [line, col] = line_col(block, off);
    (void)col;
    throw FileError(what + " is not valid UTF-8: byte " + hex_byte(static_cast<unsigned char>(block[off])) +
                    " at offset " + std::to_string(base + off) + " (line " + std::to_string(lines_before + line) +
                    "): " + reason);
}

}  // namespace

namespace {

template <bool kLossless>
MapRef parse_m3u_stream_as(file_input::InputFile& in, file_input::ReadBuffer& buf, std::size_t skip,
                           std::size_t spare_slots) {
    M3uBuilder<kLossless> builder(spare_slots);
    std::size_t base = 0;  // file offset of buf.data[0]
    std::size_t lines = 0;
    std::size_t start = skip;
    bool final = false;
    // Bytes at the front of the unfinished tail known to hold no line end:
    // a line of any length is searched for its end once, not once a block.
    std::size_t no_line_end = 0;
    while (true) {
        if (!final && buf.len - start < kChunk) final = !in.read_some(buf, kChunk) && in.eof();
        // Only whole lines are checked and parsed: a line end is ASCII, so
        // no character straddles the cut.
        std::size_t avail = buf.len - start;
        const char* data = buf.data.get() + start;
        std::size_t cut = avail;
        if (!final) {
            const std::size_t floor = std::min(no_line_end, avail);
            auto last_line_end = [&](std::size_t c) {
                while (c > floor && data[c - 1] != '\n' && data[c - 1] != '\r') --c;
                return c > floor ? c : std::size_t(0);
            };
            cut = last_line_end(avail);
            if (cut == avail && cut > 0 && data[cut - 1] == '\r') cut = last_line_end(cut - 1);
        }
        if (!simdjson::validate_utf8(data, cut))
            throw_utf8_error(in_quotes(in.path()), std::string_view(data, cut), base + start, lines);
        std::size_t used = feed_lines(builder, data, cut, final, &lines);
        start += used;
        if (final) break;
        // With no line end at all the whole block is known to hold none (but
        // a CR at its end, which may begin a CR LF).
        no_line_end = cut == 0 ? avail - (avail > 0 && data[avail - 1] == '\r' ? 1 : 0) : 0;
        // Keep the unfinished tail at the front of the buffer.
        std::size_t tail = buf.len - start;
        if (start) std::memmove(buf.data.get(), buf.data.get() + start, tail);
        base += start;
        buf.len = tail;
        start = 0;
        if (tail >= kChunk) {  // one very long line: read on until it ends
            if (!in.read_some(buf, kChunk)) final = true;
        }
    }
    builder.finish();
    return builder.groups().root_ref();
}

template <bool kLossless>
MapRef parse_m3u_text_as(std::string_view text, std::size_t spare_slots) {
    M3uBuilder<kLossless> b(spare_slots);
    std::size_t lines = 0;
    feed_lines(b, text.data(), text.size(), true, &lines);
    b.finish();
    return b.groups().root_ref();
}

// ---- Big files on several threads -------------------------------------------
//
// A line that starts with "#EXTINF:" starts a channel whatever came before it,
// so the text can be cut in front of such lines into pieces that read
// independently. Each piece collects its records with their group titles; the
// pieces are then filed into the tree in order, which gives the tree (groups
// in order of first appearance) that one reading from the start gives.
//
// Keeping every line, a piece also keeps the lines after its last channel
// with that channel, as the reading from the start does. It is cut only in
// front of a channel line whose address follows before any line that would
// be kept: the next piece's first lines then belong to its own first channel.

constexpr std::string_view kChannelMarker = "#EXTINF:";

bool channel_starts_at(const char* data, std::size_t p, std::size_t end) {
    return p > 0 && (data[p - 1] == '\n' || data[p - 1] == '\r') && end - p >= kChannelMarker.size() &&
           std::memcmp(data + p, kChannelMarker.data(), kChannelMarker.size()) == 0;
}

// The first channel line start in [from, end), or end.
std::size_t next_channel_start(const char* data, std::size_t from, std::size_t end) {
    std::size_t p = from > 0 ? from - 1 : 0;  // a line end just before from counts
    while (p < end) {
        const char* eol = find_line_end(data + p, end - p);
        if (!eol) break;
        p = static_cast<std::size_t>(eol - data) + 1;
        if (channel_starts_at(data, p, end)) return p;
    }
    return end;
}

// The last channel line start in (from, end), or 0 when there is none.
std::size_t last_channel_start(const char* data, std::size_t from, std::size_t end) {
    for (std::size_t p = end; p-- > from + 1;)
        if (data[p] == '#' && channel_starts_at(data, p, end)) return p;
    return 0;
}

// Files a piece's records into the tree in their order; filed is scratch
// room (the tree's slot of each of the piece's titles).
template <bool kLossless>
void file_piece(PieceGroups& g, TreeGroups<kLossless>& tree,
                std::vector<typename TreeGroups<kLossless>::Slot*>& filed) {
    filed.assign(g.titles().size(), nullptr);
    std::size_t i = 0;
    for (PieceGroups::Record& r : g.records()) {
        if (g.header_at() == i++) tree.set_header(g.header());
        typename TreeGroups<kLossless>::Slot*& slot = filed[r.title];
        if (!slot) slot = &tree.slot_for(g.titles()[r.title]);
        tree.add(*slot, std::move(r.record));
    }
    if (g.header_at() == g.records().size()) tree.set_header(g.header());
}

// True when the channel line at p gets its address before another channel
// line begins, within a few lines, with the address line (and those between)
// whole before end: only directives and blank lines come between (see
// M3uBuilder::line). A piece that starts at such a line keeps no line for the
// piece before it. The look-ahead is bounded so that a text still arriving
// is not looked through again to its end each time more comes.
bool channel_gets_address(const char* data, std::size_t p, std::size_t end) {
    constexpr int kLookAhead = 64;
    const char* eol = find_line_end(data + p, end - p);
    for (int i = 0; eol && i < kLookAhead; ++i) {
        const std::size_t from = static_cast<std::size_t>(eol - data) + 1;
        eol = find_line_end(data + from, end - from);
        if (!eol) return false;  // the address line must end before end, too
        const std::string_view ln = strip(std::string_view(data + from, static_cast<std::size_t>(eol - data) - from));
        if (ln.empty()) continue;
        if (ln.substr(0, kChannelMarker.size()) == kChannelMarker) return false;
        if (ln[0] != '#') return true;
    }
    return false;
}

// Where a piece may start in [from, end): a channel line start, with
// kAddressed one whose channel gets its address; or end.
template <bool kAddressed>
std::size_t next_cut(const char* data, std::size_t from, std::size_t end) {
    std::size_t c = next_channel_start(data, from, end);
    if constexpr (kAddressed)
        while (c < end && !channel_gets_address(data, c, end)) c = next_channel_start(data, c + 1, end);
    return c;
}

// The last such place in (from, end), or 0.
template <bool kAddressed>
std::size_t last_cut(const char* data, std::size_t from, std::size_t end) {
    std::size_t c = last_channel_start(data, from, end);
    if constexpr (kAddressed)
        while (c && !channel_gets_address(data, c, end)) c = last_channel_start(data, from, c);
    return c;
}

template <bool kLossless>
struct Piece {
    std::unique_ptr<M3uBuilder<kLossless, PieceGroups>> builder;
    bool valid_utf8 = true;
    std::exception_ptr error;
};

template <bool kLossless>
void read_piece(const char* data, std::size_t n, std::size_t spare_slots, Piece<kLossless>& piece) {
    try {
        if (!simdjson::validate_utf8(data, n)) {
            piece.valid_utf8 = false;
            return;
        }
        piece.builder = std::make_unique<M3uBuilder<kLossless, PieceGroups>>(spare_slots);
        std::size_t lines = 0;
        feed_lines(*piece.builder, data, n, true, &lines);
        piece.builder->finish();
    } catch (...) {
        piece.error = std::current_exception();
    }
}

// Reads [start, end) of data in pieces on up to how.threads threads and files
// their records into tree. False when the text is not valid UTF-8.
template <bool kLossless>
bool read_in_pieces(const char* data, std::size_t start, std::size_t end, const file_input::M3uPieces& how,
                    std::size_t spare_slots, TreeGroups<kLossless>& tree) {
    std::vector<std::size_t> cuts{start};
    const std::size_t threads = std::max(1u, how.threads);
    for (std::size_t k = 1; k < threads; ++k) {
        std::size_t c = next_cut<kLossless>(data, std::max(cuts.back() + 1, start + (end - start) * k / threads), end);
        if (c > cuts.back() && c < end) cuts.push_back(c);
    }
    cuts.push_back(end);
    std::vector<Piece<kLossless>> pieces(cuts.size() - 1);
    {
        std::vector<std::thread> workers;
        workers.reserve(pieces.size());
        struct JoinAll {
            std::vector<std::thread>& w;
            ~JoinAll() {
                for (std::thread& t : w) t.join();
            }
        } join_all{workers};
        std::size_t started = 1;
        try {
            for (; started < pieces.size(); ++started)
                workers.emplace_back(read_piece<kLossless>, data + cuts[started], cuts[started + 1] - cuts[started],
                                     spare_slots, std::ref(pieces[started]));
        } catch (const std::system_error&) {
            // No more threads to be had: this one reads the rest.
        }
        read_piece<kLossless>(data + cuts[0], cuts[1] - cuts[0], spare_slots, pieces[0]);
        for (std::size_t i = started; i < pieces.size(); ++i)
            read_piece<kLossless>(data + cuts[i], cuts[i + 1] - cuts[i], spare_slots, pieces[i]);
    }
    for (Piece<kLossless>& p : pieces) {
        if (p.error) std::rethrow_exception(p.error);
        if (!p.valid_utf8) return false;
    }
    std::vector<typename TreeGroups<kLossless>::Slot*> filed;  // by the piece's title index
    for (Piece<kLossless>& p : pieces) {
        file_piece(p.builder->groups(), tree, filed);
        p.builder.reset();  // its records now belong to the tree
    }
    return true;
}

}  // namespace

namespace {

// ---- Text handed over as it arrives -------------------------------------------
//
// M3uFeed gathers the text into pieces cut in front of a channel line whose
// address follows it in the same piece: such a piece's first line starts a
// channel that gets filed, so nothing in it depends on the pieces before (no
// line is kept before that channel, for the header or for the channel before;
// the header the piece would give is empty, and the tree takes only the
// first). Each piece is read on a worker thread into its records; the
// records are filed into the tree in text order by whichever worker finishes
// the next piece due.

class PieceFeed {
public:
    virtual ~PieceFeed() = default;
    virtual char* room(std::size_t n) = 0;
    virtual void add(std::size_t n) = 0;
    virtual MapRef finish() = 0;
};

template <bool kLossless>
class PieceFeedAs final : public PieceFeed {
public:
    PieceFeedAs(std::string what, std::size_t spare_slots, M3uFeedPieces how)
        : what_(std::move(what)), spare_slots_(spare_slots) {
        const file_input::M3uPieces d = file_input::default_m3u_pieces();
        threads_ = how.threads ? how.threads : d.threads;
        piece_bytes_ = std::max<std::size_t>(how.piece_bytes ? how.piece_bytes : kFeedPieceBytes, 1);
        buffer_bytes_ = piece_bytes_ + std::min<std::size_t>(piece_bytes_, kFeedRoom);
        cur_ = new_buffer(buffer_bytes_);
    }

    ~PieceFeedAs() override {
        {
            std::lock_guard<std::mutex> lock(m_);
            stopping_ = true;
        }
        work_.notify_all();
        for (std::thread& t : workers_) t.join();
    }

    char* room(std::size_t n) override {
        if (cur_.cap - cur_.len < n) grow(cur_.len + n);
        return cur_.data.get() + cur_.len;
    }

    void add(std::size_t n) override {
        cur_.len += n;
        if (cur_.len < piece_bytes_) return;
        // Only the bytes added since the last look can hold a new cut.
        const std::size_t from = floor_ > 0 ? floor_ - 1 : 0;
        const std::size_t cut = last_cut<true>(cur_.data.get(), from, cur_.len);
        if (!cut) {
            // Only the last channel line can lack its address so far.
            const std::size_t incomplete = last_channel_start(cur_.data.get(), from, cur_.len);
            floor_ =
                incomplete ? incomplete : (cur_.len > kChannelMarker.size() ? cur_.len - kChannelMarker.size() : 0);
            return;
        }
        floor_ = 0;
        Buffer next = take_buffer();
        const std::size_t tail = cur_.len - cut;
        if (next.cap < tail) next = new_buffer(tail + buffer_bytes_);
        std::memcpy(next.data.get(), cur_.data.get() + cut, tail);
        next.len = tail;
        cur_.len = cut;
        std::swap(cur_, next);
        hand_over(std::move(next), false);
    }

    MapRef finish() override {
        hand_over(std::move(cur_), true);
        std::unique_lock<std::mutex> lock(m_);
        filed_.wait(lock, [&] { return error_ || (parts_.empty() && !filing_); });
        if (error_) std::rethrow_exception(error_);
        lock.unlock();
        tree_.finish();
        return tree_.root_ref();
    }

private:
    // Default size of a piece: small enough that the pieces in work hold
    // little, big enough that handing them over costs nothing.
    static constexpr std::size_t kFeedPieceBytes = 512u << 10;
    // Room asked for at a time that a piece's buffer has beyond the piece
    // without growing (a download reads about this much at a time).
    static constexpr std::size_t kFeedRoom = 256u << 10;

    struct Buffer {
        std::unique_ptr<char[]> data;
        std::size_t cap = 0;
        std::size_t len = 0;
    };
    struct Part {
        Buffer text;
        std::size_t skip = 0;  // bytes at the front that are no text (a byte-order mark)
        std::size_t base = 0;  // offset of text[skip] in the whole text
        bool first = false;
        // Read:
        bool done = false;
        std::unique_ptr<M3uBuilder<kLossless, PieceGroups>> builder;
        std::size_t lines = 0;
        bool valid_utf8 = true;
        std::exception_ptr error;
    };

    static Buffer new_buffer(std::size_t cap) {
        Buffer b;
        b.data.reset(new char[cap]);
        b.cap = cap;
        return b;
    }

    void grow(std::size_t want) {
        Buffer b = new_buffer(std::max(want, cur_.cap * 2));
        std::memcpy(b.data.get(), cur_.data.get(), cur_.len);
        b.len = cur_.len;
        cur_ = std::move(b);
    }

    Buffer take_buffer() {
        std::lock_guard<std::mutex> lock(m_);
        if (spare_.empty()) return new_buffer(buffer_bytes_);
        Buffer b = std::move(spare_.back());
        spare_.pop_back();
        b.len = 0;
        return b;
    }

    // Queues a piece for the workers (the feeding thread waits while as many
    // as they can take are waiting already), or reads it here when there are
    // no workers to be had. Throws the first error of the pieces filed.
    void hand_over(Buffer text, bool final) {
        auto part = std::make_unique<Part>();
        part->first = handed_ == 0;
        if (part->first && text.len >= kBom.size() && std::string_view(text.data.get(), kBom.size()) == kBom)
            part->skip = kBom.size();
        part->base = offset_ + part->skip;
        offset_ += text.len;
        part->text = std::move(text);
        ++handed_;
        Part* p = part.get();
        std::unique_lock<std::mutex> lock(m_);
        if (error_) std::rethrow_exception(error_);
        // A text of one piece is read where it is, with no thread started.
        const bool here = final && workers_.empty();
        if (!here && workers_.size() < threads_ && workers_.size() < handed_) {
            try {
                workers_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                // No more threads: those there are do the work.
            }
        }
        if (here || workers_.empty()) {
            parts_.push_back(std::move(part));
            lock.unlock();
            read(*p, texts_here_);
            lock.lock();
            finished(*p, lock);
            if (error_) std::rethrow_exception(error_);
            return;
        }
        // One piece waiting is enough to keep the workers busy; more would
        // only hold text (the download outruns them).
        space_.wait(lock, [&] { return error_ || queue_.empty(); });
        if (error_) std::rethrow_exception(error_);
        parts_.push_back(std::move(part));
        queue_.push_back(p);
        lock.unlock();
        work_.notify_one();
    }

    void work() {
        TextArena texts;  // the texts of all the pieces this thread reads
        std::unique_lock<std::mutex> lock(m_);
        while (true) {
            work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            Part* p = queue_.front();
            queue_.pop_front();
            lock.unlock();
            space_.notify_one();
            read(*p, texts);
            lock.lock();
            finished(*p, lock);
        }
    }

    void read(Part& p, TextArena& texts) {
        try {
            const char* data = p.text.data.get() + p.skip;
            const std::size_t n = p.text.len - p.skip;
            if (!simdjson::validate_utf8(data, n)) {
                p.valid_utf8 = false;  // the text stays for the message
                return;
            }
            p.builder = std::make_unique<M3uBuilder<kLossless, PieceGroups>>(spare_slots_, &texts);
            feed_lines(*p.builder, data, n, true, &p.lines);
            p.builder->finish();
        } catch (...) {
            p.error = std::current_exception();
        }
    }

    // With the lock held: the part was read; its text goes back to the spare
    // buffers, and the parts due are filed, by one thread at a time.
    void finished(Part& p, std::unique_lock<std::mutex>& lock) {
        p.done = true;
        if (p.valid_utf8 && !p.error) give_back(std::move(p.text));
        if (filing_) return;
        filing_ = true;
        while (!error_ && !parts_.empty() && parts_.front()->done) {
            std::unique_ptr<Part> due = std::move(parts_.front());
            parts_.pop_front();
            lock.unlock();
            std::exception_ptr error;
            try {
                file(*due);
            } catch (...) {
                error = std::current_exception();
            }
            due.reset();
            lock.lock();
            if (error) error_ = error;
        }
        filing_ = false;
        lock.unlock();
        filed_.notify_all();
        space_.notify_all();
        lock.lock();
    }

    void give_back(Buffer b) {
        if (b.cap == buffer_bytes_ && spare_.size() < threads_ + 2) spare_.push_back(std::move(b));
    }

    void file(Part& p) {
        if (p.error) std::rethrow_exception(p.error);
        if (!p.valid_utf8)
            throw_utf8_error(what_, std::string_view(p.text.data.get() + p.skip, p.text.len - p.skip), p.base,
                             lines_before_);
        file_piece(p.builder->groups(), tree_, filed_slots_);
        lines_before_ += p.lines;
    }

    std::string what_;
    std::size_t spare_slots_;
    unsigned threads_ = 1;
    std::size_t piece_bytes_ = 0;
    std::size_t buffer_bytes_ = 0;

    // The feeding thread's.
    TextArena texts_here_;    // for pieces read on it
    Buffer cur_;              // the piece being gathered
    std::size_t floor_ = 0;   // no cut lies before this in cur_ (but maybe at it)
    std::size_t offset_ = 0;  // of cur_'s start in the whole text
    std::size_t handed_ = 0;

    // The filing thread's (one at a time).
    TreeGroups<kLossless> tree_;
    std::vector<typename TreeGroups<kLossless>::Slot*> filed_slots_;
    std::size_t lines_before_ = 0;

    // Under m_.
    std::mutex m_;
    std::condition_variable work_, space_, filed_;
    std::deque<std::unique_ptr<Part>> parts_;  // handed over, not filed, in text order
    std::deque<Part*> queue_;                  // waiting for a worker
    std::vector<Buffer> spare_;
    bool filing_ = false;
    bool stopping_ = false;
    std::exception_ptr error_;
    std::vector<std::thread> workers_;
};

}  // namespace

struct M3uFeed::Impl {
    std::unique_ptr<PieceFeed> pieces;
    std::size_t fed = 0;
    bool done = false;
};

M3uFeed::M3uFeed(std::string what, const FileOptions& options, M3uFeedPieces how) : impl_(std::make_unique<Impl>()) {
    if (options.lossless)
        impl_->pieces = std::make_unique<PieceFeedAs<true>>(std::move(what), options.record_room, how);
    else impl_->pieces = std::make_unique<PieceFeedAs<false>>(std::move(what), options.record_room, how);
}

M3uFeed::~M3uFeed() = default;

std::size_t M3uFeed::fed() const { return impl_->fed; }

void M3uFeed::feed(std::string_view bytes) {
    if (impl_->done || bytes.empty()) return;
    std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
    add(bytes.size());
}

char* M3uFeed::room(std::size_t n) { return impl_->pieces->room(n); }

void M3uFeed::add(std::size_t n) {
    if (impl_->done || n == 0) return;
    impl_->fed += n;
    impl_->pieces->add(n);
}

MapRef M3uFeed::finish() {
    impl_->done = true;
    return impl_->pieces->finish();
}

namespace {

template <bool kLossless>
MapRef parse_m3u_in_pieces_as(file_input::InputFile& in, file_input::ReadBuffer& buf, std::size_t skip,
                              const file_input::M3uPieces& how, std::size_t record_room) {
    TreeGroups<kLossless> tree;
    const std::size_t window = std::max<std::size_t>(how.piece_bytes, 1) * std::max(1u, how.threads);
    std::size_t start = skip;
    std::size_t want = window;     // bytes to hold from start before cutting
    std::size_t searched = start;  // no channel starts in (start, searched)
    bool eof = false;
    while (true) {
        while (!eof && buf.len - start < want) eof = !in.read_some(buf, want - (buf.len - start));
        const char* data = buf.data.get();
        std::size_t end = buf.len;
        if (!eof) {
            const std::size_t from =
                searched > start + kChannelMarker.size() ? searched - kChannelMarker.size() : start;
            end = last_cut<kLossless>(data, from, buf.len);
            if (!end) {  // one channel longer than the window: read on
                searched = buf.len;
                want += window;
                continue;
            }
        }
        if (!read_in_pieces<kLossless>(data, start, end, how, record_room, tree)) {
            // Read again from the start, one line after the other, for the
            // message that names the first bad byte and its line.
            in.rewind();
            buf.len = 0;
            in.read_some(buf, kChunk);
            return parse_m3u_stream_as<kLossless>(in, buf, buf.view().substr(0, 3) == kBom ? 3 : 0, record_room);
        }
        if (eof) break;
        // Keep what follows the last channel start for the next round.
        std::size_t tail = buf.len - end;
        std::memmove(buf.data.get(), data + end, tail);
        buf.len = tail;
        start = searched = 0;
        want = window;
    }
    tree.finish();
    return tree.root_ref();
}

}  // namespace

MapRef file_input::parse_m3u_in_pieces(InputFile& in, ReadBuffer& buf, std::size_t skip, const M3uPieces& how,
                                       std::size_t record_room, bool lossless) {
    return lossless ? parse_m3u_in_pieces_as<true>(in, buf, skip, how, record_room)
                    : parse_m3u_in_pieces_as<false>(in, buf, skip, how, record_room);
}

file_input::M3uPieces file_input::default_m3u_pieces() {
    // More threads stop paying once the heap's page faults, not the parsing,
    // set the pace; the pieces of one round are held at once (32 MiB).
    return M3uPieces{std::min(4u, std::max(1u, std::thread::hardware_concurrency())), 8u << 20};
}

MapRef file_input::parse_m3u_stream(InputFile& in, ReadBuffer& buf, std::size_t skip, const FileOptions& options) {
    // Only big files gain from more threads (measured: a 226 MB file reads
    // about 1.4 times as fast on four, a 22 MB one no faster).
    const M3uPieces how = default_m3u_pieces();
    if (how.threads > 1 && in.size() >= kM3uPiecesFrom)
        return parse_m3u_in_pieces(in, buf, skip, how, options.record_room, options.lossless);
    return options.lossless ? parse_m3u_stream_as<true>(in, buf, skip, options.record_room)
                            : parse_m3u_stream_as<false>(in, buf, skip, options.record_room);
}

MapRef parse_m3u_text(std::string_view text, const FileOptions& options) {
    if (!simdjson::validate_utf8(text.data(), text.size())) throw_utf8_error("the text", text, 0, 0);
    if (text.substr(0, 3) == kBom) text.remove_prefix(3);
    return options.lossless ? parse_m3u_text_as<true>(text, options.record_room)
                            : parse_m3u_text_as<false>(text, options.record_room);
}

std::string_view ExtinfParts::value_of(std::string_view key) const {
    for (auto it = attributes.rbegin(); it != attributes.rend(); ++it)
        if (it->first == key) return it->second;
    return {};
}

std::vector<ExtinfParts::Attribute> line_attributes(std::string_view line) {
    std::vector<ExtinfParts::Attribute> out;
    const char* b = line.data();
    const char* e = b + line.size();
    const char* resume = b;  // matches never overlap
    const char* p = b;
    while (p < e) {
        const char* eq = static_cast<const char*>(std::memchr(p, '=', static_cast<std::size_t>(e - p)));
        if (!eq || eq + 1 >= e) break;
        if (eq[1] != '"') {
            p = eq + 1;
            continue;
        }
        const char* ks = key_run_start(resume, eq);
        if (ks == eq) {
            p = eq + 1;
            continue;
        }
        const char* vs = eq + 2;
        const char* ve = static_cast<const char*>(std::memchr(vs, '"', static_cast<std::size_t>(e - vs)));
        if (!ve) break;
        out.emplace_back(std::string_view(ks, static_cast<std::size_t>(eq - ks)),
                         std::string_view(vs, static_cast<std::size_t>(ve - vs)));
        resume = p = ve + 1;
    }
    return out;
}

ExtinfParts split_extinf(std::string_view line) {
    ExtinfParts parts;
    std::size_t d = std::min<std::size_t>(8, line.size());
    while (d < line.size() &&
           ((line[d] >= '0' && line[d] <= '9') || line[d] == '-' || line[d] == '+' || line[d] == '.'))
        ++d;
    parts.duration = line.substr(std::min<std::size_t>(8, line.size()), d - std::min<std::size_t>(8, line.size()));
    parts.attributes = line_attributes(line);
    parts.before_name = parts.attributes.size();
    const std::size_t comma = line.rfind(',');
    if (comma != std::string_view::npos) {
        parts.name = strip(line.substr(comma + 1));
        // Attributes written inside the name stay part of the name.
        while (parts.before_name > 0) {
            const std::string_view v = parts.attributes[parts.before_name - 1].second;
            if (static_cast<std::size_t>(v.data() + v.size() - line.data()) < comma) break;
            --parts.before_name;
        }
    } else {
        parts.name = strip(parts.value_of("tvg-id"));
        parts.name_unknown = parts.name.empty();
        if (parts.name_unknown) parts.name = "Unknown";
    }
    return parts;
}

MapRef parse_m3u_to_dict(const std::string& file_path, const FileOptions& options) {
    InputFile in(file_path);
    ReadBuffer buf;
    in.read_some(buf, kChunk);
    std::size_t skip = buf.view().substr(0, 3) == kBom ? 3 : 0;
    return file_input::parse_m3u_stream(in, buf, skip, options);
}

}  // namespace vestrel
