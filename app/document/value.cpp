// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/document/value.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <unordered_map>

namespace vestrel {

// ---------------------------------------------------------------------------
// Text storage

Value::TextBlock* Value::TextBlock::make(std::size_t size) {
    if (size > 0xFFFFFFFFu) throw std::length_error("text longer than 4 GiB");
    // The padding lets writers load any text in whole 16-byte blocks.
    void* mem = ::operator new(sizeof(TextBlock) + size + kTextReadSlack);
    auto* b = new (mem) TextBlock{{1}, static_cast<std::uint32_t>(size)};
    std::memset(b->data() + size, 0, kTextReadSlack);  // defined bytes for memory checkers
    return b;
}

void Value::TextBlock::release(std::uint32_t n) noexcept {
    if (refs.fetch_sub(n, std::memory_order_acq_rel) == n) {
        this->~TextBlock();
        ::operator delete(static_cast<void*>(this));
    }
}

static_assert(sizeof(Value) == 16, "a Value should stay two words");
static_assert(sizeof(MapRef) == 8 && sizeof(ListRef) == 8, "a handle must fit a Value's first word");
// A mapping with its count fills one 48-byte heap chunk.
static_assert(sizeof(Map) <= 40, "a Map should stay five words");

namespace {

const MapRef kNoMap;
const ListRef kNoList;

// Checks the JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view t) {
    std::size_t i = 0, n = t.size();
    auto digit = [&](std::size_t k) { return k < n && t[k] >= '0' && t[k] <= '9'; };
    if (i < n && t[i] == '-') ++i;
    if (!digit(i)) return false;
    if (t[i] == '0') {
        ++i;
    } else {
        while (digit(i)) ++i;
    }
    if (i < n && t[i] == '.') {
        ++i;
        if (!digit(i)) return false;
        while (digit(i)) ++i;
    }
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
        if (!digit(i)) return false;
        while (digit(i)) ++i;
    }
    return i == n;
}

// Python's repr() of a float: shortest round-trip digits, fixed notation for
// exponents from -4 to 15 (always with a fractional part), otherwise
// scientific with a signed exponent of at least two digits.
std::string float_repr(double d) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    bool neg = !sci.empty() && sci[0] == '-';
    if (neg) sci.remove_prefix(1);
    std::size_t epos = sci.find('e');
    std::string digits;
    digits += sci[0];
    if (epos > 1) digits.append(sci.substr(2, epos - 2));  // skip "d."
    int exp = 0;
    std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out;
    if (neg) out += '-';
    if (exp >= -4 && exp < 16) {
        if (exp < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exp - 1), '0');
            out += digits;
        } else {
            std::size_t int_len = static_cast<std::size_t>(exp) + 1;
            if (digits.size() <= int_len) {
                out += digits;
                out.append(int_len - digits.size(), '0');
                out += ".0";
            } else {
                out.append(digits, 0, int_len);
                out += '.';
                out.append(digits, int_len, std::string::npos);
            }
        }
    } else {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1, std::string::npos);
        }
        out += 'e';
        out += exp < 0 ? '-' : '+';
        int a = exp < 0 ? -exp : exp;
        if (a < 10) out += '0';
        out += std::to_string(a);
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Value

Value::Value() noexcept {}
Value::Value(std::nullptr_t) noexcept {}
Value::Value(bool b) noexcept : tag_(static_cast<std::uint8_t>(Kind::Bool)) { raw_[0] = b; }

Value::Value(const char* s) { set_text(s ? std::string_view(s) : std::string_view()); }
Value::Value(std::string_view s) { set_text(s); }
Value::Value(const std::string& s) { set_text(s); }
Value::Value(std::string&& s) { set_text(s); }

Value::Value(MapRef m) {
    if (m) {
        new (raw_) MapRef(std::move(m));
        set_tag(Kind::Map, 0);
    }
}

Value::Value(ListRef l) {
    if (l) {
        new (raw_) ListRef(std::move(l));
        set_tag(Kind::List, 0);
    }
}

Value::Value(const Value& other) noexcept { copy_from(other); }

Value& Value::operator=(const Value& other) noexcept {
    if (this != &other) {
        Value keep(other);  // other may live inside what we release
        release();
        steal(keep);
    }
    return *this;
}

