// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/document/row_identity.h"

#include <QChar>

#include <cstdio>

namespace vestrel {

namespace {

// Decodes one UTF-8 sequence at s[i]; invalid bytes come back as lone
// surrogates U+DC80..U+DCFF, the way Python's surrogateescape shows them.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    auto cont = [&](std::size_t k) -> int {
        if (i + k >= s.size()) return -1;
        const auto b = static_cast<unsigned char>(s[i + k]);
        return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
    };
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0 && b0 >= 0xC2) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
    }
    if (len) {
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            const int c = cont(std::size_t(k));
            if (c < 0) {
                ok = false;
                break;
            }
            cp = (cp << 6) | char32_t(c);
        }
        const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
        const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
        if (ok && !overlong && !surrogate && cp <= 0x10FFFF) {
            i += std::size_t(len);
            return cp;
        }
    }
    ++i;
    return 0xDC00 + b0;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Python's str.isprintable() for one character: everything except the
// "Other" and "Separator" categories, the plain space excepted.
bool is_printable(char32_t cp) {
    if (cp == U' ') return true;
    switch (QChar::category(cp)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph: return false;
    default: return true;
    }
}

// Keys of the hot path, interned once: look-ups by Key compare pointers.
struct Keys {
    Key name{"name"}, url{"url"}, item_type{"item_type"}, children{"children"}, key{"key"}, unique_id{kUniqueIdField},
        display_name{kDisplayNameField};
};
const Keys& keys() {
    static const Keys k;
    return k;
}

// Both helpers run once per record in stamp_channels; kept inline there, as
// the compiler would not do it by itself for a function used in several places.
[[gnu::always_inline]] inline std::string_view text_or(const Map& m, const Key& key, std::string_view fallback,
                                                       std::string& scratch) {
    const Value* v = m.find(key);
    if (!v) return fallback;
    if (v->is_string()) return v->str();
    scratch = value_as_text(*v);
    return scratch;
}

// "name::url", the part of a channel id after its level path.
[[gnu::always_inline]] inline void append_name_and_url(std::string& id, const Map& rec, std::string& scratch) {
    const Keys& k = keys();
    id += text_or(rec, k.name, "Unknown", scratch);
    id += "::";
    id += text_or(rec, k.url, "", scratch);
}

std::string channel_id_prefix(const std::vector<std::string>& level_path) {
    std::string prefix;
    for (std::size_t i = 0; i < level_path.size(); ++i) {
        if (i) prefix += "::";
        prefix += level_path[i];
    }
    prefix += "::";
    return prefix;
}

}  // namespace

std::string python_str_repr(std::string_view utf8) {
    const bool has_single = utf8.find('\'') != std::string_view::npos;
    const bool has_double = utf8.find('"') != std::string_view::npos;
    const char quote = (has_single && !has_double) ? '"' : '\'';
    std::string out;
    out.reserve(utf8.size() + 2);
    out += quote;
    char buf[16];
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = next_code_point(utf8, i);
        if (cp == char32_t(quote) || cp == U'\\') {
            out += '\\';
            out += char(cp);
        } else if (cp == U'\t') {
            out += "\\t";
        } else if (cp == U'\n') {
            out += "\\n";
        } else if (cp == U'\r') {
            out += "\\r";
        } else if (cp < 0x20 || cp == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\x%02x", unsigned(cp));
            out += buf;
        } else if (cp < 0x7F) {
            out += char(cp);
        } else if (is_printable(cp)) {
            append_utf8(out, cp);
        } else {
            if (cp <= 0xFF) std::snprintf(buf, sizeof buf, "\\x%02x", unsigned(cp));
            else if (cp <= 0xFFFF) std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(cp));
            else std::snprintf(buf, sizeof buf, "\\U%08x", unsigned(cp));
            out += buf;
        }
    }
    out += quote;
    return out;
}

std::string python_list_repr(const std::vector<std::string>& keys) {
    std::string out = "[";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i) out += ", ";
        out += python_str_repr(keys[i]);
    }
    out += ']';
    return out;
}

std::string value_as_text(const Value& v) {
    switch (v.kind()) {
    case Kind::String: return std::string(v.str());
    case Kind::Number: return std::string(v.number_text());
    case Kind::Bool: return v.as_bool() ? "True" : "False";
    case Kind::Null: return "None";
    default: return {};  // a nested mapping or sequence has no short text
    }
}

std::string channel_unique_id(const Map& record, const std::vector<std::string>& level_path) {
    std::string id = channel_id_prefix(level_path);
    std::string scratch;
    append_name_and_url(id, record, scratch);
    return id;
}

Value channel_display_name(const Map& record) {
    const Value* name = record.find(keys().name);
    return name ? *name : Value("Unknown");
}

