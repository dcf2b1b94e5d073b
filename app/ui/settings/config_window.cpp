// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/settings/config_window.h"

#include "app/playback/external_player.h"
#include "app/plugins/host_objects.h"
#include "app/plugins/plugin_manager.h"
#include "app/settings/config_manager.h"
#include "app/ui/common/popup.h"
#include "app/ui/file_dialog/file_dialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace vestrel {

// Builds the settings screen, fills it from the configuration store and hands the choices back on
// saving. The constructor lays out the fixed rows once and ends in refresh_plugins, which makes
// the plug-in rows from what the manager holds at that moment. Installing and reloading lead back
// to that method, so plugin_widgets and settings_objects_ keep matching the rows on show. Ticks
// and typed text live only in the widgets until save_config collects them. Either manager pointer
// may be null, and the steps that call it are then left out.
void import_plugins(PluginManager* plugin_manager, std::function<void()> on_complete, QWidget* window) {
    if (!plugin_manager) return;
    const QStringList types = {QStringLiteral("*.py"),     QStringLiteral("*.zip"), QStringLiteral("*.tar"),
                               QStringLiteral("*.tar.gz"), QStringLiteral("*.tgz"), QStringLiteral("*.*")};
    // The callback keeps plugin_manager as a plain pointer, so the manager must still exist when a
    // file is chosen.
    FileDialog::open(
        window, FileDialog::Mode::Open,
        [plugin_manager, on_complete](const QString& path, FileDialog&) {
            // Installing runs here, on the UI thread; the screen waits for it.
            plugin_manager->install_chosen_file(path.toStdString(), on_complete);
        },
        QCoreApplication::translate("vestrel::ConfigWindow", "Import Plugin"), types, QString());
}

// CENTER_WIDTH has to be set before the body runs, because _make_row and field_row size their
// centre column from it. A window 800 wide gives 400, and with the side columns of 40 and 100 a
// row's content is 540 wide.
ConfigWindow::ConfigWindow(ConfigManager* config_manager_, PluginManager* plugin_manager_, int window_width,
                           QWidget* parent)
    : Screen(QStringLiteral("config"), parent),
      CENTER_WIDTH(window_width / 2),
      config_manager(config_manager_),
      plugin_manager(plugin_manager_) {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(10, 10, 10, 10);
    root->setSpacing(10);

    auto* general = new QLabel(tr("General settings:"), this);
    general->setFixedHeight(30);
    root->addWidget(general);

    dark_mode_cb = new QCheckBox(this);
    dark_mode_cb->setObjectName(QStringLiteral("dark_mode_cb"));
    dark_mode_cb->setChecked(read_flag(config_manager, ConfigKey::dark_mode));
    root->addWidget(_make_row(dark_mode_cb, tr("Enable dark mode")).layout);

    // On unless the user chose the plain form: a missing key keeps everything.
    lossless_cb = new QCheckBox(this);
    lossless_cb->setObjectName(QStringLiteral("lossless_cb"));
    lossless_cb->setChecked(read_flag(config_manager, ConfigKey::lossless));
    const Row lossless_row = _make_row(lossless_cb, tr(kLosslessRowText));
    lossless_row.center->setToolTip(
        tr("Ticked, every line of an M3U playlist is kept when it is opened and saved: option lines "
           "(#EXTVLCOPT, #KODIPROP, ...), comments, the header and each channel line as written. "
           "Unticked, a save writes plain M3U: the channel fields and the guide addresses only, and "
           "asks first when that would drop lines."));
    root->addWidget(lossless_row.layout);

    player_edit = new QLineEdit(this);
    player_edit->setObjectName(QStringLiteral("player_edit"));
    if (config_manager) player_edit->setText(QString::fromStdString(config_manager->get(ConfigKey::player_command)));
    // The player found is shown as a placeholder and not as text, so saving an untouched field
    // stores an empty command instead of fixing the player found today.
    const QString found = find_known_player();
    player_edit->setPlaceholderText(found.isEmpty() ? tr("none found: install mpv or VLC, or name your player")
                                                    : found);
    player_edit->setToolTip(
        tr("The program \"Play in player\" (Ctrl+Shift+Enter) starts with the channel's address, with options "
           "of its own if you like, e.g. mpv --fs. Empty: the first of mpv, vlc, celluloid and xdg-open found."));
    root->addWidget(field_row(tr("Player command"), player_edit));

    auto* plugins = new QLabel(tr("Plugins:"), this);
    plugins->setFixedHeight(30);
    root->addWidget(plugins);

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    plugin_container = new QWidget;
    plugin_container->setObjectName(QStringLiteral("plugin_container"));
    plugin_layout_ = new QVBoxLayout(plugin_container);
    plugin_layout_->setContentsMargins(0, 0, 0, 0);
    plugin_layout_->setSpacing(5);
    // The box is as tall as its rows: the view scrolls when they are taller.
    plugin_layout_->setSizeConstraint(QLayout::SetMinAndMaxSize);
    // The scroll area resizes its widget to fill the view, but plugin_container is held to the
    // height of its rows. holder takes that resizing, and the stretch below the container absorbs
    // the spare height, so a short list stays at the top.
    auto* holder = new QWidget;
    auto* holder_layout = new QVBoxLayout(holder);
    holder_layout->setContentsMargins(0, 0, 0, 0);
    holder_layout->addWidget(plugin_container);
    holder_layout->addStretch(1);
    scroll_->setWidget(holder);
    // The only stretch in the root layout: spare window height goes to the plug-in list while the
    // rows around it keep theirs.
    root->addWidget(scroll_, 1);

    auto* buttons = new QWidget(this);
    buttons->setFixedHeight(50);
    auto* buttons_layout = new QHBoxLayout(buttons);
    buttons_layout->setContentsMargins(0, 0, 0, 0);
    buttons_layout->setSpacing(10);
    save_btn = new QPushButton(tr("Save"), buttons);
    cancel_btn = new QPushButton(tr("Cancel"), buttons);
    for (QPushButton* b : {save_btn, cancel_btn}) {
        // Ignoring the size hints and giving equal stretch makes both buttons equally wide,
        // however long their translated texts are.
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
        buttons_layout->addWidget(b, 1);
    }
    connect(save_btn, &QPushButton::clicked, this, [this] { save_config(); });
    connect(cancel_btn, &QPushButton::clicked, this, [this] { go_to_start(); });
    root->addWidget(buttons);

    // Comes after the scroll area is built because it fills plugin_layout_.
    refresh_plugins();
}

