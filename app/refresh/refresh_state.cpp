// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/refresh/refresh_state.h"

#include "app/document/file_options.h"
#include "app/document/group_titles.h"
#include "app/document/json_reader.h"
#include "app/document/json_writer.h"
#include "app/document/row_identity.h"

#include <cmath>
#include <cctype>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace vestrel::refresh {

namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool is_stamp_key(std::string_view k) {
    return k == kSourceKeyField || k == kUniqueIdField || k == kDisplayNameField || k == "group-title";
}

// Compact JSON: the state of a big playlist stays one line in the project.
// Written into a buffer that grows by doubling, texts copied in runs.
struct TextOut {
    std::string buf;
    std::size_t len = 0;
    char* room(std::size_t n) {
        if (len + n > buf.size()) buf.resize(std::max(buf.size() * 2, len + n));
        return buf.data() + len;
    }
    void put(std::string_view s) {
        std::memcpy(room(s.size()), s.data(), s.size());
        len += s.size();
    }
    void put(char c) {
        *room(1) = c;
        ++len;
    }
    std::string take() {
        buf.resize(len);
        return std::move(buf);
    }
};

void write_string(TextOut& out, std::string_view s) {
    // At worst every byte becomes \u00XX.
    char* const start = out.room(2 + 6 * s.size());
    char* w = start;
    *w++ = '"';
    for (const char c : s) {
        if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20) {
            *w++ = c;
            continue;
        }
        *w++ = '\\';
        switch (c) {
        case '"': *w++ = '"'; break;
        case '\\': *w++ = '\\'; break;
        case '\n': *w++ = 'n'; break;
        case '\r': *w++ = 'r'; break;
        case '\t': *w++ = 't'; break;
        default: w += std::snprintf(w, 6, "u%04x", c); break;
        }
    }
    *w++ = '"';
    out.len += std::size_t(w - start);
}

void write_value(TextOut& out, const Value& v) {
    switch (v.kind()) {
    case Kind::Null: out.put("null"); break;
    case Kind::Bool: out.put(v.as_bool() ? "true" : "false"); break;
    case Kind::Number: out.put(v.number_text()); break;
    case Kind::String: write_string(out, v.str()); break;
    case Kind::Map: {
        out.put('{');
        bool first = true;
        for (const Entry& e : *v.map()) {
            if (!first) out.put(',');
            first = false;
            write_string(out, e.key().view());
            out.put(':');
            write_value(out, e.value);
        }
        out.put('}');
        break;
    }
    case Kind::List: {
        out.put('[');
        bool first = true;
        for (const Value& x : *v.list()) {
            if (!first) out.put(',');
            first = false;
            write_value(out, x);
        }
        out.put(']');
        break;
    }
    }
}

// A snapshot record: its fields but the stamps and the group-title (the
// entry's path says it), compared by key id.
void write_record(TextOut& out, const Map& record) {
    static const Key a(kSourceKeyField), b(kUniqueIdField), c(kDisplayNameField), d("group-title");
    out.put('{');
    bool first = true;
    for (const Entry& e : record) {
        const Key k = e.key();
        if (k == a || k == b || k == c || k == d) continue;
        if (!first) out.put(',');
        first = false;
        write_string(out, k.view());
        out.put(':');
        write_value(out, e.value);
    }
    out.put('}');
}

Value path_value(const std::vector<std::string>& path) {
    Value l = Value::new_list();
    for (const std::string& p : path) l.list()->push_back(Value(std::string_view(p)));
    return l;
}

std::vector<std::string> path_of(const Value* v) {
    std::vector<std::string> out;
    if (const List* l = v ? v->list() : nullptr)
        for (const Value& x : *l) out.emplace_back(x.str());
    return out;
}

[[noreturn]] void bad_state(const std::string& why) {
    throw std::runtime_error("the playlist's refresh data cannot be read: " + why);
}

