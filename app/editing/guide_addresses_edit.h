// SPDX-License-Identifier: GPL-3.0-or-later
// Changing the header's programme guide addresses as one undo step.
#pragma once

#include <string>
#include <vector>

#include "app/editing/edit.h"

namespace vestrel {

class GuideAddressesEdit : public Edit {
public:
    // level_path: the level shown, where the view stays after undo and redo.
    GuideAddressesEdit(std::vector<std::string> level_path, std::vector<std::string> addresses);

    bool redo(Value& root) override;
    void undo(Value& root) override;
    std::size_t kept_bytes() const override { return old_header_.size() + 64; }
    EditFocus focus_after_undo() const override { return focus_; }
    std::string text() const override { return "Change guide addresses"; }

private:
    EditFocus focus_;
    std::vector<std::string> addresses_;
    bool had_header_ = false;
    std::string old_header_;
};

}  // namespace vestrel
