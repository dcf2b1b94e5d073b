// SPDX-License-Identifier: GPL-3.0-or-later
// The playlist tree: a JSON-like value whose mappings keep insertion order.
//
// Mappings and sequences live behind counted handles (MapRef / ListRef, see
// node_ref.h), so a reference to a level or a record stays valid while keys
// elsewhere, or in the same level, come and go. Copying a Value copies the
// handle (same node); deep_copy() makes an independent tree. operator== compares values deeply,
// same() compares identity for mappings and sequences.
//
// Numbers keep the exact text they were read with, so a JSON file writes back
// the number it held (1.0 stays 1.0, 1e3 stays 1e3).
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "app/document/node_ref.h"

namespace vestrel {

class Map;
class List;
class Entry;
using MapRef = NodeRef<Map>;
using ListRef = NodeRef<List>;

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

    Kind kind() const noexcept { return static_cast<Kind>(tag_ & kKindBits); }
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
        return kind() == Kind::String ? text_view() : std::string_view();
    }
    std::string_view number_text() const noexcept {  // text of a Number, else empty
        return kind() == Kind::Number ? text_view() : std::string_view();
    }
    // Texts up to this long sit inside the Value; longer ones in a block.
    static constexpr std::size_t kInlineText = 11;
    bool number_is_integer() const noexcept;  // Number without '.', 'e', 'E'
    // How many Values share this text's block of its own (0 for a text held
    // inside the Value or in a reader's shared chunk): a cache keyed by a
    // long text can tell when it alone still holds it.
    inline std::uint32_t text_block_users() const noexcept;
    std::int64_t as_int() const;  // Number read as integer (throws if out of range)
    double as_double() const;     // Number read as real

    Map* map() const noexcept { return kind() == Kind::Map ? handle<Map>().get() : nullptr; }
    List* list() const noexcept { return kind() == Kind::List ? handle<List>().get() : nullptr; }
    const MapRef& map_ref() const noexcept;    // empty handle unless a Map
    const ListRef& list_ref() const noexcept;  // empty handle unless a List

    // "Empty text or absent" test used by the M3U writer and the row
    // indicators: true for null, empty String.
    bool is_empty_text() const noexcept;

    Value deep_copy() const;
    // A new mapping or sequence with the same members, the members' own
    // mappings and sequences shared with this one (other values: *this).
    Value shallow_copy() const;
    bool operator==(const Value& other) const;  // deep equality
    bool operator!=(const Value& other) const { return !(*this == other); }
    bool same(const Value& other) const noexcept;  // identity for Map/List
    // A long text's bytes, see Map::prefetch_slots. Worked out from the
    // Value alone: reading a block's own length would wait for the block.
    void prefetch_text() const noexcept {
        if (form() > kInlineText && (kind() == Kind::String || kind() == Kind::Number))
            __builtin_prefetch(reinterpret_cast<const char*>(block()) + kTextBlockHeader +
                               (form() == kInChunk ? chunk_offset() : 0));
    }

    Value(const Value& other) noexcept;
    Value(Value&& other) noexcept { steal(other); }
    Value& operator=(const Value& other) noexcept;
    Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            Value keep(std::move(other));  // other may live inside what we release
            if (kind() > Kind::Bool) release();
            steal(keep);
        }
        return *this;
    }
    ~Value() {
        if (kind() > Kind::Bool) release();
    }