void walk_level(const Value& level, std::vector<std::string>& path, ChannelWalk& out) {
    const std::size_t number = out.level_paths.size();
    out.level_paths.push_back(path);
    const List* own = nullptr;
    if (const Map* m = level.map()) {
        if (const Value* ch = m->find(channels_key())) own = ch->list();
    } else {
        own = level.list();
    }
    if (own)
        for (std::size_t i = 0; i < own->size(); ++i)
            if (const MapRef& r = (*own)[i].map_ref()) out.channels.push_back({r, number, i});
    if (const Map* m = level.map()) {
        for (const Entry& e : *m) {
            if (e.key() == channels_key() || !e.value.is_map()) continue;
            path.emplace_back(e.key().view());
            walk_level(e.value, path, out);
            path.pop_back();
        }
    }
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view text) {
    // Iterative * and ? matching with one backtrack point.
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || fold(pattern[p]) == fold(text[t]))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

MapRef snapshot_record(const Map& record) {
    MapRef out = Map::make();
    out->reserve(record.size());
    for (const Entry& e : record)
        if (!is_stamp_key(e.key().view())) out->append_new(e.key(), e.value);
    return out;
}

ChannelWalk walk_channels(const Value& root) {
    ChannelWalk out;
    std::vector<std::string> path;
    if (const Map* m = root.map()) {
        // The root: its reserved texts (the header, the refresh state) are
        // records of the file, not groups.
        out.level_paths.emplace_back();
        if (const Value* ch = m->find(channels_key()))
            if (const List* l = ch->list())
                for (std::size_t i = 0; i < l->size(); ++i)
                    if (const MapRef& r = (*l)[i].map_ref()) out.channels.push_back({r, 0, i});
        for (const Entry& e : *m) {
            if (e.key() == channels_key() || !e.value.is_map()) continue;
            path.emplace_back(e.key().view());
            walk_level(e.value, path, out);
            path.pop_back();
        }
    } else {
        walk_level(root, path, out);
    }
    return out;
}

std::string state_to_text(const RefreshState& state) {
    Value root = Value::new_map();
    Map& m = *root.map();
    m.set("version", Value::integer(1));
    m.set("source", state.source);
    m.set("drop_warning", Value::real(state.drop_warning_share));
    Value rules = Value::new_list();
    for (const GroupRule& r : state.rules) {
        Value rule = Value::new_map();
        rule.map()->set("pattern", Value(std::string_view(r.pattern)));
        rule.map()->set("action", Value(r.action == GroupRule::Action::Hide ? "hide" : "send"));
        if (r.action == GroupRule::Action::SendTo) rule.map()->set("to", path_value(r.to));
        rules.list()->push_back(rule);
    }
    m.set("rules", rules);
    Value paths = Value::new_list();
    for (const auto& p : state.paths) paths.list()->push_back(path_value(p));
    m.set("paths", paths);
    TextOut out;
    out.buf.resize(160 * state.entries.size() + 256);
    write_value(out, root);
    // The entries are written straight into the text: a million of them
    // need no tree of their own first.
    --out.len;  // the closing brace
    out.put(",\"entries\":[");
    for (std::size_t i = 0; i < state.entries.size(); ++i) {
        const SnapshotEntry& e = state.entries[i];
        if (i) out.put(',');
        out.put("{\"p\":");
        out.put(std::to_string(e.path));
        out.put(",\"r\":");
        write_record(out, *e.record);
        if (e.gone) {
            out.put(",\"gone\":true,\"kept\":[");
            for (std::size_t k = 0; k < e.kept.size(); ++k) {
                if (k) out.put(',');
                out.put("{\"p\":");
                write_value(out, path_value(e.kept[k].path));
                out.put(",\"r\":");
                write_record(out, *e.kept[k].record);
                out.put('}');
            }
            out.put(']');
        }
        out.put('}');
    }
    out.put("]}");
    return out.take();
}