void Value::set_text(std::string_view s) {
    static_assert(sizeof(TextBlock) == kTextBlockHeader, "text_view() must skip exactly the header");
    if (s.size() <= kInlineText) {
        if (!s.empty()) std::memcpy(raw_, s.data(), s.size());
        set_tag(Kind::String, static_cast<std::uint8_t>(s.size()));
    } else {
        TextBlock* b = TextBlock::make(s.size());
        std::memcpy(b->data(), s.data(), s.size());
        set_block(b);
        set_tag(Kind::String, kOwnBlock);
    }
}

void Value::release() noexcept {
    switch (kind()) {
    case Kind::Map: std::launder(reinterpret_cast<MapRef*>(raw_))->~MapRef(); break;
    case Kind::List: std::launder(reinterpret_cast<ListRef*>(raw_))->~ListRef(); break;
    case Kind::String:
    case Kind::Number:
        if (form() > kInlineText) block()->release();
        break;
    default: break;
    }
    tag_ = 0;
}

void Value::copy_from(const Value& o) noexcept {
    switch (o.kind()) {
    case Kind::Map: new (raw_) MapRef(o.handle<Map>()); break;
    case Kind::List: new (raw_) ListRef(o.handle<List>()); break;
    case Kind::String:
    case Kind::Number:
        std::memcpy(raw_, o.raw_, sizeof raw_);
        if (o.form() > kInlineText) block()->retain();
        break;
    default: std::memcpy(raw_, o.raw_, sizeof raw_); break;
    }
    tag_ = o.tag_;
}

Value Value::number(std::string_view json_text) {
    if (!is_json_number(json_text))
        throw std::invalid_argument("not a JSON number: \"" + std::string(json_text) + "\"");
    Value v(json_text);
    v.set_kind(Kind::Number);
    return v;
}

Value Value::integer(std::int64_t n) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    Value v(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
    v.set_kind(Kind::Number);
    return v;
}

Value Value::real(double d) {
    // JSON has no spelling for NaN or infinities; null is what they become.
    if (!std::isfinite(d)) return Value();
    Value v(float_repr(d));
    v.set_kind(Kind::Number);
    return v;
}

Value Value::new_map() { return Value(Map::make()); }
Value Value::new_list() { return Value(List::make()); }

bool Value::as_bool() const noexcept { return kind() == Kind::Bool && raw_[0]; }

bool Value::number_is_integer() const noexcept {
    if (kind() != Kind::Number) return false;
    return number_text().find_first_of(".eE") == std::string_view::npos;
}

std::int64_t Value::as_int() const {
    if (kind() != Kind::Number) throw std::invalid_argument("value is not a number");
    std::string_view t = number_text();
    std::int64_t n = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), n);
    if (r.ec == std::errc() && r.ptr == t.data() + t.size()) return n;
    if (r.ec == std::errc::result_out_of_range)
        throw std::out_of_range("number " + std::string(t) + " is out of the integer range");
    double d = as_double();
    if (d != std::floor(d)) throw std::invalid_argument("number " + std::string(t) + " is not an integer");
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
        throw std::out_of_range("number " + std::string(t) + " is out of the integer range");
    return static_cast<std::int64_t>(d);
}

double Value::as_double() const {
    if (kind() != Kind::Number) throw std::invalid_argument("value is not a number");
    std::string_view t = number_text();
    double d = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), d);
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow reads as an infinity and underflow as zero, as strtod does.
        return std::strtod(std::string(t).c_str(), nullptr);
    }
    return d;
}

const MapRef& Value::map_ref() const noexcept { return kind() == Kind::Map ? handle<Map>() : kNoMap; }
const ListRef& Value::list_ref() const noexcept { return kind() == Kind::List ? handle<List>() : kNoList; }

bool Value::is_empty_text() const noexcept { return tag_ == 0 || tag_ == static_cast<std::uint8_t>(Kind::String); }

Value Value::deep_copy() const { return copy_nodes(true); }
Value Value::shallow_copy() const { return copy_nodes(false); }

