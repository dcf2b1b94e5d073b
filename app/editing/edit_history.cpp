// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editing/edit_history.h"

#include "app/document/tree_disposal.h"

namespace vestrel {

void EditHistory::drop(std::unique_ptr<Edit> edit) {
    if (edit && edit->kept_bytes() >= kFreeElsewhereBytes) dispose_later(std::move(edit));
}

void EditHistory::push(std::unique_ptr<Edit> edit) {
    if (!edit) return;
    // The edits that could have been redone are gone for good.
    while (edits_.size() > position_) {
        kept_ -= edits_.back()->kept_bytes();
        drop(std::move(edits_.back()));
        edits_.pop_back();
    }
    if (clean_ > std::ptrdiff_t(position_)) clean_ = -1;
    kept_ += edit->kept_bytes();
    edits_.push_back(std::move(edit));
    ++position_;
    trim();
}

const Edit* EditHistory::undo(Value& root) {
    if (!can_undo()) return nullptr;
    Edit* e = edits_[--position_].get();
    e->undo(root);
    return e;
}

const Edit* EditHistory::redo(Value& root) {
    if (!can_redo()) return nullptr;
    Edit* e = edits_[position_++].get();
    e->redo(root);
    return e;
}

void EditHistory::clear() {
    edits_.clear();
    position_ = 0;
    clean_ = 0;
    kept_ = 0;
}

std::deque<std::unique_ptr<Edit>> EditHistory::take_all() {
    std::deque<std::unique_ptr<Edit>> all = std::move(edits_);
    clear();
    return all;
}

void EditHistory::set_budget(std::size_t bytes) {
    budget_ = bytes;
    trim();
}

void EditHistory::trim() {
    // Oldest first; the newest edit stays whatever it costs. Edits that can
    // be redone are dropped only with the older ones, never before them.
    while (kept_ > budget_ && edits_.size() > 1 && position_ > 0) {
        kept_ -= edits_.front()->kept_bytes();
        drop(std::move(edits_.front()));
        edits_.pop_front();
        --position_;
        clean_ = clean_ > 0 ? clean_ - 1 : -1;
    }
}

}  // namespace vestrel