private:
    // 16 bytes. The first eleven hold a text of up to kInlineText bytes, a
    // handle (MapRef / ListRef), or a long text: its block, and for a text in
    // a chunk shared by many (see TextArena) its offset and length there.
    // The tag says which: the kind in its low three bits, above them the
    // text's form (its length when inline, kInChunk or kOwnBlock).
    struct TextBlock;
    friend class TextArena;
    static constexpr std::uint8_t kKindBits = 7;
    static constexpr std::uint8_t kInChunk = 30;
    static constexpr std::uint8_t kOwnBlock = 31;
    static constexpr std::size_t kMaxChunkText = 255;       // a chunk's texts keep their length in a byte
    static constexpr std::size_t kMaxChunkOffset = 0xFFFF;  // and their offset in two
    static constexpr std::size_t kTextBlockHeader = 8;      // the block's count and length
    std::uint8_t form() const noexcept { return tag_ >> 3; }
    void set_tag(Kind k, std::uint8_t form) noexcept {
        tag_ = static_cast<std::uint8_t>(static_cast<std::uint8_t>(k) | (form << 3));
    }
    void set_kind(Kind k) noexcept {
        tag_ = static_cast<std::uint8_t>((tag_ & ~kKindBits) | static_cast<std::uint8_t>(k));
    }
    template <class T>
    const NodeRef<T>& handle() const noexcept {
        return *std::launder(reinterpret_cast<const NodeRef<T>*>(raw_));
    }
    TextBlock* block() const noexcept {
        TextBlock* b;
        std::memcpy(&b, raw_, sizeof b);
        return b;
    }
    void set_block(TextBlock* b) noexcept { std::memcpy(raw_, &b, sizeof b); }
    // A text in a chunk: its offset in bytes 8-9, its length in byte 10.
    std::uint16_t chunk_offset() const noexcept {
        std::uint16_t off;
        std::memcpy(&off, raw_ + 8, sizeof off);
        return off;
    }
    void set_in_chunk(TextBlock* chunk, std::uint16_t off, std::uint8_t len) noexcept {
        set_block(chunk);
        std::memcpy(raw_ + 8, &off, sizeof off);
        raw_[10] = len;
        set_tag(Kind::String, kInChunk);
    }
    void set_text(std::string_view s);
    Value copy_nodes(bool deep) const;
    inline std::string_view text_view() const noexcept;  // String or Number
    void release() noexcept;
    void copy_from(const Value& other) noexcept;
    // Moving relocates the bytes and leaves null behind: the handles and
    // the text block hold no pointer to themselves, so a byte copy is a
    // move. The spare word is not part of the value: it stays with the
    // object.
    void steal(Value& other) noexcept {
        std::memcpy(raw_, other.raw_, sizeof raw_);
        tag_ = other.tag_;
        other.tag_ = 0;
    }

    alignas(8) unsigned char raw_[11] = {};
    std::uint8_t tag_ = 0;  // Kind::Null
    // A word of what would be padding, for the container that holds this
    // Value (Entry keeps its key's id here). It belongs to the object, not
    // to the value: a new Value and a copy- or move-constructed one have 0,
    // assignment (copy or move) leaves the destination's word as it was.
    friend class Entry;
    std::uint32_t spare_ = 0;
};

// A long text's storage: a count, a length, then the bytes (of one text, or
// of many in a reader's chunk) and kTextReadSlack bytes more. Texts never
// change once made, so copies of a Value share the block.
struct Value::TextBlock {
    std::atomic<std::uint32_t> refs;
    std::uint32_t len;  // a block of its own: its text's length; a chunk: the room for texts
    char* data() noexcept { return reinterpret_cast<char*>(this + 1); }
    const char* data() const noexcept { return reinterpret_cast<const char*>(this + 1); }
    static TextBlock* make(std::size_t size);
    void retain() noexcept { refs.fetch_add(1, std::memory_order_relaxed); }
    void release(std::uint32_t n = 1) noexcept;
};

inline std::string_view Value::text_view() const noexcept {
    const std::uint8_t f = form();
    if (f <= kInlineText) return {reinterpret_cast<const char*>(raw_), f};
    const TextBlock* b = block();
    if (f == kInChunk) return {b->data() + chunk_offset(), raw_[10]};
    return {b->data(), b->len};
}

inline std::uint32_t Value::text_block_users() const noexcept {
    if ((kind() != Kind::String && kind() != Kind::Number) || form() != kOwnBlock) return 0;
    return block()->refs.load(std::memory_order_acquire);
}

// Packs the long texts of many records into shared chunks: a reader keeps
// one arena (one per reading thread) instead of one allocation per record.
// Texts of up to Value::kInlineText bytes stay inside their Value anyway. A
// chunk lives while any text in it does, so removing some records frees
// their texts only once the chunk's other texts are gone too. The arena may be dropped as soon as
// the texts are made; they keep the storage alive.
class TextArena {
public:
    TextArena() = default;
    ~TextArena();
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;
    // A String (or, with number set, a Number) holding a copy of s.
    Value add(std::string_view s, bool number = false);

    // Chunks grow from the first size to the last (allocation sizes, so the
    // C library's rounding adds nothing): a small file takes a small chunk.
    static constexpr std::size_t kFirstChunk = std::size_t{4} << 10;
    static constexpr std::size_t kLastChunk = std::size_t{64} << 10;
    // Texts from this long get a block of their own (a chunk's texts keep
    // their length in a byte).
    static constexpr std::size_t kOwnBlockFrom = 256;

private:
    // What a chunk's allocation holds besides texts: the C library's size
    // word, the block's header and the read slack. A chunk asks for this much
    // less than its size, so its heap chunk is exactly that size.
    static constexpr std::size_t kChunkOverhead = sizeof(std::size_t) + Value::kTextBlockHeader + Value::kTextReadSlack;
    void retire() noexcept;
    Value::TextBlock* chunk_ = nullptr;
    std::size_t used_ = 0;
    std::size_t cap_ = 0;
    std::size_t next_size_ = kFirstChunk;
    std::uint32_t prepaid_ = 0;  // references taken with the chunk, not yet given to a text
};

