// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/editor/editor_main_window.h"

#include "app/document/heap_trim.h"
#include "app/document/emw_file_utils.h"
#include "app/document/row_identity.h"
#include "app/document/file_names.h"
#include "app/document/tree_merge.h"
#include "app/editing/bulk_edit_channels_edit.h"
#include "app/editing/import_edit.h"
#include "app/editing/remove_items_edit.h"
#include "app/editing/reorder_items_edit.h"
#include "app/plugins/plugin_manager.h"
#include "app/settings/config_manager.h"
#include "app/ui/common/emw_icon_button.h"
#include "app/ui/common/notice.h"
#include "app/ui/common/popup.h"
#include "app/ui/editor/add_channel_dialog.h"
#include "app/ui/editor/dropdown_menu_popup.h"
#include "app/ui/editor/editor_guides.h"
#include "app/ui/editor/emw_items_utils.h"
#include "app/editing/guide_addresses_edit.h"
#include "app/ui/editor/group_selector.h"
#include "app/ui/editor/guides_popup.h"
#include "app/ui/editor/path_bar.h"
#include "app/ui/editor/preview_pane.h"
#include "app/ui/editor/search_bar.h"
#include "app/refresh/refresh_state.h"
#include "app/ui/editor/source_refresh.h"
#include "app/ui/file_dialog/file_dialog.h"

#include <QThreadPool>
#include <QApplication>
#include <QComboBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QFileInfo>
#include <QUrl>
#include <QKeySequence>
#include <QResizeEvent>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <stdexcept>

namespace vestrel {

namespace {

// Read when a file is read or written, so a change of the setting counts
// from the next one.
FileOptions file_options_of(const ConfigManager* config) {
    FileOptions o;
    o.lossless = read_flag(config, ConfigKey::lossless);
    o.record_room = 2;  // populate_list stamps _unique_id and _display_name into every record shown
    return o;
}

}  // namespace

EditorMainWindow::EditorMainWindow(const std::string& file_path, bool is_new, ConfigManager* config,
                                   PluginManager* plugin_manager, QWidget* parent)
    // A file that cannot be read ends the construction here, before any
    // widget exists: the caller shows the error and stays where it was.
    : EditorMainWindow(PlaylistDocument::open(file_path, is_new, file_options_of(config)), config, plugin_manager,
                       parent) {}

EditorMainWindow::EditorMainWindow(std::unique_ptr<PlaylistDocument> document, ConfigManager* config,
                                   PluginManager* plugin_manager, QWidget* parent)
    : ThemedScreen(QStringLiteral("editor"), parent),
      config_(config),
      plugin_manager_(plugin_manager),
      document_(document ? std::move(document) : std::make_unique<PlaylistDocument>()) {
    dark_mode_ = read_flag(config_, ConfigKey::dark_mode);
    style_manager().set_style(dark_mode_);
    style_ = style_manager().get_style();

    main_layout_ = new BoxLayout(BoxLayout::Orientation::Horizontal, this);
    main_layout_->setSpacing(kSpacing);
    main_layout_->set_padding(kSpacing);

    setup_ui();
    // The rows were just built with this very style: colour the screen and
    // the toolbar without building them a second time.
    apply_theme(false);

    // Keys of the editor: the shortcuts live while the editor (or a widget
    // inside it, the list) has the focus, not while a pop-up's field has it.
    auto shortcut = [this](const QKeySequence& keys, bool (EditorMainWindow::*action)()) {
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, [this, action] { (this->*action)(); });
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), &EditorMainWindow::undo);
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &EditorMainWindow::redo);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Y), &EditorMainWindow::redo);

    install_file_shortcuts();
    install_editing_shortcuts();
    new PlayActions(this);

    connect(document_.get(), &PlaylistDocument::modified_changed, this, [this] { update_title(); });
}

EditorMainWindow::~EditorMainWindow() {
    // The list outlives this destructor (a child, deleted by QObject's): it
    // must not reach the screen meanwhile.
    if (list_controller_) list_controller_->set_context(nullptr);
    if (resize_event_) FrameScheduler::instance().cancel(resize_event_);
    if (watched_window_) watched_window_->removeEventFilter(this);
}

EditorMainWindow* EditorMainWindow::create(const std::string& file_path, bool is_new, ConfigManager* config,
                                           PluginManager* plugin_manager, QString* error, QWidget* parent) {
    try {
        std::unique_ptr<PlaylistDocument> document = PlaylistDocument::open(file_path, is_new, file_options_of(config));
        return new EditorMainWindow(std::move(document), config, plugin_manager, parent);
    } catch (const LoadError& e) {
        if (error) *error = QString::fromUtf8(e.what());  // already "Error loading file: ..."
    } catch (const std::exception& e) {
        if (error) *error = tr("Error loading file: %1").arg(QString::fromUtf8(e.what()));
    }
    return nullptr;
}

IconButton* EditorMainWindow::make_button(const char* icon) {
    auto* b = new IconButton(QString::fromLatin1(icon), button_panel_);
    b->setFixedHeight(kButtonHeight);
    b->setFocusPolicy(Qt::NoFocus);  // keys belong to the list
    return b;
}

void EditorMainWindow::setup_ui() {
    list_view_ = new EditorListView(this);
    list_model_ = new EditorListModel(list_view_);
    list_view_->setAccessibleName(tr("Playlist"));

    button_panel_ = new QWidget(this);

    // In toolbar order, each with its action; every action runs on release
    // (clicked fires on a release over the button).
    const std::pair<const char*, std::function<void()>> buttons[kToolbarButtonCount] = {
        {"app/icons/add.png", [this] { add_popup(); }},
        {"app/icons/remove.png", [this] { delete_selected(); }},
        {"app/icons/copy.png", [this] { open_copy_move_menu(); }},
        {"app/icons/select.png", [this] { select_dialog(); }},
        {"app/icons/icon_up.png", [this] { reorder_selected_items("up"); }},
        {"app/icons/icon_down.png", [this] { reorder_selected_items("down"); }},
        {"app/icons/theme.png", [this] { toggle_theme(); }},
        {"app/icons/plugins.png", [this] { open_plugins_menu(); }},
        {"app/icons/import.png", [this] { import_dialog(); }},
        {"app/icons/save.png", [this] { save_btn_action(); }},
    };
    for (std::size_t i = 0; i < kToolbarButtonCount; ++i) toolbar_[i] = make_button(buttons[i].first);
    for (std::size_t i = 0; i < kToolbarButtonCount; ++i)
        connect(toolbar_[i], &QAbstractButton::clicked, this, buttons[i].second);
    refresh_button_ = make_button("app/icons/refresh.png");
    refresh_button_->setObjectName(QStringLiteral("refresh_button"));
    refresh_button_->setToolTip(tr("Refresh from the source (F5, Ctrl+R)"));
    refresh_button_->setAccessibleName(tr("Refresh"));
    refresh_button_->setAccessibleDescription(refresh_button_->toolTip());
    connect(refresh_button_, &QAbstractButton::clicked, this, [this] { SourceRefresh::start(*this, this); });
    // Linking (Ctrl+L), its undo, or a plug-in taking the link away changes
    // which buttons the toolbar shows.
    connect(document_.get(), &PlaylistDocument::changed, this, [this] {
        if (refresh::is_source_linked(document_->root()) != toolbar_linked_) update_layout_orientation();
    });

    update_layout_orientation();

    list_controller_ = new EditorCustomQListItems(list_model_, std::make_shared<StyleRecord>(style_), this);
    list_controller_->set_context(this);
    list_controller_->attach_view(list_view_);
    list_controller_->on_rename_group = [this](EditorCustomQListItems&, const MapRef& entry) {
        _rename_group_requested(entry);
    };
    list_controller_->on_edit_channel = [this](EditorCustomQListItems&, const MapRef& record) {
        _edit_channel_requested(record);
    };
    path_bar_ = new PathBar(list_controller_, this);
    list_view_->set_bottom_bar(path_bar_);
    connect(list_controller_, &EditorCustomQListItems::rows_changed, this, &EditorMainWindow::on_rows_changed);
    list_controller_->set_document(document_.get());
}

