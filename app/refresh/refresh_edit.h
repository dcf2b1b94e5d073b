// SPDX-License-Identifier: GPL-3.0-or-later
// Accepting a refresh's review: one undoable edit.
#pragma once

#include "app/editing/edit.h"
#include "app/refresh/refresh_engine.h"

#include <memory>
#include <vector>

namespace vestrel::refresh {

// Puts the refreshed tree's contents into the root (the same root object),
// and back on undo: the levels and records of the tree before are not
// touched by the refresh, so undo gives back exactly that tree.
class RefreshEdit : public Edit {
public:
    RefreshEdit(const Value& root, Value refreshed, std::size_t changed_rows);

    bool redo(Value& root) override;
    void undo(Value& root) override;
    std::size_t kept_bytes() const override { return kept_; }
    EditFocus focus_after_undo() const override { return {}; }
    std::string text() const override;

private:
    std::vector<Entry> before_, after_;
    std::size_t rows_ = 0;
    std::size_t kept_ = 0;
};

// The edit for PlaylistDocument::apply: the review's rows as ticked applied
// to the document's tree (the one result was made from).
std::unique_ptr<Edit> make_refresh_edit(const Value& root, const RefreshResult& result,
                                        const std::vector<ReviewRow>& rows);

}  // namespace vestrel::refresh
