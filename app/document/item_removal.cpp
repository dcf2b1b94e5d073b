#include "app/document/item_removal.h"

#include "app/document/group_titles.h"

#include <algorithm>

namespace vestrel {

namespace {

bool same_field(const Map& a, const Map& b, std::string_view key) {
    const Value* x = a.find(key);
    const Value* y = b.find(key);
    if (!x || !y) return !x && !y;
    return *x == *y;
}

std::size_t find_channel(const List& list, const Value& channel_data) {
    const auto& items = list.items();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].same(channel_data)) return i;
    const Map* wanted = channel_data.map();
    if (!wanted) return Map::npos;
    if (const Value* id = wanted->find("_unique_id"); id && !id->is_null() && !id->is_empty_text()) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Map* rec = items[i].map();
            const Value* other = rec ? rec->find("_unique_id") : nullptr;
            if (other && *other == *id) return i;
        }
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Map* rec = items[i].map();
        if (rec && same_field(*rec, *wanted, "name") && same_field(*rec, *wanted, "url")) return i;
    }
    return Map::npos;
}

}  // namespace

Value level_at(const Value& root, const std::vector<std::string>& path) {
    Value level = root;
    for (const std::string& key : path) {
        const Map* m = level.map();
        const Value* next = m ? m->find(key) : nullptr;
        if (!next) return {};
        level = *next;
    }
    return level;
}

std::optional<RemovedGroup> remove_group(const Value& level, std::string_view group_key) {
    Map* m = level.map();
    if (!m || group_key == kChannelsKey) return std::nullopt;
    const std::size_t pos = m->index_of(group_key);
    if (pos == Map::npos) return std::nullopt;
    RemovedGroup out{pos, std::string(group_key), m->at(pos).value};
    m->erase_at(pos);
    return out;
}

std::optional<RemovedChannel> remove_channel(const Value& level, const Value& channel_data) {
    List* list = level_channels(level);
    if (!list) return std::nullopt;
    const std::size_t pos = find_channel(*list, channel_data);
    if (pos == Map::npos) return std::nullopt;
    RemovedChannel out{pos, (*list)[pos]};
    list->erase(pos);
    return out;
}

void restore_group(const Value& level, const RemovedGroup& removed) {
    Map* m = level.map();
    if (!m || m->contains(removed.key)) return;
    m->insert_at(std::min(removed.position, m->size()), removed.key, removed.content);
}

void restore_channel(const Value& level, const RemovedChannel& removed) {
    List* list = level_channels(level);
    if (!list) return;
    list->insert(std::min(removed.position, list->size()), removed.record);
}

bool remove_again(const Value& level, RemovedGroup& removed) {
    Map* m = level.map();
    if (!m) return false;
    const std::size_t pos = m->index_of(removed.key);
    if (pos == Map::npos) return false;
    removed.position = pos;
    removed.content = m->at(pos).value;
    m->erase_at(pos);
    return true;
}

bool remove_again(const Value& level, RemovedChannel& removed) {
    List* list = level_channels(level);
    if (!list) return false;
    std::size_t pos = removed.position;
    if (pos >= list->size() || !(*list)[pos].same(removed.record)) {
        const auto& items = list->items();
        const auto it =
            std::find_if(items.begin(), items.end(), [&](const Value& v) { return v.same(removed.record); });
        if (it == items.end()) return false;
        pos = std::size_t(it - items.begin());
    }
    removed.position = pos;
    list->erase(pos);
    return true;
}

std::size_t group_row(const Value& level, std::size_t key_position) {
    const Map* m = level.map();
    if (!m) return 0;
    const std::size_t ch = m->index_of(kChannelsKey);
    return key_position - (ch != Map::npos && ch < key_position ? 1 : 0);
}

std::size_t channel_row(const Value& level, std::size_t channel_position) {
    const Map* m = level.map();
    const std::size_t groups = m ? m->size() - (m->contains(kChannelsKey) ? 1 : 0) : 0;
    return groups + channel_position;
}

namespace {

constexpr std::size_t kNodeBytes = 48;              // a map or list node, its count inside
constexpr std::size_t kEntryBytes = sizeof(Entry);  // key + value slot of a mapping entry

std::size_t scalar_bytes(const Value& v) {
    const std::size_t n = v.is_string() ? v.str().size() : v.number_text().size();
    return n > Value::kInlineText ? n : 0;  // short texts live inside the value slot
}

std::size_t node_bytes(const Value& v, int depth);

std::size_t map_bytes(const Map& m, int depth) {
    std::size_t total = kNodeBytes + m.size() * kEntryBytes;
    for (const Entry& e : m)
        total += e.value.map() || e.value.list() ? node_bytes(e.value, depth + 1) : scalar_bytes(e.value);
    return total;
}

std::size_t node_bytes(const Value& v, int depth) {
    if (depth > 10000) return kNodeBytes;  // bounded walk; the estimate needs no exactness there
    if (const Map* m = v.map()) return map_bytes(*m, depth);
    if (const List* l = v.list()) {
        const std::size_t n = l->size();
        std::size_t total = kNodeBytes + n * 24;
        // Channel lists are long and uniform: measure a sample and scale it.
        constexpr std::size_t kSample = 16;
        if (n <= kSample) {
            for (const Value& item : *l) total += node_bytes(item, depth + 1) + scalar_bytes(item);
        } else {
            std::size_t sampled = 0;
            for (std::size_t i = 0; i < kSample; ++i) {
                const Value& item = (*l)[i * n / kSample];
                sampled += node_bytes(item, depth + 1) + scalar_bytes(item);
            }
            total += sampled * n / kSample;
        }
        return total;
    }
    return 0;
}

}  // namespace

std::size_t estimated_bytes(const Value& v) { return node_bytes(v, 0) + scalar_bytes(v); }

}  // namespace vestrel
