// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/editor/emw_items_utils.h"

#include "app/document/item_editing.h"
#include "app/document/row_identity.h"
#include "app/editing/item_edits.h"
#include "app/editing/playlist_document.h"
#include "app/editing/remove_items_edit.h"
#include "app/ui/common/box_layout.h"
#include "app/ui/common/popup.h"
#include "app/ui/editor/add_channel_dialog.h"
#include "app/ui/editor/editor_context.h"
#include "app/ui/editor/editor_custom_listitems.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace vestrel::emw_items_utils {

namespace {

// The window the pop-ups cover: the editor's, else the program's.
QWidget* host_of(EditorCustomQListItems& editor_helper) {
    if (EditorContext* c = editor_helper.context()) return c->popup_host();
    return main_window();
}

// Shows the message through the editor's context when there is one, else as a pop-up over the main
// window. The quoted context name is the key for finding translations, so renaming it would lose
// them.
void notice(EditorCustomQListItems& editor_helper, const QString& message) {
    if (EditorContext* c = editor_helper.context())
        c->show_popup(QCoreApplication::translate("vestrel::EditorCustomQListItems", "Notice"), message);
    else
        show_message_popup(QCoreApplication::translate("vestrel::EditorCustomQListItems", "Notice"), message,
                           SizeHint{0.4, 0.3}, host_of(editor_helper));
}

// A list without a context counts as light.
bool dark_mode_of(EditorCustomQListItems& editor_helper) {
    EditorContext* c = editor_helper.context();
    return c ? c->dark_mode() : false;
}

// Applies an edit; when it changed nothing the level is still shown anew.
bool apply_or_rebuild(EditorCustomQListItems& editor_helper, std::unique_ptr<Edit> edit) {
    // True means the document changed, and that change already rebuilds the list; filling it here
    // as well would do the work twice.
    if (editor_helper.document()->apply(std::move(edit))) return true;
    editor_helper.populate_list();
    return false;
}

// The row of the level shown that is the group key (-1 when none is).
int group_row_index(const EditorCustomQListItems& editor_helper, const std::string& key) {
    for (std::size_t i = 0; i < editor_helper.items.size(); ++i) {
        const CustomListItem& row = editor_helper.items[i];
        // Channel rows are passed over first, so a channel whose record holds the same text under
        // "key" can't be taken for the group.
        if (row.item_type != "group") continue;
        const Value* k = row.data()->find("key");
        // Keys are compared as text, whatever kind of value the record holds. The first match
        // wins, and its index counts all rows: with two channels above it, the first group is row
        // 2.
        if (k && value_as_text(*k) == key) return int(i);
    }
    return -1;
}

// False both for an unselected group and for one that is not on the level shown.
bool group_row_selected(const EditorCustomQListItems& editor_helper, const std::string& key) {
    const int row = group_row_index(editor_helper, key);
    return row >= 0 && editor_helper.items[std::size_t(row)].selected;
}

QPushButton* button(const QString& text, const char* name) {
    auto* b = new QPushButton(text);
    // The object name stays the same in every language, unlike the text, so style sheets and
    // findChild can rely on it.
    b->setObjectName(QString::fromLatin1(name));
    b->setFixedHeight(40);
    b->setFocusPolicy(Qt::NoFocus);  // the input keeps the keys: Enter answers OK
    return b;
}

// A name pop-up: its input, and its OK / Save and Cancel buttons.
struct NamePopup {
    Popup* popup;
    QLineEdit* input;
    QPushButton* ok;
    QPushButton* cancel;
};

// Builds the pop-up without opening it, so that the caller can connect OK and Enter before the
// user can reach them.
NamePopup make_new_group_popup() {
    auto* content = new QWidget;
    auto* column = new BoxLayout(BoxLayout::Orientation::Vertical, content);
    column->setSpacing(10);
    column->set_padding(10);
    auto* input = new QLineEdit;
    input->setObjectName(QStringLiteral("group_name"));
    input->setPlaceholderText(QCoreApplication::translate("vestrel::EditorCustomQListItems", "Group name"));
    input->setFixedHeight(40);
    column->add_widget(input, SizeHint{1.0, std::nullopt});
    auto* row = new QWidget;
    row->setFixedHeight(40);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(5);
    QPushButton* ok = button(QCoreApplication::translate("vestrel::EditorCustomQListItems", "OK"), "ok");
    QPushButton* cancel = button(QCoreApplication::translate("vestrel::EditorCustomQListItems", "Cancel"), "cancel");
    // Equal stretch splits the row evenly: at 405 pixels wide, less the 5 of spacing, each button
    // gets 200.
    line->addWidget(ok, 1);
    line->addWidget(cancel, 1);
    column->add_widget(row, SizeHint{1.0, std::nullopt});
    auto* popup = new Popup(QCoreApplication::translate("vestrel::EditorCustomQListItems", "New Group"), content,
                            SizeHint{0.4, 0.4}, true);
    return {popup, input, ok, cancel};
}

// The same pieces as the new-group pop-up, but the input starts with the old name and the buttons
// are stacked in the column itself, not side by side in a row.
NamePopup make_rename_popup(const QString& old_name) {
    auto* content = new QWidget;
    auto* column = new BoxLayout(BoxLayout::Orientation::Vertical, content);
    column->setSpacing(10);
    column->set_padding(10);
    auto* input = new QLineEdit(old_name);
    input->setObjectName(QStringLiteral("group_name"));
    input->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);  // takes the height left
    column->add_widget(input, SizeHint{1.0, 1.0});
    QPushButton* save = button(QCoreApplication::translate("vestrel::EditorCustomQListItems", "Save"), "save");
    QPushButton* cancel = button(QCoreApplication::translate("vestrel::EditorCustomQListItems", "Cancel"), "cancel");
    column->add_widget(save, SizeHint{1.0, std::nullopt});
    column->add_widget(cancel, SizeHint{1.0, std::nullopt});
    auto* popup = new Popup(QCoreApplication::translate("vestrel::EditorCustomQListItems", "Rename group"), content,
                            SizeHint{0.6, 0.4}, true);
    return {popup, input, save, cancel};
}

