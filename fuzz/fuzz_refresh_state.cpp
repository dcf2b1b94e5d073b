// SPDX-License-Identifier: GPL-3.0-or-later
// The refresh state a project file keeps under "_refresh": any text either
// reads as a state or fails with std::runtime_error, found in a project tree
// or given alone, and a state read writes out as text that reads back as the
// same state (the second writing is the same bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/document/file_options.h"
#include "app/refresh/refresh_state.h"

using namespace vestrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    refresh::RefreshState state;
    try {
        Value project = Value::new_map();
        project.map()->set(kRefreshStateKey, Value(text));
        std::optional<refresh::RefreshState> read = refresh::read_state(project);
        if (!read) std::abort();  // a text under the key is always a state or an error
        state = std::move(*read);
    } catch (const std::runtime_error&) {
        return 0;
    }
    for (const refresh::SnapshotEntry& e : state.entries)
        if (e.path >= state.paths.size() || !e.record) std::abort();
    const std::string first = refresh::state_to_text(state);
    refresh::RefreshState again;
    try {
        again = refresh::state_from_text(first);
    } catch (const std::runtime_error&) {
        std::abort();  // what was written must read
    }
    if (refresh::state_to_text(again) != first) std::abort();
    return 0;
}
