// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editing/guide_addresses_edit.h"

#include "app/document/file_options.h"
#include "app/document/guide_addresses.h"

namespace vestrel {

// Replaces the guide addresses in the header of the root map as one step, keeping the whole
// earlier header string so that undo can put it back.
GuideAddressesEdit::GuideAddressesEdit(std::vector<std::string> level_path, std::vector<std::string> addresses)
    : addresses_(std::move(addresses)) {
    focus_.level_path = std::move(level_path);
}

bool GuideAddressesEdit::redo(Value& root) {
    Map* m = root.map();
    if (!m) return false;
    const Value* h = m->find(kM3uHeaderKey);
    // An absent header is told apart from an empty one, so undo can erase the key.
    had_header_ = h && h->is_string();
    old_header_ = had_header_ ? std::string(h->str()) : std::string();
    // Equal addresses end here, before anything is written.
    if (guide_addresses_of_header(old_header_) == addresses_) return false;
    set_guide_addresses(*m, addresses_);
    return true;
}

void GuideAddressesEdit::undo(Value& root) {
    Map* m = root.map();
    if (!m) return;
    if (had_header_) m->set(kM3uHeaderKey, Value(old_header_));
    else m->erase(kM3uHeaderKey);
}

}  // namespace vestrel