Value Value::copy_nodes(bool deep) const {
    if (kind() == Kind::Map) {
        // Same layout as the original: a record keeps its shape.
        const Map& src = *map();
        MapRef m = src.has_shape_ ? Map::make_record(src.shape_, src.entries_.size()) : Map::make();
        m->entries_.reserve(src.entries_.size());
        for (const Entry& e : src.entries_) m->entries_.push_back(Entry{e.key(), deep ? e.value.deep_copy() : e.value});
        if (src.has_shape_) {
            m->shaped_ = src.shaped_;
            m->held_ = src.held_;
            m->prefix_ = src.prefix_;
        } else {
            m->rebuild_index();
        }
        return Value(std::move(m));
    }
    if (const List* src = list()) {
        ListRef l = List::make();
        l->reserve(src->size());
        for (const Value& v : *src) l->push_back(deep ? v.deep_copy() : v);
        return Value(std::move(l));
    }
    return *this;
}

bool Value::operator==(const Value& o) const {
    if (kind() != o.kind()) return false;
    switch (kind()) {
    case Kind::Null: return true;
    case Kind::Bool: return raw_[0] == o.raw_[0];
    case Kind::String: return str() == o.str();
    case Kind::Number:
        // 1 and 1.0 are the same number, as they are for JSON readers.
        return number_text() == o.number_text() || as_double() == o.as_double();
    case Kind::Map: {
        const Map* m = map();
        if (m == o.map()) return true;
        if (m->size() != o.map()->size()) return false;
        // Mappings compare like dictionaries: same keys, equal values.
        const Map& om = *o.map();  // looked at only: gives no field a slot
        for (const Entry& e : *m) {
            const Value* ov = om.find(e.key());
            if (!ov || !(e.value == *ov)) return false;
        }
        return true;
    }
    case Kind::List: {
        const List* l = list();
        const List* ol = o.list();
        if (l == ol) return true;
        if (l->size() != ol->size()) return false;
        for (std::size_t i = 0; i < l->size(); ++i)
            if (!((*l)[i] == (*ol)[i])) return false;
        return true;
    }
    }
    return false;
}

bool Value::same(const Value& o) const noexcept {
    if (kind() != o.kind()) return false;
    if (kind() == Kind::Map) return map() == o.map();
    if (kind() == Kind::List) return list() == o.list();
    return kind() == Kind::Null;
}

// ---------------------------------------------------------------------------
// TextArena

TextArena::~TextArena() { retire(); }

void TextArena::retire() noexcept {
    if (chunk_) chunk_->release(1 + prepaid_);  // our own and the unused ones
    chunk_ = nullptr;
    used_ = cap_ = 0;
    prepaid_ = 0;
}

Value TextArena::add(std::string_view s, bool number) {
    static_assert(kFirstChunk - kChunkOverhead >= kOwnBlockFrom, "a text kept in chunks must fit a fresh one");
    static_assert(kOwnBlockFrom - 1 <= Value::kMaxChunkText, "a chunk's text keeps its length in a byte");
    static_assert(kLastChunk - kChunkOverhead <= Value::kMaxChunkOffset + 1,
                  "a chunk's text keeps its offset in two bytes");
    Value v;
    if (s.size() <= Value::kInlineText || s.size() >= kOwnBlockFrom) {
        v.set_text(s);
    } else {
        if (s.size() > cap_ - used_) {
            retire();
            const std::size_t size = next_size_;
            next_size_ = std::min(2 * size, kLastChunk);
            cap_ = size - kChunkOverhead;
            chunk_ = Value::TextBlock::make(cap_);
            // Every text here is longer than an inline one: that bounds how
            // many references the chunk can give, taken in one step now.
            prepaid_ = static_cast<std::uint32_t>(cap_ / (Value::kInlineText + 1));
            chunk_->refs.store(1 + prepaid_, std::memory_order_relaxed);
        }
        char* at = chunk_->data() + used_;
        std::memcpy(at, s.data(), s.size());
        // Defined bytes for memory checkers where a block load of this text
        // reaches past what is used (inside the chunk or its end's slack).
        std::memset(at + s.size(), 0, Value::kTextReadSlack);
        if (prepaid_) --prepaid_;
        else chunk_->retain();
        v.set_in_chunk(chunk_, static_cast<std::uint16_t>(used_), static_cast<std::uint8_t>(s.size()));
        used_ += s.size();
    }
    if (number) v.set_kind(Kind::Number);
    return v;
}

