// SPDX-License-Identifier: GPL-3.0-or-later
// The editor window's part of the programme guides: the keys and the
// "Guides" pop-up; the work is EditorGuides'.
#include "app/editing/guide_addresses_edit.h"
#include "app/ui/editor/editor_guides.h"
#include "app/ui/editor/editor_main_window.h"
#include "app/ui/editor/guides_popup.h"
#include "app/ui/editor/path_bar.h"

#include <QKeySequence>
#include <QShortcut>

namespace vestrel {

// Connects the editor window to the guides: it builds the EditorGuides object, gives it the list,
// the row delegate and the path bar, binds the Ctrl+G family of keys, and opens a pop-up with
// guide actions. install_guides has to run after the list view, its controller and the path bar
// exist, and before open_guides, which reads guides_ directly. Keys and pop-up share that one
// object, so both see the same filter state.
void EditorMainWindow::install_guides() {
    guides_ = new EditorGuides(*this, config_, this);
    guides_->attach(list_controller_, qobject_cast<EditorRowDelegate*>(list_view_->itemDelegate()), path_bar_);
    auto shortcut = [this](const QKeySequence& keys, std::function<void()> action) {
        auto* s = new QShortcut(keys, this);
        // The keys act only while the focus is in this window or one of its children.
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, std::move(action));
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_G), [this] { open_guides(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G), [this] { guides_->load_playlist_guides(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N),
             [this] { guides_->set_no_guide_filter(!guides_->no_guide_filter()); });
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H), [this] { guides_->time_shift_dialog(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M), [this] { guides_->match_tvg_ids(); });
}

Popup* EditorMainWindow::open_guides() {
    // The pop-up keeps these callbacks, so each checks that the window still exists before using
    // it.
    QPointer<EditorMainWindow> self(this);
    GuideActions actions;
    actions.load = [self](const QStringList& addresses) {
        if (self) self->guides_->load(addresses);
    };
    actions.load_file = [self] {
        if (self) self->guides_->choose_guide_file();
    };
    actions.no_guide = [self] {
        if (self) self->guides_->set_no_guide_filter(!self->guides_->no_guide_filter());
    };
    actions.time_shift = [self] {
        if (self) self->guides_->time_shift_dialog();
    };
    actions.match_ids = [self] {
        if (self) self->guides_->match_tvg_ids();
    };
    // The two values are read once, as the pop-up opens; the toggle above reads the filter again
    // when it runs.
    actions.no_guide_on = guides_->no_guide_filter();
    actions.loaded = guides_->loaded_text();
    return open_guides_popup(
        this, guide_address_list(document_->root()),
        [self](const QStringList& now) {
            if (self)
                self->document_->apply(
                    std::make_unique<GuideAddressesEdit>(self->list_controller_->current_path, to_std_list(now)));
        },
        actions);
}

}  // namespace vestrel
