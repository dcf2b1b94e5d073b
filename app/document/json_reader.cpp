// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/document/json_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

#if defined(__linux__)
#include <sys/mman.h>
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

}  // namespace

Value file_input::parse_json_padded(const char* text, std::size_t len, std::size_t capacity, const std::string& what,
                                    std::string_view full, std::size_t base, const InputRelease& release,
                                    std::size_t record_room) {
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
            return file_input::parse_json_padded(mapped.data() + skip, all.size() - skip, mapped.capacity() - skip,
                                                 in_quotes(file_path), all, skip, file_input::InputRelease{file_path});
        });
    }
    ReadBuffer buf;
    in.read_all(buf);
    std::size_t skip = buf.view().substr(0, 3) == kBom ? 3 : 0;
    return file_input::parse_json_padded(buf.data.get() + skip, buf.len - skip, buf.cap - skip, in_quotes(file_path),
                                         buf.view(), skip, file_input::InputRelease{file_path});
}

}  // namespace vestrel
