// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/editor/guides_popup.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/document/guide_addresses.h"
#include "app/ui/common/popup.h"

namespace vestrel {

// Edits a list of guide addresses in a widget and shows it in a pop-up. The rows of the list
// widget are the only state: the buttons change them, and addresses() reads them back trimmed,
// without blanks or repeats. OK and Cancel just emit signals, which open_guides_popup ties to
// closing the pop-up and, for a changed list, to apply. add_actions puts further buttons into the
// same layout; they take the list the way OK does before running their own action. The methods
// that change rows end with update_buttons(), so that the buttons fit the current row.
GuidesEditor::GuidesEditor(const QStringList& addresses, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* hint =
        new QLabel(tr("Programme guide (XMLTV) addresses or files, in the order they are tried. "
                      "Double-click one to edit it."));
    hint->setWordWrap(true);
    layout->addWidget(hint);
    list_ = new QListWidget;
    list_->setObjectName("guide_addresses");
    list_->setAccessibleName(tr("Guide addresses"));
    for (const QString& a : addresses) add_address(a);
    layout->addWidget(list_, 1);
    auto* row = new QHBoxLayout;
    add_ = new QPushButton(tr("Add"));
    // From here on update_buttons() no longer returns early, as it takes remove_ to stand for all
    // four buttons. up_ and down_ must therefore be made before anything changes the list or its
    // current row.
    remove_ = new QPushButton(tr("Remove"));
    up_ = new QPushButton(tr("Up"));
    down_ = new QPushButton(tr("Down"));
    // The row's buttons say what they act on, which the list beside them shows.
    add_->setAccessibleName(tr("Add address"));
    remove_->setAccessibleName(tr("Remove address"));
    up_->setAccessibleName(tr("Move address up"));
    down_->setAccessibleName(tr("Move address down"));
    for (QPushButton* b : {add_, remove_, up_, down_}) row->addWidget(b);
    row->addStretch(1);
    auto* cancel = new QPushButton(tr("Cancel"));
    auto* ok = new QPushButton(tr("OK"));
    ok->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(ok);
    layout->addLayout(row);
    connect(add_, &QPushButton::clicked, this, [this] {
        // The new row is blank and has to be made current first, since editItem works on the
        // current item. Left blank, it does no harm: addresses() drops it.
        add_address(QString());
        list_->setCurrentRow(list_->count() - 1);
        list_->editItem(list_->currentItem());
    });
    connect(remove_, &QPushButton::clicked, this, [this] { remove_selected(); });
    connect(up_, &QPushButton::clicked, this, [this] { move_selected(-1); });
    connect(down_, &QPushButton::clicked, this, [this] { move_selected(1); });
    connect(ok, &QPushButton::clicked, this, &GuidesEditor::accepted);
    connect(cancel, &QPushButton::clicked, this, &GuidesEditor::rejected);
    // Covers a change of the current row only. A row appended below the current one leaves that
    // row's number alone yet makes "Down" possible, which is why the editing methods also call
    // update_buttons() themselves.
    connect(list_, &QListWidget::currentRowChanged, this, [this] { update_buttons(); });
    update_buttons();
}

void GuidesEditor::add_address(const QString& text) {
    auto* item = new QListWidgetItem(text);
    // List items are not editable by default; without this flag neither the double-click nor the
    // editItem call of "Add" would open an editor.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    list_->addItem(item);
    update_buttons();
}

void GuidesEditor::remove_selected() {
    const int row = list_->currentRow();
    if (row < 0) return;
    // takeItem hands the item over to the caller, so it must be deleted here.
    delete list_->takeItem(row);
    // The row that moves up into the gap becomes current, or the new last one if the end was
    // removed: with three rows, removing row 2 leaves two, and min(2, 1) selects row 1.
    if (list_->count()) list_->setCurrentRow(std::min(row, list_->count() - 1));
    update_buttons();
}

void GuidesEditor::move_selected(int by) {
    const int row = list_->currentRow();
    const int to = row + by;
    // The test of row is needed besides those of to: with nothing selected row is -1, and a move
    // by 1 gives 0, which looks like a valid target.
    if (row < 0 || to < 0 || to >= list_->count()) return;
    QListWidgetItem* item = list_->takeItem(row);
    // After the take, to is already the final index: A, B, C with A moved by 1 becomes B, C and
    // then B, A, C.
    list_->insertItem(to, item);
    list_->setCurrentRow(to);
    update_buttons();
}

void GuidesEditor::update_buttons() {
    if (!remove_) return;  // the list is filled before the buttons exist
    const int row = list_->currentRow();
    remove_->setEnabled(row >= 0);
    up_->setEnabled(row > 0);
    down_->setEnabled(row >= 0 && row + 1 < list_->count());
}

QStringList GuidesEditor::addresses() const {
    QStringList out;
    for (int i = 0; i < list_->count(); ++i) {
        // One attribute holds them all, joined with ","; a comma inside an
        // entry makes two addresses, as a reader would take them.
        for (const QString& piece : list_->item(i)->text().split(',')) {
            const QString a = piece.trimmed();
            // The first occurrence keeps its place, since the order is the order of trying: rows
            // "a, b" and "b" give a, b.
            if (!a.isEmpty() && !out.contains(a)) out << a;
        }
    }
    return out;
}

QStringList guide_address_list(const Value& root) {
    QStringList out;
    for (const std::string& a : guide_addresses(root)) out << QString::fromStdString(a);
    return out;
}

std::vector<std::string> to_std_list(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& a : list) out.push_back(a.toStdString());
    return out;
}

