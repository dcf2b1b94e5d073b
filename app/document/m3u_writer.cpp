#include "app/document/m3u_writer.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "app/document/emw_items_utils.h"
#include "app/document/file_errors.h"
#include "app/document/repeat_budget.h"

namespace vestrel {

namespace {

const char* kind_name(Kind k) {
    switch (k) {
    case Kind::Map: return "a mapping";
    case Kind::List: return "a list";
    case Kind::Number: return "a number";
    case Kind::Bool: return "true/false";
    case Kind::Null: return "null";
    case Kind::String: return "text";
    }
    return "a value";
}

struct WriteContext {
    std::vector<std::string_view> path;
    std::size_t index = 0;  // of the channel within its sequence
    RepeatBudget budget;

    std::string level() const {
        if (path.empty()) return "the top level";
        std::string g = "group \"";
        for (std::size_t i = 0; i < path.size(); ++i) {
            if (i) g += '/';
            g.append(path[i]);
        }
        g += '"';
        return g;
    }
    std::string where() const {
        return "channel " + std::to_string(index + 1) + (path.empty() ? " at " : " of ") + level();
    }
};

// Text of a written field. Numbers and true/false are written as their JSON
// text; mappings and lists cannot stand in an M3U line.
std::string_view field_text(const Value& v, std::string_view field, const WriteContext* ctx) {
    switch (v.kind()) {
    case Kind::String: return v.str();
    case Kind::Null: return {};
    case Kind::Number: return v.number_text();
    case Kind::Bool: return v.as_bool() ? "true" : "false";
    default:
        throw SaveError("cannot write " + (ctx ? ctx->where() : std::string("the channel")) + " as M3U: its field \"" +
                        std::string(field) + "\" holds " + kind_name(v.kind()) + ", not text");
    }
}

struct WrittenKeys {
    std::array<Key, 10> attrs{Key("tvg-id"),       Key("tvg-name"),   Key("tvg-logo"), Key("tvg-url"),
                              Key("tvg-shift"),    Key("radio"),      Key("catchup"),  Key("catchup-source"),
                              Key("catchup-days"), Key("group-title")};
    Key name{"name"}, url{"url"};
};

const WrittenKeys& written_keys() {
    static const WrittenKeys k;
    return k;
}

void extinf_to(const Map& ch, OutputSink& out, const WriteContext* ctx) {
    const WrittenKeys& k = written_keys();
    std::array<std::string_view, 10> vals;
    for (std::size_t i = 0; i < vals.size(); ++i) {
        const Value* v = ch.find(k.attrs[i]);
        vals[i] = v ? field_text(*v, k.attrs[i].view(), ctx) : std::string_view();
    }
    const Value* name = ch.find(k.name);
    std::string_view name_text = name ? field_text(*name, "name", ctx) : std::string_view();
    out.write("#EXTINF:-1 ");
    bool first = true;
    for (std::size_t i = 0; i < vals.size(); ++i) {
        if (vals[i].empty()) continue;
        if (!first) out.put(' ');
        first = false;
        out.write(k.attrs[i].view());
        out.write("=\"");
        out.write(vals[i]);
        out.put('"');
    }
    out.put(',');
    out.write(name_text);
}

void write_channels(const List& list, OutputSink& out, WriteContext& ctx) {
    const WrittenKeys& k = written_keys();
    for (std::size_t i = 0; i < list.size(); ++i) {
        ctx.index = i;
        const Map* ch = list[i].map();
        if (!ch)
            throw SaveError("cannot write " + ctx.where() + " as M3U: it is " + kind_name(list[i].kind()) +
                            ", not a channel record");
        RepeatScope counted(ctx.budget, list[i]);
        // Check the URL before the channel line goes out, so that a refused
        // record leaves no half-written channel behind.
        const Value* url = ch->find(k.url);
        std::string_view url_text = url ? field_text(*url, "url", &ctx) : std::string_view();
        extinf_to(*ch, out, &ctx);
        out.write(kLineEnd);
        out.write(url_text);
        out.write(kLineEnd);
    }
}

void write_level(const Value& ref, OutputSink& out, WriteContext& ctx) {
    if (ctx.path.size() >= kMaxFileDepth && (ref.is_map() || ref.is_list()))
        throw SaveError("cannot write the playlist as M3U: its groups are nested more than " +
                        std::to_string(kMaxFileDepth) + " levels deep");
    RepeatScope counted(ctx.budget, ref);
    if (const Map* m = ref.map()) {
        for (const Entry& e : *m) {
            if (e.key == kChannelsKey) {
                if (const List* l = e.value.list()) {
                    write_channels(*l, out, ctx);
                } else if (!e.value.is_null()) {
                    throw SaveError("cannot write the channels of " + ctx.level() + " as M3U: they are " +
                                    kind_name(e.value.kind()) + ", not a list");
                }
                continue;
            }
            ctx.path.push_back(e.key.view());
            write_level(e.value, out, ctx);
            ctx.path.pop_back();
        }
    } else if (const List* l = ref.list()) {
        write_channels(*l, out, ctx);
    }
}

}  // namespace

std::string channel_to_extinf(const Map& ch) {
    StringSink s;
    extinf_to(ch, s, nullptr);
    return s.text();
}

void write_m3u_recursive(const Value& ref, OutputSink& out) {
    WriteContext ctx;
    write_level(ref, out, ctx);
}

}  // namespace vestrel