ConfigWindow::~ConfigWindow() {
    // The throw-away objects go with the rows.
    settings_objects_.clear();
}

// Widgets passed in become children of the new row and are deleted with it, so a caller must not
// free them or put them in a second row. The row itself has no parent until the caller adds it to
// a layout. The stretches at both ends centre the columns, and their fixed sizes keep them lined
// up from one row to the next.
ConfigWindow::Row ConfigWindow::_make_row(QWidget* left_widget, const QString& center_text, QWidget* right_widget) {
    Row row;
    row.layout = new QWidget;
    row.layout->setFixedHeight(ROW_HEIGHT);
    auto* h = new QHBoxLayout(row.layout);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    h->addStretch(1);
    row.left = left_widget ? left_widget : new QWidget;
    row.left->setParent(row.layout);
    row.left->setFixedSize(LEFT_WIDTH, ROW_HEIGHT);
    // A box without a text of its own is named by its row's text.
    if (auto* box = qobject_cast<QAbstractButton*>(row.left); box && box->text().isEmpty())
        box->setAccessibleName(center_text);
    h->addWidget(row.left);
    row.center = new QLabel(center_text, row.layout);
    row.center->setAlignment(Qt::AlignCenter);
    row.center->setWordWrap(true);
    row.center->setFixedSize(CENTER_WIDTH, ROW_HEIGHT);
    h->addWidget(row.center);
    row.right = right_widget ? right_widget : new QWidget;
    row.right->setParent(row.layout);
    row.right->setFixedSize(RIGHT_WIDTH, ROW_HEIGHT);
    h->addWidget(row.right);
    h->addStretch(1);
    return row;
}

// The two spacings stand in for the side columns, which keeps the field in line with the rows of
// _make_row. Inside the centre the label takes the width it needs and the field gets the rest. As
// there, field becomes a child of the row, and the caller has to place the row in a layout.
QWidget* ConfigWindow::field_row(const QString& label_text, QWidget* field) {
    auto* row = new QWidget;
    row->setFixedHeight(ROW_HEIGHT);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    h->addStretch(1);
    h->addSpacing(LEFT_WIDTH);
    auto* center = new QWidget(row);
    center->setFixedSize(CENTER_WIDTH, ROW_HEIGHT);
    auto* c = new QHBoxLayout(center);
    c->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(label_text, center);
    label->setBuddy(field);
    c->addWidget(label);
    field->setParent(center);
    field->setAccessibleName(label_text);
    c->addWidget(field, 1);
    h->addWidget(center);
    h->addSpacing(RIGHT_WIDTH);
    h->addStretch(1);
    return row;
}

