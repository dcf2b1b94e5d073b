// SPDX-License-Identifier: GPL-3.0-or-later
// Counts of a playlist tree, as vestrel-tool stats prints them.
#pragma once

#include <cstddef>

#include "app/document/value.h"

namespace vestrel {

struct TreeStats {
    std::size_t channels = 0;  // channel records, in _channels and bare lists
    std::size_t groups = 0;    // group keys of all group levels
    std::size_t levels = 0;    // how deep groups nest; 0 when there are none
};

TreeStats tree_stats(const Value& root);

}  // namespace vestrel
