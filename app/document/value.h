// The playlist tree: a JSON-like value whose mappings keep insertion order.
//
// Mappings and sequences live behind shared handles (MapRef / ListRef), so a
// reference to a level or a record stays valid while keys elsewhere, or in the
// same level, come and go. Copying a Value copies the handle (same node);
// deep_copy() makes an independent tree. operator== compares values deeply,
// same() compares identity for mappings and sequences.
//
// Numbers keep the exact text they were read with, so a JSON file writes back
// the number it held (1.0 stays 1.0, 1e3 stays 1e3).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vestrel {

class Map;
class List;
using MapRef = std::shared_ptr<Map>;
using ListRef = std::shared_ptr<List>;

enum class Kind : std::uint8_t { Null, Bool, Number, String, Map, List };

// The deepest nesting the playlist files take, the root counting as depth 0:
// the JSON reader refuses deeper values and the writers refuse to write them,
// so whatever is saved opens again (and the recursive writers stay far from
// the stack's end on trees a plug-in nested without bound).
inline constexpr std::size_t kMaxFileDepth = 1000;

class Value {
public:
    Value() noexcept;                // null
    Value(std::nullptr_t) noexcept;  // null
    Value(bool b) noexcept;
    Value(const char* s);
    Value(std::string_view s);
    Value(const std::string& s);
    Value(std::string&& s);
    Value(MapRef m);      // a null handle gives a null value
    Value(ListRef l);     // a null handle gives a null value
    Value(int) = delete;  // say number()/integer() explicitly

    static Value number(std::string_view json_text);  // kept verbatim
    static Value integer(std::int64_t n);
    static Value real(double d);  // shortest text that reads back the same
    static Value new_map();
    static Value new_list();

    Kind kind() const noexcept { return kind_; }
    bool is_null() const noexcept { return kind() == Kind::Null; }
    bool is_bool() const noexcept { return kind() == Kind::Bool; }
    bool is_number() const noexcept { return kind() == Kind::Number; }
    bool is_string() const noexcept { return kind() == Kind::String; }
    bool is_map() const noexcept { return kind() == Kind::Map; }
    bool is_list() const noexcept { return kind() == Kind::List; }

    bool as_bool() const noexcept;  // false unless a true Bool
    // The text of a String or Number may be read in 16-byte blocks: up to
    // kTextReadSlack bytes after its end are readable (their values are
    // unspecified). Writers use it to copy texts without per-byte tails.
    static constexpr std::size_t kTextReadSlack = 15;
    std::string_view str() const noexcept {  // text of a String, else empty
        return kind_ == Kind::String ? text_view() : std::string_view();
    }
    std::string_view number_text() const noexcept {  // text of a Number, else empty
        return kind_ == Kind::Number ? text_view() : std::string_view();
    }
    bool number_is_integer() const noexcept;  // Number without '.', 'e', 'E'
    std::int64_t as_int() const;              // Number read as integer (throws if out of range)
    double as_double() const;                 // Number read as real

    Map* map() const noexcept { return kind_ == Kind::Map ? map_.get() : nullptr; }
    List* list() const noexcept { return kind_ == Kind::List ? list_.get() : nullptr; }
    const MapRef& map_ref() const noexcept;    // empty handle unless a Map
    const ListRef& list_ref() const noexcept;  // empty handle unless a List

    // "Empty text or absent" test used by the M3U writer and the row
    // indicators: true for null, empty String.
    bool is_empty_text() const noexcept;

    Value deep_copy() const;
    bool operator==(const Value& other) const;  // deep equality
    bool operator!=(const Value& other) const { return !(*this == other); }
    bool same(const Value& other) const noexcept;  // identity for Map/List

    Value(const Value& other) noexcept;
    Value(Value&& other) noexcept { steal(other); }
    Value& operator=(const Value& other) noexcept;
    Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            Value keep(std::move(other));  // other may live inside what we release
            if (kind_ > Kind::Bool) release();
            steal(keep);
        }
        return *this;
    }
    ~Value() {
        if (kind_ > Kind::Bool) release();
    }

private:
    // 24 bytes: texts of up to 16 bytes sit inline, longer ones in one
    // shared, immutable heap block; mappings and sequences are handles.
    struct TextBlock;
    friend class TextPack;
    // A long text: a slice of a shared block (several texts of one record
    // may share one block, see TextPack).
    struct Slice {
        TextBlock* block;
        std::uint32_t off;
        std::uint32_t len;
    };
    static constexpr std::uint8_t kHeapText = 0xFF;
    void set_text(std::string_view s);
    static constexpr std::size_t kTextBlockHeader = 4;  // the block's reference count
    std::string_view text_view() const noexcept {       // String or Number
        if (small_len_ == kHeapText)
            return {reinterpret_cast<const char*>(heap_.block) + kTextBlockHeader + heap_.off, heap_.len};
        return {small_, small_len_};
    }
    void release() noexcept;
    void copy_from(const Value& other) noexcept;
    // Moving relocates the three words and leaves null behind: the handles
    // and the text slice hold no pointer to themselves, so a byte copy is a
    // move.
    void steal(Value& other) noexcept {
        std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(Value));
        other.kind_ = Kind::Null;
        other.small_len_ = 0;
        other.bool_ = false;
    }

    union {
        MapRef map_;
        ListRef list_;
        Slice heap_;
        char small_[16];
    };
    Kind kind_ = Kind::Null;
    std::uint8_t small_len_ = 0;  // inline text length, or kHeapText
    bool bool_ = false;
};