void EditorMainWindow::on_rows_changed() {
    update_title();
    // Only the top level of an empty playlist has no rows at all (a group
    // has its Back row); a search that matched nothing says so itself.
    list_view_->set_empty_text(
        list_controller_->is_filtered()
            ? QString()
            : tr("This playlist is empty.\n\nAdd a group or a channel with the + button (Insert),\n"
                 "or import a playlist into it (Ctrl+O)."),
        style_.label.color.to_qcolor());
}

void EditorMainWindow::update_layout_orientation() {
    // Take everything apart: the buttons go back to the bare panel, the old
    // boxes of the panel go.
    main_layout_->clear();
    for (IconButton* b : toolbar_buttons()) b->setParent(button_panel_);
    refresh_button_->setParent(button_panel_);
    refresh_button_->hide();
    if (QLayout* old = button_panel_->layout()) delete old;
    for (QWidget* w : button_panel_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!qobject_cast<IconButton*>(w)) w->deleteLater();

    const QSize shape = window() ? window()->size() : size();
    landscape_ = shape.width() > shape.height();
    const auto buttons = toolbar_buttons();
    toolbar_linked_ = refresh::is_source_linked(document_->root());
    // The buttons shown, in order; Theme's place is Refresh's when the
    // column is too short for both.
    std::vector<IconButton*> shown(buttons.begin(), buttons.end());
    std::size_t top_count = 6;
    IconButton* theme = buttons[std::size_t(ToolbarButton::Theme)];
    if (toolbar_linked_) {
        const int column = shape.height() - 2 * kSpacing;  // the panel's height, as the list's
        // Both boxes, the panel's padding and the spacing around the gap.
        const int needed = int(kToolbarButtonCount + 1) * (kButtonHeight + kSpacing) + 4 * kSpacing;
        if (landscape_ && column < needed) std::replace(shown.begin(), shown.end(), theme, refresh_button_);
        else shown.insert(shown.begin() + std::ptrdiff_t(top_count), refresh_button_);
    }

    if (landscape_) {
        main_layout_->set_orientation(BoxLayout::Orientation::Horizontal);
        main_layout_->add_widget(list_view_, SizeHint{0.95, 1.0});
        main_layout_->add_widget(button_panel_, SizeHint{0.05, 1.0});

        auto* panel = new BoxLayout(BoxLayout::Orientation::Vertical, button_panel_);
        panel->setSpacing(kSpacing);
        panel->set_padding(kSpacing);
        // The first six buttons hang from the top, the last four (five with
        // Refresh) stand on the bottom; each box is n x (60 + 5) high and as wide as the panel. The
        // boxes are not held in two clipping halves: at the smallest window
        // the top box is taller than half the panel, and it may reach into
        // the lower half as long as it stays clear of the bottom box.
        auto make_box = [&](std::size_t first, std::size_t count) {
            auto* box = new QWidget(button_panel_);
            box->setFixedHeight(int(count) * (kButtonHeight + kSpacing));
            auto* box_layout = new QVBoxLayout(box);
            box_layout->setContentsMargins(0, 0, 0, 0);
            box_layout->setSpacing(kSpacing);
            for (std::size_t i = first; i < first + count; ++i) box_layout->addWidget(shown[i]);
            box_layout->addStretch(1);
            box->show();  // made while the window may be on screen (a link made or undone)
            return box;
        };
        panel->add_widget(make_box(0, top_count), SizeHint{1.0, std::nullopt});
        auto* gap = new QWidget(button_panel_);  // the free space between the groups
        gap->setAttribute(Qt::WA_TransparentForMouseEvents);
        gap->show();
        panel->add_widget(gap, SizeHint{1.0, 1.0});
        panel->add_widget(make_box(top_count, shown.size() - top_count), SizeHint{1.0, std::nullopt});
    } else {
        main_layout_->set_orientation(BoxLayout::Orientation::Vertical);
        main_layout_->add_widget(list_view_, SizeHint{1.0, 0.9});
        main_layout_->add_widget(button_panel_, SizeHint{1.0, 0.1});

        auto* panel = new BoxLayout(BoxLayout::Orientation::Horizontal, button_panel_);
        panel->setSpacing(kSpacing);
        panel->set_padding(kSpacing);
        // Equal shares of the width; each keeps its 60 px height.
        for (IconButton* b : shown) panel->add_widget(b, SizeHint{1.0, std::nullopt});
    }
    for (IconButton* b : buttons) b->setVisible(std::find(shown.begin(), shown.end(), b) != shown.end());
    refresh_button_->setVisible(toolbar_linked_);
    button_panel_->show();
    main_layout_->activate();
    if (QLayout* l = button_panel_->layout()) l->activate();
}

void EditorMainWindow::watch_window() {
    QWidget* w = window();
    if (w == watched_window_) return;
    if (watched_window_) watched_window_->removeEventFilter(this);
    watched_window_ = (w && w != this) ? w : nullptr;
    if (watched_window_) watched_window_->installEventFilter(this);
}

QString EditorMainWindow::window_title() const {
    const QString name = playlist_name(file_path());
    const std::vector<std::string> none;
    const QString title = level_path_text(name, list_controller_ ? list_controller_->current_path : none) +
                          QStringLiteral(" \u2014 Vestrel");
    return document_->is_modified() ? QStringLiteral("\u2022 ") + title : title;
}

void EditorMainWindow::update_title() {
    if (QWidget* w = window(); w && isVisible()) w->setWindowTitle(window_title());
    // The path bar names the file too: after a save under another name both
    // show the new one.
    if (path_bar_) path_bar_->refresh();
}

