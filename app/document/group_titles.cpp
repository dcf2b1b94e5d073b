// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/document/group_titles.h"

#include "app/document/file_options.h"
#include "app/document/m3u_reader.h"

namespace vestrel {

const Key& channels_key() {
    static const Key k(kChannelsKey);
    return k;
}

const Key& group_title_key() {
    static const Key k("group-title");
    return k;
}

List* level_channels(const Value& level) {
    if (List* bare = level.list()) return bare;
    const Map* m = level.map();
    const Value* ch = m ? m->find(channels_key()) : nullptr;
    return ch ? ch->list() : nullptr;
}

namespace {

void retitle(Map& level, std::vector<std::string>& path) {
    if (const Value* chans = level.find(channels_key()); chans && chans->is_list()) {
        const Value title(join_group_title(path));
        for (const Value& ch : *chans->list())
            if (Map* rec = ch.map()) rec->set(group_title_key(), title);
    }
    // Walk by position: no key is added or removed here, only values change.
    for (std::size_t i = 0; i < level.size(); ++i) {
        const Entry& e = level.at(i);
        if (e.key() == channels_key()) continue;
        if (Map* child = e.value.map()) {
            path.push_back(e.key().str());
            retitle(*child, path);
            path.pop_back();
        }
    }
}

}  // namespace

std::string join_group_title(const std::vector<std::string>& path) {
    std::string title;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i) title += '/';
        title += path[i];
    }
    return title;
}

void update_group_title_recursive(const Value& group_dict, const std::vector<std::string>& path_so_far) {
    Map* level = group_dict.map();
    if (!level) return;
    // Hold the level while we walk it, in case the caller's Value is the
    // only owner and lives inside the tree being changed.
    const MapRef keep = group_dict.map_ref();
    std::vector<std::string> path = path_so_far;
    retitle(*level, path);
}

std::vector<std::string> group_path_of_title(std::string_view title) {
    // Mirrors the M3U reader's filing of a title, so that a title written
    // out is known to come back at the same place.
    constexpr std::size_t kMaxGroupDepth = 200;
    std::vector<std::string> path;
    if (title.empty()) return path;
    std::size_t start = 0;
    for (std::size_t depth = 1;; ++depth) {
        const std::size_t slash = depth < kMaxGroupDepth ? title.find('/', start) : std::string_view::npos;
        std::string_view part =
            title.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part == kChannelsKey) part = kEscapedChannelsGroup;
        if (depth == 1 && part == kM3uHeaderKey) part = kEscapedHeaderGroup;
        if (depth == 1 && part == kSourceKey) part = kEscapedSourceGroup;
        path.emplace_back(part);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return path;
}

bool title_reads_back_at(const Map& record, const std::vector<std::string>& path) {
    const Value* title = record.find(group_title_key());
    if (!title || title->is_null()) return path.empty();
    if (!title->is_string()) return false;
    return group_path_of_title(title->str()) == path;
}

}  // namespace vestrel
