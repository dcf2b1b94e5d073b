// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/editor/group_selector.h"

#include "app/document/group_titles.h"
#include "app/document/file_options.h"
#include "app/editing/copy_move_items_edit.h"
#include "app/editing/playlist_document.h"
#include "app/ui/common/notice.h"
#include "app/ui/common/popup.h"
#include "app/ui/editor/editor_context.h"
#include "app/ui/editor/editor_custom_listitems.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

namespace vestrel {

namespace {
// Shows the groups of a playlist as a tree, lets the user pick one, and copies or moves the
// selected rows there in a single edit. Each tree node holds an index into paths_, through which
// the current node becomes selected_path. copy_items and move_items first take the selection and
// its level, then open the picker; its answer goes to process, which checks for a refusal, applies
// the edit and reports the result. process_copy and process_move enter at that last step, with the
// destination already known.
constexpr int kPathRole = Qt::UserRole + 1;
}

GroupSelector::GroupSelector(Value data_, QWidget* parent) : QTreeWidget(parent), data(std::move(data_)) {
    setHeaderHidden(true);
    setColumnCount(1);
    setUniformRowHeights(true);
    // Following the current item rather than clicks means that moving with the arrow keys chooses
    // a group too.
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { on_select_node(current); });
    populate_tree();
}

void GroupSelector::populate_tree() {
    // Nodes and paths_ are emptied together, because the nodes hold positions in paths_; clearing
    // one alone would pair nodes with the wrong paths.
    clear();
    paths_.clear();
    root_item = new QTreeWidgetItem(QStringList{QCoreApplication::translate("vestrel::GroupSelector", "Top-level")});
    // Index 0 belongs to the empty path, the top level, which is stored first so that the
    // positions line up.
    root_item->setData(0, kPathRole, 0);
    paths_.emplace_back();
    // The item has to be in the tree before setExpanded can have an effect on it.
    invisibleRootItem()->addChild(root_item);
    _add_groups(data, root_item, {});
    root_item->setExpanded(true);
}

void GroupSelector::_add_groups(const Value& data_dict, QTreeWidgetItem* parent_node,
                                const std::vector<std::string>& path) {
    const Map* level = data_dict.map();
    if (!level) return;
    QList<QTreeWidgetItem*> nodes;
    for (const Entry& e : *level) {
        // The level's own channels and the playlist header are entries of the map but not groups.
        // The empty path tells the header test that this is the top level.
        if (e.key() == kChannelsKey || is_m3u_header_entry(path.empty(), e)) continue;
        std::vector<std::string> child_path = path;
        child_path.emplace_back(e.key().view());
        auto* node = new QTreeWidgetItem(QStringList{QString::fromStdString(e.key().str())});
        // The index is taken just before its path is added, so it is that path's position. For
        // News with World inside, followed by Sport, the order is: 0 top level, 1 News, 2
        // News/World, 3 Sport.
        node->setData(0, kPathRole, int(paths_.size()));
        paths_.push_back(child_path);
        nodes.append(node);
        // A bare channel list or a value of another kind is a node without children.
        if (e.value.is_map()) _add_groups(e.value, node, child_path);
    }
    parent_node->addChildren(nodes);
}

// Null for no node, for a node without a number and for an index outside paths_. The pointer leads
// into paths_, so it must not be kept across populate_tree.
const std::vector<std::string>* GroupSelector::node_path(const QTreeWidgetItem* node) const {
    if (!node) return nullptr;
    bool ok = false;
    const int i = node->data(0, kPathRole).toInt(&ok);
    return ok && i >= 0 && std::size_t(i) < paths_.size() ? &paths_[std::size_t(i)] : nullptr;
}

// The path is copied. When no node is current, the last choice stays.
void GroupSelector::on_select_node(QTreeWidgetItem* node) {
    if (const std::vector<std::string>* p = node_path(node)) selected_path = *p;
}

void GroupSelector::expand_all() {
    // Every node below "Top-level".
    if (root_item) expandRecursively(indexFromItem(root_item));
}

Popup* select_destination_group(DestinationCallback callback, EditorCustomQListItems* editor_helper,
                                const Value& emw_data) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setSpacing(5);
    column->setContentsMargins(5, 5, 5, 5);
    auto* selector = new GroupSelector(emw_data, content);
    selector->setObjectName(QStringLiteral("group_selector"));
    selector->setAccessibleName(QCoreApplication::translate("vestrel::GroupSelector", "Destination group"));
    column->addWidget(selector, 1);
    auto* buttons = new QWidget(content);
    buttons->setFixedHeight(40);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    auto* ok = new QPushButton(QCoreApplication::translate("vestrel::GroupSelector", "OK"), buttons);
    auto* cancel = new QPushButton(QCoreApplication::translate("vestrel::GroupSelector", "Cancel"), buttons);
    for (QPushButton* b : {ok, cancel}) {
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        row->addWidget(b, 1);
    }
    column->addWidget(buttons);

    auto* popup = new Popup(QCoreApplication::translate("vestrel::GroupSelector", "Select Destination Group"), content,
                            SizeHint{0.8, 0.8});
    QObject::connect(ok, &QPushButton::clicked, popup, [popup, selector, callback] {
        // The destination is read while the selector is still there, before the pop-up that
        // contains it is dismissed.
        const Destination dest = make_destination(selector->data, selector->get_selected_path());
        // Dismissed before the callback runs, so a notice that the callback shows does not share
        // the screen with the picker.
        popup->dismiss();
        if (callback) callback(dest);
    });
    QObject::connect(cancel, &QPushButton::clicked, popup, [popup, callback] {
        popup->dismiss();
        // Cancel also answers, with no destination, so the caller learns that the choice was given
        // up.
        if (callback) callback(std::nullopt);
    });
    QWidget* window = nullptr;
    if (editor_helper) {
        // The host is the editor's when the list has a context, else the window of the list's
        // parent widget; with neither, open gets null.
        if (EditorContext* c = editor_helper->context()) window = c->popup_host();
        else if (auto* w = qobject_cast<QWidget*>(editor_helper->parent())) window = w->window();
    }
    popup->open(window);
    return popup;
}