// A mapping key. Keys are interned: equal key texts share one stored string,
// which keeps 100,000 records with the same twelve field names small. Each
// interned key also has a 32-bit id, which is what a mapping's slot stores.
class Key {
public:
    Key() noexcept;  // the empty text; its id is 0
    explicit Key(std::string_view text);
    std::string_view view() const noexcept { return p_->text; }
    const std::string& str() const noexcept { return p_->text; }
    operator std::string_view() const noexcept { return p_->text; }
    bool operator==(const Key& o) const noexcept { return p_ == o.p_; }
    bool operator==(std::string_view s) const noexcept { return p_->text == s; }
    const std::string* ptr() const noexcept { return &p_->text; }
    std::uint32_t id() const noexcept { return p_->id; }
    // The key with that id (one that a Key has given); any thread, no lock.
    static Key from_id(std::uint32_t id) noexcept {
        const Place p = place_of(id);
        return Key(chunks_[p.chunk].load(std::memory_order_acquire) + p.index);
    }
    // The interned string for text, or nullptr when no key has that text
    // (then no mapping can hold it).
    static const std::string* find_interned(std::string_view text);
    struct Interned {
        std::string text;
        std::uint32_t id;
    };

private:
    explicit Key(const Interned* p) noexcept : p_(p) {}
    friend struct KeyTable;
    // The keys by id, in chunks that only grow in number (each one twice
    // the size of the one before) and never move: readers need no lock.
    static constexpr unsigned kFirstChunkBits = 6;
    static constexpr std::uint64_t kFirstChunk = std::uint64_t{1} << kFirstChunkBits;
    static constexpr unsigned kChunks = 33 - kFirstChunkBits;
    // Where the key with an id stands: chunk c holds kFirstChunk << c keys,
    // from id kFirstChunk * (2^c - 1) on.
    struct Place {
        unsigned chunk;
        std::uint64_t index;  // in the chunk
        std::uint64_t size;   // of the chunk
    };
    static Place place_of(std::uint32_t id) noexcept {
        const std::uint64_t v = std::uint64_t{id} + kFirstChunk;
        const auto c = static_cast<unsigned>(std::bit_width(v)) - 1 - kFirstChunkBits;
        const std::uint64_t size = kFirstChunk << c;
        return {c, v - size, size};
    }
    static std::atomic<Interned*> chunks_[kChunks];
    const Interned* p_;
};

// A mapping's slot. The key's id rides in the value's spare word, so a slot
// takes 16 bytes, as a Value does; the copy and move operations carry it along.
class Entry {
public:
    Entry() noexcept : Entry(Key(), Value()) {}  // the empty key with null
    Entry(const Key& key, Value v) noexcept : value(std::move(v)) { value.spare_ = key.id(); }
    Entry(const Entry& o) noexcept : value(o.value) { value.spare_ = o.value.spare_; }
    Entry(Entry&& o) noexcept : value(std::move(o.value)) { value.spare_ = o.value.spare_; }
    Entry& operator=(const Entry& o) noexcept {
        value = o.value;
        value.spare_ = o.value.spare_;
        return *this;
    }
    Entry& operator=(Entry&& o) noexcept {
        value = std::move(o.value);
        value.spare_ = o.value.spare_;
        return *this;
    }
    ~Entry() = default;

    Key key() const noexcept { return Key::from_id(value.spare_); }
    std::uint32_t key_id() const noexcept { return value.spare_; }

    Value value;

private:
    friend class SlotVector;
    Entry(std::uint32_t key_id, Value&& v) noexcept : value(std::move(v)) { value.spare_ = key_id; }
};

