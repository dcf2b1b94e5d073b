// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editing/playlist_document.h"

#include "app/document/emw_file_utils.h"
#include "app/document/tree_disposal.h"
#include "app/editing/snapshot_edit.h"

namespace vestrel {

std::unique_ptr<PlaylistDocument> PlaylistDocument::open(const std::string& file_path, bool is_new,
                                                         const FileOptions& options) {
    MapRef root = load_file(file_path, is_new, options);
    if (!root) root = Map::make();
    return std::make_unique<PlaylistDocument>(Value(std::move(root)), file_path, is_new);
}

PlaylistDocument::PlaylistDocument(Value root, std::string file_path, bool is_new, QObject* parent)
    : QObject(parent), root_(std::move(root)), file_path_(std::move(file_path)), is_new_(is_new) {}

PlaylistDocument::~PlaylistDocument() {
    // Closing or replacing a big playlist must not freeze the window: the
    // tree, a run's copy and the history (whose edits may hold whole trees)
    // are freed off this thread. Nothing here is reachable from anywhere else
    // but through counted handles.
    struct Held {
        Value root;
        std::unique_ptr<RunSnapshot> snapshot;
        std::deque<std::unique_ptr<Edit>> edits;
    };
    dispose_later(Held{std::move(root_), std::move(snapshot_), history_.take_all()});
}

void PlaylistDocument::after_change(bool was_modified) {
    emit changed();
    if (is_modified() != was_modified) emit modified_changed(is_modified());
}

bool PlaylistDocument::apply(std::unique_ptr<Edit> edit) {
    if (!edit) return false;
    if (in_snapshot()) {
        // Inside a plug-in run the run's snapshot records it with the rest of
        // the run; views still rebuild at once.
        if (!edit->redo(root_)) return false;
        emit changed();
        return true;
    }
    const bool was_modified = is_modified();
    if (!edit->redo(root_)) return false;
    focus_.reset();
    row_changes_.reset();
    if (edit->tells_row_changes()) {
        EditFocus f = edit->focus_after_redo();
        if (f.tells_row_changes()) row_changes_ = std::move(f);
    }
    history_.push(std::move(edit));
    after_change(was_modified);
    return true;
}

void PlaylistDocument::replace_root(Value new_root) {
    if (new_root.same(root_)) return;
    if (in_snapshot()) {
        // The run's snapshot takes it back with everything else the run did.
        root_ = std::move(new_root);
        return;
    }
    apply(std::make_unique<ReplaceRootEdit>(root_, std::move(new_root)));
}

bool PlaylistDocument::undo() { return step(false); }
bool PlaylistDocument::redo() { return step(true); }

bool PlaylistDocument::step(bool forward) {
    if (in_snapshot() || !(forward ? history_.can_redo() : history_.can_undo())) return false;
    const bool was_modified = is_modified();
    const Edit* e = forward ? history_.redo(root_) : history_.undo(root_);
    focus_ = forward ? e->focus_after_redo() : e->focus_after_undo();
    row_changes_.reset();
    after_change(was_modified);
    return true;
}

std::optional<EditFocus> PlaylistDocument::take_row_changes() {
    std::optional<EditFocus> f = std::move(row_changes_);
    row_changes_.reset();
    return f;
}

std::optional<EditFocus> PlaylistDocument::take_focus() {
    std::optional<EditFocus> f = std::move(focus_);
    focus_.reset();
    return f;
}

void PlaylistDocument::begin_snapshot(std::vector<std::string> level_path) {
    if (snapshot_depth_++ > 0) return;
    snapshot_ = std::make_unique<RunSnapshot>(root_);
    snapshot_path_ = std::move(level_path);
}

bool PlaylistDocument::end_snapshot() {
    if (snapshot_depth_ == 0) return false;
    if (--snapshot_depth_ > 0) return false;
    const bool was_modified = is_modified();
    std::unique_ptr<RunSnapshot> snapshot = std::move(snapshot_);
    // A plug-in that moved channels to another group cannot be expected to
    // know the M3U writer reads their place from group-title.
    snapshot->retitle_moved_channels(root_);
    std::unique_ptr<SnapshotEdit> edit = snapshot->finish(root_, std::move(snapshot_path_));
    snapshot.reset();
    snapshot_path_.clear();
    focus_.reset();
    const bool differs = edit != nullptr;
    if (differs) {
        edit->redo(root_);  // marks it applied: the run was its first application
        history_.push(std::move(edit));
    }
    after_change(was_modified);
    return differs;
}

void PlaylistDocument::mark_saved() {
    const bool was_modified = is_modified();
    history_.set_clean();
    if (was_modified) emit modified_changed(false);
}

void PlaylistDocument::notify_changed() { emit changed(); }

}  // namespace vestrel
