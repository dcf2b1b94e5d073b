// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/document/repeat_budget.h"

#include "app/document/file_errors.h"

namespace vestrel {

// Charges each mapping or sequence a walk enters with one plus its member count: to distinct_
// normally, to repeated_ from the second meeting with a shared node until leave() ends that
// repeat.
bool RepeatBudget::enter(const Value& v) {
    const void* node = nullptr;
    std::size_t members = 1;
    long owners = 1;
    if (const Map* m = v.map()) {
        node = m;
        members += m->size();
        owners = v.map_ref().use_count();
    } else if (const List* l = v.list()) {
        node = l;
        members += l->size();
        owners = v.list_ref().use_count();
    } else {
        return false;
    }
    bool starts = false;
    // insert() fails for a node already remembered. Inside a repeat it is not tried, so nested
    // nodes return false and only the outermost one ends the repeat.
    if (!in_repeat_ && owners > 1 && !shared_.insert(node).second) {
        in_repeat_ = true;
        starts = true;
    }
    if (!in_repeat_) {
        distinct_ += members;
        return false;
    }
    repeated_ += members;
    if (repeated_ > distinct_ + kFloor)
        throw SaveError(
            "cannot write the playlist: it holds the same groups or channels in so many places that the "
            "file would grow without bound");
    return starts;
}

}  // namespace vestrel
