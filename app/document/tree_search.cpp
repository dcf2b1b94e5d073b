#include "app/document/tree_search.h"

#include <QChar>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstring>
#include <thread>

namespace vestrel {

namespace {

constexpr std::string_view kChannelsKey = "_channels";
constexpr char kFieldSeparator = '\x1f';  // folding drops control characters: a query never holds it
constexpr char kEntryEnd = '\n';

bool is_dropped_mark(char32_t c) {
    // The accents of Latin, Greek and Cyrillic letters. Marks of other
    // scripts (kana voicing, Indic vowel signs) change the word and stay.
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

// Letters with no decomposition that readers still take for their base letter.
const char32_t* plain_spelling(char32_t c) {
    switch (c) {
    case U'ß': return U"ss";
    case U'ø': return U"o";
    case U'ł': return U"l";
    case U'đ': return U"d";
    case U'ħ': return U"h";
    case U'ı': return U"i";
    case U'æ': return U"ae";
    case U'œ': return U"oe";
    case U'þ': return U"th";
    default: return nullptr;
    }
}

void append_folded(std::string& out, std::string_view s) {
    const bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        for (char c : s) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) continue;
            out.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
        }
        return;
    }
    const QString folded =
        QString::fromUtf8(s.data(), qsizetype(s.size())).toCaseFolded().normalized(QString::NormalizationForm_KD);
    std::u32string kept;
    kept.reserve(std::size_t(folded.size()));
    for (char32_t c : folded.toUcs4()) {
        if (is_dropped_mark(c) || QChar::category(c) == QChar::Other_Control) continue;
        if (const char32_t* plain = plain_spelling(c)) kept += plain;
        else kept.push_back(c);
    }
    // Composed again: a syllable or a voiced kana is one letter, not its
    // base letter followed by a mark that a shorter query would match.
    out +=
        QString::fromUcs4(kept.data(), qsizetype(kept.size())).normalized(QString::NormalizationForm_C).toStdString();
}

void append_field(std::string& out, const Map& record, std::string_view key) {
    if (const Value* v = record.find(key); v && v->is_string()) append_folded(out, v->str());
}

}  // namespace

std::string fold_for_search(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    append_folded(out, utf8);
    return out;
}

SearchIndex SearchIndex::of_level(const Value& level, const std::vector<std::string>& level_path) {
    SearchIndex index;
    index.add_level(level, level_path);
    index.offsets_.push_back(index.text_.size());
    return index;
}

SearchIndex SearchIndex::of_tree(const Value& root) {
    SearchIndex index;
    // Depth first in key order, the order in which the levels are listed.
    struct Pending {
        Value level;
        std::vector<std::string> path;
    };
    std::vector<Pending> stack{{root, {}}};
    while (!stack.empty()) {
        Pending next = std::move(stack.back());
        stack.pop_back();
        index.add_level(next.level, next.path);
        const Map* m = next.level.map();
        if (!m) continue;
        for (std::size_t i = m->size(); i-- > 0;) {
            const vestrel::Entry& e = m->at(i);
            // Bare channel lists are levels too.
            if (e.key.view() == kChannelsKey || !(e.value.is_map() || e.value.is_list())) continue;
            std::vector<std::string> path = next.path;
            path.emplace_back(e.key.view());
            stack.push_back({e.value, std::move(path)});
        }
    }
    index.offsets_.push_back(index.text_.size());
    return index;
}

