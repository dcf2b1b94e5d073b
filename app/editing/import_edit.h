// SPDX-License-Identifier: GPL-3.0-or-later
// Importing another playlist into the level shown: its top-level keys merged
// in (taken names get a "_{n}" suffix), one edit for the whole import.
#pragma once

#include "app/document/tree_merge.h"
#include "app/editing/edit.h"

#include <string>
#include <vector>

namespace vestrel {

class ImportEdit : public Edit {
public:
    // imported: the top level read from the file; source_name: the file's
    // name, for text().
    ImportEdit(std::vector<std::string> level_path, MapRef imported, std::string source_name = {});

    // The first run throws std::invalid_argument when the level is no group
    // level (see merge_data_with_recure_names); nothing is changed then.
    bool redo(Value& root) override;
    void undo(Value& root) override;
    std::size_t kept_bytes() const override { return kept_; }
    EditFocus focus_after_undo() const override;
    EditFocus focus_after_redo() const override;
    std::string text() const override;

    // The keys the import added to the level, in order.
    const MergedKeys& merged() const { return merged_; }

private:
    std::vector<std::string> path_;
    MapRef imported_;  // until the first run
    std::string source_name_;
    MergedKeys merged_;
    std::size_t first_row_ = 0;
    std::size_t kept_ = 0;
    bool applied_once_ = false;
};

}  // namespace vestrel
