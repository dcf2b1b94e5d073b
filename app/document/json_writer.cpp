// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/document/json_writer.h"

#include "app/document/file_errors.h"
#include "app/document/file_options.h"
#include "app/document/piece_writer.h"
#include "app/document/record_prefetch.h"
#include "app/document/repeat_budget.h"

#include <algorithm>
#include <atomic>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vestrel {

namespace {

// Bytes a JSON string must escape: the quote, the backslash, controls.
struct EscapeTable {
    std::array<bool, 256> esc{};
    EscapeTable() {
        for (int c = 0; c < 0x20; ++c) esc[static_cast<std::size_t>(c)] = true;
        esc['"'] = esc['\\'] = true;
    }
};
const EscapeTable kEscapes;

// First byte in [p, e) that a JSON string must escape, or e.
const char* find_escape(const char* p, const char* e) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i ctl = _mm_set1_epi8(0x1F);
    while (e - p >= 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                                   _mm_cmpeq_epi8(_mm_max_epu8(x, ctl), ctl));  // x <= 0x1F
        int m = _mm_movemask_epi8(hit);
        if (m) return p + __builtin_ctz(static_cast<unsigned>(m));
        p += 16;
    }
#endif
    for (; p < e; ++p)
        if (kEscapes.esc[static_cast<unsigned char>(*p)]) return p;
    return e;
}

// Writes c's escape at d; returns the end.
char* put_escape(char* d, unsigned char c) {
    static const char* hex = "0123456789abcdef";
    *d++ = '\\';
    switch (c) {
    case '"': *d++ = '"'; break;
    case '\\': *d++ = '\\'; break;
    case '\b': *d++ = 'b'; break;
    case '\f': *d++ = 'f'; break;
    case '\n': *d++ = 'n'; break;
    case '\r': *d++ = 'r'; break;
    case '\t': *d++ = 't'; break;
    default:
        *d++ = 'u';
        *d++ = '0';
        *d++ = '0';
        *d++ = hex[c >> 4];
        *d++ = hex[c & 15];
    }
    return d;
}

// The most bytes a string of n bytes can take quoted and escaped, plus the
// slack that put_json_string's block stores may run past its end.
constexpr std::size_t kStoreSlack = 16;
constexpr std::size_t quoted_bound(std::size_t n) { return 2 + 6 * n + kStoreSlack; }

#if defined(__SSE2__)
// Bytes of x that a JSON string must escape, as a bit mask.
inline unsigned escape_mask(__m128i x) {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i ctl = _mm_set1_epi8(0x1F);
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                               _mm_cmpeq_epi8(_mm_max_epu8(x, ctl), ctl));  // x <= 0x1F
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
}

#endif

// Writes s quoted and escaped at d, which has room for quoted_bound(s.size()).
// Copies go in 16-byte blocks: a store may run up to kStoreSlack bytes past
// what it keeps, later bytes then overwrite the rest.
char* put_json_string(char* d, std::string_view s) {
    *d++ = '"';
    const char* p = s.data();
    const char* e = p + s.size();
#if defined(__SSE2__)
    while (e - p >= 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), x);
        unsigned m = escape_mask(x);
        if (!m) {
            p += 16;
            d += 16;
            continue;
        }
        unsigned k = static_cast<unsigned>(__builtin_ctz(m));
        p += k;
        d = put_escape(d + k, static_cast<unsigned char>(*p));
        ++p;
    }
    // A tail of 4 to 15 bytes: two overlapping loads cover it (and are
    // copied the same way) when it needs no escape.
    std::size_t left = static_cast<std::size_t>(e - p);
    if (left >= 8) {
        std::uint64_t lo, hi;
        std::memcpy(&lo, p, 8);
        std::memcpy(&hi, e - 8, 8);
        if (!escape_mask(_mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo)))) {
            std::memcpy(d, &lo, 8);
            std::memcpy(d + left - 8, &hi, 8);
            d += left;
            p = e;
        }
    } else if (left >= 4) {
        std::uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, e - 4, 4);
        if (!(escape_mask(_mm_cvtsi64_si128(static_cast<long long>(lo | std::uint64_t{hi} << 32))) & 0xFF)) {
            std::memcpy(d, &lo, 4);
            std::memcpy(d + left - 4, &hi, 4);
            d += left;
            p = e;
        }
    }
    // The rest (under 4 bytes, or a tail with an escape) byte by byte.
    for (; p < e; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (kEscapes.esc[c]) d = put_escape(d, c);
        else *d++ = static_cast<char>(c);
    }