namespace {

// The row of guide actions under the list.
void add_actions(GuidesEditor* editor, Popup* popup, const QStringList& addresses,
                 const std::function<void(QStringList)>& apply, const GuideActions& actions) {
    auto* layout = qobject_cast<QVBoxLayout*>(editor->layout());
    if (!layout) return;
    auto* loaded = new QLabel(actions.loaded.isEmpty() ? GuidesEditor::tr("No guide is loaded.")
                                                       : GuidesEditor::tr("Loaded: %1").arg(actions.loaded));
    loaded->setObjectName("loaded_guides");
    loaded->setWordWrap(true);
    auto* row = new QHBoxLayout;
    // Takes the list as OK does, then runs what the button is for.
    auto hook = [&](const QString& text, const char* name, std::function<void(const QStringList&)> run) {
        auto* b = new QPushButton(text);
        b->setObjectName(name);
        row->addWidget(b);
        // The slot holds copies, because the click comes long after add_actions and its references
        // are gone.
        QObject::connect(b, &QPushButton::clicked, popup, [popup, editor, addresses, apply, run] {
            // Read before dismiss(), as the pop-up is set to be deleted once dismissed. The list
            // is applied before run, so the action starts from the new addresses.
            const QStringList now = editor->addresses();
            popup->dismiss();
            if (now != addresses) apply(now);
            run(now);
        });
    };
    if (actions.load)
        hook(GuidesEditor::tr("Load guides"), "load_guides", [f = actions.load](const QStringList& a) { f(a); });
    if (actions.load_file)
        hook(GuidesEditor::tr("Load guide file\u2026"), "load_guide_file",
             [f = actions.load_file](const QStringList&) { f(); });
    if (actions.no_guide)
        hook(actions.no_guide_on ? GuidesEditor::tr("Show every channel") : GuidesEditor::tr("No guide"), "no_guide",
             [f = actions.no_guide](const QStringList&) { f(); });
    if (actions.time_shift)
        hook(GuidesEditor::tr("Time shift\u2026"), "time_shift", [f = actions.time_shift](const QStringList&) { f(); });
    if (actions.match_ids)
        hook(GuidesEditor::tr("Match tvg-id\u2026"), "match_ids", [f = actions.match_ids](const QStringList&) { f(); });
    row->addStretch(1);
    // The layout holds the hint at 0, the list at 1 and the editor's buttons at 2. Inserting at 2
    // and then 3 puts the label and the actions between the list and those buttons, which end up
    // at 4.
    layout->insertWidget(2, loaded);
    layout->insertLayout(3, row);
}

}  // namespace

Popup* open_guides_popup(QWidget* parent, const QStringList& addresses, std::function<void(QStringList)> apply,
                         const GuideActions& actions) {
    auto* editor = new GuidesEditor(addresses);
    auto* popup = new Popup(GuidesEditor::tr("Guides"), editor, {0.6, 0.55});
    add_actions(editor, popup, addresses, apply, actions);
    popup->set_delete_on_dismiss(true);
    QObject::connect(editor, &GuidesEditor::rejected, popup, &Popup::dismiss);
    QObject::connect(editor, &GuidesEditor::accepted, popup, [popup, editor, addresses, apply] {
        const QStringList now = editor->addresses();
        popup->dismiss();
        // Order counts in this comparison, so swapping two addresses is a change; an unchanged
        // list makes no edit.
        if (now != addresses) apply(now);
    });
    popup->open(parent ? parent->window() : nullptr);
    editor->list()->setFocus();
    return popup;
}

}  // namespace vestrel
