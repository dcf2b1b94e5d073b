// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/guides/guide_match.h"

#include "app/document/file_options.h"
#include "app/document/group_titles.h"

namespace vestrel {

GuideMatch GuideSet::match(std::string_view tvg_id) const {
    GuideMatch m;
    if (tvg_id.empty()) return m;
    for (const LoadedGuide& g : guides_)
        if (const GuideChannel* c = g.guide->find_exact(tvg_id)) return {g.guide.get(), c, true};
    for (const LoadedGuide& g : guides_)
        if (const GuideChannel* c = g.guide->find_folded(tvg_id)) return {g.guide.get(), c, false};
    return m;
}

NowNext GuideSet::now_next(const GuideMatch& m, std::int64_t at) {
    if (!m) return {};
    return m.guide->now_next(*m.channel, at);
}

namespace {

std::string text_of(const Map& record, std::string_view key) {
    const Value* v = record.find(key);
    return v && v->is_string() ? std::string(v->str()) : std::string();
}

void take_list(const List& l, const std::string& group, std::vector<PlaylistChannel>& out) {
    for (const Value& v : l)
        if (const Map* ch = v.map()) out.push_back({group, text_of(*ch, "name"), text_of(*ch, "tvg-id")});
}

void walk(const Map& level, const std::string& group, std::size_t depth, std::vector<PlaylistChannel>& out) {
    if (depth > kMaxFileDepth) return;
    if (const Value* chs = level.find(kChannelsKey))
        if (const List* l = chs->list()) take_list(*l, group, out);
    for (const Entry& e : level) {
        if (e.key().view() == kChannelsKey || is_m3u_header_entry(depth == 0, e)) continue;
        const std::string sub = group.empty() ? std::string(e.key().view()) : group + "/" + std::string(e.key().view());
        if (const Map* m = e.value.map()) walk(*m, sub, depth + 1, out);
        else if (const List* l = e.value.list()) take_list(*l, sub, out);
    }
}

}  // namespace

std::vector<PlaylistChannel> playlist_channels(const Value& root) {
    std::vector<PlaylistChannel> out;
    if (const Map* m = root.map()) walk(*m, std::string(), 0, out);
    else if (const List* l = root.list()) take_list(*l, std::string(), out);
    return out;
}

}  // namespace vestrel
