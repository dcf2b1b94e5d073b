// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/document/json_reader.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "app/document/group_titles.h"
#include "app/document/file_errors.h"
#include "app/document/file_input.h"

namespace vestrel {

namespace {

using file_input::find_utf8_error;
using file_input::hex_byte;
using file_input::in_quotes;
using file_input::InputFile;
using file_input::kBom;
using file_input::line_col;
using file_input::ReadBuffer;

namespace od = simdjson::ondemand;

const Key& name_key() {
    static const Key k("name");
    return k;
}
const Key& tvg_name_key() {
    static const Key k("tvg-name");
    return k;
}

// Shapes for records read from JSON, one per distinct key sequence. Shapes
// live as long as the program, so they are shared by every read and capped:
// past the cap further sequences make plain mappings.
const RecordShape* shared_shape(const std::vector<Key>& keys) {
    // Never destroyed, like the shapes: a leak checker then sees them held.
    static auto* mutex = new std::mutex;
    static auto* kept = new std::vector<const RecordShape*>;
    std::vector<const RecordShape*>& shapes = *kept;
    constexpr std::size_t kMaxShapes = 256;
    std::lock_guard<std::mutex> lock(*mutex);
    for (const RecordShape* s : shapes) {
        if (s->size() != keys.size()) continue;
        std::size_t i = 0;
        while (i < keys.size() && s->key(i) == keys[i]) ++i;
        if (i == keys.size()) return s;
    }
    if (shapes.size() >= kMaxShapes) return nullptr;
    shapes.push_back(RecordShape::make(keys));
    return shapes.back();
}

// The text of a string without escapes, straight from the input: unescaping
// copies every string into the parser's own buffer, as large as the file
// again. False when the string holds an escape (then the parser unescapes).
bool plain_string(od::value& v, std::string_view* out) {
    std::string_view t = v.raw_json_token();  // the quoted string and any white space after it
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r'))
        t.remove_suffix(1);
    if (t.size() < 2 || t.front() != '"' || t.back() != '"') return false;
    t = t.substr(1, t.size() - 2);
    if (std::memchr(t.data(), '\\', t.size())) return false;
    *out = t;
    return true;
}

// The same for a key: raw points just after its opening quote.
bool plain_key(const char* raw, std::string_view* out) {
    for (const char* p = raw;; ++p) {
        if (*p == '"') {
            *out = std::string_view(raw, static_cast<std::size_t>(p - raw));
            return true;
        }
        if (*p == '\\') return false;
    }
}

class JsonBuilder {
public:
    static constexpr std::size_t kMaxDepth = kMaxFileDepth;

    // With a step, the input from text on is the caller's to drop: every
    // step bytes the part the reading has passed goes back to the system
    // (its pages then read as zeros), so that the file and the tree are not
    // held in full at once.
    JsonBuilder(const char* text = nullptr, std::size_t step = 0, std::size_t record_room = 0)
        : step_(step),
          record_room_(record_room),
          released_(reinterpret_cast<std::uintptr_t>(text)),
          next_release_(text + step) {}
    bool released_any() const { return any_released_; }

    // Hands over the lists of the arrays at the given places among the
    // document's arrays (in the order their brackets open, ascending), as
    // they are made: the pieced reading fills them.
    void collect_arrays(const std::vector<std::size_t>* wanted, std::vector<ListRef>* got) {
        wanted_ = wanted;
        got_ = got;
        got->assign(wanted->size(), ListRef());
    }

    // Each nesting level costs one build() frame and one build_array() or
    // build_object() frame. They are kept apart, and the scalars out of them,
    // because a sanitizer build gives every inlined local its own stack slot:
    // with one function for all kinds, nesting at the depth limit overflowed
    // an 8 MB stack there.
    simdjson::error_code build(od::value v, Value& out, std::size_t depth) {
        // Deeper nesting than any playlist needs would only risk the stack.
        if (depth > kMaxDepth) return simdjson::DEPTH_ERROR;
        od::json_type t;
        if (auto e = v.type().get(t)) return e;
        if (t == od::json_type::object) return build_object(v, out, depth);
        if (t == od::json_type::array) return build_array(v, out, depth);
        return build_scalar(v, t, out);
    }

    [[gnu::noinline]] simdjson::error_code build_array(od::value& v, Value& out, std::size_t depth) {
        od::array arr;
        if (auto e = v.get_array().get(arr)) return e;
        ListRef l = List::make();
        if (wanted_) {
            const std::size_t index = arrays_seen_++;
            if (next_wanted_ < wanted_->size() && (*wanted_)[next_wanted_] == index) (*got_)[next_wanted_++] = l;
        }
        for (auto el : arr) {
            od::value child;
            if (auto e = el.get(child)) return e;
            Value cv;
            if (auto e = build(child, cv, depth + 1)) return e;
            l->push_back(std::move(cv));
        }
        // A long list (a group's channels) gives back what its doubling left over.
        std::vector<Value>& items = l->items();
        if (items.capacity() - items.size() > items.size() / 8) items.shrink_to_fit();
        out = Value(std::move(l));
        return simdjson::SUCCESS;
    }