namespace {

// The stamps of one record, id built into the caller's buffer. A record
// stamped before mostly keeps its stamps: compared, not made again, so a
// rebuild allocates nothing for it. (Looked up after each set: a new key
// may move the record's fields.)
[[gnu::always_inline]] inline void stamp_record(Map& rec, std::string_view prefix, std::string& id,
                                                std::string& scratch, const Value& unknown) {
    const Keys& k = keys();
    const Map& crec = rec;  // reading needs no slot for a field the record holds without one
    id.assign(prefix);
    append_name_and_url(id, crec, scratch);
    const Value* old_id = crec.find(k.unique_id);
    if (!old_id || !old_id->is_string() || old_id->str() != id) rec.set(k.unique_id, Value(std::string_view(id)));
    const Value* name = crec.find(k.name);
    const Value& wanted = name ? *name : unknown;
    const Value* old_display = crec.find(k.display_name);
    // A mapping or sequence as name is shown as itself, not as an equal copy.
    const bool kept =
        old_display && (wanted.is_map() || wanted.is_list() ? old_display->same(wanted) : *old_display == wanted);
    if (!kept) {
        Value display = name ? *name : unknown;
        rec.set(k.display_name, std::move(display));
    }
}

}  // namespace

void stamp_channels(List& channels, const std::vector<std::string>& level_path) {
    // Runs over every record of a level at each rebuild (100,000 and more):
    // one id buffer and one scratch text for the whole level, keys by pointer.
    const std::string prefix = channel_id_prefix(level_path);
    std::string scratch, id;
    const Value unknown("Unknown");
    const std::vector<Value>& items = channels.items();
    const std::size_t n = items.size();
    // The records of a big level lie all over the heap: each is asked for
    // some steps ahead, its slots once it has arrived, the texts of its name
    // and address once those have.
    constexpr std::size_t kRecordAhead = 12, kSlotsAhead = 6, kTextsAhead = 3;
    for (std::size_t i = 0; i < n; ++i) {
        if (i + kRecordAhead < n) __builtin_prefetch(items[i + kRecordAhead].map());
        if (i + kSlotsAhead < n)
            if (const Map* m = items[i + kSlotsAhead].map()) m->prefetch_slots();
        if (i + kTextsAhead < n)
            if (const Map* m = items[i + kTextsAhead].map()) m->prefetch_texts(3);
        if (Map* rec = items[i].map()) stamp_record(*rec, prefix, id, scratch, unknown);
    }
}

void stamp_channel(Map& record, const std::vector<std::string>& level_path) {
    std::string scratch, id;
    stamp_record(record, channel_id_prefix(level_path), id, scratch, Value("Unknown"));
}

std::string group_id_prefix(const std::vector<std::string>& level_path) { return python_list_repr(level_path) + "::"; }

std::string group_unique_id(const std::vector<std::string>& level_path, std::string_view key) {
    std::string id = group_id_prefix(level_path);
    id += key;
    return id;
}

MapRef group_entry(std::string_view key, const Value& children, std::string_view id_prefix) {
    const Keys& k = keys();
    MapRef entry = Map::make();
    entry->reserve(6);
    entry->append_new(k.name, Value(key));
    entry->append_new(k.item_type, Value("group"));
    entry->append_new(k.children, children);
    entry->append_new(k.key, Value(key));
    std::string id(id_prefix);
    id += key;
    entry->append_new(k.unique_id, Value(std::move(id)));
    entry->append_new(k.display_name, Value(key));
    return entry;
}

MapRef back_entry() {
    const Keys& k = keys();
    MapRef back = Map::make();
    back->reserve(4);
    back->append_new(k.name, Value("Back"));
    back->append_new(k.item_type, Value("back"));
    back->append_new(k.unique_id, Value("back"));
    back->append_new(k.display_name, Value("Back"));
    return back;
}

void stamp_added_item(Map& record, const std::vector<std::string>& level_path) {
    const Keys& k = keys();
    const Value* type = record.find(k.item_type);
    const std::string_view t = type && type->is_string() ? type->str() : std::string_view();
    std::string scratch;
    if (t == "channel") {
        std::string id;
        append_name_and_url(id, record, scratch);
        Value display = channel_display_name(record);
        record.set(k.unique_id, Value(std::move(id)));
        record.set(k.display_name, std::move(display));
    } else if (t == "group") {
        std::string id = group_id_prefix(level_path);
        id += text_or(record, k.name, "Unnamed", scratch);
        const Value* name = record.find(k.name);
        Value display = name ? *name : Value("Unnamed");
        record.set(k.unique_id, Value(std::move(id)));
        record.set(k.display_name, std::move(display));
    }
}

}  // namespace vestrel