// ---------------------------------------------------------------------------
// Keys

std::atomic<Key::Interned*> Key::chunks_[Key::kChunks];

// The intern table: texts to keys for making them, ids to keys (Key's
// chunks) for reading them back. Adding takes the lock; reading by id does
// not, so a chunk is published only once its slot is written.
struct KeyTable {
    std::mutex lock;
    std::unordered_map<std::string_view, const Key::Interned*> keys;
    std::uint32_t next_id = 0;

    KeyTable() { add({}); }  // the empty text gets id 0, the spare word of a new Value

    const Key::Interned* add(std::string_view text) {
        const std::uint32_t id = next_id;
        if (id == 0xFFFFFFFFu) throw std::length_error("too many distinct mapping keys");
        const Key::Place p = Key::place_of(id);
        Key::Interned* chunk = Key::chunks_[p.chunk].load(std::memory_order_relaxed);
        if (!chunk) {
            // Raw room: a key is constructed in place when it is added.
            chunk = static_cast<Key::Interned*>(::operator new(p.size * sizeof(Key::Interned)));
        }
        auto* k = new (chunk + p.index) Key::Interned{std::string(text), id};
        // Release: a reader that finds the chunk by id also sees the key in it
        // (readers get ids only from Keys made after this point).
        Key::chunks_[p.chunk].store(chunk, std::memory_order_release);
        ++next_id;
        keys.emplace(std::string_view(k->text), k);
        return k;
    }

    const Key::Interned* find(std::string_view text) {
        auto it = keys.find(text);
        return it == keys.end() ? nullptr : it->second;
    }
};

namespace {

// Never destroyed: keys must outlive every static Value that holds them.
KeyTable& key_table() {
    static KeyTable* t = new KeyTable;
    return *t;
}

const Key::Interned* intern(std::string_view text) {
    KeyTable& t = key_table();
    std::lock_guard<std::mutex> g(t.lock);
    if (const Key::Interned* k = t.find(text)) return k;
    return t.add(text);
}

// The id of the key with that text, or false when no key has it.
bool find_key_id(std::string_view text, std::uint32_t* id) {
    KeyTable& t = key_table();
    std::lock_guard<std::mutex> g(t.lock);
    const Key::Interned* k = t.find(text);
    if (k) *id = k->id;
    return k != nullptr;
}

}  // namespace

Key::Key() noexcept {
    static const Interned* empty = intern({});
    p_ = empty;
}

Key::Key(std::string_view text) : p_(intern(text)) {}

const std::string* Key::find_interned(std::string_view text) {
    KeyTable& t = key_table();
    std::lock_guard<std::mutex> g(t.lock);
    const Interned* k = t.find(text);
    return k ? &k->text : nullptr;
}

static_assert(sizeof(Entry) == 16, "a mapping's slot should stay two words");

// ---------------------------------------------------------------------------
// RecordShape

RecordShape::RecordShape(std::vector<Key> keys) {
    if (keys.size() > kMaxKeys) throw std::length_error("RecordShape: too many keys");
    fields_.reserve(keys.size());
    for (const Key& k : keys) {
        for (const Entry& e : fields_)
            if (e.key_id() == k.id()) throw std::invalid_argument("RecordShape: a key given twice");
        fields_.push_back(Entry{k, Value(std::string_view())});
    }
}

const RecordShape* RecordShape::make(std::vector<Key> keys) {
    // Never destroyed, like the keys: records may outlive any static owner.
    return new RecordShape(std::move(keys));
}