// The shared last step of both name pop-ups. Only Cancel is connected here; the caller connects
// its own answer first.
void open_with_focus(const NamePopup& p, QWidget* host) {
    QObject::connect(p.cancel, &QPushButton::clicked, p.popup, &Popup::dismiss);
    p.popup->open(host);
    p.input->setFocus();
    // With the whole text selected, typing replaces the old name at once, while an arrow key keeps
    // it for a small correction.
    p.input->selectAll();
}

}  // namespace

// The work happens in the dialog's callback, which may run after the list is gone, hence the
// QPointer instead of the reference.
void add_channel(EditorCustomQListItems& editor_helper) {
    QPointer<EditorCustomQListItems> list(&editor_helper);
    auto* dialog =
        new AddChannelDialog(nullptr, dark_mode_of(editor_helper), [list](const MapRef& record, const MapRef&) {
            // No list or no record: the callback ends without an edit.
            if (!list || !record) return;
            // Read when the dialog answers, not when it opens. The one copy serves both the new
            // record and the edit, so the record is made for the very level it is added to.
            const std::vector<std::string> path = list->current_path;
            apply_or_rebuild(*list, std::make_unique<AddChannelEdit>(path, new_channel_record(*record, path)));
        });
    dialog->open(host_of(editor_helper));
}

AddChannelDialog* edit_channel(EditorCustomQListItems& editor_helper, const MapRef& channel) {
    QPointer<EditorCustomQListItems> list(&editor_helper);
    auto* dialog =
        new AddChannelDialog(channel, dark_mode_of(editor_helper), [list](const MapRef& record, const MapRef& edited) {
            if (!list || !record) return;
            // The second record decides the kind of edit: set, it is the channel to change and the
            // first record holds its new content; null, there is nothing to change and the first
            // record is added.
            if (edited) {
                apply_or_rebuild(*list,
                                 std::make_unique<EditChannelEdit>(list->current_path, Value(edited), Value(record)));
            } else {
                // Opened on an empty record: a new channel, without a group-title.
                apply_or_rebuild(*list, std::make_unique<AddChannelEdit>(list->current_path, Value(record)));
            }
        });
    dialog->open(host_of(editor_helper));
    return dialog;
}

Popup* add_group(EditorCustomQListItems& editor_helper) {
    // Tested before the pop-up opens, so nobody types a name that cannot be used. Callers get null
    // in that case.
    if (!editor_helper.get_current_data().is_map()) {
        // A bare channel list has no place for groups.
        notice(editor_helper, QString::fromUtf8(kNoGroupsInChannelList));
        return nullptr;
    }
    QPointer<EditorCustomQListItems> list(&editor_helper);
    NamePopup p = make_new_group_popup();
    // Both the list and the pop-up are watched; the input is kept as a plain pointer because it
    // lives inside the pop-up, so the pop-up check has to come before any use of it.
    QPointer<Popup> popup(p.popup);
    QLineEdit* input = p.input;
    auto ok = [list, popup, input] {
        if (!list || !popup) return;
        // Outer spaces don't count: "  News " becomes "News", and a name of spaces only is treated
        // as empty.
        const std::string name = input->text().trimmed().toStdString();
        if (name.empty()) return;  // stays open
        const Value level = list->get_current_data();
        // The level is fetched again on OK and checked with the name. The refusals that show a
        // notice return without dismissing, so the user can correct the text and try again.
        switch (check_new_group_name(level, name)) {
        case GroupNameRefusal::Reserved: notice(*list, QString::fromUtf8(kReservedGroupName)); return;
        case GroupNameRefusal::NotAGroupLevel: notice(*list, QString::fromUtf8(kNoGroupsInChannelList)); return;
        case GroupNameRefusal::Exists:
            // An existing name changes nothing, silently.
            list->populate_list();
            popup->dismiss();
            return;
        default: break;
        }
        // The result is not needed: either way the list is shown anew and the pop-up closes.
        apply_or_rebuild(*list, std::make_unique<AddGroupEdit>(list->current_path, name));
        popup->dismiss();
    };
    // The button and Enter run the same code. With the pop-up as the context object, Qt drops both
    // connections when it is destroyed.
    QObject::connect(p.ok, &QPushButton::clicked, p.popup, ok);
    QObject::connect(p.input, &QLineEdit::returnPressed, p.popup, ok);
    open_with_focus(p, host_of(editor_helper));
    return p.popup;
}