std::optional<std::string> EditorMainWindow::run_plugin_function(const std::string& label, const python::PyRef& fn,
                                                                 const std::string& plugin) {
    if (!plugin_manager_) return std::string("no plug-in manager");
    const RunningPlugin running(*this, plugin);
    // The snapshot ends even when the function fails half-way: what it did
    // up to its failure is one edit too.
    document_->begin_snapshot(list_controller_->current_path);
    // The function may wait in questions (run_modal); should the window go
    // meanwhile, nothing of it is touched afterwards.
    QPointer<EditorMainWindow> self(this);
    std::optional<std::string> failure;
    try {
        failure = plugin_manager_->call_function(label, fn, this);
    } catch (...) {
        if (self) document_->end_snapshot();
        throw;
    }
    if (!self) return failure;
    const bool changed = document_->end_snapshot();
    // What the run made and dropped (Python objects, the snapshot's copy
    // when nothing changed) goes back to the system.
    QThreadPool::globalInstance()->start([] { give_back_free_heap(); });
    if (!failure) {
        // The function's own name, without the menu path above it.
        const std::string::size_type slash = label.find_last_of('/');
        const QString name = QString::fromStdString(slash == std::string::npos ? label : label.substr(slash + 1));
        show_notice(changed ? tr("%1 changed the playlist \u2014 Ctrl+Z undoes").arg(name)
                            : tr("%1 changed nothing").arg(name));
    }
    return failure;
}

bool EditorMainWindow::undo() { return document_->undo(); }
bool EditorMainWindow::redo() { return document_->redo(); }

void EditorMainWindow::showEvent(QShowEvent* event) {
    watch_window();
    ThemedScreen::showEvent(event);
    if (!opened_hooks_run_) {
        // Once shown, so that what the hooks open has a window to cover.
        opened_hooks_run_ = true;
        QTimer::singleShot(0, this, [this] { run_plugin_hooks("on_playlist_opened"); });
    }
    // Built before it had a window: lay out for the window it is shown in.
    const QSize shape = window()->size();
    if ((shape.width() > shape.height()) != landscape_) update_layout_orientation();
    if (list_view_) list_view_->setFocus();
    update_title();
}

bool EditorMainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watched_window_ && event->type() == QEvent::Close && !may_close()) {
        event->ignore();
        return true;
    }
    if (watched == watched_window_ && event->type() == QEvent::Resize) {
        auto* re = static_cast<QResizeEvent*>(event);
        on_window_resize(watched_window_, re->size().width(), re->size().height());
    }
    return ThemedScreen::eventFilter(watched, event);
}

void EditorMainWindow::resizeEvent(QResizeEvent* event) {
    ThemedScreen::resizeEvent(event);
    // Shown on its own (no enclosing window), the screen is the window.
    if (isWindow() && !watched_window_) on_window_resize(this, event->size().width(), event->size().height());
}

void EditorMainWindow::on_window_resize(QWidget*, int, int) {
    auto& scheduler = FrameScheduler::instance();
    if (resize_event_) scheduler.cancel(resize_event_);
    resize_event_ = scheduler.schedule_once(
        this,
        [this] {
            resize_event_ = 0;
            finish_resize();
        },
        kResizeDelaySeconds);
}

void EditorMainWindow::finish_resize() {
    update_layout_orientation();
    set_theme();
    emit relayout_finished();
}

void EditorMainWindow::set_theme() { apply_theme(true); }

void EditorMainWindow::apply_theme(bool rebuild_list) {
    style_ = style_manager().get_style();
    set_background_color(style_.window_background_color);
    std::vector<IconButton*> all(toolbar_.begin(), toolbar_.end());
    all.push_back(refresh_button_);
    for (IconButton* b : all) {
        if (!b) continue;
        b->set_background_color(style_.button.background_normal);
        b->set_icon_color(style_.button.text_color);
    }
    if (path_bar_) path_bar_->set_style(style_);
    if (list_view_ && list_controller_) on_rows_changed();
    if (list_controller_ && rebuild_list) {
        list_controller_->style = std::make_shared<StyleRecord>(style_);
        list_controller_->populate_list();
    }
}

void EditorMainWindow::toggle_theme() {
    // Not written to the configuration: the next editor starts from dark_mode there.
    dark_mode_ = !dark_mode_;
    style_manager().set_style(dark_mode_);
    set_theme();
}

QWidget* EditorMainWindow::popup_host() const {
    QWidget* w = window();
    return w ? w : const_cast<EditorMainWindow*>(this);
}

Popup* EditorMainWindow::show_popup(const QString& title, const QString& message) {
    return show_message_popup(title, message, SizeHint{0.4, 0.3}, popup_host());
}

void EditorMainWindow::show_notice(const QString& text) {
    // Over the list's bottom, just above the path bar, whichever side the toolbar is on.
    const int below_list = list_view_ ? height() - list_view_->geometry().bottom() - 1 : 0;
    Notice::show_in(this, text, std::max(0, below_list) + (path_bar_ ? path_bar_->height() : 0));
}

void EditorMainWindow::delete_selected() {
    const std::vector<MapRef> selected = list_controller_->get_selected_items();
    if (selected.empty()) {
        show_popup(tr("Notice"), tr("No items selected."));
        return;
    }
    // Channel rows go by their entry record, group rows by their key; all of
    // them as one edit, so one undo brings every row back.
    std::vector<RemoveItemsEdit::Target> targets;
    targets.reserve(selected.size());
    for (const MapRef& entry : selected) {
        const Value* type = entry->find("item_type");
        const std::string_view kind = type ? type->str() : std::string_view();
        if (kind == "group") {
            if (const Value* key = entry->find("key")) targets.push_back({true, value_as_text(*key), {}});
        } else if (kind == "channel") {
            targets.push_back({false, {}, Value(entry)});
        }
    }
    // The document's change rebuilds the list; a removal that matched
    // nothing still shows the level anew.
    const EditorCustomQListItems::LevelCounts before = list_controller_->level_counts();
    if (!document_->apply(std::make_unique<RemoveItemsEdit>(list_controller_->current_path, std::move(targets)))) {
        list_controller_->populate_list();
        return;
    }
    const EditorCustomQListItems::LevelCounts after = list_controller_->level_counts();
    const QString what = items_phrase(before.groups - std::min(before.groups, after.groups),
                                      before.channels - std::min(before.channels, after.channels));
    if (!what.isEmpty()) show_notice(tr("%1 removed \u2014 Ctrl+Z undoes").arg(what));
}

// ---- Adding, editing and renaming items ----