void SearchIndex::add_level(const Value& level, const std::vector<std::string>& path) {
    const auto level_index = std::uint32_t(levels_.size());
    levels_.push_back(path);
    const Map* m = level.map();
    const List* channels = nullptr;
    if (m) {
        std::size_t group = 0;
        for (const vestrel::Entry& e : *m) {
            if (e.key.view() == kChannelsKey) {
                channels = e.value.list();
                continue;
            }
            offsets_.push_back(text_.size());
            entries_.push_back({level_index, true, group++});
            append_folded(text_, e.key.view());
            text_.push_back(kEntryEnd);
        }
    } else {
        channels = level.list();
    }
    if (!channels) return;
    std::size_t position = 0;
    for (const Value& v : *channels) {
        const Map* record = v.map();
        if (record) {
            offsets_.push_back(text_.size());
            entries_.push_back({level_index, false, position});
            append_field(text_, *record, "name");
            text_.push_back(kFieldSeparator);
            append_field(text_, *record, "tvg-id");
            text_.push_back(kFieldSeparator);
            append_field(text_, *record, "group-title");
            text_.push_back(kFieldSeparator);
            append_field(text_, *record, "url");
            text_.push_back(kEntryEnd);
        }
        ++position;
    }
}

void SearchIndex::find_range(std::string_view query, std::size_t first, std::size_t last,
                             std::vector<std::uint32_t>& out, const std::atomic<bool>* cancelled) const {
    // One scan of the buffer: each hit names its entry, and the scan goes on
    // at the next entry's start.
    const char* base = text_.data();
    std::size_t at = offsets_[first];
    const std::size_t end = offsets_[last];
    std::size_t entry = first;
    std::size_t polled = 0;
    while (at < end) {
        const void* hit = memmem(base + at, end - at, query.data(), query.size());
        if (!hit) break;
        const std::size_t pos = std::size_t(static_cast<const char*>(hit) - base);
        entry = std::size_t(std::upper_bound(offsets_.begin() + std::ptrdiff_t(entry),
                                             offsets_.begin() + std::ptrdiff_t(last) + 1, pos) -
                            offsets_.begin()) -
                1;
        out.push_back(std::uint32_t(entry));
        at = offsets_[entry + 1];
        ++entry;
        if (cancelled && (++polled & 0xfff) == 0 && cancelled->load(std::memory_order_relaxed)) return;
    }
}

std::vector<std::uint32_t> SearchIndex::find(std::string_view query, const std::atomic<bool>* cancelled) const {
    std::vector<std::uint32_t> out;
    const std::size_t n = entries_.size();
    if (query.empty()) {
        out.resize(n);
        for (std::size_t i = 0; i < n; ++i) out[i] = std::uint32_t(i);
        return out;
    }
    // Big indexes are scanned in slices on several threads.
    constexpr std::size_t kSliceEntries = 65536;
    const std::size_t threads = std::min<std::size_t>(
        {std::max(1u, std::thread::hardware_concurrency()), 8, (n + kSliceEntries - 1) / kSliceEntries});
    if (threads <= 1) {
        find_range(query, 0, n, out, cancelled);
        return out;
    }
    std::vector<std::vector<std::uint32_t>> parts(threads);
    std::vector<std::thread> workers;
    workers.reserve(threads - 1);
    auto slice = [&](std::size_t t) { find_range(query, n * t / threads, n * (t + 1) / threads, parts[t], cancelled); };
    for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(slice, t);
    slice(0);
    for (std::thread& w : workers) w.join();
    std::size_t total = 0;
    for (const auto& p : parts) total += p.size();
    out.reserve(total);
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<std::uint32_t> SearchIndex::find_within(std::string_view query,
                                                    const std::vector<std::uint32_t>& candidates,
                                                    const std::atomic<bool>* cancelled) const {
    if (query.empty()) return candidates;
    std::vector<std::uint32_t> out;
    std::size_t polled = 0;
    for (std::uint32_t i : candidates) {
        if (i + 1 >= offsets_.size()) continue;
        const std::size_t at = offsets_[i];
        if (memmem(text_.data() + at, offsets_[i + 1] - at, query.data(), query.size())) out.push_back(i);
        if (cancelled && (++polled & 0xfff) == 0 && cancelled->load(std::memory_order_relaxed)) break;
    }
    return out;
}

}  // namespace vestrel