#else
    while (true) {
        const char* q = find_escape(p, e);
        std::memcpy(d, p, static_cast<std::size_t>(q - p));
        d += q - p;
        if (q == e) break;
        d = put_escape(d, static_cast<unsigned char>(*q));
        p = q + 1;
    }
#endif
    *d++ = '"';
    return d;
}

void write_json_string(std::string_view s, OutputSink& out) {
    if (char* d = out.room(quoted_bound(s.size()))) {
        out.advance_to(put_json_string(d, s));
        return;
    }
    // Longer than the buffer: in pieces.
    out.put('"');
    const char* p = s.data();
    const char* e = p + s.size();
    while (true) {
        const char* q = find_escape(p, e);
        out.write(std::string_view(p, static_cast<std::size_t>(q - p)));
        if (q == e) break;
        char esc[6];
        out.write(
            std::string_view(esc, static_cast<std::size_t>(put_escape(esc, static_cast<unsigned char>(*q)) - esc)));
        p = q + 1;
    }
    out.put('"');
}

// Writes the text of a String value, quoted and escaped, at d (room for
// quoted_bound). A Value's text may be read in whole 16-byte blocks (see
// Value::kTextReadSlack), so texts without escapes, nearly all of them, go
// in blocks with no per-byte tail.
char* put_value_text(char* d, std::string_view s) {
#if defined(__SSE2__)
    static_assert(Value::kTextReadSlack >= 15, "block loads need 15 readable bytes after a text");
    const char* p = s.data();
    const std::size_t n = s.size();
    d[0] = '"';
    for (std::size_t i = 0; i < n; i += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 1 + i), x);
        unsigned m = escape_mask(x);
        if (n - i < 16) m &= (1u << (n - i)) - 1;  // bytes past the end do not count
        if (m) return put_json_string(d, s);       // rare: start again the careful way
    }
    d[1 + n] = '"';
    return d + n + 2;
#else
    return put_json_string(d, s);
#endif
}

// Bytes of a text, number, true/false or null as JSON at most; 0 for
// mappings and sequences.
std::size_t scalar_bound(const Value& v) {
    switch (v.kind()) {
    case Kind::String: return quoted_bound(v.str().size());
    case Kind::Number: return v.number_text().size();
    case Kind::Null: return 4;
    case Kind::Bool: return 5;
    default: return 0;
    }
}

// Writes a scalar (scalar_bound(v) > 0) at d with room for its bound.
char* put_scalar(char* d, const Value& v) {
    switch (v.kind()) {
    case Kind::String: return put_value_text(d, v.str());
    case Kind::Number: {
        std::string_view t = v.number_text();
        std::memcpy(d, t.data(), t.size());
        return d + t.size();
    }
    case Kind::Null: std::memcpy(d, "null", 4); return d + 4;
    case Kind::Bool:
        if (v.as_bool()) {
            std::memcpy(d, "true", 4);
            return d + 4;
        }
        std::memcpy(d, "false", 5);
        return d + 5;
    default: return d;
    }
}

class JsonWriter {
public:
    JsonWriter(OutputSink& out, RepeatBudget& budget) : out_(out), budget_(budget) {}

    void value(const Value& v, std::size_t depth) {
        switch (v.kind()) {
        case Kind::Null: out_.write("null"); break;
        case Kind::Bool: out_.write(v.as_bool() ? "true" : "false"); break;
        case Kind::Number: out_.write(v.number_text()); break;
        case Kind::String: write_json_string(v.str(), out_); break;
        case Kind::Map: {
            const Map& m = *v.map();
            if (m.empty()) {
                out_.write("{}");
                break;
            }
            if (depth >= kMaxFileDepth) too_deep();  // members would stand deeper than the reader takes
            RepeatScope counted(budget_, v);
            out_.put('{');
            members(m.begin(), m.end(), depth, true);
            newline(depth);
            out_.put('}');
            break;
        }
        case Kind::List: {
            const List& l = *v.list();
            if (l.empty()) {
                out_.write("[]");
                break;
            }
            if (depth >= kMaxFileDepth) too_deep();
            RepeatScope counted(budget_, v);
            out_.put('[');
            items(l.items(), 0, l.size(), depth);
            newline(depth);
            out_.put(']');
            break;
        }
        }
    }

    // Members [b, e) of a mapping at depth, each with its lead; first: b is
    // the mapping's first member (no comma before it).
    void members(Map::const_iterator b, Map::const_iterator e, std::size_t depth, bool first) {
        for (; b != e; ++b) {
            const Entry& en = *b;
            std::string_view lead = member_lead(en.key(), depth + 1);
            if (first) lead.remove_prefix(1);
            first = false;
            // Texts and other scalars go straight into the buffer with
            // their lead: one bounds check instead of one per piece.
            if (std::size_t bound = scalar_bound(en.value)) {
                if (char* d = out_.room(lead.size() + kStoreSlack + bound)) {
                    copy_lead(d, lead);
                    out_.advance_to(put_scalar(d + lead.size(), en.value));
                    continue;
                }
            }
            out_.write(lead);
            value(en.value, depth + 1);
        }
    }