void EditorMainWindow::add_popup() {
    auto* content = new QWidget;
    auto* column = new BoxLayout(BoxLayout::Orientation::Vertical, content);
    column->setSpacing(10);
    column->set_padding(10);
    auto* label = new QLabel(tr("Select type:"));
    label->setAlignment(Qt::AlignCenter);
    column->add_widget(label, SizeHint{1.0, 1.0});
    auto* selector = new QComboBox;
    selector->setObjectName(QStringLiteral("item_type"));
    selector->addItems({tr("Group"), tr("Channel")});
    selector->setFixedHeight(60);
    column->add_widget(selector, SizeHint{1.0, std::nullopt});
    auto* row = new QWidget;
    row->setFixedHeight(40);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(5);
    auto* ok = new QPushButton(tr("OK"));
    ok->setObjectName(QStringLiteral("ok"));
    auto* cancel = new QPushButton(tr("Cancel"));
    cancel->setObjectName(QStringLiteral("cancel"));
    for (QPushButton* b : {ok, cancel}) {
        b->setFixedHeight(40);
        line->addWidget(b, 1);
    }
    column->add_widget(row, SizeHint{1.0, std::nullopt});
    auto* popup = new Popup(tr("Add Item"), content, SizeHint{0.4, 0.5}, true);
    QPointer<Popup> guard(popup);
    connect(ok, &QPushButton::clicked, this, [this, guard, selector] {
        if (guard)
            _on_add_popup_ok(selector->currentIndex() == 1 ? QStringLiteral("Channel") : QStringLiteral("Group"),
                             guard);
    });
    connect(cancel, &QPushButton::clicked, popup, &Popup::dismiss);
    popup->open(popup_host());
    selector->setFocus();
}

void EditorMainWindow::_on_add_popup_ok(const QString& choice, Popup* popup) {
    if (popup) popup->dismiss();
    if (choice == QLatin1String("Channel")) emw_items_utils::add_channel(*list_controller_);
    else emw_items_utils::add_group(*list_controller_);
}

void EditorMainWindow::_rename_group_requested(const MapRef& entry) {
    emw_items_utils::rename_group(*list_controller_, entry);
}

void EditorMainWindow::_edit_channel_requested(const MapRef& tree_record) {
    // Always the one channel, however many are selected: the form for all of
    // them is Ctrl+E's.
    AddChannelDialog* dialog = emw_items_utils::edit_channel(*list_controller_, tree_record);
    if (guides_ && tree_record) guides_->decorate(dialog, *tree_record);
}

// ===========================================================================
// Import, save and export

namespace {

// Standard output for print_json_data.
class StdoutSink : public OutputSink {
protected:
    void write_out(const char* data, std::size_t n) override {
        if (std::fwrite(data, 1, n, stdout) != n) throw SaveError("cannot write to standard output");
    }
};

// Keeps the first limit bytes written and then stops the writer: the dump of
// a million-channel level must not walk (or print) all of it.
class BoundedSink : public OutputSink {
public:
    struct Full {};
    explicit BoundedSink(std::size_t limit) : OutputSink(4096), limit_(limit) {}
    const std::string& text() const { return text_; }

protected:
    void write_out(const char* data, std::size_t n) override {
        const std::size_t room = limit_ - text_.size();
        text_.append(data, std::min(n, room));
        if (n > room) throw Full{};
    }

private:
    std::size_t limit_;
    std::string text_;
};

// The merged level on standard output, cut after limit bytes.
void dump_level(const Value& level, std::size_t limit) {
    BoundedSink sink(limit);
    bool cut = false;
    try {
        print_json_data(level, sink);
        sink.flush();
    } catch (const BoundedSink::Full&) {
        cut = true;
    }
    std::cout << sink.text() << std::endl;
    if (cut) std::cout << "... (the rest of the level is not shown: " << limit << " bytes of it were)" << std::endl;
}

// "Reading {name}..." over the whole window while a big import is read on
// the UI thread, as the opening shows it.
class ReadingNotice {
public:
    ReadingNotice(QWidget* window, const QString& path, qint64 threshold) {
        if (QFileInfo(path).size() < threshold) return;
        auto* content = new QWidget;
        auto* column = new BoxLayout(BoxLayout::Orientation::Vertical, content);
        column->setSpacing(10);
        column->set_padding(20);
        auto* label = new QLabel(
            QCoreApplication::translate("vestrel::EditorMainWindow", "Reading %1...").arg(QFileInfo(path).fileName()));
        label->setObjectName(QStringLiteral("loading_label"));
        label->setAlignment(Qt::AlignCenter);
        label->setFont(StyleManager::font(std::nullopt, 24));
        label->setFixedHeight(40);
        column->add_widget(label, SizeHint{1.0, std::nullopt});
        column->add_widget(new QWidget, SizeHint{1.0, 1.0});
        popup_ = new Popup(QCoreApplication::translate("vestrel::EditorMainWindow", "Loading..."), content,
                           SizeHint{1.0, 1.0}, /*auto_dismiss=*/false);
        popup_->open(window);
        popup_->repaint();
    }
    ~ReadingNotice() {
        if (popup_) popup_->dismiss();
    }
    ReadingNotice(const ReadingNotice&) = delete;
    ReadingNotice& operator=(const ReadingNotice&) = delete;

private:
    QPointer<Popup> popup_;
};

QString failure_text(const std::exception& e) {
    if (const auto* s = dynamic_cast<const SaveError*>(&e)) return QString::fromUtf8(s->what());
    return QString::fromUtf8(e.what());
}

}  // namespace