// Rows of another type are not counted: two groups, three channels and one other row give the
// phrase for 2 and 3.
QString moved_phrase(const std::vector<SelectedRow>& rows) {
    std::size_t groups = 0, channels = 0;
    for (const SelectedRow& r : rows) {
        if (r.item_type == "group") ++groups;
        else if (r.item_type == "channel") ++channels;
    }
    return items_phrase(groups, channels);
}

QString destination_name(const std::vector<std::string>& path) {
    // An empty path is the top level, while a path ending in an empty key is a group without a
    // name, so the two get different texts. News/World gives "World".
    if (path.empty()) return QCoreApplication::translate("vestrel::GroupSelector", "the top level");
    return path.back().empty() ? QCoreApplication::translate("vestrel::GroupSelector", "(no name)")
                               : QString::fromStdString(path.back());
}

namespace {

// Takes the rows in list order, with what the edit needs from each, so the later steps don't
// depend on the list's items.
std::vector<SelectedRow> selected_rows(const EditorCustomQListItems& list) {
    std::vector<SelectedRow> rows;
    for (const CustomListItem& item : list.items)
        if (item.selected) rows.push_back({item.item_type, item.data(), item.node() != nullptr});
    return rows;
}

void process(EditorContext& editor, const std::vector<std::string>& source_path, const std::vector<SelectedRow>& rows,
             const std::optional<Destination>& destination, bool move) {
    // No destination means that the picker was cancelled.
    if (!destination) return;
    std::vector<WorkItem> items = collect_items(rows);
    const Value& root = editor.document()->root();
    // Asked before anything is changed, and while items is still whole: it is moved into the edit
    // below.
    if (auto why = copy_move_refusal(root, source_path, items, destination->path, move)) {
        editor.show_popup(QCoreApplication::translate("vestrel::GroupSelector", "Notice"),
                          QString::fromStdString(*why));
        return;
    }
    const QString what = moved_phrase(rows);
    // One edit for the whole selection; the document's change rebuilds the
    // list, and one that changed nothing still shows the level anew.
    if (!editor.document()->apply(
            std::make_unique<CopyMoveItemsEdit>(source_path, std::move(items), destination->path, move))) {
        editor.list_controller()->populate_list();
        return;
    }
    // Both placeholders are filled in one pass, so a group name that itself contains "%1" appears
    // as typed.
    if (!what.isEmpty())
        editor.show_notice(
            (move ? QCoreApplication::translate("vestrel::GroupSelector", "%1 moved to %2 \u2014 Ctrl+Z undoes")
                  : QCoreApplication::translate("vestrel::GroupSelector", "%1 copied to %2 \u2014 Ctrl+Z undoes"))
                .arg(what, destination_name(destination->path)));
}

void start(EditorContext& editor, bool move) {
    EditorCustomQListItems* list = editor.list_controller();
    if (!list) return;
    // Collected before the picker opens; an empty selection is answered with a warning instead of
    // a picker.
    std::vector<SelectedRow> rows = selected_rows(*list);
    if (rows.empty()) {
        show_message_popup(QCoreApplication::translate("vestrel::GroupSelector", "Warning"),
                           QCoreApplication::translate("vestrel::GroupSelector", "No items selected."),
                           SizeHint{0.5, 0.3}, editor.popup_host());
        return;
    }
    // Taken now: the pop-up is modal, so neither can change before it closes.
    const std::vector<std::string> source = list->current_path;
    // The list goes with its screen, and leaves it once the screen is going.
    QPointer<EditorCustomQListItems> guard(list);
    // The callback owns its copies of the path and the rows, so it can run after this function has
    // returned.
    select_destination_group(
        [guard, source, rows = std::move(rows), move](std::optional<Destination> dest) {
            if (!guard || !guard->context()) return;
            process(*guard->context(), source, rows, dest, move);
        },
        list, editor.document()->root());
}

}  // namespace

void copy_items(EditorContext& editor) { start(editor, false); }

void move_items(EditorContext& editor) { start(editor, true); }

// For callers that already have a destination: the same checks, edit and notice as after the
// picker.
void process_copy(EditorContext& editor, const std::vector<std::string>& source_path,
                  const std::vector<SelectedRow>& rows, const std::optional<Destination>& destination) {
    process(editor, source_path, rows, destination, false);
}

void process_move(EditorContext& editor, const std::vector<std::string>& source_path,
                  const std::vector<SelectedRow>& rows, const std::optional<Destination>& destination) {
    process(editor, source_path, rows, destination, true);
}

}  // namespace vestrel