namespace {

struct ShapeTextKey {
    const RecordShape* base;
    std::size_t field;
    std::string_view text;  // the made shape's own copy
    bool operator==(const ShapeTextKey& o) const noexcept {
        return base == o.base && field == o.field && text == o.text;
    }
};

struct ShapeTextHash {
    std::size_t operator()(const ShapeTextKey& k) const noexcept {
        return std::hash<std::string_view>{}(k.text) ^ (std::hash<const void*>{}(k.base) * 31 + k.field);
    }
};

// Shapes made by with_text(), never destroyed either. The caps bound what
// they can ever take: a shape of kMaxKeys fields with a 256-byte text is
// about 1.4 KiB, the table's node included, so 4,096 of them stay under
// 6 MiB (a channel's twelve fields with a 20-byte title: about 0.55 KiB,
// 2.2 MiB in all).
struct ShapeTextTable {
    static constexpr std::size_t kMaxShapes = 4096;
    static constexpr std::size_t kMaxText = 256;
    std::mutex lock;
    std::unordered_map<ShapeTextKey, const RecordShape*, ShapeTextHash> shapes;
};

ShapeTextTable& shape_text_table() {
    static ShapeTextTable* t = new ShapeTextTable;
    return *t;
}

}  // namespace

const RecordShape* RecordShape::with_text(const RecordShape* base, const Key& key, std::string_view text) {
    std::size_t field = 0;
    while (field < base->size() && base->fields_[field].key_id() != key.id()) ++field;
    if (field == base->size() || base->fields_[field].value.str() == text || text.size() > ShapeTextTable::kMaxText)
        return base;
    ShapeTextTable& t = shape_text_table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.shapes.find(ShapeTextKey{base, field, text});
    if (it != t.shapes.end()) return it->second;
    if (t.shapes.size() >= ShapeTextTable::kMaxShapes) return base;
    auto* s = new RecordShape(*base);
    s->fields_[field].value = Value(text);
    t.shapes.emplace(ShapeTextKey{base, field, s->fields_[field].value.str()}, s);
    return s;
}

// ---------------------------------------------------------------------------
// Map

namespace {
// Records hold a dozen or so keys: a scan over that many is faster than a
// hash look-up. Larger mappings (group levels with many groups) get an index.
constexpr std::size_t kIndexThreshold = 16;
}  // namespace

struct Map::Impl {
    std::unordered_map<std::uint32_t, std::size_t> pos;  // key id -> slot
};

MapRef Map::make() { return MapRef::adopt(new Map); }

// A record's slots come right after the Map, in one allocation: one chunk
// and one malloc per record instead of two. Slots that outgrow the room move
// to a block of their own and leave the room unused.
MapRef Map::make_record(const RecordShape* shape, std::size_t room) {
    static_assert(sizeof(Map) % alignof(Entry) == 0, "the slots' room starts right after the Map");
    MapRef m = MapRef::adopt(new (::operator new(sizeof(Map) + room * sizeof(Entry))) Map);
    if (room) m->entries_.use_room(reinterpret_cast<Entry*>(m.get() + 1), room);
    if (shape && shape->size()) {
        m->shape_ = shape;
        m->has_shape_ = true;
    }
    return m;
}

Map::Map() : index_(nullptr) {}

// A tree can be nested far deeper than the stack allows (a plug-in can add one
// level at a time). Freeing it by plain recursion would overflow the stack, so
// a container that goes first hands the containers it alone owns to a work
// list, and those are freed one at a time, each emptied the same way first.
namespace {

void hand_over_if_last_owner(Value& v, std::vector<Value>& pending) {
    if ((v.is_map() && v.map_ref().use_count() == 1) || (v.is_list() && v.list_ref().use_count() == 1))
        pending.push_back(std::move(v));
}

}  // namespace

void Map::free_pending(std::vector<Value>& pending) {
    while (!pending.empty()) {
        Value v = std::move(pending.back());
        pending.pop_back();
        if (Map* m = v.map()) {
            for (Entry& e : m->entries_) hand_over_if_last_owner(e.value, pending);
        } else if (List* l = v.list()) {
            for (Value& item : l->items()) hand_over_if_last_owner(item, pending);
        }
        // v goes here; it holds no container of its own any more.
    }
}

Map::~Map() {
    std::vector<Value> pending;
    for (Entry& e : entries_) hand_over_if_last_owner(e.value, pending);
    free_pending(pending);
    if (!has_shape_) delete index_;
}

List::~List() {
    std::vector<Value> pending;
    for (Value& item : items_) hand_over_if_last_owner(item, pending);
    Map::free_pending(pending);
}