// A mapping's slots: a vector of Entries in two words (size and capacity in
// 32 bits each), so that a Map with its count fills 40 bytes. Entries move by
// copying their bytes (see Value::steal). The slots may start in room that
// their owner allocated along with itself (see use_room); they leave it for a
// block of their own once they outgrow it, and the room is never freed here.
class SlotVector {
public:
    SlotVector() noexcept = default;
    SlotVector(const SlotVector&) = delete;
    SlotVector& operator=(const SlotVector&) = delete;
    ~SlotVector();

    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return cap_ & ~kInRoom; }
    bool empty() const noexcept { return size_ == 0; }
    Entry* data() noexcept { return data_; }
    const Entry* data() const noexcept { return data_; }
    Entry* begin() noexcept { return data_; }
    Entry* end() noexcept { return data_ + size_; }
    const Entry* begin() const noexcept { return data_; }
    const Entry* end() const noexcept { return data_ + size_; }
    Entry& operator[](std::size_t i) noexcept { return data_[i]; }
    const Entry& operator[](std::size_t i) const noexcept { return data_[i]; }

    // Starts an empty vector in n slots' room that the caller owns and frees.
    void use_room(Entry* room, std::size_t n) noexcept {
        data_ = room;
        cap_ = static_cast<std::uint32_t>(n) | kInRoom;
    }
    void reserve(std::size_t n);
    void push_back(Entry e) { emplace_back(e.key_id(), std::move(e.value)); }
    void emplace_back(std::uint32_t key_id, Value&& v) {
        if (size_ == capacity()) grow();
        new (data_ + size_) Entry(key_id, std::move(v));
        ++size_;
    }
    void insert(std::size_t pos, Entry e);
    void erase(std::size_t pos);
    void swap(SlotVector& o) noexcept {
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
        std::swap(cap_, o.cap_);
    }

private:
    // The top bit of cap_: data_ is the owner's room, not a block of ours.
    static constexpr std::uint32_t kInRoom = std::uint32_t{1} << 31;
    void grow() { grow_to(size_ ? 2 * std::size_t{size_} : 1); }
    void grow_to(std::size_t n);
    Entry* data_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t cap_ = 0;
};

// The fixed fields of records that a reader makes in bulk (the M3U reader's
// twelve), shared by every record made with it, each with the shape's value
// for it: the empty text, or a text all its records share (the group-title of
// one group's channels). Such a record takes no slot for a field whose value
// is the shape's, and most of a channel's fields are: the shape answers for
// those. Shapes are made once and live as long as the program (records refer
// to them without counting).
class RecordShape {
public:
    static constexpr std::size_t kMaxKeys = 32;
    static const RecordShape* make(std::vector<Key> keys);  // at most kMaxKeys, no key twice
    // base's keys and values but text for key, made once per (base, key,
    // text) and kept for good: base itself when text is already its value
    // there, when key is none of its keys, and past a cap of shapes or text
    // length (such records then give the field a slot).
    static const RecordShape* with_text(const RecordShape* base, const Key& key, std::string_view text);
    std::size_t size() const noexcept { return fields_.size(); }
    Key key(std::size_t i) const noexcept { return fields_[i].key(); }
    const Value& value(std::size_t i) const noexcept { return fields_[i].value; }  // always a String

private:
    explicit RecordShape(std::vector<Key> keys);
    friend class Map;
    bool holds(std::size_t i, const Value& v) const noexcept {  // v is field i's value in this shape
        return v.is_string() && v.str() == fields_[i].value.str();
    }
    std::vector<Entry> fields_;  // each key with its value
};

// Insertion-ordered mapping with O(1) look-up by key.
//
// A record made by make_record() starts with its shape's keys, in the
// shape's order; those whose value is the shape's hold no slot until
// something asks for a value it may change (find() or at() on a mutable
// mapping, operator[], set()). Order, size and contents are the same as if
// every field had its slot. As after set() of a new key, such a request may
// move the mapping's values: pointers and references taken from it before
// are then invalid.
class Map {
public:
    static MapRef make();
    // A record whose first fields will be shape's keys, appended in order
    // with append_new(); room for `room` fields whose values are not the shape's,
    // in the Map's own allocation.
    static MapRef make_record(const RecordShape* shape, std::size_t room);

    std::size_t size() const noexcept { return entries_.size() + held_by_shape(); }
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
    // Gives the entry at pos the key new_key where it stands: the order and
    // the value stay. False, and no change, when another entry has new_key.
    bool rename_at(std::size_t pos, std::string_view new_key);
    void clear();

    const Entry& at(std::size_t i) const;
    Entry& at(std::size_t i);  // change values through it, never keys
    // The entries in order, as a copy.
    std::vector<Entry> entry_list() const;