// Throws away all rows and makes them again. The new boxes show the stored enabled list, not what
// was ticked on screen, so a caller that wants to keep unsaved ticks must copy them first, as
// reload_plugins does. Pointers taken earlier from plugin_widgets, install_btn or reload_btn are
// not to be used after this call.
void ConfigWindow::refresh_plugins() {
    while (QLayoutItem* item = plugin_layout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // This may run inside the click of the reload button, which sits in one of these rows.
            // deleteLater lets that signal finish before its sender is destroyed, and hiding keeps
            // the old row off the screen until then.
            w->hide();
            w->deleteLater();
        }
        // takeAt hands over the layout item, which does not own its widget, so the two are freed
        // separately.
        delete item;
    }
    const std::vector<std::string> enabled =
        config_manager ? config_manager->get_enabled_plugins() : std::vector<std::string>{};
    plugin_widgets.clear();
    settings_objects_.clear();
    if (plugin_manager) {
        for (const auto& [stem, record] : plugin_manager->available_plugins) {
            auto* settings = new QPushButton(tr("Settings"));
            settings->setAccessibleName(tr("Settings of %1").arg(QString::fromStdString(stem)));
            settings->setEnabled(false);
            // A throw-away object made with check_init=True; a failure to
            // make or examine it leaves the button disabled, unreported.
            python::PyRef object = plugin_manager->make_settings_object(record, config_manager);
            if (object) {
                settings->setEnabled(true);
                settings_objects_.push_back(object);
                QPointer<ConfigWindow> self(this);
                // A copy for the click handler, since stem refers into the manager's
                // available_plugins and the click comes much later.
                const std::string label = stem;
                connect(settings, &QPushButton::clicked, this, [self, label, object] {
                    if (!self) return;
                    python::PyRef parent;
                    try {
                        // The screen in its Python form, so the operation can ask questions.
                        parent = python::wrap_host_object(self.data());
                    } catch (const std::exception&) {
                        // No Python form installed (a program without the bindings): None.
                    }
                    self->plugin_manager->open_settings_object(label, object, parent);
                });
            }
            auto* check = new QCheckBox;
            // A plug-in counts as enabled when its file stem is in the stored list; with no
            // configuration store the list is empty and each box starts unticked.
            check->setChecked(std::find(enabled.begin(), enabled.end(), stem) != enabled.end());
            Row row = _make_row(check, QString::fromStdString(stem), settings);
            plugin_widgets.emplace_back(stem, PluginRow{check, row.center, settings});
            plugin_layout_->addWidget(row.layout);
        }
    }
    // A button of the centre column's width on a row of its own.
    const auto button_row = [this](const QString& text) {
        auto* row = new QWidget;
        row->setFixedHeight(ROW_HEIGHT);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addStretch(1);
        auto* button = new QPushButton(text, row);
        button->setFixedSize(CENTER_WIDTH, ROW_HEIGHT);
        h->addWidget(button);
        h->addStretch(1);
        plugin_layout_->addWidget(row);
        return button;
    };
    // Both buttons are made anew each time because they share the layout that was just emptied and
    // belong below the last plug-in row.
    install_btn = button_row(tr("Install Plugin"));
    connect(install_btn, &QPushButton::clicked, this, [this] { install_plugin(); });
    reload_btn = button_row(tr("Reload plug-ins"));
    reload_btn->setObjectName(QStringLiteral("reload_btn"));
    reload_btn->setEnabled(plugin_manager != nullptr);
    connect(reload_btn, &QPushButton::clicked, this, [this] { reload_plugins(); });
}