Map::const_iterator Map::begin() const noexcept {
    const_iterator it;
    it.slot_ = entries_.data();
    if (has_shape_ && shaped_) {
        it.field_ = shape_->fields_.data();
        it.shaped_ = shaped_;
        it.left_ = prefix_;
    }
    return it;
}

Map::const_iterator Map::end() const noexcept {
    const_iterator it;
    it.slot_ = entries_.data() + entries_.size();
    return it;
}

Value* Map::slot_value(std::size_t pos) {
    const std::size_t slot = slot_of(pos);
    if (held(pos)) {
        if (entries_.size() == entries_.capacity()) entries_.reserve(entries_.size() + 2);
        entries_.insert(slot, shape_->fields_[pos]);
        shaped_ &= ~(std::uint32_t{1} << pos);
        --held_;
    }
    return &entries_[slot].value;
}

void Map::unshape() {
    if (!has_shape_) return;
    if (shaped_) {
        SlotVector all;
        all.reserve(size());
        for (const Entry& e : *this) all.push_back(e);
        entries_.swap(all);
    }
    shaped_ = 0;
    held_ = 0;
    prefix_ = 0;
    has_shape_ = false;
    index_ = nullptr;
}

std::size_t Map::find_pos(std::string_view key) const {
    if (!has_shape_) {
        if (index_) {
            std::uint32_t id = 0;
            return find_key_id(key, &id) ? find_pos(id) : npos;
        }
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].key().view() == key) return i;
        return npos;
    }
    std::size_t pos = 0;
    for (const Entry& e : *this) {
        if (e.key().view() == key) return pos;
        ++pos;
    }
    return npos;
}

std::size_t Map::find_pos(std::uint32_t key_id) const {
    if (!has_shape_) {
        if (index_) {
            auto it = index_->pos.find(key_id);
            return it == index_->pos.end() ? npos : it->second;
        }
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].key_id() == key_id) return i;
        return npos;
    }
    // A record: its slots first (the usual fields), then what the shape holds.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].key_id() != key_id) continue;
        std::size_t pos = i;  // slot i's position: skip the held ones before it
        for (std::uint32_t m = shaped_; m; m &= m - 1) {
            const auto h = static_cast<std::size_t>(__builtin_ctz(m));
            if (h > pos) break;
            ++pos;
        }
        return pos;
    }
    for (std::uint32_t m = shaped_; m; m &= m - 1) {
        const auto h = static_cast<std::size_t>(__builtin_ctz(m));
        if (shape_->fields_[h].key_id() == key_id) return h;
    }
    return npos;
}

void Map::rebuild_index() {
    if (has_shape_) {
        if (size() <= kIndexThreshold) return;
        unshape();
    }
    if (entries_.size() <= kIndexThreshold) {
        delete index_;
        index_ = nullptr;
        return;
    }
    if (!index_) index_ = new Impl;
    index_->pos.clear();
    index_->pos.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) index_->pos.emplace(entries_[i].key_id(), i);
}

bool Map::contains(std::string_view key) const { return find_pos(key) != npos; }
std::size_t Map::index_of(std::string_view key) const { return find_pos(key); }

// Look-ups in a record go straight to the value: its slots first (the
// usual fields), then the fields its shape holds, whose positions are their
// places in the shape.
template <class Same>
const Entry* Map::find_in_record(Same same, std::size_t* held_pos) const {
    for (const Entry& e : entries_)
        if (same(e)) return &e;
    for (std::uint32_t m = shaped_; m; m &= m - 1) {
        const auto h = static_cast<std::size_t>(__builtin_ctz(m));
        if (same(shape_->fields_[h])) {
            *held_pos = h;
            return &shape_->fields_[h];
        }
    }
    return nullptr;
}

Value* Map::find(std::string_view key) {
    if (!has_shape_) {
        std::size_t p = find_pos(key);
        return p == npos ? nullptr : &entries_[p].value;
    }
    std::size_t held_pos = npos;
    const Entry* e = find_in_record([key](const Entry& s) { return s.key().view() == key; }, &held_pos);
    if (!e) return nullptr;
    return held_pos == npos ? const_cast<Value*>(&e->value) : slot_value(held_pos);
}