    [[gnu::noinline]] simdjson::error_code build_scalar(od::value& v, od::json_type t, Value& out) {
        switch (t) {
        case od::json_type::string: {
            std::string_view s;
            if (!plain_string(v, &s))
                if (auto e = v.get_string().get(s)) return e;
            out = texts_.add(s);
            return simdjson::SUCCESS;
        }
        case od::json_type::number: return number(v.raw_json_token(), out);
        case od::json_type::boolean: {
            bool b;
            if (auto e = v.get_bool().get(b)) return e;
            out = Value(b);
            return simdjson::SUCCESS;
        }
        case od::json_type::null: {
            bool is_null = false;
            if (auto e = v.is_null().get(is_null)) return e;
            if (!is_null) return simdjson::N_ATOM_ERROR;
            out = Value();
            return simdjson::SUCCESS;
        }
        default: break;
        }
        return simdjson::INCORRECT_TYPE;
    }

    [[gnu::noinline]] simdjson::error_code build_object(od::value& v, Value& out, std::size_t depth) {
        od::object obj;
        if (auto e = v.get_object().get(obj)) return e;
        return build_fields(obj, out, depth);
    }

    simdjson::error_code build_fields(od::object& obj, Value& out, std::size_t depth) {
        if (shapes_.size() <= depth) {
            shapes_.resize(depth + 1);
            fields_.resize(depth + 1);
            levels_.resize(depth + 1);
        }
        // (Both are indexed afresh each time: nested objects grow them.)
        fields_[depth].clear();
        std::size_t i = 0;
        bool same_keys = true;           // so far the keys of the previous object at this depth
        std::size_t name_field = kNone;  // where the name's text is, once read
        for (auto field_result : obj) {
            od::field field;
            if (auto e = std::move(field_result).get(field)) return e;
            std::string_view key;
            const char* raw_key = field.key().raw();
            passed_ = raw_key;
            if (!plain_key(raw_key, &key))
                if (auto e = field.unescaped_key().get(key)) return e;
            // Records at one depth mostly repeat the previous one's keys:
            // reuse them instead of going through the intern table.
            std::vector<Key>& shape = shapes_[depth];
            Key k;
            if (i < shape.size() && shape[i].view() == key) {
                k = shape[i];
            } else {
                same_keys = false;
                k = Key(key);
                if (i < shape.size()) shape[i] = k;
                else if (i < 64) shape.push_back(k);
            }
            ++i;
            od::value& fv = field.value();
            od::json_type t;
            if (auto e = fv.type().get(t)) return e;
            if (t == od::json_type::string) {
                std::string_view sv;
                if (!plain_string(fv, &sv))
                    if (auto e = fv.get_string().get(sv)) return e;
                // A group's channels repeat its title: they take the shape's
                // text instead of a copy of their own (see hold_title). Most
                // channels' tvg-name is their name: the two share one text.
                std::vector<Field>& fs = fields_[depth];
                const Level& lv = levels_[depth];
                if (k == group_title_key() && lv.title_value.is_string() && sv == lv.title) {
                    fs.push_back(Field{k, lv.title_value});
                } else if (k == tvg_name_key() && name_field < fs.size() && fs[name_field].value.str() == sv) {
                    fs.push_back(Field{k, fs[name_field].value});
                } else {
                    if (k == name_key()) name_field = fs.size();
                    fs.push_back(Field{k, texts_.add(sv)});
                }
                continue;
            }
            Value cv;
            if (auto e = build(fv, cv, depth + 1)) return e;
            fields_[depth].push_back(Field{k, std::move(cv)});
        }
        std::vector<Field>& fs = fields_[depth];
        const RecordShape* rs = record_shape(depth, same_keys && i == levels_[depth].count);
        const std::size_t held = rs ? hold_title(depth, rs) : kNone;
        MapRef m;
        if (rs) {
            // Its keys are the shape's, none twice: the empty texts and the
            // title the shape holds take no slot.
            std::size_t filled = 0;
            for (std::size_t j = 0; j < fs.size(); ++j)
                filled += j != held && !(fs[j].value.is_string() && fs[j].value.str().empty());
            m = Map::make_record(rs, filled + record_room_);
            for (std::size_t j = 0; j < fs.size(); ++j) {
                Field& f = fs[j];
                if (j == held) m->append_new(f.key, rs->value(j));
                else m->append_new(f.key, std::move(f.value));
            }
        } else {
            m = Map::make();
            m->reserve(fs.size());
            // A repeated key keeps its first place.
            for (Field& f : fs) m->set(f.key, std::move(f.value));
        }
        levels_[depth].count = i;
        fs.clear();
        out = Value(std::move(m));
        if (step_ && passed_ >= next_release_) release();
        return simdjson::SUCCESS;
    }

