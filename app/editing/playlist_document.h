// SPDX-License-Identifier: GPL-3.0-or-later
// The one owner of an open playlist.
//
// PlaylistDocument holds the tree's root, the file it was read from, whether
// that file is being created, and the undo history with its clean state. The
// editor window, its list view, the plug-in bindings and vestrel-tool all hold
// a pointer to the document, never a second handle to the root: whoever
// replaces the root does it here, so every view sees the same tree.
//
// Every change of the tree goes through apply() (an Edit) or through a
// plug-in run bracketed by begin_snapshot() / end_snapshot(); each ends in
// changed(), after which views rebuild from the tree. undo() and redo()
// change the tree the same way and also leave a focus (the level and rows the
// edit touched) for the view to take with take_focus().
//
// Lifetime: made by open() once the file has been read, so a window is only
// ever built around a playlist that exists in memory; destroyed with the
// window (or the tool run) that owns it. Used on one thread.
#pragma once

#include "app/document/file_options.h"
#include "app/document/value.h"
#include "app/editing/edit.h"
#include "app/editing/edit_history.h"

#include <QObject>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vestrel {

class RunSnapshot;

class PlaylistDocument : public QObject {
    Q_OBJECT
public:
    // Reads file_path (an empty tree when is_new or when nothing is there).
    // Throws LoadError, whose what() is the whole "Error loading file: ..." text.
    static std::unique_ptr<PlaylistDocument> open(const std::string& file_path, bool is_new,
                                                  const FileOptions& options = {});

    // A document over a tree already in memory (tests, benchmarks, a list
    // view made without a window); clean from the start.
    explicit PlaylistDocument(Value root = Value::new_map(), std::string file_path = {}, bool is_new = false,
                              QObject* parent = nullptr);
    ~PlaylistDocument() override;

    const Value& root() const { return root_; }
    // The root as a mapping (null when a script made it something else).
    MapRef root_map() const { return root_.map_ref(); }

    const std::string& file_path() const { return file_path_; }
    void set_file_path(std::string path) { file_path_ = std::move(path); }
    bool is_new() const { return is_new_; }
    void set_is_new(bool v) { is_new_ = v; }

    // Applies an edit and records it. False (and nothing recorded, no
    // changed()) when the edit found nothing to change. During a plug-in run
    // the edit is applied but not recorded on its own: the run's snapshot
    // holds it.
    bool apply(std::unique_ptr<Edit> edit);

    // Puts another tree in the root's place: an edit of its own, or part of
    // the plug-in run in progress.
    void replace_root(Value new_root);

    bool can_undo() const { return history_.can_undo(); }
    bool can_redo() const { return history_.can_redo(); }
    bool undo();
    bool redo();
    // Where the last undo or redo happened, once; empty after other changes.
    std::optional<EditFocus> take_focus();
    // After apply() of an edit that tells what it did to the rows of its
    // level: its redo focus, which says so. Taken once, like the focus.
    std::optional<EditFocus> take_row_changes();

    // A plug-in function run. begin_snapshot() notes the tree (the view's
    // level path given for the focus); end_snapshot() records the run as one
    // edit when the tree differs from the note, and emits changed() either
    // way, since a run may have touched what the view shows. Nested calls
    // count: only the outermost pair records.
    void begin_snapshot(std::vector<std::string> level_path = {});
    bool end_snapshot();
    bool in_snapshot() const { return snapshot_depth_ > 0; }

    // Unsaved changes: the history is away from its clean position.
    bool is_modified() const { return !history_.is_clean(); }
    // After a successful save (or a fresh read) this state is the file's.
    void mark_saved();

    // A change of the tree made outside the history (tests; nothing in the
    // program does this): listeners rebuild, nothing is recorded.
    void notify_changed();

    EditHistory& history() { return history_; }
    const EditHistory& history() const { return history_; }

signals:
    // The tree changed (an edit, an undo or redo, a plug-in run, a new root).
    void changed();
    // The modified state flipped.
    void modified_changed(bool modified);

private:
    void after_change(bool was_modified);
    bool step(bool forward);  // one undo (false) or redo (true)

    Value root_;
    std::string file_path_;
    bool is_new_ = false;
    EditHistory history_;
    std::optional<EditFocus> focus_;
    std::optional<EditFocus> row_changes_;

    int snapshot_depth_ = 0;
    std::unique_ptr<RunSnapshot> snapshot_;  // the tree as the run in progress found it
    std::vector<std::string> snapshot_path_;
};

}  // namespace vestrel