const Value* Map::find(std::string_view key) const {
    if (!has_shape_) {
        std::size_t p = find_pos(key);
        return p == npos ? nullptr : &entries_[p].value;
    }
    std::size_t held_pos = npos;
    const Entry* e = find_in_record([key](const Entry& s) { return s.key().view() == key; }, &held_pos);
    return e ? &e->value : nullptr;
}

Value* Map::find(const Key& key) {
    if (!has_shape_) {
        std::size_t p = find_pos(key.id());
        return p == npos ? nullptr : &entries_[p].value;
    }
    std::size_t held_pos = npos;
    const std::uint32_t want = key.id();
    const Entry* e = find_in_record([want](const Entry& s) { return s.key_id() == want; }, &held_pos);
    if (!e) return nullptr;
    return held_pos == npos ? const_cast<Value*>(&e->value) : slot_value(held_pos);
}

const Value* Map::find(const Key& key) const {
    if (!has_shape_) {
        std::size_t p = find_pos(key.id());
        return p == npos ? nullptr : &entries_[p].value;
    }
    std::size_t held_pos = npos;
    const std::uint32_t want = key.id();
    const Entry* e = find_in_record([want](const Entry& s) { return s.key_id() == want; }, &held_pos);
    return e ? &e->value : nullptr;
}

Value Map::get(std::string_view key, const Value& fallback) const {
    const Value* v = find(key);
    return v ? *v : fallback;
}

void Map::set(std::string_view key, Value v) {
    std::size_t p = find_pos(key);
    if (p != npos && held(p) && shape_->holds(p, v)) return;  // already the shape's value
    if (p != npos) *slot_value(p) = std::move(v);
    else append_new(Key(key), std::move(v));
}

void Map::set(const Key& key, Value v) {
    std::size_t p = find_pos(key.id());
    if (p != npos && held(p) && shape_->holds(p, v)) return;  // already the shape's value
    if (p != npos) *slot_value(p) = std::move(v);
    else append_new(key, std::move(v));
}

void Map::push_slot(const Key& key, Value v) {
    // A full record grows by two slots, not twice its size: what is added to
    // records afterwards is mostly the editor's two stamps.
    if (entries_.size() == entries_.capacity() && entries_.size() >= 4 && entries_.size() < kIndexThreshold)
        entries_.reserve(entries_.size() + 2);
    entries_.emplace_back(key.id(), std::move(v));
}

void Map::append_new(const Key& key, Value v) {
    if (has_shape_) {
        // While the shape's keys come in order they stay its fields; a value
        // that is the shape's among them takes no slot.
        if (prefix_ == size() && prefix_ < shape_->size() && shape_->fields_[prefix_].key_id() == key.id()) {
            if (shape_->holds(prefix_, v)) {
                shaped_ |= std::uint32_t{1} << prefix_;
                ++held_;
            } else {
                push_slot(key, std::move(v));
            }
            ++prefix_;
            return;
        }
        push_slot(key, std::move(v));
        if (size() > kIndexThreshold) rebuild_index();
        return;
    }
    push_slot(key, std::move(v));
    if (index_) index_->pos.emplace(key.id(), entries_.size() - 1);
    else if (entries_.size() > kIndexThreshold) rebuild_index();
}

Value& Map::operator[](std::string_view key) {
    std::size_t p = find_pos(key);
    if (p != npos) return *slot_value(p);
    append_new(Key(key), Value());
    return *find(key);
}

void Map::insert_at(std::size_t pos, std::string_view key, Value v) {
    unshape();
    std::size_t old = find_pos(key);
    Key k = old != npos ? entries_[old].key() : Key(key);
    if (old != npos) entries_.erase(old);
    pos = std::min(pos, entries_.size());
    entries_.insert(pos, Entry{k, std::move(v)});
    rebuild_index();
}

bool Map::erase(std::string_view key) {
    std::size_t p = find_pos(key);
    if (p == npos) return false;
    erase_at(p);
    return true;
}

void Map::erase_at(std::size_t pos) {
    if (pos >= size()) throw std::out_of_range("Map::erase_at: position out of range");
    unshape();
    // Keep the value alive until the map is consistent again: its destructor
    // may run arbitrary code (e.g. release a Python wrapper).
    Value gone = std::move(entries_[pos].value);
    entries_.erase(pos);
    rebuild_index();
}