RefreshState state_from_text(std::string_view text) {
    Value v;
    try {
        v = parse_json_text(text);
    } catch (const std::exception& e) {
        bad_state(e.what());
    }
    const Map* m = v.map();
    if (!m) bad_state("it is no JSON object");
    const Value* version = m->find("version");
    if (!version || !version->is_number() || version->number_text() != "1")
        bad_state("it was written by another version of the program");
    RefreshState s;
    s.source = m->get("source");
    // A share is a fraction: a number outside it (or past what a double
    // holds, read as infinity) keeps the default rather than a value no
    // save could write back.
    if (const Value* d = m->find("drop_warning"); d && d->is_number())
        if (const double share = d->as_double(); std::isfinite(share) && share >= 0 && share <= 1)
            s.drop_warning_share = share;
    if (const Value* rules = m->find("rules"))
        if (const List* l = rules->list())
            for (const Value& r : *l) {
                const Map* rm = r.map();
                if (!rm) continue;
                GroupRule rule;
                rule.pattern = std::string(rm->get("pattern").str());
                rule.action = rm->get("action").str() == "send" ? GroupRule::Action::SendTo : GroupRule::Action::Hide;
                rule.to = path_of(rm->find("to"));
                s.rules.push_back(std::move(rule));
            }
    if (const Value* paths = m->find("paths"))
        if (const List* l = paths->list())
            for (const Value& p : *l) s.paths.push_back(path_of(&p));
    if (s.paths.empty()) s.paths.emplace_back();
    const Value* entries = m->find("entries");
    const List* l = entries ? entries->list() : nullptr;
    if (!l) bad_state("it holds no snapshot");
    s.entries.reserve(l->size());
    for (const Value& ev : *l) {
        const Map* em = ev.map();
        if (!em) bad_state("a snapshot entry is no object");
        SnapshotEntry e;
        const std::optional<std::size_t> p = read_index(em->find("p"));
        if (!p || *p >= s.paths.size()) bad_state("a snapshot entry names no group path");
        e.path = static_cast<std::uint32_t>(*p);
        e.record = em->get("r").map_ref();
        if (!e.record) bad_state("a snapshot entry holds no channel");
        e.gone = em->get("gone").as_bool();
        if (const Value* kept = em->find("kept"))
            if (const List* kl = kept->list())
                for (const Value& k : *kl)
                    if (const Map* km = k.map())
                        if (MapRef r = km->get("r").map_ref()) e.kept.push_back({path_of(km->find("p")), r});
        s.entries.push_back(std::move(e));
    }
    return s;
}

std::optional<std::size_t> read_index(const Value* v) {
    if (!v || !v->is_number() || !v->number_is_integer()) return std::nullopt;
    const std::string_view t = v->number_text();
    std::size_t n = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), n);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;  // negative, or too large
    return n;
}

bool is_source_linked(const Value& project_tree) {
    const Map* m = project_tree.map();
    const Value* v = m ? m->find(kRefreshStateKey) : nullptr;
    return v && v->is_string();
}

std::optional<RefreshState> read_state(const Value& project_tree) {
    std::shared_ptr<const RefreshState> s = shared_state(project_tree);
    if (!s) return std::nullopt;
    return *s;
}

namespace {

// Parsed states by their text. An entry holds a copy of the text, so the
// block cannot be freed and its address taken by another text while the
// entry lives; once the entry's copy is the text's only user, no tree or
// undo step has it any more and the entry goes.
//
// A state a refresh or a link made is kept only parsed: the tree holds a
// short stand-in text, and a save has the state written out in its place
// (set_deferred_text_writer). Writing a million channels' snapshot takes
// most of a second and as much memory as a third of the tree; a project is
// refreshed far more often than it is saved (undo steps, refreshes
// cancelled), so that is done when the text is needed.
struct ParsedStates {
    struct Kept {
        Value text;
        std::shared_ptr<const RefreshState> state;
        bool deferred = false;  // text is a stand-in: this is the only copy of the state
    };
    std::mutex lock;
    std::vector<Kept> kept;
    static constexpr std::size_t kMost = 8;  // states read from their texts

