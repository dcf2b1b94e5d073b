#include "app/editing/playlist_document.h"

#include "app/document/emw_file_utils.h"
#include "app/document/row_identity.h"
#include "app/document/tree_disposal.h"
#include "app/editing/snapshot_edit.h"

namespace vestrel {

namespace {

// The list stamps these into the rows of every level it shows (and again
// each time): a run that only showed levels changed no document.
bool is_stamp(const Entry& e) {
    static const std::uint32_t unique_id = Key(kUniqueIdField).id(), display_name = Key(kDisplayNameField).id();
    return e.key_id() == unique_id || e.key_id() == display_name;
}

// Equal values with the keys of every mapping in the same order, the list's
// stamps aside: key order is part of the document (a run that only reorders
// groups changed it), which Value's dictionary-like == does not see.
bool same_document(const Value& a, const Value& b) {
    if (a.same(b)) return true;
    if (a.kind() != b.kind()) return false;
    if (const Map* x = a.map()) {
        const Map& y = *b.map();
        auto i = x->begin(), j = y.begin();
        const auto x_end = x->end(), y_end = y.end();
        for (;; ++i, ++j) {
            while (i != x_end && is_stamp(*i)) ++i;
            while (j != y_end && is_stamp(*j)) ++j;
            if (i == x_end || j == y_end) return i == x_end && j == y_end;
            if (i->key_id() != j->key_id() || !same_document(i->value, j->value)) return false;
        }
    }
    if (const List* x = a.list()) {
        const List& y = *b.list();
        if (x->size() != y.size()) return false;
        for (std::size_t i = 0; i < x->size(); ++i)
            if (!same_document((*x)[i], y[i])) return false;
        return true;
    }
    return a == b;
}

}  // namespace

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
        Value root, snapshot_root, snapshot_copy;
        std::deque<std::unique_ptr<Edit>> edits;
    };
    dispose_later(Held{std::move(root_), std::move(snapshot_root_), std::move(snapshot_copy_), history_.take_all()});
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
    after_change(was_modified);
    return true;
}

std::optional<EditFocus> PlaylistDocument::take_focus() {
    std::optional<EditFocus> f = std::move(focus_);
    focus_.reset();
    return f;
}

void PlaylistDocument::begin_snapshot(std::vector<std::string> level_path) {
    if (snapshot_depth_++ > 0) return;
    snapshot_root_ = root_;
    snapshot_copy_ = root_.deep_copy();
    snapshot_path_ = std::move(level_path);
}

bool PlaylistDocument::end_snapshot() {
    if (snapshot_depth_ == 0) return false;
    if (--snapshot_depth_ > 0) return false;
    const bool was_modified = is_modified();
    const bool differs = !root_.same(snapshot_root_) || !same_document(root_, snapshot_copy_);
    Value before_root = std::move(snapshot_root_), before_copy = std::move(snapshot_copy_);
    snapshot_root_ = {};
    snapshot_copy_ = {};
    focus_.reset();
    if (differs) {
        auto edit = std::make_unique<SnapshotEdit>(std::move(before_root), std::move(before_copy), root_,
                                                   std::move(snapshot_path_));
        edit->redo(root_);  // marks it applied: the run was its first application
        history_.push(std::move(edit));
    } else {
        dispose_later(std::move(before_copy));  // a copy of the whole tree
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
