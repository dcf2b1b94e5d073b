#include "app/document/json_writer.h"

#include "app/document/file_errors.h"
#include "app/document/record_prefetch.h"
#include "app/document/repeat_budget.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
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
    explicit JsonWriter(OutputSink& out) : out_(out) {}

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
            bool first = true;
            for (const Entry& e : m) {
                std::string_view lead = member_lead(e.key, depth + 1);
                if (first) lead.remove_prefix(1);  // no comma before the first
                first = false;
                // Texts and other scalars go straight into the buffer with
                // their lead: one bounds check instead of one per piece.
                if (std::size_t bound = scalar_bound(e.value)) {
                    if (char* d = out_.room(lead.size() + kStoreSlack + bound)) {
                        copy_lead(d, lead);
                        out_.advance_to(put_scalar(d + lead.size(), e.value));
                        continue;
                    }
                }
                out_.write(lead);
                value(e.value, depth + 1);
            }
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
            const std::vector<Value>& items = l.items();
            const RecordPrefetch prefetch(items);
            for (std::size_t i = 0; i < items.size(); ++i) {
                prefetch.ahead_of(i);
                if (i) out_.put(',');
                newline(depth + 1);
                value(items[i], depth + 1);
            }
            newline(depth);
            out_.put(']');
            break;
        }
        }
    }

private:
    [[noreturn]] static void too_deep() {
        throw SaveError("cannot write the playlist: it is nested more than " + std::to_string(kMaxFileDepth) +
                        " levels deep");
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
    RepeatBudget budget_;
    std::array<NameSlot, kNameSlots> names_{};
};

}  // namespace

void print_json_data(const Value& value, OutputSink& out) { JsonWriter(out).value(value, 0); }

std::string to_json_text(const Value& value) {
    StringSink s;
    print_json_data(value, s);
    return s.text();
}

}  // namespace vestrel