    simdjson::error_code number(std::string_view raw, Value& out) {
        while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\n' || raw.back() == '\r'))
            raw.remove_suffix(1);
        try {
            out = Value::number(raw);
        } catch (const std::invalid_argument&) {
            return simdjson::NUMBER_ERROR;
        }
        return simdjson::SUCCESS;
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // The shape for the object just read at depth (its keys in fields_), or
    // nullptr for a plain mapping. A key sequence gets a shape once a second
    // object at that depth repeats it (same_as_last): records of a playlist
    // do, one-off objects do not. Records of more than a mapping's index
    // threshold of keys would drop their shape at once, so they stay plain.
    const RecordShape* record_shape(std::size_t depth, bool same_as_last) {
        static constexpr std::size_t kMaxRecordKeys = 16;
        static constexpr std::size_t kMaxShapesPerDepth = 8;
        Level& level = levels_[depth];
        const std::vector<Field>& fs = fields_[depth];
        const std::size_t n = fs.size();
        if (n == 0 || n > kMaxRecordKeys) {
            level.last = nullptr;
            return nullptr;
        }
        if (same_as_last && level.last) return level.last;
        auto matches = [&](const RecordShape* s) {
            if (s->size() != n) return false;
            for (std::size_t j = 0; j < n; ++j)
                if (!(s->key(j) == fs[j].key)) return false;
            return true;
        };
        for (const RecordShape* s : level.shapes)
            if (matches(s)) return level.last = s;
        level.last = nullptr;
        if (!same_as_last || level.shapes.size() >= kMaxShapesPerDepth) return nullptr;
        std::vector<Key> keys;
        keys.reserve(n);
        for (const Field& f : fs) {
            for (const Key& seen : keys)
                if (seen == f.key) return nullptr;  // a key twice: a plain mapping keeps the first place
            keys.push_back(f.key);
        }
        const RecordShape* s = shared_shape(keys);
        if (s) level.shapes.push_back(s);
        return level.last = s;
    }

    // The channels of a group hold its title: records that repeat the
    // previous one's title text get a shape that holds it (see
    // RecordShape::with_text). Gives the field it holds, or kNone; rs is then
    // that shape.
    std::size_t hold_title(std::size_t depth, const RecordShape*& rs) {
        const Key& group_title = group_title_key();
        Level& level = levels_[depth];
        if (level.base != rs) {
            level.base = rs;
            level.title_field = kNone;
            for (std::size_t j = 0; j < rs->size(); ++j)
                if (rs->key(j) == group_title) level.title_field = j;
            level.title.clear();
            level.title_value = Value();
            level.titled = rs;
        }
        if (level.title_field == kNone) return kNone;
        const Field& f = fields_[depth][level.title_field];
        if (!f.value.is_string()) return kNone;
        const std::string_view text = f.value.str();
        if (text != level.title) {
            level.title.assign(text);
            level.titled = RecordShape::with_text(rs, group_title, text);
            level.title_value = level.titled != rs ? level.titled->value(level.title_field) : Value();
        }
        if (level.titled == rs) return kNone;  // an empty title, or past the cap
        rs = level.titled;
        return level.title_field;
    }

    // Drops the input up to what the reading has passed: its texts are
    // copied by then.
    void release() {
        const char* keep = passed_;
        next_release_ = passed_ + step_;
#if defined(__linux__)
        constexpr std::uintptr_t kPage = 4096;
        const std::uintptr_t from = (released_ + kPage - 1) & ~(kPage - 1);
        const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(keep) & ~(kPage - 1);
        if (to <= from) return;
        if (madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED) == 0) {
            released_ = to;
            any_released_ = true;
        }
#endif
    }