    void sweep() {
        std::erase_if(kept, [](const Kept& k) { return k.text.text_block_users() <= 1; });
    }
    const Kept* find_locked(const Value& text) {
        sweep();
        for (const Kept& k : kept)
            if (k.text.str().data() == text.str().data()) return &k;
        return nullptr;
    }
    std::shared_ptr<const RefreshState> find(const Value& text) {
        std::lock_guard<std::mutex> g(lock);
        const Kept* k = find_locked(text);
        return k ? k->state : nullptr;
    }
    void add(const Value& text, std::shared_ptr<const RefreshState> state, bool deferred) {
        // Short texts share a chunk or sit in the Value: no identity to go
        // by, and cheap to read again.
        if (text.text_block_users() == 0) return;
        std::lock_guard<std::mutex> g(lock);
        sweep();
        if (!deferred &&
            std::count_if(kept.begin(), kept.end(), [](const Kept& k) { return !k.deferred; }) >= std::ptrdiff_t(kMost))
            kept.erase(std::find_if(kept.begin(), kept.end(), [](const Kept& k) { return !k.deferred; }));
        kept.push_back({text, std::move(state), deferred});
    }
};

ParsedStates& parsed_states() {
    static ParsedStates p;
    return p;
}

// What a tree holds in place of a state not written yet. Long enough for a
// block of its own (its identity), and read as damage should it ever be
// taken apart from its state (copied into a new text by hand).
constexpr std::string_view kDeferredText = R"({"version":1,"written":"when the project is saved"})";

std::optional<std::string> write_deferred(const Value& text) {
    std::shared_ptr<const RefreshState> state;
    {
        std::lock_guard<std::mutex> g(parsed_states().lock);
        const ParsedStates::Kept* k = parsed_states().find_locked(text);
        if (!k || !k->deferred) return std::nullopt;
        state = k->state;
    }
    return state_to_text(*state);
}

}  // namespace

std::shared_ptr<const RefreshState> shared_state(const Value& project_tree) {
    const Map* m = project_tree.map();
    const Value* v = m ? m->find(kRefreshStateKey) : nullptr;
    if (!v || !v->is_string()) return nullptr;
    if (std::shared_ptr<const RefreshState> s = parsed_states().find(*v)) return s;
    auto s = std::make_shared<const RefreshState>(state_from_text(v->str()));
    parsed_states().add(*v, s, false);
    return s;
}

void store_state(const Value& root, std::shared_ptr<const RefreshState> state) {
    Map* m = root.map();
    if (!m) return;
    static std::once_flag writer_set;
    std::call_once(writer_set, [] { set_deferred_text_writer(&write_deferred); });
    // A text of its own for every state: its block is the state's identity.
    const Value text{std::string(kDeferredText)};
    m->set(kRefreshStateKey, text);
    parsed_states().add(text, std::move(state), true);
}

std::string saved_state_text(const Value& project_tree) {
    const Map* m = project_tree.map();
    const Value* v = m ? m->find(kRefreshStateKey) : nullptr;
    if (!v || !v->is_string()) return {};
    if (std::optional<std::string> full = write_deferred(*v)) return std::move(*full);
    return std::string(v->str());
}

void forget_parsed_states() {
    std::lock_guard<std::mutex> g(parsed_states().lock);
    std::erase_if(parsed_states().kept, [](const ParsedStates::Kept& k) { return !k.deferred; });
}

void link_to_source(const Value& root, const Value& source, const std::vector<GroupRule>& rules,
                    double drop_warning_share) {
    Map* m = root.map();
    if (!m) return;
    auto s = std::make_shared<RefreshState>();
    s->source = source;
    s->rules = rules;
    s->drop_warning_share = drop_warning_share;
    ChannelWalk walk = walk_channels(root);
    s->paths = walk.level_paths;
    s->entries.reserve(walk.channels.size());
    const Key stamp(kSourceKeyField);
    for (const ChannelAt& c : walk.channels) {
        s->entries.push_back({static_cast<std::uint32_t>(c.level), snapshot_record(*c.record), false, {}});
        c.record->set(stamp, Value::integer(static_cast<std::int64_t>(s->entries.size() - 1)));
    }
    store_state(root, std::move(s));
}

}  // namespace vestrel::refresh
