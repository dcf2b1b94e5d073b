// SPDX-License-Identifier: GPL-3.0-or-later
// Choosing where copied or moved rows go: a tree view over the whole
// playlist ("Top-level" standing for the root), in a pop-up with "OK" and
// "Cancel", and the copy and move that start from the rows selected.
#pragma once

#include "app/document/tree_copy_move.h"
#include "app/document/value.h"

#include <QString>
#include <QTreeWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vestrel {

class EditorCustomQListItems;
class EditorContext;
class Popup;

class GroupSelector : public QTreeWidget {
    Q_OBJECT
public:
    // Builds every group's node over data (a whole tree); only "Top-level"
    // starts open.
    explicit GroupSelector(Value data, QWidget* parent = nullptr);

    Value data;
    QTreeWidgetItem* root_item = nullptr;
    std::vector<std::string> selected_path;  // empty: the top level

    void populate_tree();
    void _add_groups(const Value& data_dict, QTreeWidgetItem* parent_node, const std::vector<std::string>& path);
    void on_select_node(QTreeWidgetItem* node);
    const std::vector<std::string>& get_selected_path() const { return selected_path; }
    void expand_all();

    // The path a node stands for (null for a node without one).
    const std::vector<std::string>* node_path(const QTreeWidgetItem* node) const;

private:
    std::vector<std::vector<std::string>> paths_;  // by the index each node carries
};

// "2 groups and 4 channels": what rows hold, for the notice after a copy or move.
QString moved_phrase(const std::vector<SelectedRow>& rows);
// The group a destination path leads to, "the top level" for the root.
QString destination_name(const std::vector<std::string>& path);

using DestinationCallback = std::function<void(std::optional<Destination>)>;

// The "Select Destination Group" pop-up over the tree emw_data. "OK" calls
// callback with the destination chosen, "Cancel" with nothing; a press
// outside closes it without calling. Returns the pop-up, already open.
Popup* select_destination_group(DestinationCallback callback, EditorCustomQListItems* editor_helper,
                                const Value& emw_data);

// Copy and move of the rows selected in the editor's list, one edit per
// accepted destination. Without a selected row a "Warning" says so.
void copy_items(EditorContext& editor);
void move_items(EditorContext& editor);
// The continuations: the rows as they were chosen and the level they are in.
void process_copy(EditorContext& editor, const std::vector<std::string>& source_path,
                  const std::vector<SelectedRow>& rows, const std::optional<Destination>& destination);
void process_move(EditorContext& editor, const std::vector<std::string>& source_path,
                  const std::vector<SelectedRow>& rows, const std::optional<Destination>& destination);

}  // namespace vestrel