// Ticks are carried over by file stem. If a was ticked and b was not, and the folder now holds a
// and c, then a is ticked again, b is forgotten and c keeps the state refresh_plugins gave it.
void ConfigWindow::reload_plugins() {
    if (!plugin_manager) return;
    // Ticks the user changed and has not saved yet survive the new rows.
    std::vector<std::pair<std::string, bool>> ticks;
    for (const auto& [stem, row] : plugin_widgets) ticks.emplace_back(stem, row.checkbox->isChecked());
    // The reload blocks the UI thread, so the wait cursor is the only sign of work; it is taken
    // back before a pop-up asks for the user's attention.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::vector<std::string> failures = plugin_manager->reload_plugins();
    QApplication::restoreOverrideCursor();
    refresh_plugins();
    for (auto& [stem, row] : plugin_widgets)
        for (const auto& [old_stem, ticked] : ticks)
            if (old_stem == stem) row.checkbox->setChecked(ticked);
    if (failures.empty()) {
        // Counted from the rows just rebuilt, so the number matches the list on screen; tr puts it
        // in place of %n and picks the plural form.
        show_popup(tr("Success"), tr("Plug-ins reloaded: %n found.", nullptr, int(plugin_widgets.size())));
        return;
    }
    QString text = tr("Plug-ins reloaded; these could not be loaded:");
    for (const std::string& f : failures) text += QStringLiteral("\n") + QString::fromStdString(f);
    show_popup(tr("Error"), text);
}

void ConfigWindow::install_plugin() {
    // The installation may end after this screen has been deleted. The pointer is then null, and
    // the callback leaves the rows alone.
    QPointer<ConfigWindow> self(this);
    import_plugins(
        plugin_manager,
        [self] {
            if (self) self->refresh_plugins();
        },
        window());
}

void ConfigWindow::save_config() {
    if (config_manager) {
        config_manager->set(ConfigKey::dark_mode, dark_mode_cb->isChecked());
        config_manager->set_lossless(lossless_cb->isChecked());
        // A field holding only blanks is trimmed to an empty command, which stands for no choice
        // of player.
        config_manager->set(ConfigKey::player_command, player_edit->text().trimmed().toStdString());
        std::vector<std::string> ticked;
        for (const auto& [stem, row] : plugin_widgets)
            if (row.checkbox->isChecked()) ticked.push_back(stem);
        config_manager->set_enabled_plugins(ticked);
        // The enabled list has been stored by now; this makes the plug-ins already loaded follow
        // it in the running program. The loop goes over the manager's own names, not the rows:
        // with a and b loaded and only b ticked, a is switched off and b on.
        if (plugin_manager)
            for (const std::string& name : plugin_manager->get_plugins().keys())
                plugin_manager->toggle_plugin(name, std::find(ticked.begin(), ticked.end(), name) != ticked.end());
    }
    go_to_start();
}

QWidget* ConfigWindow::popup_host() {
    QWidget* w = window();
    return w ? w : this;
}

Popup* ConfigWindow::show_popup(const QString& title, const QString& message) {
    return show_message_popup(title, message, SizeHint{0.4, 0.3}, popup_host());
}

// Waits for the pop-up without freezing the program, because the nested loop goes on handling
// events. For the same reason the pop-up, and even this screen, can be deleted during the wait, so
// both are watched through QPointer and only locals are touched after the loop.
bool ConfigWindow::run_modal(Popup* popup) {
    QPointer<Popup> guard(popup);
    QPointer<ConfigWindow> self(this);
    QEventLoop loop;
    // Three events end the wait: the pop-up is dismissed, the pop-up is destroyed, or this screen
    // is destroyed. The loop is the receiver, so these connections disappear with it on return.
    connect(popup, &Popup::dismissed, &loop, &QEventLoop::quit);
    connect(popup, &QObject::destroyed, &loop, &QEventLoop::quit);
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    // A pop-up the caller has opened already is not opened a second time.
    if (!popup->is_open()) popup->open(popup_host());
    // Answered while opening (a test's hook on the dialog).
    bool answered = guard && !guard->is_open();
    // A pop-up closed during open has already sent its signal, and a quit before exec has no
    // effect; entering the loop then would wait for a signal that has passed.
    if (!answered && guard) {
        loop.exec(QEventLoop::DialogExec);
        // Only a pop-up that still exists and is closed counts as answered. If the program is
        // quitting, the loop ends with the pop-up still open and the result is false.
        answered = self && guard && !guard->is_open();
    }
    // Still open here means the loop ended without an answer, so the question is taken down before
    // the caller goes on.
    if (guard && guard->is_open()) guard->dismiss();
    return answered;
}

void ConfigWindow::go_to_start() {
    // A screen that no manager holds has nowhere to switch to and stays as it is.
    if (ScreenManager* screens = manager()) screens->set_current(QStringLiteral("start_window"));
}

}  // namespace vestrel
