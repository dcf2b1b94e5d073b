// SPDX-License-Identifier: GPL-3.0-or-later
// Prefetching for the writers' walks over a level's channel records.
//
// A level's records lie scattered over the heap (channels of one group come
// from all over the file), and each record is three hops away from its list:
// the mapping, its entries, their texts. Walking them in order stalls on every
// hop; asking for each hop a few records ahead hides most of that.
#pragma once

#include <cstddef>
#include <vector>

#include "app/document/value.h"

namespace vestrel {

// Asks for the cache line at p; p may be null or dangling (a prefetch never
// faults). GCC 12 drops __builtin_prefetch from inlined code that reads
// through pointers like these (its mod/ref pass sees no effect), so x86 gets
// the instruction itself.
inline void prefetch_line(const void* p) noexcept {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    asm volatile("prefetcht0 (%0)" : : "r"(p));
#else
    __builtin_prefetch(p);
#endif
}

class RecordPrefetch {
public:
    explicit RecordPrefetch(const std::vector<Value>& items) : items_(items) {}

    // Call before writing item i.
    void ahead_of(std::size_t i) const {
        const std::size_t n = items_.size();
        if (i + kMapAhead < n) prefetch_line(items_[i + kMapAhead].map());
        if (i + kEntriesAhead < n)
            if (const Map* m = items_[i + kEntriesAhead].map()) m->prefetch_slots();
        if (i + kTextsAhead < n)
            if (const Map* m = items_[i + kTextsAhead].map())
                for (const Entry& en : *m)
                    if (en.value.is_string()) prefetch_line(en.value.str().data());
    }

private:
    static constexpr std::size_t kTextsAhead = 4;
    static constexpr std::size_t kEntriesAhead = 8;
    static constexpr std::size_t kMapAhead = 12;
    const std::vector<Value>& items_;
};

}  // namespace vestrel