void Map::move(std::size_t from, std::size_t to) {
    if (from >= size() || to >= size()) throw std::out_of_range("Map::move: position out of range");
    if (from == to) return;
    unshape();
    auto b = entries_.begin();
    if (from < to)
        std::rotate(b + static_cast<std::ptrdiff_t>(from), b + static_cast<std::ptrdiff_t>(from) + 1,
                    b + static_cast<std::ptrdiff_t>(to) + 1);
    else
        std::rotate(b + static_cast<std::ptrdiff_t>(to), b + static_cast<std::ptrdiff_t>(from),
                    b + static_cast<std::ptrdiff_t>(from) + 1);
    rebuild_index();
}

bool Map::rename_at(std::size_t pos, std::string_view new_key) {
    if (pos >= size()) throw std::out_of_range("Map::rename_at: position out of range");
    const std::size_t other = find_pos(new_key);
    if (other == pos) return true;
    if (other != npos) return false;
    // A shape's fields keep the shape's keys: a record renaming one becomes a plain mapping.
    unshape();
    Entry& slot = entries_[pos];
    const Key key(new_key);
    if (index_) {
        index_->pos.erase(slot.key_id());
        index_->pos.emplace(key.id(), pos);
    }
    Entry renamed(key, std::move(slot.value));
    slot = std::move(renamed);
    return true;
}

void Map::clear() {
    SlotVector gone;
    gone.swap(entries_);
    if (!has_shape_) delete index_;
    index_ = nullptr;
    shaped_ = 0;
    held_ = 0;
    prefix_ = 0;
    has_shape_ = false;
}

const Entry& Map::at(std::size_t i) const {
    if (i >= size()) throw std::out_of_range("Map::at: position out of range");
    if (held(i)) return shape_->fields_[i];
    return entries_[slot_of(i)];
}

Entry& Map::at(std::size_t i) {
    if (i >= size()) throw std::out_of_range("Map::at: position out of range");
    slot_value(i);
    return entries_[slot_of(i)];
}

// ---------------------------------------------------------------------------
// SlotVector

SlotVector::~SlotVector() {
    for (std::uint32_t i = 0; i < size_; ++i) data_[i].~Entry();
    if (!(cap_ & kInRoom)) ::operator delete(static_cast<void*>(data_));
}

void SlotVector::grow_to(std::size_t n) {
    if (n >= kInRoom) throw std::length_error("mapping with too many keys");
    auto* fresh = static_cast<Entry*>(::operator new(n * sizeof(Entry)));
    if (size_) std::memcpy(static_cast<void*>(fresh), static_cast<const void*>(data_), size_ * sizeof(Entry));
    if (!(cap_ & kInRoom)) ::operator delete(static_cast<void*>(data_));
    data_ = fresh;
    cap_ = static_cast<std::uint32_t>(n);
}

void SlotVector::reserve(std::size_t n) {
    if (n > capacity()) grow_to(n);
}

void SlotVector::insert(std::size_t pos, Entry e) {
    if (size_ == capacity()) grow();
    Entry* at = data_ + pos;
    std::memmove(static_cast<void*>(at + 1), static_cast<const void*>(at), (size_ - pos) * sizeof(Entry));
    new (at) Entry(std::move(e));
    ++size_;
}

void SlotVector::erase(std::size_t pos) {
    Entry* at = data_ + pos;
    at->~Entry();
    std::memmove(static_cast<void*>(at), static_cast<const void*>(at + 1), (size_ - pos - 1) * sizeof(Entry));
    --size_;
}

std::vector<Entry> Map::entry_list() const { return std::vector<Entry>(begin(), end()); }

void Map::reserve(std::size_t n) { entries_.reserve(n > held_by_shape() ? n - held_by_shape() : 0); }

// ---------------------------------------------------------------------------
// List

ListRef List::make() { return ListRef::adopt(new List); }

void List::insert(std::size_t pos, Value v) {
    pos = std::min(pos, items_.size());
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(pos), std::move(v));
}

void List::erase(std::size_t pos) {
    if (pos >= items_.size()) throw std::out_of_range("List::erase: position out of range");
    Value gone = std::move(items_[pos]);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(pos));
}

}  // namespace vestrel