    struct Field {
        Key key;
        Value value;
    };
    struct Level {
        std::size_t count = 0;                   // keys of the previous object at this depth
        const RecordShape* last = nullptr;       // its shape
        std::vector<const RecordShape*> shapes;  // the shapes used at this depth
        // hold_title(): the shape last seen, its group-title's field, the
        // title text last seen and the shape that holds it.
        const RecordShape* base = nullptr;
        std::size_t title_field = kNone;
        std::string title;
        const RecordShape* titled = nullptr;
        Value title_value;  // the title as that shape holds it
    };
    std::size_t step_;
    std::size_t record_room_;
    std::uintptr_t released_;   // the input before it has gone
    const char* next_release_;  // when passed_ gets here
    const char* passed_ = nullptr;
    bool any_released_ = false;
    const std::vector<std::size_t>* wanted_ = nullptr;
    std::vector<ListRef>* got_ = nullptr;
    std::size_t arrays_seen_ = 0;
    std::size_t next_wanted_ = 0;
    std::vector<std::vector<Key>> shapes_;
    std::vector<std::vector<Field>> fields_;
    std::vector<Level> levels_;
    TextArena texts_;  // the long texts, in chunks shared by many records
};

std::string json_error_text(simdjson::error_code e) {
    switch (e) {
    case simdjson::TAPE_ERROR: return "the structure is broken (a missing or extra comma, brace, bracket or key)";
    case simdjson::DEPTH_ERROR: return "values are nested too deeply";
    case simdjson::STRING_ERROR: return "a string holds an invalid escape or character";
    case simdjson::UNCLOSED_STRING: return "a string is not closed";
    case simdjson::UNESCAPED_CHARS: return "a string holds an unescaped control character";
    case simdjson::T_ATOM_ERROR:
    case simdjson::F_ATOM_ERROR:
    case simdjson::N_ATOM_ERROR: return "a word other than true, false or null";
    case simdjson::NUMBER_ERROR: return "an invalid number";
    case simdjson::EMPTY: return "no JSON value";
    case simdjson::INCOMPLETE_ARRAY_OR_OBJECT: return "an object or array is not closed";
    case simdjson::TRAILING_CONTENT: return "text after the end of the JSON value";
    default: return simdjson::error_message(e);
    }
}

// ---- Big documents in pieces ------------------------------------------------
// A playlist's records lie in a few long arrays whose elements are read
// independently: a scan on several threads finds the brackets outside strings
// (in valid JSON a raw line break is never inside a string, so every part of
// the scan starts after one, outside any string), the long arrays' elements
// are cut into runs, each run read on a thread into its own values, and the
// document without those runs (their arrays left empty) read on its own; the
// runs then fill the arrays in order. The parser's index then covers one run
// at a time, never the whole file. Anything out of the ordinary (an error
// anywhere, a run's edge not between two elements) gives up, and the caller
// reads the text whole, for the same tree or the same error.

enum : std::uint64_t { kOpenObject = 0, kCloseObject = 1, kOpenArray = 2, kCloseArray = 3 };

// Bit i set where block[i] is c, for 64 bytes.
struct Block {
    std::uint64_t quote, backslash, bracket, control;
};

Block classify(const char* p) {
    Block b{};
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i open = _mm_set1_epi8('{');  // '[' | 0x20 is '{', ']' | 0x20 is '}'
    const __m128i close = _mm_set1_epi8('}');
    const __m128i lower = _mm_set1_epi8(0x20);
    const __m128i ctl = _mm_set1_epi8(0x1F);
    for (int i = 0; i < 4; ++i) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        const __m128i y = _mm_or_si128(x, lower);
        const int shift = 16 * i;
        auto bits = [&](__m128i m) {
            return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m))) << shift;
        };
        b.quote |= bits(_mm_cmpeq_epi8(x, quote));
        b.backslash |= bits(_mm_cmpeq_epi8(x, backslash));
        b.bracket |= bits(_mm_or_si128(_mm_cmpeq_epi8(y, open), _mm_cmpeq_epi8(y, close)));
        b.control |= bits(_mm_cmpeq_epi8(_mm_max_epu8(x, ctl), ctl));
    }
#else
    for (int i = 0; i < 64; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (c == '"') b.quote |= bit;
        if (c == '\\') b.backslash |= bit;
        if (c == '{' || c == '}' || c == '[' || c == ']') b.bracket |= bit;
        if (c < 0x20) b.control |= bit;
    }
#endif
    return b;
}