// Packs several long texts into one shared allocation: a reader makes one
// pack per record instead of one allocation per field. Texts of up to 16
// bytes stay inside their Value anyway. The pack may be dropped as soon as
// the texts are made; they keep the storage alive.
class TextPack {
public:
    // max_texts, when known, is how many long texts will be added: the
    // references are then taken in one step instead of one per text.
    explicit TextPack(std::size_t total_bytes, std::size_t max_texts = 0);
    ~TextPack();
    TextPack(const TextPack&) = delete;
    TextPack& operator=(const TextPack&) = delete;
    // A String (or, with number set, a Number) holding a copy of s.
    // The texts added must fit into total_bytes.
    Value add(std::string_view s, bool number = false);

private:
    Value::TextBlock* block_ = nullptr;
    std::size_t used_ = 0;
    std::size_t cap_ = 0;
    std::uint32_t prepaid_ = 0;
};

// A mapping key. Keys are interned: equal key texts share one stored string,
// which keeps 100,000 records with the same twelve field names small.
class Key {
public:
    Key() noexcept;
    explicit Key(std::string_view text);
    std::string_view view() const noexcept { return *p_; }
    const std::string& str() const noexcept { return *p_; }
    operator std::string_view() const noexcept { return *p_; }
    bool operator==(const Key& o) const noexcept { return p_ == o.p_; }
    bool operator==(std::string_view s) const noexcept { return *p_ == s; }
    const std::string* ptr() const noexcept { return p_; }
    // The interned string for text, or nullptr when no key has that text
    // (then no mapping can hold it).
    static const std::string* find_interned(std::string_view text);

private:
    const std::string* p_;
};

struct Entry {
    Key key;
    Value value;
};

// Insertion-ordered mapping with O(1) look-up by key.
class Map {
public:
    static MapRef make();

    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return size() == 0; }

    bool contains(std::string_view key) const;
    // Position of key in the order, or npos.
    std::size_t index_of(std::string_view key) const;
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    Value* find(std::string_view key);  // nullptr when absent
    const Value* find(std::string_view key) const;
    Value get(std::string_view key, const Value& fallback = {}) const;

    // Setting a key that exists keeps its place; a new key goes last.
    void set(std::string_view key, Value v);
    Value& operator[](std::string_view key);  // inserts null last if absent
    // Inserts (or moves an existing key) so that it stands at position pos.
    void insert_at(std::size_t pos, std::string_view key, Value v);
    bool erase(std::string_view key);  // keeps the order of the rest
    void erase_at(std::size_t pos);
    void move(std::size_t from, std::size_t to);  // reorders one entry
    void clear();

    const Entry& at(std::size_t i) const;
    Entry& at(std::size_t i);  // change values through it, never keys
    const std::vector<Entry>& entries() const noexcept { return entries_; }
    std::vector<Entry>::const_iterator begin() const noexcept { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const noexcept { return entries_.end(); }

    void reserve(std::size_t n);

    // Fast paths for readers that build fresh records: a pre-made key skips
    // the intern table. append_new() requires that key is not yet present.
    void set(const Key& key, Value v);
    void append_new(const Key& key, Value v);
    Value* find(const Key& key);
    const Value* find(const Key& key) const;

    Map();
    Map(const Map&) = delete;
    Map& operator=(const Map&) = delete;
    ~Map();

private:
    struct Impl;
    std::size_t find_pos(std::string_view key) const;
    std::size_t find_pos(const std::string* interned) const;
    void rebuild_index();
    std::vector<Entry> entries_;
    std::unique_ptr<Impl> index_;  // built only for larger mappings
    friend class Value;
};

class List {
public:
    static ListRef make();
    List() = default;
    ~List();  // frees deep nesting without deep recursion
    List(const List&) = default;
    List& operator=(const List&) = default;

    std::size_t size() const noexcept { return items_.size(); }
    bool empty() const noexcept { return items_.empty(); }
    Value& operator[](std::size_t i) { return items_[i]; }
    const Value& operator[](std::size_t i) const { return items_[i]; }
    void push_back(Value v) { items_.push_back(std::move(v)); }
    void insert(std::size_t pos, Value v);
    void erase(std::size_t pos);
    void clear() { items_.clear(); }
    void reserve(std::size_t n) { items_.reserve(n); }
    std::vector<Value>& items() noexcept { return items_; }
    const std::vector<Value>& items() const noexcept { return items_; }
    std::vector<Value>::const_iterator begin() const noexcept { return items_.begin(); }
    std::vector<Value>::const_iterator end() const noexcept { return items_.end(); }

private:
    std::vector<Value> items_;
};

}  // namespace vestrel
