#include "app/document/group_titles.h"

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

}  // namespace vestrel
