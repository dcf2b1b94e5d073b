// SPDX-License-Identifier: GPL-3.0-or-later
// Giving the heap's free memory back to the system.
#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vestrel {

// glibc keeps freed memory in its arenas for reuse: after a big structure
// goes (a search index, a plug-in run's leftovers) the program would hold
// on to hundreds of megabytes nobody uses. Walks every arena's free lists:
// call it off the UI thread.
inline void give_back_free_heap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace vestrel