Popup* rename_group(EditorCustomQListItems& editor_helper, const MapRef& group_dict) {
    // Without a record there is nothing to rename, so no pop-up opens. A record without a "name"
    // still opens one, with an empty input.
    if (!group_dict) return nullptr;
    const Value* name = group_dict->find("name");
    const std::string old_key = name ? value_as_text(*name) : std::string();
    QPointer<EditorCustomQListItems> list(&editor_helper);
    NamePopup p = make_rename_popup(QString::fromStdString(old_key));
    QPointer<Popup> popup(p.popup);
    QLineEdit* input = p.input;
    // old_key is captured by value, so the edit still knows which entry to rename after rebuilt
    // rows have replaced the record it was read from.
    auto save = [list, popup, input, old_key] {
        if (!list || !popup) return;
        const std::string new_key = input->text().trimmed().toStdString();
        const std::vector<std::string> path = list->current_path;
        // Old and new key are checked against the level as it is in the document now, at the same
        // path that the edit will use.
        switch (check_group_rename(level_at(list->data_root(), path), old_key, new_key)) {
        case GroupNameRefusal::Reserved: notice(*list, QString::fromUtf8(kReservedGroupName)); return;
        case GroupNameRefusal::Exists:
            // Taking that key would replace the other entry's content.
            notice(*list, QString::fromUtf8(kGroupNameTaken).arg(QString::fromStdString(new_key)));
            return;
        case GroupNameRefusal::None: {
            // The rows remember their selection by identity, which the new
            // name changes: a selected group stays selected on its row.
            const bool was_selected = group_row_selected(*list, old_key);
            // The selection must be read before the edit, while the row still has its old key.
            // Afterwards only the new key finds it: a selected "News" renamed to "World" is looked
            // up as "World" and selected again. When the edit changed nothing, the selection is
            // left alone.
            if (apply_or_rebuild(*list, std::make_unique<RenameGroupEdit>(path, old_key, new_key)) && was_selected)
                if (const int row = group_row_index(*list, new_key); row >= 0) list->set_row_selected(row, true);
            break;
        }
        default: list->populate_list(); break;  // empty or unchanged: nothing to do
        }
        // Reached after a rename and after an answer that needs none; the two refusals above
        // return earlier and leave the pop-up open.
        popup->dismiss();
    };
    QObject::connect(p.ok, &QPushButton::clicked, p.popup, save);
    QObject::connect(p.input, &QLineEdit::returnPressed, p.popup, save);
    open_with_focus(p, host_of(editor_helper));
    return p.popup;
}

// Applies the edit directly, not through apply_or_rebuild, so a false result leaves the rows on
// screen untouched.
bool remove_channel(EditorCustomQListItems& editor_helper, const MapRef& channel_data) {
    if (!channel_data) return false;
    // A target names either a channel or a group: false with the record for a channel, its key
    // left empty.
    std::vector<RemoveItemsEdit::Target> targets{{false, {}, Value(channel_data)}};
    return editor_helper.document()->apply(
        std::make_unique<RemoveItemsEdit>(editor_helper.current_path, std::move(targets)));
}

bool remove_group(EditorCustomQListItems& editor_helper, const std::string& group_key) {
    // The other form of target: true with the key for a group, its record left empty.
    std::vector<RemoveItemsEdit::Target> targets{{true, group_key, {}}};
    return editor_helper.document()->apply(
        std::make_unique<RemoveItemsEdit>(editor_helper.current_path, std::move(targets)));
}

bool remove_channel_recursive(EditorCustomQListItems& editor_helper, const MapRef& channel_data) {
    // Even without a record the list is filled again, so callers can count on a fresh list
    // whatever the result.
    if (!channel_data) {
        editor_helper.populate_list();
        return false;
    }
    return apply_or_rebuild(
        editor_helper, std::make_unique<RemoveChannelRecursiveEdit>(editor_helper.current_path, Value(channel_data)));
}

// The edit gets only the key and no path, so the level shown has no say in which group is removed.
bool remove_group_recursive(EditorCustomQListItems& editor_helper, const std::string& group_key) {
    return apply_or_rebuild(editor_helper, std::make_unique<RemoveGroupRecursiveEdit>(group_key));
}

}  // namespace vestrel::emw_items_utils
