// Whatever a plug-in function did to the tree, as one edit.
//
// Plug-in code changes the tree through live proxies, in ways no operation
// describes, so the run is recorded as a whole: a deep copy of the tree before
// it, and the tree as the run left it. Undo puts the copy's contents back into
// the root object that was there before the run (a script's own reference to
// the root, the window's data, stay the same object); redo puts back what the
// run left, the very objects it made or changed.
#pragma once

#include "app/editing/edit.h"

#include <vector>

namespace vestrel {

class SnapshotEdit : public Edit {
public:
    // before_root: the root object at the start of the run; before_copy: its
    // deep copy made then; after_root: the root after the run (the same
    // object, or another one when the run replaced the root).
    SnapshotEdit(Value before_root, Value before_copy, const Value& after_root, std::vector<std::string> level_path);

    bool redo(Value& root) override;
    void undo(Value& root) override;
    std::size_t kept_bytes() const override { return kept_; }
    EditFocus focus_after_undo() const override;
    std::string text() const override { return "Plug-in function"; }

private:
    Value before_root_, before_copy_;
    Value after_root_;
    std::vector<Entry> after_entries_;  // the root's contents after the run, when it is a mapping
    std::vector<std::string> path_;
    std::size_t kept_ = 0;
    bool applied_once_ = false;
};

// Puts another tree in the place of the root (a script assigning a new tree
// to the window's data or the list's data_root outside a plug-in run).
class ReplaceRootEdit : public Edit {
public:
    ReplaceRootEdit(Value old_root, Value new_root);

    bool redo(Value& root) override;
    void undo(Value& root) override { root = old_; }
    std::size_t kept_bytes() const override { return kept_; }
    EditFocus focus_after_undo() const override { return {}; }
    std::string text() const override { return "Replace playlist"; }

private:
    Value old_, new_;
    std::size_t kept_ = 0;
};

// Replaces the contents of a mapping with entries, keeping the mapping.
void assign_entries(Map& target, const std::vector<Entry>& entries);

}  // namespace vestrel