    // Items [b, e) of a sequence at depth, each after its comma and line end.
    void items(const std::vector<Value>& all, std::size_t b, std::size_t e, std::size_t depth) {
        const RecordPrefetch prefetch(all);
        for (std::size_t i = b; i < e; ++i) {
            prefetch.ahead_of(i);
            if (i) out_.put(',');
            newline(depth + 1);
            value(all[i], depth + 1);
        }
    }

    void newline(std::size_t depth) {
        // A line end followed by enough indentation for most depths.
        static const std::string run = std::string(kLineEnd) + std::string(4 * 64, ' ');
        std::size_t n = depth * 4;
        if (n <= run.size() - kLineEnd.size()) {
            out_.write(std::string_view(run.data(), kLineEnd.size() + n));
            return;
        }
        out_.write(kLineEnd);
        for (; n > 0; --n) out_.put(' ');
    }

private:
    [[noreturn]] static void too_deep() {
        throw SaveError("cannot write the playlist: it is nested more than " + std::to_string(kMaxFileDepth) +
                        " levels deep");
    }

public:
    // What goes before a member's value: a comma, the line end, the
    // indentation and the quoted key with ": ". The same few keys repeat at
    // the same depths in every record, so each lead is made once.
    std::string_view member_lead(const Key& k, std::size_t depth) {
        std::size_t slot = ((reinterpret_cast<std::uintptr_t>(k.ptr()) >> 4) + depth * 31) % kNameSlots;
        NameSlot& s = names_[slot];
        if (s.key != k.ptr() || s.depth != depth) {
            StringSink tmp;
            tmp.put(',');
            tmp.write(kLineEnd);
            for (std::size_t i = 0; i < depth * 4; ++i) tmp.put(' ');
            write_json_string(k.view(), tmp);
            tmp.write(": ");
            s.text = tmp.text();
            s.len = s.text.size();
            s.text.append(kLeadPadding, ' ');  // see copy_lead
            s.key = k.ptr();
            s.depth = depth;
        }
        return std::string_view(s.text.data(), s.len);
    }

private:
    // Copies a lead (which member_lead pads) in 16-byte blocks; d has room
    // for lead.size() + kStoreSlack bytes.
    static void copy_lead(char* d, std::string_view lead) {
#if defined(__SSE2__)
        for (std::size_t i = 0; i < lead.size(); i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(lead.data() + i)));
#else
        std::memcpy(d, lead.data(), lead.size());
#endif
    }
    static constexpr std::size_t kLeadPadding = 16;

    static constexpr std::size_t kNameSlots = 256;
    struct NameSlot {
        const std::string* key = nullptr;
        std::size_t depth = 0;
        std::size_t len = 0;  // of the lead; text holds padding after it
        std::string text;
    };
    OutputSink& out_;
    RepeatBudget& budget_;
    std::array<NameSlot, kNameSlots> names_{};
};

// Big trees are formatted in pieces on several threads (piece_writer.h):
// runs of a level's members or items, planned here.

struct JsonPiece : Piece {
    // A run of a mapping's members or of a sequence's items.
    const Map* map = nullptr;
    Map::const_iterator map_begin, map_end;
    bool first = false;
    const std::vector<Value>* items = nullptr;
    std::size_t item_begin = 0, item_end = 0;
    std::size_t depth = 0;
};

// Formats a piece with the budget given.
void walk_piece(const JsonPiece& p, JsonWriter& w) {
    if (p.map) w.members(p.map_begin, p.map_end, p.depth, p.first);
    else w.items(*p.items, p.item_begin, p.item_end, p.depth);
}

class PiecePlan {
public:
    PiecePlan(OutputSink& out, const JsonPieces& how)
        : how_(how),
          writer_(out, budget_),
          plan_(lit_, plan_budget_),
          pieces_(out, budget_, how.threads, format,
                  [this](const Piece& p) { walk_piece(static_cast<const JsonPiece&>(p), writer_); }) {}

    void write(const Value& root) {
        plan(root, 0);
        close_text();
        pieces_.finish();
    }

private:
    static std::optional<std::size_t> format(const Piece& p, OutputSink& out) {
        RepeatBudget budget;
        JsonWriter w(out, budget);
        walk_piece(static_cast<const JsonPiece&>(p), w);
        if (budget.met_shared()) return std::nullopt;
        return budget.distinct();
    }