    // Walks the entries in order (those held by the shape included).
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = const Entry*;
        using reference = const Entry&;
        const_iterator() = default;
        const Entry& operator*() const noexcept { return (shaped_ & 1) ? *field_ : *slot_; }
        const Entry* operator->() const noexcept { return &**this; }
        const_iterator& operator++() noexcept {
            if (!left_) {
                ++slot_;
                return *this;
            }
            if (!(shaped_ & 1)) ++slot_;
            shaped_ >>= 1;
            ++field_;
            // Past the last field the shape holds the rest are all slots.
            left_ = shaped_ ? left_ - 1 : 0;
            return *this;
        }
        const_iterator operator++(int) noexcept {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const const_iterator& o) const noexcept { return slot_ == o.slot_ && left_ == o.left_; }
        bool operator!=(const const_iterator& o) const noexcept { return !(*this == o); }

    private:
        friend class Map;
        const Entry* slot_ = nullptr;   // the next entry with a slot
        const Entry* field_ = nullptr;  // the shape's entry at the current position
        std::uint32_t shaped_ = 0;      // held-by-shape bits from the current position on
        std::uint32_t left_ = 0;        // shape positions left while some are held by it
    };
    const_iterator begin() const noexcept;
    const_iterator end() const noexcept;

    void reserve(std::size_t n);

    // For walks over many records scattered in memory: asks the processor
    // for the record's slots, and (once those are near) for the texts of its
    // first `texts` slots, a few records ahead of the one being worked on.
    void prefetch_slots() const noexcept {
        // The lines after the first may lie past the slots: worked out as
        // numbers, as pointers they would be undefined (and null + 64 for a
        // record with no slot at all).
        const std::uintptr_t p = reinterpret_cast<std::uintptr_t>(entries_.data());
        if (!p) return;
        __builtin_prefetch(reinterpret_cast<const void*>(p));
        __builtin_prefetch(reinterpret_cast<const void*>(p + 64));
        __builtin_prefetch(reinterpret_cast<const void*>(p + 128));
    }
    void prefetch_texts(std::size_t texts) const noexcept {
        const std::size_t n = texts < entries_.size() ? texts : entries_.size();
        for (std::size_t i = 0; i < n; ++i) entries_[i].value.prefetch_text();
    }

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
    // A record's room for slots comes in the Map's own allocation (see
    // make_record), so the one size that delete could pass is not the
    // allocation's: free without a size.
    static void operator delete(void* p) noexcept { ::operator delete(p); }

private:
    struct Impl;
    friend class List;
    friend class NodeRef<Map>;
    std::size_t held_by_shape() const noexcept { return held_; }
    // Logical position of key, or npos.
    std::size_t find_pos(std::string_view key) const;
    std::size_t find_pos(std::uint32_t key_id) const;
    // Slot index of a logical position that has a slot.
    std::size_t slot_of(std::size_t pos) const noexcept {
        const std::uint32_t below = pos < 32 ? shaped_ & ((std::uint32_t{1} << pos) - 1) : shaped_;
        return pos - static_cast<std::size_t>(__builtin_popcount(below));
    }
    bool held(std::size_t pos) const noexcept { return pos < prefix_ && ((shaped_ >> pos) & 1); }
    template <class Same>
    const Entry* find_in_record(Same same, std::size_t* held_pos) const;
    Value* slot_value(std::size_t pos);  // gives a field held by the shape its slot first
    void unshape();                      // every field gets its slot; a plain mapping from then on
    void push_slot(const Key& key, Value v);
    void rebuild_index();
    static void free_pending(std::vector<Value>& pending);
    SlotVector entries_;  // fields with a slot, in order
    union {
        Impl* index_;               // built only for larger plain mappings
        const RecordShape* shape_;  // a record's shape
    };
    std::uint32_t shaped_ = 0;  // bit i: the shape holds field i (its value is the shape's)
    std::uint8_t held_ = 0;     // bits set in shaped_
    std::uint8_t prefix_ = 0;   // the first prefix_ positions are the shape's keys
    bool has_shape_ = false;
    std::atomic<std::uint32_t> refs_{1};  // see NodeRef
    friend class Value;
};

class List {
public:
    static ListRef make();
    List() = default;
    ~List();                                   // frees deep nesting without deep recursion
    List(const List& o) : items_(o.items_) {}  // a new node: its own count
    List& operator=(const List& o) {
        items_ = o.items_;
        return *this;
    }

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
    friend class NodeRef<List>;
    std::vector<Value> items_;
    std::atomic<std::uint32_t> refs_{1};  // see NodeRef
};

}  // namespace vestrel
