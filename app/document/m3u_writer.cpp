// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/document/m3u_writer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "app/document/group_titles.h"
#include "app/document/file_errors.h"
#include "app/document/file_input.h"
#include "app/document/file_options.h"
#include "app/document/guide_addresses.h"
#include "app/document/m3u_reader.h"
#include "app/document/piece_writer.h"
#include "app/document/record_prefetch.h"
#include "app/document/repeat_budget.h"

namespace vestrel {

namespace {

// The words fit into the middle of an error message, as in: its field "url" holds a list, not
// text.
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

// Made afresh for each write_m3u_recursive call. The path holds views of the group keys, not
// copies, so the key text must outlive the walk.
struct WriteContext {
    std::vector<std::string_view> path;
    std::size_t index = 0;  // of the channel within its sequence
    bool lossless = false;
    // Shared by the whole walk: write_level and write_channels open a RepeatScope on it for the
    // values they write.
    RepeatBudget budget;

    // A path of News and UK gives: group "News/UK". A slash inside a key is not marked, so the
    // result suits messages, not lookups.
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
    // Index 2 below News gives: channel 3 of group "News". With an empty path it gives: channel 3
    // at the top level.
    std::string where() const {
        return "channel " + std::to_string(index + 1) + (path.empty() ? " at " : " of ") + level();
    }
};

// Text of a written field. Numbers and true/false are written as their JSON
// text; mappings and lists cannot stand in an M3U line.
std::string_view field_text(const Value& v, std::string_view field, const WriteContext* ctx) {
    switch (v.kind()) {
    case Kind::String: return v.str();
    // Null reads as empty text, so callers treat it just like a field that is absent.
    case Kind::Null: return {};
    case Kind::Number: return v.number_text();
    case Kind::Bool: return v.as_bool() ? "true" : "false";
    default:
        // ctx is null when the call comes through channel_to_extinf, which knows no position; the
        // message then says only "the channel".
        throw SaveError("cannot write " + (ctx ? ctx->where() : std::string("the channel")) + " as M3U: its field \"" +
                        std::string(field) + "\" holds " + kind_name(v.kind()) + ", not text");
    }
}

// The attributes written from a record's fields, in their order: the reader's
// ten, then the channel dialog's four.
struct WrittenKeys {
    std::array<Key, 14> attrs{Key("tvg-id"),       Key("tvg-name"),    Key("tvg-logo"),    Key("tvg-url"),
                              Key("tvg-shift"),    Key("radio"),       Key("catchup"),     Key("catchup-source"),
                              Key("catchup-days"), Key("group-title"), Key("tvg-country"), Key("tvg-language"),
                              Key("tvg-rec"),      Key("tvg-chno")};
    Key name{"name"}, url{"url"};
    Key line{kM3uLineKey}, options{kM3uOptionsKey}, after{kM3uAfterKey}, duration{kM3uDurationKey},
        attributes{kM3uAttributesKey};
};

const WrittenKeys& written_keys() {
    // Built once, on the first call, and then shared, so the keys are not made again for every
    // channel.
    static const WrittenKeys k;
    return k;
}

// The texts of the written attributes, in the writer's order, and the name;
// each field is checked (it must be text that fits a line) as it is read.
struct WrittenFields {
    std::array<std::string_view, 14> vals;
    std::string_view name_text;
};

WrittenFields written_fields(const Map& ch, const WriteContext* ctx) {
    const WrittenKeys& k = written_keys();
    WrittenFields f;
    for (std::size_t i = 0; i < f.vals.size(); ++i) {
        const Value* v = ch.find(k.attrs[i]);
        f.vals[i] = v ? field_text(*v, k.attrs[i].view(), ctx) : std::string_view();
    }
    const Value* name = ch.find(k.name);
    f.name_text = name ? field_text(*name, "name", ctx) : std::string_view();
    return f;
}

void extinf_to(const Map& ch, OutputSink& out, const WriteContext* ctx) {
    const WrittenKeys& k = written_keys();
    const auto [vals, name_text] = written_fields(ch, ctx);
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

// Never returns, and callers rely on that: they use the list pointer right after the check that
// calls this.
[[noreturn]] void refuse(const WriteContext* ctx, const std::string& what) {
    throw SaveError("cannot write " + (ctx ? ctx->where() : std::string("the channel")) + " as M3U: " + what);
}

// The text of the kept attribute pairs of a record: [key, value] each.
struct KeptAttribute {
    std::string_view key, value;
};

std::vector<KeptAttribute> kept_attributes(const Map& ch, const WriteContext* ctx) {
    std::vector<KeptAttribute> kept;
    const Value* v = ch.find(written_keys().attributes);
    // An absent or null field means nothing was kept, which is not an error.
    if (!v || v->is_null()) return kept;
    const std::string field(kM3uAttributesKey);
    const List* l = v->list();
    if (!l) refuse(ctx, "its field \"" + field + "\" holds " + kind_name(v->kind()) + ", not a list");
    kept.reserve(l->size());
    for (const Value& p : *l) {
        const List* pair = p.list();
        // The size is tested before the elements are indexed, so a short pair is refused and never
        // read past its end.
        if (!pair || pair->size() != 2 || !(*pair)[0].is_string() || (*pair)[0].str().empty())
            refuse(ctx, "an entry of its field \"" + field + "\" is not a [key, value] pair with a key");
        kept.push_back({(*pair)[0].str(), field_text((*pair)[1], field, ctx)});
    }
    return kept;
}

// The caller passes the same flag for the whole line; it starts true and is cleared here, so
// spaces fall only between attributes.
void attribute_to(OutputSink& out, bool& first, std::string_view key, std::string_view value) {
    if (!first) out.put(' ');
    first = false;
    out.write(key);
    out.write("=\"");
    out.write(value);
    out.put('"');
}

// A channel line rebuilt from kept pieces: the duration, the kept attributes
// in their order, then the written fields the line did not hold. A kept
// attribute that a field stands for (tvg-logo, group-title, ...) takes the
// field's present value at its last place on the line (the place the reader
// took it from), and is left out when the field was emptied since.
void rebuilt_extinf_to(const std::vector<KeptAttribute>& kept, std::string_view dur_text,
                       const std::array<std::string_view, 14>& vals, std::string_view name_text, OutputSink& out) {
    const WrittenKeys& k = written_keys();
    // For each written field, the last kept pair of its key.
    std::array<std::size_t, 14> last;
    last.fill(kept.size());
    for (std::size_t j = 0; j < kept.size(); ++j)
        for (std::size_t i = 0; i < vals.size(); ++i)
            if (kept[j].key == k.attrs[i].view()) last[i] = j;
    out.write("#EXTINF:");
    out.write(dur_text);
    out.put(' ');
    bool first = true;
    for (std::size_t j = 0; j < kept.size(); ++j) {
        std::size_t field = vals.size();
        for (std::size_t i = 0; i < vals.size(); ++i)
            if (last[i] == j) field = i;
        if (field == vals.size()) {
            attribute_to(out, first, kept[j].key, kept[j].value);
        } else if (!vals[field].empty() || kept[j].value.empty()) {
            attribute_to(out, first, kept[j].key, vals[field]);
        }
    }
    for (std::size_t i = 0; i < vals.size(); ++i)
        if (last[i] == kept.size() && !vals[i].empty()) attribute_to(out, first, k.attrs[i].view(), vals[i]);
    out.put(',');
    out.write(name_text);
}

// The lossless channel line. A record holding the line as read gets it back
// byte for byte while its fields still say what the line says; once edited,
// the line is rebuilt from the line's duration and attributes with the fields'
// present values. Records of older lossless readings keep the pieces
// themselves. Every field is checked before the first byte goes out.
void lossless_extinf_to(const Map& ch, OutputSink& out, const WriteContext* ctx) {
    const WrittenKeys& k = written_keys();
    const auto [vals, name_text] = written_fields(ch, ctx);

    if (const Value* line = ch.find(k.line); line && !line->is_null()) {
        const std::string_view raw = line->str();
        if (!line->is_string() || raw.substr(0, 8) != "#EXTINF:" || raw.find_first_of("\r\n") != std::string_view::npos)
            refuse(ctx, "its field \"" + std::string(kM3uLineKey) + "\" is not one line starting with \"#EXTINF:\"");
        const ExtinfParts parts = split_extinf(raw);
        bool same = name_text == parts.name;
        for (std::size_t i = 0; same && i < vals.size(); ++i) same = vals[i] == parts.value_of(k.attrs[i].view());
        if (same) {
            out.write(raw);
            return;
        }
        std::vector<KeptAttribute> kept;
        kept.reserve(parts.before_name);
        for (std::size_t j = 0; j < parts.before_name; ++j)
            kept.push_back({parts.attributes[j].first, parts.attributes[j].second});
        rebuilt_extinf_to(kept, parts.duration, vals, name_text, out);
        return;
    }
    const std::vector<KeptAttribute> kept = kept_attributes(ch, ctx);
    const Value* dur = ch.find(k.duration);
    std::string_view dur_text = dur && !dur->is_null() ? field_text(*dur, kM3uDurationKey, ctx) : "-1";
    rebuilt_extinf_to(kept, dur_text, vals, name_text, out);
}

// The kept option lines, checked before anything of the channel goes out:
// each must read back as an option line of this channel.
// The list of kept lines under key, null when the record has none; anything
// but a list there is refused.
const List* kept_list(const Map& ch, const Key& key, std::string_view field, const WriteContext* ctx) {
    const Value* v = ch.find(key);
    if (!v || v->is_null()) return nullptr;
    if (!v->list())
        refuse(ctx, "its field \"" + std::string(field) + "\" holds " + kind_name(v->kind()) + ", not a list");
    return v->list();
}

std::vector<std::string_view> kept_options(const Map& ch, const WriteContext* ctx) {
    std::vector<std::string_view> lines;
    const std::string field(kM3uOptionsKey);
    const List* l = kept_list(ch, written_keys().options, field, ctx);
    if (!l) return lines;
    lines.reserve(l->size());
    for (const Value& line : *l) {
        std::string_view t = line.str();
        if (!line.is_string() || t.empty() || t[0] != '#' || t.substr(0, 8) == "#EXTINF:" ||
            t.find_first_of("\r\n") != std::string_view::npos)
            refuse(ctx, "an entry of its field \"" + field +
                            "\" is not one line starting with \"#\" (and not \"#EXTINF:\")");
        lines.push_back(t);
    }
    return lines;
}

// Lines kept outside a channel (after an address, in the header) must read
// back as such: one line each, and after a channel line that got no address
// only "#" lines, or the next of them would become its address.
bool outside_lines_ok(const std::vector<std::string_view>& lines) {
    bool unfiled = false;
    for (std::string_view t : lines) {
        if (t.empty() || t.find_first_of("\r\n") != std::string_view::npos) return false;
        if (unfiled && t[0] != '#') return false;
        if (t.substr(0, 8) == "#EXTINF:") unfiled = true;
    }
    return true;
}

std::vector<std::string_view> kept_after(const Map& ch, const WriteContext* ctx) {
    std::vector<std::string_view> lines;
    const std::string field(kM3uAfterKey);
    const List* l = kept_list(ch, written_keys().after, field, ctx);
    if (!l) return lines;
    lines.reserve(l->size());
    for (const Value& line : *l) {
        if (!line.is_string()) lines.clear();
        if (!line.is_string()) break;
        lines.push_back(line.str());
    }
    if (lines.size() != l->size() || !outside_lines_ok(lines))
        refuse(ctx, "an entry of its field \"" + field +
                        "\" is not one line of text, or follows a channel line without address and does not "
                        "start with \"#\"");
    return lines;
}

// Writes items [b, e) of a level's channels.
void write_channels(const List& list, std::size_t b, std::size_t e, OutputSink& out, WriteContext& ctx) {
    const WrittenKeys& k = written_keys();
    const RecordPrefetch prefetch(list.items());
    for (std::size_t i = b; i < e; ++i) {
        prefetch.ahead_of(i);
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
        if (ctx.lossless) {
            const std::vector<std::string_view> options = kept_options(*ch, &ctx);
            const std::vector<std::string_view> after = kept_after(*ch, &ctx);
            lossless_extinf_to(*ch, out, &ctx);  // checks every field before writing
            out.write(kLineEnd);
            for (std::string_view o : options) {
                out.write(o);
                out.write(kLineEnd);
            }
            out.write(url_text);
            out.write(kLineEnd);
            for (std::string_view a : after) {
                out.write(a);
                out.write(kLineEnd);
            }
        } else {
            extinf_to(*ch, out, &ctx);
            out.write(kLineEnd);
            out.write(url_text);
            out.write(kLineEnd);
        }
    }
}

// The header is written by the caller, ahead of every channel.
bool is_header(const Entry& e, bool at_top) {
    return at_top && e.key() == kM3uHeaderKey && !e.value.is_map() && !e.value.is_list();
}

void write_level(const Value& ref, OutputSink& out, WriteContext& ctx);

// Writes members [b, e) of the level at ctx.path.
void write_members(Map::const_iterator b, Map::const_iterator e, OutputSink& out, WriteContext& ctx) {
    for (Map::const_iterator it = b; it != e; ++it) {
        if (is_header(*it, ctx.path.empty())) continue;
        if (it->key() == kChannelsKey) {
            if (const List* l = it->value.list()) {
                write_channels(*l, 0, l->size(), out, ctx);
            } else if (!it->value.is_null()) {
                throw SaveError("cannot write the channels of " + ctx.level() + " as M3U: they are " +
                                kind_name(it->value.kind()) + ", not a list");
            }
            continue;
        }
        ctx.path.push_back(it->key().view());
        write_level(it->value, out, ctx);
        ctx.path.pop_back();
    }
}

void check_depth(const Value& ref, const WriteContext& ctx) {
    if (ctx.path.size() >= kMaxFileDepth && (ref.is_map() || ref.is_list()))
        throw SaveError("cannot write the playlist as M3U: its groups are nested more than " +
                        std::to_string(kMaxFileDepth) + " levels deep");
}

void write_level(const Value& ref, OutputSink& out, WriteContext& ctx) {
    check_depth(ref, ctx);
    RepeatScope counted(ctx.budget, ref);
    if (const Map* m = ref.map()) {
        write_members(m->begin(), m->end(), out, ctx);
    } else if (const List* l = ref.list()) {
        write_channels(*l, 0, l->size(), out, ctx);
    }
}

// Big trees are formatted in pieces on several threads (piece_writer.h):
// runs of a level's members or channels, planned here.

struct M3uPiece : Piece {
    enum Kind { kMembers, kChannels, kLevel } kind = kMembers;
    Map::const_iterator map_begin, map_end;  // kMembers
    const List* list = nullptr;              // kChannels
    std::size_t item_begin = 0, item_end = 0;
    const Value* level = nullptr;  // kLevel: written whole
    std::vector<std::string_view> path;
};

// Runs a piece's walk with the given context; throws what the walk throws.
void walk_piece(const M3uPiece& p, OutputSink& out, WriteContext& ctx) {
    ctx.path = p.path;
    switch (p.kind) {
    case M3uPiece::kMembers: write_members(p.map_begin, p.map_end, out, ctx); break;
    case M3uPiece::kChannels: write_channels(*p.list, p.item_begin, p.item_end, out, ctx); break;
    case M3uPiece::kLevel: write_level(*p.level, out, ctx); break;
    }
}

class PiecePlan {
public:
    PiecePlan(OutputSink& out, const FileOptions& options, const M3uWritePieces& how)
        : how_(how),
          pieces_(
              out, ctx_.budget, how.threads,
              [lossless = options.lossless](const Piece& p, OutputSink& sink) -> std::optional<std::size_t> {
                  WriteContext ctx;
                  ctx.lossless = lossless;
                  walk_piece(static_cast<const M3uPiece&>(p), sink, ctx);
                  if (ctx.budget.met_shared()) return std::nullopt;
                  return ctx.budget.distinct();
              },
              [this, out = &out](const Piece& p) { walk_piece(static_cast<const M3uPiece&>(p), *out, ctx_); }) {
        ctx_.lossless = options.lossless;
    }

    void write(const Value& root) {
        plan(root);
        close_count();
        pieces_.finish();
    }

private:
    // Walks the levels held once in order, as write_level would, and hands
    // out their runs of members and channels.
    void plan(const Value& v) {
        if (!may_cut(v) || path_.size() >= kMaxFileDepth) {
            // Written whole: a level held more than once, one too deep (the
            // piece fails and the walk in order reports it), or a scalar.
            if (!v.is_map() && !v.is_list()) return;
            auto p = piece(M3uPiece::kLevel);
            p->level = &v;
            add(std::move(p));
            return;
        }
        const std::size_t piece_size = std::max<std::size_t>(how_.piece, 1);
        if (const List* l = v.list()) {
            count_ += 1 + l->size();
            channels_of(*l, piece_size);
            return;
        }
        const Map* m = v.map();
        count_ += 1 + m->size();
        Map::const_iterator start = m->begin();
        std::size_t held = 0;
        for (Map::const_iterator it = m->begin(); it != m->end(); ++it) {
            if (is_header(*it, path_.empty())) continue;
            if (it->key() == kChannelsKey) {
                const List* l = it->value.list();
                if (l && l->size() > piece_size) {
                    run_of(start, it);
                    channels_of(*l, piece_size);
                    start = std::next(it);
                    held = 0;
                    continue;
                }
                held += l ? 1 + l->size() : 1;
            } else {
                const std::size_t w = piece_weight(it->value, kPlanLevels);
                if (w > piece_size && may_cut(it->value)) {
                    run_of(start, it);
                    path_.push_back(it->key().view());
                    plan(it->value);
                    path_.pop_back();
                    start = std::next(it);
                    held = 0;
                    continue;
                }
                held += w;
            }
            if (held >= piece_size) {
                run_of(start, std::next(it));
                start = std::next(it);
                held = 0;
            }
        }
        run_of(start, m->end());
    }

    std::unique_ptr<M3uPiece> piece(M3uPiece::Kind kind) const {
        auto p = std::make_unique<M3uPiece>();
        p->kind = kind;
        p->path = path_;
        return p;
    }

    void channels_of(const List& l, std::size_t piece_size) {
        for (std::size_t i = 0; i < l.size(); i += piece_size) {
            auto p = piece(M3uPiece::kChannels);
            p->list = &l;
            p->item_begin = i;
            p->item_end = std::min(l.size(), i + piece_size);
            add(std::move(p));
        }
    }

    void run_of(Map::const_iterator b, Map::const_iterator e) {
        if (b == e) return;
        auto p = piece(M3uPiece::kMembers);
        p->map_begin = b;
        p->map_end = e;
        add(std::move(p));
    }

    void add(std::unique_ptr<M3uPiece> p) {
        close_count();
        pieces_.add(std::move(p));
    }

    // What the levels the plan entered since the last piece count, in order.
    void close_count() {
        if (count_ == 0) return;
        pieces_.add_text({}, count_);
        count_ = 0;
    }

    const M3uWritePieces how_;
    WriteContext ctx_;                    // the walk in order's
    std::vector<std::string_view> path_;  // of the level the plan is in
    std::size_t count_ = 0;
    PieceWriter pieces_;  // last: its threads are joined before the rest goes
};

}  // namespace

// Gives only the channel line: the URL and the kept option lines are neither written nor checked
// here.
std::string channel_to_extinf(const Map& ch, const FileOptions& options) {
    StringSink s;
    if (options.lossless) lossless_extinf_to(ch, s, nullptr);
    else extinf_to(ch, s, nullptr);
    return s.text();
}

void write_m3u_recursive(const Value& ref, OutputSink& out, const FileOptions& options) {
    static const unsigned cores = std::thread::hardware_concurrency();
    M3uWritePieces how;
    how.threads = std::min(how.threads, cores);
    write_m3u_recursive(ref, out, options, how);
}

void write_m3u_recursive(const Value& ref, OutputSink& out, const FileOptions& options, const M3uWritePieces& how) {
    if (how.threads > 0 && may_cut(ref) && piece_weight(ref, kPlanLevels) >= how.from) {
        PiecePlan(out, options, how).write(ref);
        return;
    }
    WriteContext ctx;
    ctx.lossless = options.lossless;
    write_level(ref, out, ctx);
}

void write_m3u_header(const Value& root, OutputSink& out, const FileOptions& options) {
    out.write("#EXTM3U");
    const Map* m = root.map();
    const Value* h = m ? m->find(kM3uHeaderKey) : nullptr;
    if (!h || h->is_null()) {
        out.write(kLineEnd);
        return;
    }
    if (!options.lossless) {
        // The plain form keeps the guide addresses alone.
        if (h->is_string()) {
            const std::string_view text = h->str();
            for (const auto& [key, value] : line_attributes(text.substr(0, text.find('\n')))) {
                if (!is_guide_address_key(key)) continue;
                out.put(' ');
                out.write(key);
                out.write("=\"");
                out.write(value);
                out.put('"');
            }
        }
        out.write(kLineEnd);
        return;
    }
    const std::string_view text = h->str();
    std::vector<std::string_view> lines;
    const std::size_t nl = text.find('\n');
    const std::string_view first = text.substr(0, nl);
    for (std::size_t p = nl; p != std::string_view::npos;) {
        const std::size_t next = text.find('\n', p + 1);
        lines.push_back(text.substr(p + 1, next == std::string_view::npos ? std::string_view::npos : next - p - 1));
        p = next;
    }
    if (!h->is_string() || first.find('\r') != std::string_view::npos || !outside_lines_ok(lines))
        throw SaveError("cannot write the playlist as M3U: its \"" + std::string(kM3uHeaderKey) +
                        "\" is not text of lines that read back as header lines");
    if (!first.empty()) {
        if (first[0] != ' ' && first[0] != '\t') out.put(' ');
        out.write(first);
    }
    out.write(kLineEnd);
    for (std::string_view l : lines) {
        out.write(l);
        out.write(kLineEnd);
    }
}

// ---------------------------------------------------------------------------

namespace {

bool holds(const Map& ch, const Key& key) {
    const Value* v = ch.find(key);
    if (!v || v->is_null()) return false;
    if (const List* l = v->list()) return !l->empty();
    return !v->is_string() || !v->str().empty();
}

void scan_loss(const Value& v, std::size_t depth, PlainSaveLoss& loss) {
    if (depth > kMaxFileDepth) return;
    const WrittenKeys& k = written_keys();
    if (const List* l = v.list()) {
        for (const Value& item : *l) {
            const Map* ch = item.map();
            if (!ch) continue;
            if (holds(*ch, k.options) || holds(*ch, k.after)) loss.lines = true;
            if (holds(*ch, k.line) || holds(*ch, k.duration) || holds(*ch, k.attributes)) loss.channel_lines = true;
        }
    } else if (const Map* m = v.map()) {
        for (const Entry& e : *m)
            if (e.value.is_map() || e.value.is_list()) scan_loss(e.value, depth + 1, loss);
    }
}

}  // namespace

PlainSaveLoss plain_save_loss(const Value& root) {
    PlainSaveLoss loss;
    if (const Map* m = root.map())
        if (const Value* h = m->find(kM3uHeaderKey); h && h->is_string()) {
            const std::string_view text = h->str();
            const std::string_view first = text.substr(0, text.find('\n'));
            std::string guide;
            for (const auto& [key, value] : line_attributes(first)) {
                if (!is_guide_address_key(key)) continue;
                if (!guide.empty()) guide += ' ';
                guide.append(key).append("=\"").append(value).append("\"");
            }
            loss.header = first.size() != text.size() || file_input::strip(first) != guide;
        }
    scan_loss(root, 0, loss);
    return loss;
}

}  // namespace vestrel