    void plan(const Value& v, std::size_t depth) {
        const std::size_t piece = std::max<std::size_t>(how_.piece, 1);
        if (const Map* m = v.map()) {
            text_distinct_ += 1 + m->size();
            lit_.put('{');
            Map::const_iterator start = m->begin();
            std::size_t held = 0;
            for (Map::const_iterator it = m->begin(); it != m->end(); ++it) {
                std::size_t w = piece_weight(it->value, kPlanLevels);
                if (w > piece && depth + 1 < kPlanLevels && may_cut(it->value)) {
                    run_of(m, start, it, depth);
                    std::string_view lead = plan_.member_lead(it->key(), depth + 1);
                    if (it == m->begin()) lead.remove_prefix(1);
                    lit_.write(lead);
                    plan(it->value, depth + 1);
                    start = std::next(it);
                    held = 0;
                    continue;
                }
                held += w;
                if (held >= piece) {
                    run_of(m, start, std::next(it), depth);
                    start = std::next(it);
                    held = 0;
                }
            }
            run_of(m, start, m->end(), depth);
            plan_.newline(depth);
            lit_.put('}');
        } else if (const List* l = v.list()) {
            text_distinct_ += 1 + l->size();
            lit_.put('[');
            for (std::size_t i = 0; i < l->size(); i += piece) {
                auto p = std::make_unique<JsonPiece>();
                p->items = &l->items();
                p->item_begin = i;
                p->item_end = std::min(l->size(), i + piece);
                p->depth = depth;
                add(std::move(p));
            }
            plan_.newline(depth);
            lit_.put(']');
        }
    }

    void run_of(const Map* m, Map::const_iterator b, Map::const_iterator e, std::size_t depth) {
        if (b == e) return;
        auto p = std::make_unique<JsonPiece>();
        p->map = m;
        p->map_begin = b;
        p->map_end = e;
        p->first = b == m->begin();
        p->depth = depth;
        add(std::move(p));
    }

    void add(std::unique_ptr<JsonPiece> p) {
        close_text();
        pieces_.add(std::move(p));
    }

    // The bytes the plan wrote since the last piece, as a piece of their own.
    void close_text() {
        lit_.flush();
        if (lit_.text.empty() && text_distinct_ == 0) return;
        pieces_.add_text(std::move(lit_.text), text_distinct_);
        lit_.text.clear();
        text_distinct_ = 0;
    }

    const JsonPieces how_;
    RepeatBudget budget_;  // the walk in order's
    JsonWriter writer_;    // writes in order, into out
    TextSink lit_;         // what the plan writes between pieces
    RepeatBudget plan_budget_;
    JsonWriter plan_;  // makes leads and line ends into lit_
    std::size_t text_distinct_ = 0;
    PieceWriter pieces_;  // last: its threads are joined before the rest goes
};

}  // namespace

void print_json_data(const Value& value, OutputSink& out) {
    static const unsigned cores = std::thread::hardware_concurrency();
    JsonPieces how;
    how.threads = std::min(how.threads, cores);
    print_json_data(value, out, how);
}

namespace {

std::atomic<DeferredTextWriter> deferred_text_writer{nullptr};

// The root with its deferred text written out (a new root map sharing every
// other entry); nothing when there is none.
std::optional<Value> with_deferred_text(const Value& value) {
    const DeferredTextWriter writer = deferred_text_writer.load(std::memory_order_acquire);
    const Map* m = writer ? value.map() : nullptr;
    const Value* text = m ? m->find(kRefreshStateKey) : nullptr;
    if (!text || !text->is_string()) return std::nullopt;
    std::optional<std::string> full = writer(*text);
    if (!full) return std::nullopt;
    Value root = Value::new_map();
    root.map()->reserve(m->size());
    for (const Entry& e : *m)
        root.map()->append_new(e.key(), e.key().view() == kRefreshStateKey ? Value(std::move(*full)) : e.value);
    return root;
}

}  // namespace

void set_deferred_text_writer(DeferredTextWriter writer) {
    deferred_text_writer.store(writer, std::memory_order_release);
}

void print_json_data(const Value& value, OutputSink& out, const JsonPieces& how) {
    if (std::optional<Value> expanded = with_deferred_text(value)) return print_json_data(*expanded, out, how);
    if (how.threads > 0 && may_cut(value) && piece_weight(value, kPlanLevels) >= how.from) {
        PiecePlan(out, how).write(value);
        return;
    }
    RepeatBudget budget;
    JsonWriter(out, budget).value(value, 0);
}

std::string to_json_text(const Value& value) {
    StringSink s;
    print_json_data(value, s);
    return s.text();
}

}  // namespace vestrel