void EditorMainWindow::install_file_shortcuts() {
    auto shortcut = [this](const QKeySequence& keys, std::function<void()> action) {
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, std::move(action));
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_S), [this] { save(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), [this] { save_btn_action(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_O), [this] { import_dialog(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_W), [this] { close_playlist(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { quit(); });
}

void EditorMainWindow::import_dialog() {
    QPointer<EditorMainWindow> self(this);
    FileDialog::open(window(), FileDialog::Mode::Open,
                     [self](const QString& path, FileDialog&) {
                         if (self) self->on_file_chosen(path);
                     },
                     tr("Select File"), {QStringLiteral("*.m3u"), QStringLiteral("*.m3u8"), QStringLiteral("*.json")});
}

void EditorMainWindow::on_file_chosen(const QString& path) {
    const std::string file = path.toStdString();
    const std::string ext = lower_extension(path_extension(file));
    if (ext != ".json" && ext != ".m3u" && ext != ".m3u8") {
        show_popup(tr("Error"), tr("Unsupported file type: %1").arg(QString::fromStdString(ext)));
        return;
    }
    try {
        Value imported;
        {
            ReadingNotice notice(popup_host(), path, kBigImportBytes);
            // JSON by its name whatever it starts with; M3U names go by content.
            imported = ext == ".json" ? read_json_file(file) : Value(load_file(file, false, file_options_of(config_)));
        }
        // The imported file's header is no part of the level it lands in.
        if (imported.is_map()) imported.map()->erase(kM3uHeaderKey);
        if (!imported.is_map()) {
            show_popup(tr("Error"), tr("Invalid file structure."));
            return;
        }
        const std::vector<std::string> path_shown = list_controller_->current_path;
        auto edit =
            std::make_unique<ImportEdit>(path_shown, imported.map_ref(), QFileInfo(path).fileName().toStdString());
        // One edit for the whole import; its change rebuilds the list.
        const EditorCustomQListItems::LevelCounts before = list_controller_->level_counts();
        const bool changed = document_->apply(std::move(edit));
        dump_level(list_controller_->get_current_data(), kImportDumpLimit);
        if (!changed) {
            list_controller_->populate_list();
            show_notice(tr("Nothing imported: %1 has no groups or channels").arg(QFileInfo(path).fileName()));
        } else {
            const EditorCustomQListItems::LevelCounts after = list_controller_->level_counts();
            const std::size_t groups = after.groups - std::min(after.groups, before.groups);
            const std::size_t own = after.channels - std::min(after.channels, before.channels);
            const std::size_t all = after.channels_in_all - std::min(after.channels_in_all, before.channels_in_all);
            QString text = tr("%1 imported").arg(items_phrase(groups, own));
            if (groups && all > own) text += tr(" (%1 in all)").arg(count_phrase(all, "channel", "channels"));
            if (!groups && !own) text = tr("%1 imported").arg(QFileInfo(path).fileName());
            show_notice(tr("%1 \u2014 Ctrl+Z undoes").arg(text));
        }
    } catch (const std::exception& e) {
        std::cout << "Error importing data: " << e.what() << std::endl;
    }
}

Value EditorMainWindow::merge_data_with_recure_names(const Value& imported_data, const Value& current_data) {
    if (const Map* m = imported_data.map()) vestrel::merge_data_with_recure_names(*m, current_data);
    else throw std::invalid_argument("the imported data is no mapping");
    return current_data;
}

void EditorMainWindow::save_btn_action() { save_as_then({}); }

void EditorMainWindow::save() { save_then({}); }

namespace {

// A name a plug-in gave the playlist that no file can be written under in place.
bool names_an_address(const std::string& path) { return path.find("://") != std::string::npos; }

// The form an in-place save writes: by the name, and for a name that says
// nothing (list, playlist.txt) by what the file holds now, as it was read.
SaveForm in_place_form(const std::string& path) {
    const SaveForm by_name = save_form(path_extension(path));
    if (by_name != SaveForm::None) return by_name;
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return SaveForm::M3u;
    QByteArray head = f.read(4096);
    if (head.startsWith("\xEF\xBB\xBF")) head.remove(0, 3);
    return head.trimmed().startsWith('{') ? SaveForm::Json : SaveForm::M3u;
}

}  // namespace

void EditorMainWindow::save_then(std::function<void()> on_saved) {
    const std::string& path = file_path();
    if (is_new() || path.empty() || names_an_address(path)) {
        save_as_then(std::move(on_saved));
        return;
    }
    write_playlist(path, in_place_form(path), std::move(on_saved));
}

void EditorMainWindow::save_as_then(std::function<void()> on_saved) {
    QPointer<EditorMainWindow> self(this);
    // Starts where the playlist is, its name filled in; an address or a
    // folder that has gone starts in the working folder.
    const QString current = QString::fromStdString(file_path());
    const QFileInfo info(current);
    const bool local = !current.isEmpty() && !names_an_address(file_path());
    const QString folder = local && info.absoluteDir().exists() ? info.absolutePath() : QDir::currentPath();
    auto* dialog = new FileDialog(FileDialog::Mode::Save, FileDialog::default_file_types(), tr("Save File"), folder,
                                  [self, on_saved = std::move(on_saved)](const QString& path, FileDialog& dlg) {
                                      if (self)
                                          self->on_file_selected(path, dlg.filter_spinner()->currentText(), on_saved);
                                  });
    if (local) {
        dialog->filename_input()->setText(info.fileName());
        const QString pattern =
            QStringLiteral("*") + QString::fromStdString(lower_extension(path_extension(file_path())));
        if (const int i = dialog->filter_spinner()->findText(pattern); i >= 0)
            dialog->filter_spinner()->setCurrentIndex(i);
    }
    dialog->open(window());
}

bool EditorMainWindow::on_file_selected(const QString& full_path, const QString& filter,
                                        std::function<void()> on_saved) {
    const SaveTarget target = save_target(full_path.toStdString(), filter.toStdString());
    const SaveForm form = save_form(target.extension);
    if (form == SaveForm::None) {
        show_popup(tr("Error"), tr("Unsupported extension: %1").arg(QString::fromStdString(target.extension)));
        return false;
    }
    return write_playlist(target.path, form, std::move(on_saved));
}

bool EditorMainWindow::write_playlist(const std::string& path, SaveForm form, std::function<void()> on_saved) {
    const bool lossless = read_flag(config_, ConfigKey::lossless) || keep_everything_;
    if (form != SaveForm::M3u || lossless || plain_answered_) return write_now(path, form, lossless, on_saved);
    const PlainSaveLoss loss = plain_save_loss(document_->root());
    if (!loss.lines && !loss.header) return write_now(path, form, false, on_saved);

    // The user chose the plain form, but this playlist holds lines it drops:
    // say which before anything is lost, keeping them by default.
    if (plain_save_popup()) return false;
    QStringList dropped;
    if (loss.lines)
        dropped << tr(
            "the option lines of its channels (#EXTVLCOPT, #KODIPROP, ...) and the "
            "comments after their addresses");
    if (loss.header) dropped << tr("the header's data beyond the guide addresses");
    const QString name = QFileInfo(QString::fromStdString(path)).fileName();
    QuestionPopup q = make_question_popup(
        tr("Plain save"), tr("A plain save of %1 drops %2.\nKeep them?").arg(name, dropped.join(tr(" and "))),
        {{tr("Keep them"), "keep_button"}, {tr("Save plain"), "plain_button"}});
    Popup* popup = q.popup;
    QPushButton* keep = q.buttons[0];
    QPushButton* plain = q.buttons[1];
    plain_question_ = popup;
    keep->setDefault(true);
    auto answer = [this, popup, path, form, on_saved](bool keep_them) {
        popup->dismiss();
        plain_answered_ = true;
        keep_everything_ = keep_them;
        write_now(path, form, keep_them, on_saved);
    };
    connect(keep, &QPushButton::clicked, popup, [answer] { answer(true); });
    connect(plain, &QPushButton::clicked, popup, [answer] { answer(false); });
    popup->open(popup_host());
    keep->setFocus();
    return false;
}

bool EditorMainWindow::write_now(const std::string& path, SaveForm form, bool keep_everything,
                                 const std::function<void()>& on_saved) {
    // A plug-in may refuse the save (a check of its own), or change the
    // tree first; what it changed is saved.
    if (const std::optional<QString> refused = run_plugin_hooks("before_save", &path)) {
        show_popup(tr("Save refused"), *refused);
        return false;
    }
    try {
        // Every save is atomic: a failure leaves the old file as it was.
        if (form == SaveForm::Json) {
            save_json(document_->root(), path);
        } else {
            FileOptions options = file_options_of(config_);
            options.lossless = keep_everything;
            save_m3u_with(document_->root(), path, options);
        }
    } catch (const std::exception& e) {
        // The document keeps its name and its modified mark.
        show_popup(tr("Error"), failure_text(e));
        return false;
    }
    if (path != file_path() || is_new()) {
        // Saved under another name: that file is the playlist now.
        document_->set_file_path(path);
        document_->set_is_new(false);
        if (config_)
            config_->set(ConfigKey::last_file,
                         QFileInfo(QString::fromStdString(path)).absoluteFilePath().toStdString());
    }
    document_->mark_saved();
    update_title();
    show_popup(tr("Success"), tr("File saved in:\n%1").arg(QString::fromStdString(path)));
    QPointer<EditorMainWindow> self(this);
    run_plugin_hooks("after_save", &path);
    if (!self) return true;
    if (on_saved) on_saved();
    return true;
}

void EditorMainWindow::export_m3u(const QString& out_file) {
    try {
        save_m3u_with(document_->root(), out_file.toStdString(), file_options_of(config_));
        document_->mark_saved();
        if (config_) config_->set(ConfigKey::last_file, out_file.toStdString());
    } catch (const std::exception& e) {
        show_popup(tr("Error"), failure_text(e));
        return;
    }
    show_popup(tr("Success"), tr("File saved to:\n%1").arg(out_file));
}

void EditorMainWindow::export_json(const QString& out_file) {
    try {
        save_json(document_->root(), out_file.toStdString());
        document_->mark_saved();
    } catch (const std::exception& e) {
        show_popup(tr("Error"), failure_text(e));
        return;
    }
    show_popup(tr("Success"), tr("File saved to:\n%1").arg(out_file));
}

void EditorMainWindow::print_json_data() {
    std::cout.flush();
    try {
        StdoutSink out;
        print_json_data_to(out);
        std::fflush(stdout);
    } catch (const std::exception& e) {
        std::fflush(stdout);
        show_popup(tr("Error"), failure_text(e));
    }
}

void EditorMainWindow::print_json_data_to(OutputSink& out) const {
    vestrel::print_json_data(document_->root(), out);
    out.write(kLineEnd);
    out.flush();
}

bool EditorMainWindow::may_close() {
    if (modal_depth_ > 0) {
        // A plug-in function waits for an answer inside its snapshot: answer
        // "Cancel", let it return, and close after that.
        if (!close_pending_) {
            close_pending_ = true;
            emit modal_aborted();
            QTimer::singleShot(0, this, &EditorMainWindow::close_when_idle);
        }
        return false;
    }
    if (discard_changes_ || !document_->is_modified()) return true;
    QPointer<EditorMainWindow> self(this);
    ask_before_close([self] {
        if (self) self->quit();
    });
    return false;
}

void EditorMainWindow::close_playlist() {
    QPointer<EditorMainWindow> self(this);
    // From the event loop: whoever takes the screen away may delete it.
    auto leave = [self] {
        QTimer::singleShot(0, self, [self] {
            if (self) emit self->close_requested();
        });
    };
    if (modal_depth_ > 0 || document_->in_snapshot()) return;  // a plug-in function is still running
    if (discard_changes_ || !document_->is_modified()) {
        leave();
        return;
    }
    ask_before_close(leave);
}

void EditorMainWindow::close_when_idle() {
    if (modal_depth_ > 0 || document_->in_snapshot()) {
        QTimer::singleShot(20, this, &EditorMainWindow::close_when_idle);
        return;
    }
    close_pending_ = false;
    quit();
}

bool EditorMainWindow::run_modal(Popup* popup) {
    QPointer<Popup> guard(popup);
    if (close_pending_) {
        if (guard) guard->deleteLater();
        return false;
    }
    QPointer<EditorMainWindow> self(this);
    QEventLoop loop;
    connect(popup, &Popup::dismissed, &loop, &QEventLoop::quit);
    connect(popup, &QObject::destroyed, &loop, &QEventLoop::quit);
    connect(this, &EditorMainWindow::modal_aborted, &loop, &QEventLoop::quit);
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    if (!popup->is_open()) popup->open(popup_host());
    // Answered while opening (a test's or a script's hook on the dialog).
    bool answered = guard && !guard->is_open();
    if (!answered && guard) {
        // The menu shows a busy cursor while a function runs; a question waits for the user.
        const bool busy = QApplication::overrideCursor() != nullptr;
        if (busy) QApplication::setOverrideCursor(Qt::ArrowCursor);
        // The editor's keys are off meanwhile: with the editor as the window
        // itself the question sits inside it, where its shortcuts would still
        // fire (Delete, Ctrl+O) and edit the document under the question.
        QList<QPointer<QShortcut>> paused;
        for (QShortcut* s : findChildren<QShortcut*>(Qt::FindDirectChildrenOnly))
            if (s->isEnabled()) {
                s->setEnabled(false);
                paused.append(s);
            }
        ++modal_depth_;
        loop.exec(QEventLoop::DialogExec);
        if (busy) QApplication::restoreOverrideCursor();
        if (!self) {
            // Gone with its screen: the question lives over the window, which may stay.
            if (guard && guard->is_open()) guard->dismiss();
            return false;
        }
        --modal_depth_;
        for (const QPointer<QShortcut>& s : paused)
            if (s) s->setEnabled(true);
        answered = !close_pending_ && guard && !guard->is_open();
    }
    if (guard && guard->is_open()) guard->dismiss();
    return answered && !close_pending_;
}

void EditorMainWindow::quit() {
    if (QWidget* w = window()) w->close();
}

void EditorMainWindow::closeEvent(QCloseEvent* event) {
    // Shown on its own, the screen is the window that closes.
    if (isWindow() && !may_close()) {
        event->ignore();
        return;
    }
    ThemedScreen::closeEvent(event);
}

void EditorMainWindow::ask_before_close(std::function<void()> leave) {
    if (unsaved_changes_popup()) return;
    const QString name = QFileInfo(QString::fromStdString(file_path())).fileName();
    QuestionPopup q = make_question_popup(
        tr("Warning"),
        tr("%1 has unsaved changes.\nSave them before closing?").arg(name.isEmpty() ? tr("The playlist") : name),
        {{tr("Save"), "save_button"}, {tr("Discard"), "discard_button"}, {tr("Cancel"), "cancel_button"}});
    Popup* popup = q.popup;
    QPushButton* save = q.buttons[0];
    QPushButton* discard = q.buttons[1];
    QPushButton* cancel = q.buttons[2];
    unsaved_question_ = popup;
    QPointer<EditorMainWindow> self(this);
    // The window closes from the event loop, after the pop-up (or the save
    // dialog) has finished its own press.
    auto close_later = [self, leave = std::move(leave)] {
        QTimer::singleShot(0, self, [self, leave] {
            if (self) leave();
        });
    };
    connect(cancel, &QPushButton::clicked, popup, &Popup::dismiss);
    connect(discard, &QPushButton::clicked, popup, [this, popup, close_later] {
        popup->dismiss();
        discard_changes_ = true;
        close_later();
    });
    connect(save, &QPushButton::clicked, popup, [this, popup, close_later] {
        popup->dismiss();
        // Closes only once the playlist is in a file; a cancelled or failed
        // save leaves the window open.
        save_then(close_later);
    });
    popup->open(popup_host());
    save->setFocus();
}

// ---------------------------------------------------------------------------
// Menus, reordering, copy and move.

namespace {

MoveDirection direction_of(const std::string& direction) {
    return direction == "down" ? MoveDirection::Down : MoveDirection::Up;
}

}  // namespace

void EditorMainWindow::select_dialog() {
    // The list view as it is when a row is tapped.
    auto select = [this](bool value, const char* type) -> MenuAction {
        return [this, value, type] { list_controller_->select_items(value, type); };
    };
    auto inner = [&](bool value) {
        return make_menu({{tr("All Items"), select(value, "all")},
                          {tr("All Channels"), select(value, "channel")},
                          {tr("All Groups"), select(value, "group")}});
    };
    const MenuStructureRef menu = make_menu({{tr("Select"), inner(true)}, {tr("Unselect"), inner(false)}});
    auto* popup = new DropDownMenuPopup(menu, nullptr, nullptr, tr("Select/Unselect items"));
    popup->open(popup_host());
}

void EditorMainWindow::open_copy_move_menu() {
    const MenuStructureRef menu =
        make_menu({{tr("Copy"), [this] { copy_items(*this); }}, {tr("Move"), [this] { move_items(*this); }}});
    auto* popup = new DropDownMenuPopup(menu, nullptr, nullptr, tr("Copy/Move items"));
    popup->open(popup_host());
}

void EditorMainWindow::reorder_selected_items(const std::string& direction) {
    std::vector<std::string> channel_ids, group_keys;
    bool any = false;
    for (const CustomListItem& row : list_controller_->items) {
        if (!row.selected) continue;
        any = true;
        if (row.item_type == "channel") {
            if (const Value* id = row.unique_id(); id && id->is_string()) channel_ids.emplace_back(id->str());
        } else if (row.item_type == "group") {
            if (const Value* key = row.data()->find("key")) group_keys.push_back(value_as_text(*key));
        }
    }
    if (!any) {
        show_popup(tr("Notice"), tr("No items selected."));
        return;
    }
    // One press, one edit. A press that moved nothing still shows the level
    // anew, the rows kept selected.
    if (!document_->apply(std::make_unique<ReorderItemsEdit>(list_controller_->current_path, std::move(channel_ids),
                                                             std::move(group_keys), direction_of(direction))))
        list_controller_->populate_list();
}

void EditorMainWindow::_move_channel(const Value& current_data, const Value& channel_data,
                                     const std::string& direction) {
    move_channel(current_data, channel_data, direction_of(direction));
}

void EditorMainWindow::_move_group(const Value& current_data, const std::string& group_key,
                                   const std::string& direction) {
    move_group(current_data, group_key, direction_of(direction));
}

// ---------------------------------------------------------------------------
// Search, editing several channels at once, keyboard shortcuts.

const std::vector<EditorMainWindow::ShortcutInfo>& EditorMainWindow::shortcut_table() {
    static const std::vector<ShortcutInfo> table = {
        {QT_TR_NOOP("Insert, Ctrl+N"), QT_TR_NOOP("Add a group or a channel")},
        {QT_TR_NOOP("Delete"), QT_TR_NOOP("Remove the selected items")},
        {QT_TR_NOOP("Ctrl+M"), QT_TR_NOOP("Copy or move the selected items")},
        {QT_TR_NOOP("Ctrl+Shift+A"), QT_TR_NOOP("Select or unselect items")},
        {QT_TR_NOOP("Ctrl+A"), QT_TR_NOOP("Select every item of the level")},
        {QT_TR_NOOP("Ctrl+Up"), QT_TR_NOOP("Move the selected items up")},
        {QT_TR_NOOP("Ctrl+Down"), QT_TR_NOOP("Move the selected items down")},
        {QT_TR_NOOP("Ctrl+T"), QT_TR_NOOP("Switch the theme")},
        {QT_TR_NOOP("Ctrl+P"), QT_TR_NOOP("Plug-ins")},
        {QT_TR_NOOP("Ctrl+O"), QT_TR_NOOP("Import a playlist into this level")},
        {QT_TR_NOOP("Ctrl+G"), QT_TR_NOOP("Guides: the playlist's programme guide addresses, loading guides")},
        {QT_TR_NOOP("Ctrl+Shift+G"), QT_TR_NOOP("Load the playlist's programme guides")},
        {QT_TR_NOOP("Ctrl+Shift+N"),
         QT_TR_NOOP("\"No guide\": only the channels the loaded guides lack (again: every channel)")},
        {QT_TR_NOOP("Ctrl+Shift+H"), QT_TR_NOOP("Time shift (tvg-shift) of the selected channels or groups")},
        {QT_TR_NOOP("Ctrl+Shift+M"), QT_TR_NOOP("Match tvg-ids to the loaded guides by the channels' names")},
        {QT_TR_NOOP("F5, Ctrl+R"), QT_TR_NOOP("Refresh from the source, keeping your edits")},
        {QT_TR_NOOP("Ctrl+L"), QT_TR_NOOP("Link the playlist to its source address")},
        {QT_TR_NOOP("Ctrl+S"), QT_TR_NOOP("Save")},
        {QT_TR_NOOP("Ctrl+Shift+S"), QT_TR_NOOP("Save as another file")},
        {QT_TR_NOOP("Ctrl+E"), QT_TR_NOOP("Edit the selected channel (several: set for all)")},
        {QT_TR_NOOP("Ctrl+Enter"), QT_TR_NOOP("Play the current channel in the preview")},
        {QT_TR_NOOP("Ctrl+Shift+Enter"), QT_TR_NOOP("Play the current channel in your player")},
        {QT_TR_NOOP("Ctrl+F"), QT_TR_NOOP("Search this level")},
        {QT_TR_NOOP("Ctrl+Shift+F"), QT_TR_NOOP("Search everywhere")},
        {QT_TR_NOOP("Escape"), QT_TR_NOOP("Clear and close the search")},
        {QT_TR_NOOP("Up, Down, Page Up, Page Down, Home, End"), QT_TR_NOOP("Move the current row (the framed one)")},
        {QT_TR_NOOP("Space"), QT_TR_NOOP("Select or unselect the current row")},
        {QT_TR_NOOP("Shift+arrows, Shift+click"), QT_TR_NOOP("Select the rows from the current one")},
        {QT_TR_NOOP("Enter"),
         QT_TR_NOOP("Open the current group or edit the current channel (in the search: the match found)")},
        {QT_TR_NOOP("Backspace"), QT_TR_NOOP("Back to the level above")},
        {QT_TR_NOOP("Ctrl+Z"), QT_TR_NOOP("Undo")},
        {QT_TR_NOOP("Ctrl+Shift+Z, Ctrl+Y"), QT_TR_NOOP("Redo")},
        {QT_TR_NOOP("Ctrl+W"), QT_TR_NOOP("Close the playlist, back to the start screen")},
        {QT_TR_NOOP("Ctrl+Q"), QT_TR_NOOP("Quit")},
        {QT_TR_NOOP("Hold a row, drag"), QT_TR_NOOP("Move it (a selected row: the selection); onto a group: into it")},
        {QT_TR_NOOP("Escape while dragging"), QT_TR_NOOP("Put the rows back")},
        {QT_TR_NOOP("F1"), QT_TR_NOOP("This list")},
    };
    return table;
}

void EditorMainWindow::install_editing_shortcuts() {
    auto shortcut = [this](const QKeySequence& keys, std::function<void()> action) {
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, std::move(action));
    };
    shortcut(QKeySequence(Qt::Key_Insert), [this] { add_popup(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_N), [this] { add_popup(); });
    shortcut(QKeySequence(Qt::Key_Delete), [this] { delete_selected(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_M), [this] { open_copy_move_menu(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A), [this] { select_dialog(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_A), [this] { list_controller_->select_items(true, "all"); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Up), [this] { reorder_selected_items("up"); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Down), [this] { reorder_selected_items("down"); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_T), [this] { toggle_theme(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_P), [this] { open_plugins_menu(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_E), [this] { edit_selected(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_F), [this] { open_search(false); });
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), [this] { open_search(true); });
    shortcut(QKeySequence(Qt::Key_F1), [this] { show_shortcuts(); });
    install_guides();
    shortcut(QKeySequence(Qt::Key_F5), [this] { SourceRefresh::start(*this, this); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_R), [this] { SourceRefresh::start(*this, this); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_L), [this] { open_link_to_source(*this); });

    // The keys in the buttons' tooltips, in toolbar order.
    const char* const tips[kToolbarButtonCount] = {
        QT_TR_NOOP("Add (Insert, Ctrl+N)"),
        QT_TR_NOOP("Remove (Delete)"),
        QT_TR_NOOP("Copy/Move (Ctrl+M)"),
        QT_TR_NOOP("Select/Unselect (Ctrl+Shift+A)"),
        QT_TR_NOOP("Move up (Ctrl+Up)"),
        QT_TR_NOOP("Move down (Ctrl+Down)"),
        QT_TR_NOOP("Theme (Ctrl+T)"),
        QT_TR_NOOP("Plug-ins (Ctrl+P)"),
        QT_TR_NOOP("Import (Ctrl+O)"),
        QT_TR_NOOP("Save as (Ctrl+Shift+S); Save (Ctrl+S); Close the playlist (Ctrl+W)"),
    };
    // What a screen reader says for the icon-only buttons; the tooltip with
    // the keys is the description.
    const char* const names[kToolbarButtonCount] = {
        QT_TR_NOOP("Add"),     QT_TR_NOOP("Remove"),    QT_TR_NOOP("Copy/Move"), QT_TR_NOOP("Select/Unselect"),
        QT_TR_NOOP("Move up"), QT_TR_NOOP("Move down"), QT_TR_NOOP("Theme"),     QT_TR_NOOP("Plug-ins"),
        QT_TR_NOOP("Import"),  QT_TR_NOOP("Save"),
    };
    for (std::size_t i = 0; i < kToolbarButtonCount; ++i) {
        toolbar_[i]->setToolTip(tr(tips[i]));
        toolbar_[i]->setAccessibleName(tr(names[i]));
        toolbar_[i]->setAccessibleDescription(tr(tips[i]));
    }

    search_bar_ = new SearchBar(list_controller_, this);
}

void EditorMainWindow::open_search(bool everywhere) { search_bar_->open_search(everywhere); }

std::vector<MapRef> EditorMainWindow::selected_channel_records() const {
    std::vector<MapRef> out;
    for (const CustomListItem& row : list_controller_->items)
        if (row.selected && row.item_type == "channel" && !row.detached && row.tree_record)
            out.push_back(row.tree_record);
    return out;
}

void EditorMainWindow::edit_selected() {
    const std::vector<MapRef> selected = selected_channel_records();
    if (selected.empty()) {
        show_popup(tr("Notice"), tr("No channels selected."));
        return;
    }
    if (selected.size() == 1) _edit_channel_requested(selected.front());
    else bulk_edit_channels(selected);
}

void EditorMainWindow::bulk_edit_channels(const std::vector<MapRef>& tree_records) {
    QPointer<EditorMainWindow> self(this);
    const std::vector<std::string> path = list_controller_->current_path;
    auto* dialog =
        AddChannelDialog::set_for_all(tree_records, dark_mode_, [self, path, tree_records](const MapRef& fields) {
            if (!self || fields->empty()) return;
            std::vector<Value> records(tree_records.begin(), tree_records.end());
            self->document_->apply(std::make_unique<BulkEditChannelsEdit>(path, std::move(records), Value(fields)));
        });
    dialog->open(popup_host());
}

Popup* EditorMainWindow::show_shortcuts() {
    QString rows;
    for (const ShortcutInfo& s : shortcut_table())
        rows += QStringLiteral("<tr><td style=\"padding-right:24px\"><b>%1</b></td><td>%2</td></tr>")
                    .arg(tr(s.keys).toHtmlEscaped(), tr(s.action).toHtmlEscaped());
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* table = new QLabel(QStringLiteral("<table>") + rows + QStringLiteral("</table>"));
    table->setObjectName(QStringLiteral("shortcut_table"));
    table->setTextFormat(Qt::RichText);
    table->setAlignment(Qt::AlignCenter);
    column->addWidget(table, 1);
    auto* close = new QPushButton(tr("Close"));
    close->setObjectName(QStringLiteral("close"));
    close->setFixedHeight(40);
    column->addWidget(close);
    auto* popup = new Popup(tr("Keyboard shortcuts"), content, SizeHint{0.6, 0.85}, true);
    connect(close, &QPushButton::clicked, popup, &Popup::dismiss);
    popup->open(popup_host());
    close->setFocus();
    return popup;
}

}  // namespace vestrel