// Bit i is the parity of bits 0..i.
std::uint64_t prefix_xor(std::uint64_t x) {
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

// The brackets outside strings in [from, to) of text, which starts outside
// any string, as offset << 2 | kind. False for a string left open at the end
// or holding a raw control character (not valid JSON: the whole reading
// finds it). 64 bytes at a time: the quotes not escaped by an odd run of
// backslashes bound the strings.
bool scan_brackets(const char* text, std::size_t from, std::size_t to, std::vector<std::uint64_t>& out) {
    constexpr std::uint64_t kEven = 0x5555555555555555ULL;
    std::uint64_t escaped_next = 0;  // the next block's first byte follows an escaping backslash
    std::uint64_t in_string = 0;     // all ones while a string runs on from the block before
    char tail[64];
    for (std::size_t at = from; at < to; at += 64) {
        const char* p = text + at;
        std::uint64_t valid = ~std::uint64_t{0};
        if (to - at < 64) {
            std::memset(tail, ' ', sizeof tail);
            std::memcpy(tail, p, to - at);
            p = tail;
            valid = (std::uint64_t{1} << (to - at)) - 1;
        }
        const Block b = classify(p);
        // Bytes escaped by a backslash (an odd run of them before).
        const std::uint64_t backslash = b.backslash & ~escaped_next;
        const std::uint64_t follows_escape = backslash << 1 | escaped_next;
        const std::uint64_t odd_starts = backslash & ~kEven & ~follows_escape;
        std::uint64_t even_starts;
        escaped_next = __builtin_add_overflow(odd_starts, backslash, &even_starts) ? 1 : 0;
        const std::uint64_t escaped = (kEven ^ (even_starts << 1)) & follows_escape;
        const std::uint64_t quotes = b.quote & ~escaped;
        const std::uint64_t strings = prefix_xor(quotes) ^ in_string;
        in_string = static_cast<std::uint64_t>(static_cast<std::int64_t>(strings) >> 63);
        if (b.control & strings & valid) return false;
        for (std::uint64_t m = b.bracket & ~strings & valid; m; m &= m - 1) {
            const int i = __builtin_ctzll(m);
            const unsigned char c = static_cast<unsigned char>(p[i]);
            const std::uint64_t kind = (c & 0x20 ? 0 : 2) | (c & 2 ? 0 : 1);
            out.push_back(static_cast<std::uint64_t>(at + static_cast<std::size_t>(i)) << 2 | kind);
        }
    }
    return in_string == 0 && escaped_next == 0;
}

bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// [from, to) holds white space only, or (with comma) white space around one comma.
bool only_space(const char* text, std::size_t from, std::size_t to, bool comma) {
    bool seen = false;
    for (std::size_t i = from; i < to; ++i) {
        if (json_space(text[i])) continue;
        if (!comma || seen || text[i] != ',') return false;
        seen = true;
    }
    return seen == comma;
}

// Hands back to the system the whole pages of the mapping inside [from, to):
// they are read again from the file if touched.
void release_pages(const char* from, const char* to) {
#if defined(__linux__)
    static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t b = (reinterpret_cast<std::uintptr_t>(from) + page - 1) & ~(page - 1);
    const std::uintptr_t e = reinterpret_cast<std::uintptr_t>(to) & ~(page - 1);
    if (e > b) madvise(reinterpret_cast<void*>(b), e - b, MADV_DONTNEED);
#else
    (void)from;
    (void)to;
#endif
}

// A run of a long array's elements, from the start of one to the end of
// another, and the element before it (empty for the first), read first so
// that the run's records are made as those after it would be.
struct Run {
    std::size_t begin, end;
    std::size_t before_begin, before_end;
    std::size_t array;     // which long array
    std::size_t depth;     // the array's nesting depth, the top value's being 0
    std::size_t first;     // its first element's place in the array
    std::size_t elements;  // how many it holds: the objects and arrays found
};

struct Split {
    std::vector<std::size_t> arrays;  // the long arrays' places among the document's arrays
    std::vector<std::size_t> sizes;   // and their elements' numbers
    std::vector<Run> runs;            // in document order
    std::string rest;                 // the document with the long arrays emptied
};

// Cuts the text at the brackets found; nothing when it does not split.
std::optional<Split> split_document(const char* text, std::size_t len, const std::vector<std::uint64_t>& ev,
                                    const file_input::JsonReadPieces& how) {
    const std::size_t n = ev.size();
    if (n == 0 || n >= UINT32_MAX) return std::nullopt;
    auto at = [&](std::size_t i) { return static_cast<std::size_t>(ev[i] >> 2); };
    auto kind = [&](std::size_t i) { return ev[i] & 3; };
    // Each bracket's partner.
    std::vector<std::uint32_t> match(n);
    {
        std::vector<std::uint32_t> open;
        for (std::size_t i = 0; i < n; ++i) {
            const auto k = kind(i);
            if (k == kOpenObject || k == kOpenArray) {
                open.push_back(static_cast<std::uint32_t>(i));
                continue;
            }
            if (open.empty() || kind(open.back()) != k - 1) return std::nullopt;
            match[open.back()] = static_cast<std::uint32_t>(i);
            match[i] = open.back();
            open.pop_back();
        }
        if (!open.empty()) return std::nullopt;
    }
    Split s;
    std::size_t depth = 0, arrays = 0, copied = 0;
    for (std::size_t i = 0; i < n;) {
        const auto k = kind(i);
        if (k == kCloseObject || k == kCloseArray) {
            --depth;
            ++i;
            continue;
        }
        if (k == kOpenObject) {
            ++depth;
            ++i;
            continue;
        }
        const std::size_t index = arrays++;
        const std::size_t close = match[i];
        if (at(close) - at(i) < how.hollow_from || kind(i + 1) != kOpenObject) {
            ++depth;
            ++i;
            continue;
        }
        // A long array: its elements from one object's start to another's end.
        const std::size_t array = s.arrays.size();
        const std::size_t first_run = s.runs.size();
        Run run{at(i + 1), 0, 0, 0, array, depth, 0, 0};
        std::size_t prev_begin = 0, prev_end = 0, elements = 0;
        for (std::size_t j = i + 1; j < close;) {
            const std::size_t b = at(j);
            const std::size_t e = at(match[j]) + 1;
            if (run.end == 0) {
                run.begin = b;
                run.before_begin = prev_begin;
                run.before_end = prev_end;
                run.first = elements;
            }
            run.end = e;
            prev_begin = b;
            prev_end = e;
            ++elements;
            j = match[j] + 1;
            // Elements that are not objects lie inside a run, read there, or
            // at its edge, where the check below refuses them. Lists among
            // them are counted; other values are not (their run then reads
            // more elements than counted, and the reading gives up).
            while (j < close && kind(j) != kOpenObject) {
                if (kind(j) != kOpenArray) return std::nullopt;
                ++elements;
                j = match[j] + 1;
            }
            if (run.end - run.begin >= how.piece_bytes || j >= close) {
                run.elements = elements - run.first;
                s.runs.push_back(run);
                run.end = 0;
            }
        }
        if (!only_space(text, at(i) + 1, s.runs[first_run].begin, false) ||
            !only_space(text, s.runs.back().end, at(close), false))
            return std::nullopt;
        for (std::size_t r = first_run + 1; r < s.runs.size(); ++r)
            if (!only_space(text, s.runs[r - 1].end, s.runs[r].begin, true)) return std::nullopt;
        s.arrays.push_back(index);
        s.sizes.push_back(elements);
        s.rest.append(text + copied, at(i) + 1 - copied);
        copied = at(close);
        i = close + 1;
    }
    if (s.arrays.empty()) return std::nullopt;
    s.rest.append(text + copied, len - copied);
    return s;
}

// Reads one run into its elements' values; false on any error.
class RunReader {
public:
    explicit RunReader(std::size_t record_room) : jb_(nullptr, 0, record_room) {}

    // Moves the run's elements to out, which has room for run.elements.
    bool read(const char* text, const Run& run, Value* out) {
        const bool before = run.before_end != 0;
        buf_.clear();
        buf_.append(run.depth + 1, '[');
        if (before) {
            buf_.append(text + run.before_begin, run.before_end - run.before_begin);
            buf_ += ',';
        }
        buf_.append(text + run.begin, run.end - run.begin);
        buf_.append(run.depth + 1, ']');
        const std::size_t size = buf_.size();
        buf_.append(simdjson::SIMDJSON_PADDING, '\0');
        od::document doc;
        if (parser_.iterate(buf_.data(), size, buf_.size()).get(doc)) return false;
        od::value root;
        if (doc.get_value().get(root)) return false;
        Value v;
        if (jb_.build(root, v, 0)) return false;
        const char* loc = nullptr;
        if (!doc.current_location().get(loc)) return false;  // text after the value
        for (std::size_t d = 0; d < run.depth; ++d) {
            const List* l = v.list();
            if (!l || l->items().size() != 1) return false;
            Value inner = l->items()[0];
            v = std::move(inner);
        }
        List* l = v.list();
        if (!l) return false;
        std::vector<Value>& items = l->items();
        const std::size_t skip = before ? 1 : 0;
        if (items.size() != run.elements + skip) return false;
        std::move(items.begin() + static_cast<std::ptrdiff_t>(skip), items.end(), out);
        return true;
    }

private:
    std::string buf_;
    od::parser parser_;
    JsonBuilder jb_;
};

// Runs work(slot, k) for k in [0, count) on up to threads threads (this one
// among them, slot 0; the others 1, 2, ...), each thread under a guard of the
// mapping if there is one. The first exception thrown is thrown here once all
// are done.
template <typename Work>
void on_threads(unsigned threads, std::size_t count, const file_input::MappedFile* mapped, Work&& work) {
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_mutex;
    auto loop = [&](std::size_t slot) {
        try {
            std::optional<file_input::MappedFile::Guard> guard;
            if (slot && mapped) guard.emplace(*mapped);  // this thread's guard is its caller's
            for (std::size_t k; (k = next.fetch_add(1)) < count;) work(slot, k);
            if (guard) guard->check();
        } catch (...) {
            std::lock_guard<std::mutex> lock(failure_mutex);
            if (!failure) failure = std::current_exception();
            next = count;
        }
    };
    std::vector<std::thread> pool;
    const std::size_t more = std::min<std::size_t>(threads, count) - 1;
    try {
        for (std::size_t t = 1; t <= more; ++t) pool.emplace_back(loop, t);
    } catch (const std::system_error&) {
        // Fewer threads, then.
    }
    loop(0);
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

file_input::JsonReadPieces file_input::default_json_read_pieces() {
    // Runs of 256 KiB keep the parsers' indexes small; most groups of a playlist
    // are arrays of a few hundred KiB to a few MiB, each then read apart.
    return JsonReadPieces{std::min(8u, std::max(1u, std::thread::hardware_concurrency())), 256u << 10, 64u << 10,
                          1u << 20};
}

std::optional<Value> file_input::parse_json_in_pieces(const char* text, std::size_t len, const InputRelease& release,
                                                      std::size_t record_room, const JsonReadPieces& how) {
    const bool hand_back = release.step && release.mapped;
    const unsigned threads = std::max(1u, how.threads);
    // The scan, in parts that start after a line break.
    std::vector<std::size_t> cuts{0};
    const std::size_t part = std::max<std::size_t>({len / (threads * 4u) + 1, how.scan_bytes, 1});
    while (cuts.back() + part < len) {
        const void* nl = std::memchr(text + cuts.back() + part, '\n', len - cuts.back() - part);
        if (!nl) break;
        cuts.push_back(static_cast<std::size_t>(static_cast<const char*>(nl) - text) + 1);
    }
    cuts.push_back(len);
    const std::size_t parts = cuts.size() - 1;
    std::vector<std::vector<std::uint64_t>> found(parts);
    std::atomic<bool> scanned{true};
    on_threads(threads, parts, release.mapped, [&](std::size_t, std::size_t k) {
        found[k].reserve((cuts[k + 1] - cuts[k]) / 128);
        if (!scan_brackets(text, cuts[k], cuts[k + 1], found[k])) scanned = false;
        if (hand_back) release_pages(text + cuts[k], text + cuts[k + 1]);
    });
    if (!scanned) return std::nullopt;
    std::vector<std::uint64_t> ev;
    {
        std::size_t total = 0;
        for (const auto& f : found) total += f.size();
        ev.reserve(total);
        for (auto& f : found) {
            ev.insert(ev.end(), f.begin(), f.end());
            std::vector<std::uint64_t>().swap(f);
        }
    }
    std::optional<Split> split = split_document(text, len, ev, how);
    std::vector<std::uint64_t>().swap(ev);
    if (!split) return std::nullopt;

    // The rest of the document first, for the lists the runs fill; then the
    // runs on the threads, each into its place.
    Value top;
    std::vector<ListRef> lists;
    {
        simdjson::padded_string rest(split->rest);
        od::parser parser;
        od::document doc;
        JsonBuilder jb(nullptr, 0, record_room);
        jb.collect_arrays(&split->arrays, &lists);
        od::value root;
        const char* loc = nullptr;
        if (parser.iterate(rest).get(doc) || doc.get_value().get(root) || jb.build(root, top, 0) ||
            !doc.current_location().get(loc))
            return std::nullopt;
    }
    for (std::size_t a = 0; a < lists.size(); ++a) {
        if (!lists[a]) return std::nullopt;
        lists[a]->items().resize(split->sizes[a]);
    }
    const std::vector<Run>& runs = split->runs;
    std::atomic<bool> ok{true};
    {
        std::vector<std::unique_ptr<RunReader>> readers(threads);
        on_threads(threads, runs.size(), release.mapped, [&](std::size_t slot, std::size_t k) {
            if (!ok) return;
            if (!readers[slot]) readers[slot] = std::make_unique<RunReader>(record_room);
            const Run& run = runs[k];
            if (!readers[slot]->read(text, run, lists[run.array]->items().data() + run.first)) ok = false;
            if (hand_back) release_pages(text + run.begin, text + run.end);
        });
    }
    if (!ok) return std::nullopt;
    return top;
}

Value file_input::parse_json_padded(const char* text, std::size_t len, std::size_t capacity, const std::string& what,
                                    std::string_view full, std::size_t base, const InputRelease& release,
                                    std::size_t record_room) {
    if (len >= kJsonReadPiecesFrom && (!release.step || release.mapped)) {
        std::optional<Value> v = parse_json_in_pieces(text, len, release, record_room, default_json_read_pieces());
        if (v) return std::move(*v);
    }
    od::parser parser;
    od::document doc;
    JsonBuilder jb(text, release.step, record_room);
    Value out;
    simdjson::error_code err = parser.iterate(text, len, capacity).get(doc);
    const char* where = nullptr;
    if (!err) {
        od::json_type t;
        err = doc.type().get(t);
        if (!err) {
            if (t == od::json_type::object || t == od::json_type::array) {
                od::value root;
                err = doc.get_value().get(root);
                if (!err) err = jb.build(root, out, 0);
            } else if (t == od::json_type::string) {
                std::string_view s;
                err = doc.get_string().get(s);
                if (!err) out = Value(s);
            } else if (t == od::json_type::number) {
                std::string_view raw;
                err = doc.raw_json_token().get(raw);
                if (!err) err = jb.number(raw, out);
                if (!err) {
                    double d;
                    err = doc.get_double().get(d);  // moves past the number
                    if (err == simdjson::NUMBER_ERROR) err = simdjson::SUCCESS;
                }
            } else if (t == od::json_type::boolean) {
                bool b;
                err = doc.get_bool().get(b);
                if (!err) out = Value(b);
            } else {
                bool n = false;
                err = doc.is_null().get(n);
                if (!err && !n) err = simdjson::N_ATOM_ERROR;
            }
        }
        if (!err) {
            // Anything after the root value is an error, as for any JSON reader.
            const char* loc = nullptr;
            if (!doc.current_location().get(loc)) {
                err = simdjson::TRAILING_CONTENT;
                where = loc;
            }
        } else {
            const char* loc = nullptr;
            if (!doc.current_location().get(loc)) where = loc;
        }
    }
    if (err) {
        // The lines before the error are counted in the file's text; what
        // was handed back is read again for that.
        ReadBuffer again;
        if (jb.released_any() && !release.path.empty()) {
            InputFile in{std::string(release.path)};
            in.read_all(again);
            full = again.view();
        }
        // The parser checks the encoding as it indexes the text, so only a
        // text it refused is searched for a bad byte, which comes first.
        if (base <= full.size()) {
            const std::string_view body = full.substr(base, len);
            if (!simdjson::validate_utf8(body.data(), body.size())) {
                auto [off, reason] = find_utf8_error(body);
                auto [line, col] = line_col(full, base + off);
                throw FileError(what + " is not valid UTF-8: byte " + hex_byte(static_cast<unsigned char>(body[off])) +
                                " at offset " + std::to_string(base + off) + " (line " + std::to_string(line) +
                                ", column " + std::to_string(col) + "): " + reason);
            }
        }
        std::string msg = what + " is not valid JSON: " + json_error_text(err);
        if (where && where >= text && where <= text + len) {
            std::size_t off = base + static_cast<std::size_t>(where - text);
            auto [line, col] = line_col(full, off);
            msg += " at line " + std::to_string(line) + ", column " + std::to_string(col) + " (byte " +
                   std::to_string(off) + ")";
        } else if (err == simdjson::INCOMPLETE_ARRAY_OR_OBJECT || err == simdjson::EMPTY) {
            auto [line, col] = line_col(full, base + len);
            msg += " at the end (line " + std::to_string(line) + ")";
        }
        throw FileError(msg);
    }
    return out;
}

Value parse_json_text(std::string_view text) {
    simdjson::padded_string padded(text);
    std::string_view all(padded.data(), padded.size());
    std::size_t skip = all.substr(0, 3) == kBom ? 3 : 0;
    return file_input::parse_json_padded(padded.data() + skip, padded.size() - skip,
                                         padded.size() + simdjson::SIMDJSON_PADDING - skip, "the text", all, skip,
                                         file_input::kKeepInput);
}

Value read_json_file(const std::string& file_path) {
    InputFile in(file_path);
    file_input::MappedFile mapped(in);
    if (mapped.ok()) {
        return mapped.with_guard([&] {
            const std::string_view all = mapped.view();
            const std::size_t skip = all.substr(0, 3) == kBom ? 3 : 0;
            return file_input::parse_json_padded(
                mapped.data() + skip, all.size() - skip, mapped.capacity() - skip, in_quotes(file_path), all, skip,
                file_input::InputRelease{file_path, file_input::kJsonReleaseStep, &mapped});
        });
    }
    ReadBuffer buf;
    in.read_all(buf);
    std::size_t skip = buf.view().substr(0, 3) == kBom ? 3 : 0;
    return file_input::parse_json_padded(buf.data.get() + skip, buf.len - skip, buf.cap - skip, in_quotes(file_path),
                                         buf.view(), skip, file_input::InputRelease{file_path});
}

}  // namespace vestrel
