// SPDX-License-Identifier: GPL-3.0-or-later
// The opening sequence of the start screen: choosing or re-opening a
// playlist (or downloading one from an address), loading the plug-ins, and
// switching to the editor.
#include "app/ui/start/start_window_open.h"

#include "app/document/emw_file_utils.h"
#include "app/editing/playlist_document.h"
#include "app/plugins/plugin_manager.h"
#include "app/settings/config_manager.h"
#include "app/refresh/source_link.h"
#include "app/sources/source.h"
#include "app/sources/source_fetch.h"
#include "app/ui/editor/editor_main_window.h"
#include "app/ui/file_dialog/file_dialog.h"
#include "app/ui/common/frame_scheduler.h"
#include "app/ui/common/popup.h"
#include "app/ui/start/keyring.h"
#include "app/ui/start/open_address_popup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>

namespace vestrel {

namespace {

// Writes a playlist holding only the header line, through the save every
// playlist goes through (atomic: a failure leaves whatever was there
// untouched). Returns an empty text on success, else the reason.
QString write_empty_playlist(const QString& path) {
    try {
        save_m3u(Value::new_map(), path.toStdString());
    } catch (const SaveError& e) {
        return QString::fromUtf8(e.reason());
    }
    return {};
}

// "Warning" with Replace / Cancel; on_replace runs only for "Replace".
void confirm_replace(QWidget* window, const QString& path, std::function<void()> on_replace) {
    QuestionPopup q = make_question_popup(
        QCoreApplication::translate("vestrel::StartWindow", "Warning"),
        QCoreApplication::translate("vestrel::StartWindow", "%1 already exists.\nReplace it with an empty playlist?")
            .arg(QFileInfo(path).fileName()),
        {{QCoreApplication::translate("vestrel::StartWindow", "Replace"), "replace_button"},
         {QCoreApplication::translate("vestrel::StartWindow", "Cancel"), "cancel_button"}});
    Popup* popup = q.popup;
    QPushButton* replace = q.buttons[0];
    QPushButton* cancel = q.buttons[1];
    QObject::connect(cancel, &QPushButton::clicked, popup, &Popup::dismiss);
    QObject::connect(replace, &QPushButton::clicked, popup, [popup, on_replace = std::move(on_replace)] {
        popup->dismiss();
        on_replace();
    });
    popup->open(window);
}

// What a download is told from the settings: the size cap (a text that does
// not read as a size counts as the default), and the reading options the
// editor reads files with, so that an address gives the tree its file would.
FetchOptions fetch_options_of(const ConfigManager* config) {
    FetchOptions o;
    const ConfigEntry& cap = config_entry(ConfigKey::size_cap);
    std::optional<std::uint64_t> bytes = config_byte_size(config ? config->get(ConfigKey::size_cap) : "");
    if (!bytes || *bytes == 0) bytes = config_byte_size(cap.default_value);
    o.size_cap = *bytes;
    o.file_options.lossless = read_flag(config, ConfigKey::lossless);
    o.file_options.record_room = 2;  // populate_list stamps _unique_id and _display_name into every record shown
    return o;
}

// An Xtream address that carries no password, with none in the
// environment: the form asks for it (the keyring may know it).
bool xtream_address_without_password(const QString& text) {
    const QUrl url(text.trimmed());
    return url.scheme().startsWith(QStringLiteral("xtream+"), Qt::CaseInsensitive) && !url.userName().isEmpty() &&
           url.password().isEmpty() &&
           QProcessEnvironment::systemEnvironment().value(kXtreamPasswordVariable).isEmpty();
}

}  // namespace

// ---- PluginLoaderWorker ----

StartWindow::PluginLoaderWorker::PluginLoaderWorker(std::shared_ptr<PluginManager> plugin_manager_,
                                                    std::function<void(const QString&)> progress_callback_,
                                                    std::function<void()> finished_callback_)
    : plugin_manager(std::move(plugin_manager_)),
      progress_callback(std::move(progress_callback_)),
      finished_callback(std::move(finished_callback_)) {}

void StartWindow::PluginLoaderWorker::run() {
    auto progress = [this](const QString& msg) {
        if (progress_callback) progress_callback(msg);
    };
    progress(QCoreApplication::translate("vestrel::StartWindow", "Scanning plugins..."));
    if (plugin_manager) {
        // A second scan: scripts installed since start-up are found now.
        plugin_manager->available_plugins = plugin_manager->scan_plugins();
        // Work on a copy: a plug-in constructor may reach the manager.
        ScanTable scanned = plugin_manager->available_plugins;
        const std::size_t total = scanned.size();
        std::size_t count = 0;
        for (const auto& [stem, record] : scanned) {
            progress(QCoreApplication::translate("vestrel::StartWindow", "Loading plugin: %1 (%2/%3)")
                         .arg(QString::fromStdString(stem))
                         .arg(count + 1)
                         .arg(total));
            plugin_manager->load_scanned_plugin(stem, record);
            ++count;
        }
    }
    progress(QCoreApplication::translate("vestrel::StartWindow", "Plugins loaded successfully!"));
    if (finished_callback) FrameScheduler::instance().schedule_once(finished_callback);
}

// ---- LoadingPopup ----

StartWindow::LoadingPopup::LoadingPopup(QWidget*)
    : Popup(QCoreApplication::translate("vestrel::StartWindow", "Loading..."), nullptr, SizeHint{1.0, 1.0},
            /*auto_dismiss=*/false) {
    auto* content = new QWidget;
    auto* column = new BoxLayout(BoxLayout::Orientation::Vertical, content);
    column_ = column;
    column->setSpacing(10);
    column->set_padding(20);
    label = new QLabel(QCoreApplication::translate("vestrel::StartWindow", "Loading plugins..."));
    label->setObjectName(QStringLiteral("loading_label"));
    label->setAlignment(Qt::AlignCenter);
    label->setFont(StyleManager::font(std::nullopt, kFontSize));
    label->setFixedHeight(kLabelHeight);
    column->add_widget(label, SizeHint{1.0, std::nullopt});
    progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("loading_progress"));
    progress->setRange(0, 1);
    progress->setValue(0);
    progress->setTextVisible(false);
    column->add_widget(progress, SizeHint{1.0, 1.0});
    set_content(content);
}

void StartWindow::LoadingPopup::set_message(const QString& msg) { label->setText(msg); }

void StartWindow::LoadingPopup::show_download_controls() {
    if (cancel_button) return;
    detail = new QLabel;
    detail->setObjectName(QStringLiteral("loading_detail"));
    detail->setAlignment(Qt::AlignCenter);
    detail->setFont(StyleManager::font(std::nullopt, 20));
    detail->setFixedHeight(kLabelHeight);
    column_->add_widget(detail, SizeHint{1.0, std::nullopt});
    cancel_button = new QPushButton(QCoreApplication::translate("vestrel::StartWindow", "Cancel"));
    cancel_button->setObjectName(QStringLiteral("loading_cancel"));
    cancel_button->setFont(StyleManager::font(std::nullopt, 20));
    cancel_button->setFixedSize(200, 48);
    cancel_button->setAutoDefault(false);
    column_->add_widget(cancel_button, SizeHint{std::nullopt, std::nullopt});
    // Busy until the server says how much comes.
    progress->setRange(0, 0);
}

void StartWindow::LoadingPopup::set_download_progress(qint64 bytes, qint64 total, double bytes_per_second) {
    if (total > 0) {
        // Per mille: a bar's range is an int, a list may be past 2 GiB.
        progress->setRange(0, 1000);
        progress->setValue(int(std::min<qint64>(1000, bytes * 1000 / total)));
    } else {
        progress->setRange(0, 0);
    }
    if (detail) detail->setText(progress_text(bytes, total, bytes_per_second));
}

// ---- StartWindow: the plug-in manager of the run ----

void StartWindow::init_plugin_manager() {
    // The editor's types are in the host module before start_up() runs the
    // first script: the application installs them as a host module extension
    // before this screen is built (main.cpp).
    plugin_manager = std::make_shared<PluginManager>(config.get());
    plugin_manager->start_up();
}

// ---- StartWindow: the three ways into the editor ----

void StartWindow::create_new_file() {
    QPointer<StartWindow> self(this);
    FileDialog::open(
        window(), FileDialog::Mode::New,
        [self](const QString& path, FileDialog&) {
            if (!self) return;
            auto create = [self, path] {
                if (!self) return;
                QString reason = write_empty_playlist(path);
                if (!reason.isEmpty()) {
                    show_message_popup(QCoreApplication::translate("vestrel::StartWindow", "Error"),
                                       QCoreApplication::translate("vestrel::StartWindow", "Could not create %1: %2")
                                           .arg(path, reason),
                                       SizeHint{0.5, 0.3}, self->window());
                    return;
                }
                self->config->set(ConfigKey::last_file, path.toStdString());
                self->open_editor(path, true);
            };
            if (QFileInfo::exists(path)) {
                if (QFileInfo(path).isDir()) {
                    show_message_popup(
                        QCoreApplication::translate("vestrel::StartWindow", "Error"),
                        QCoreApplication::translate("vestrel::StartWindow", "Could not create %1: it is a folder")
                            .arg(path),
                        SizeHint{0.5, 0.3}, self->window());
                    return;
                }
                confirm_replace(self->window(), path, create);
                return;
            }
            create();
        },
        QCoreApplication::translate("vestrel::StartWindow", "Create New M3U File"), FileDialog::default_file_types(),
        QDir::currentPath());
}

void StartWindow::load_file() {
    QPointer<StartWindow> self(this);
    FileDialog::open(
        window(), FileDialog::Mode::Open,
        [self](const QString& path, FileDialog&) {
            if (!self) return;
            self->config->set(ConfigKey::last_file, path.toStdString());
            self->open_editor(path, false);
        },
        QCoreApplication::translate("vestrel::StartWindow", "Select M3U File"), FileDialog::default_file_types(),
        QDir::currentPath());
}

void StartWindow::load_last_file() {
    if (!last_file.isEmpty() && QFileInfo::exists(last_file)) {
        // last_file already names it: nothing is recorded.
        open_editor(last_file, false);
        return;
    }
    show_last_file_not_found();
}

void StartWindow::open_file_from_command_line(const QString& path) {
    if (Source::is_address(path)) {
        if (xtream_address_without_password(path)) {
            const QUrl url(path.trimmed());
            QUrl server = url.adjusted(QUrl::RemoveUserInfo);
            server.setScheme(url.scheme().mid(int(std::strlen("xtream+"))));
            open_address_form()->show_xtream(server.toString(), url.userName(QUrl::FullyDecoded));
            return;
        }
        try {
            open_source(Source::parse(path));
        } catch (const SourceError& e) {
            show_message_popup(QCoreApplication::translate("vestrel::StartWindow", "Error"),
                               QString::fromUtf8(e.what()), SizeHint{0.5, 0.3}, window());
        }
        return;
    }
    const QFileInfo info(path);
    if (!info.isFile()) {
        show_message_popup(QCoreApplication::translate("vestrel::StartWindow", "Error"),
                           QCoreApplication::translate("vestrel::StartWindow", "File not found:\n%1").arg(path),
                           SizeHint{0.5, 0.3}, window());
        return;
    }
    // Absolute, so that "Load last file" finds it from any folder later.
    const QString full = info.absoluteFilePath();
    config->set(ConfigKey::last_file, full.toStdString());
    open_editor(full, false);
}

// ---- StartWindow: the opening itself ----

void StartWindow::start_plugin_loading(std::function<void()> finished) {
    QPointer<StartWindow> self(this);
    loader_worker = std::make_shared<PluginLoaderWorker>(
        plugin_manager,
        [self](const QString& msg) {
            // Reaches the label one frame later, in the order the job produced it.
            FrameScheduler::instance().schedule_once([self, msg] {
                if (self && self->loading_popup) self->loading_popup->set_message(msg);
            });
        },
        std::move(finished));
    std::weak_ptr<PluginLoaderWorker> job = loader_worker;
    FrameScheduler::instance().schedule_once([job] {
        if (auto worker = job.lock()) worker->run();
    });
}

void StartWindow::open_editor(const QString& file_path, bool is_new) {
    auto* popup = new LoadingPopup;
    loading_popup = popup;
    popup->open(window());

    QPointer<StartWindow> self(this);
    start_plugin_loading([self, file_path, is_new] {
        if (self) self->_on_plugins_loaded(file_path, is_new);
    });
}

void StartWindow::_on_plugins_loaded(const QString& file_path, bool is_new) {
    if (!is_new && loading_popup) {
        // Reading a large playlist takes a while on the UI thread; say so
        // while the pop-up still covers the window.
        loading_popup->set_message(
            QCoreApplication::translate("vestrel::StartWindow", "Reading %1...").arg(QFileInfo(file_path).fileName()));
        loading_popup->repaint();
    }

    QString error;
    EditorMainWindow* editor =
        EditorMainWindow::create(file_path.toStdString(), is_new, config.get(), plugin_manager.get(), &error);
    show_editor(editor, error);
}

void StartWindow::show_editor(EditorMainWindow* editor, const QString& error) {
    if (loading_popup) {
        loading_popup->dismiss();
        loading_popup = nullptr;
    }
    if (!editor) {
        // The playlist could not be read: stay on the start screen.
        show_message_popup(QCoreApplication::translate("vestrel::StartWindow", "Error"), error, SizeHint{0.5, 0.3},
                           window());
        return;
    }
    ScreenManager* screens = manager();
    if (!screens) {
        delete editor;
        return;
    }
    connect(editor, &EditorMainWindow::close_requested, this, [self = QPointer<StartWindow>(this), editor] {
        if (self) self->return_from_editor(editor);
    });
    screens->add_widget(editor);
    screens->set_current(QStringLiteral("editor"));
}

// ---- StartWindow: opening from an address ----

OpenAddressPopup* StartWindow::open_address_form() {
    QPointer<StartWindow> self(this);
    auto* form = new OpenAddressPopup(config.get(), [self](const Source& source) {
        if (self) self->open_source(source);
    });
    form->open(window());
    return form;
}

void StartWindow::open_source(const Source& source) {
    if (source.kind() == Source::Kind::File) {
        open_file_from_command_line(source.file_path());
        return;
    }
    if (source_fetch) return;  // one download at a time; the pop-up covers the screen meanwhile
    auto* popup = new LoadingPopup;
    loading_popup = popup;
    popup->show_download_controls();
    const QString shown = source.display();
    popup->set_message(QCoreApplication::translate("vestrel::StartWindow", "Downloading %1").arg(shown));
    popup->label->setToolTip(shown);
    popup->detail->setText(QCoreApplication::translate("vestrel::StartWindow", "Connecting..."));
    popup->open(window());

    auto* fetch = new SourceFetch(source, fetch_options_of(config.get()), this);
    source_fetch = fetch;
    QPointer<StartWindow> self(this);
    QPointer<LoadingPopup> shown_popup(popup);
    // Ends the download's part: the fetch goes, and with it the pop-up
    // unless the opening goes on under it.
    auto finish = [self, fetch, shown_popup](bool keep_popup) {
        if (self && self->source_fetch == fetch) self->source_fetch = nullptr;
        fetch->deleteLater();
        if (!keep_popup && shown_popup) {
            if (self && self->loading_popup == shown_popup) self->loading_popup = nullptr;
            shown_popup->dismiss();
        }
    };
    connect(fetch, &SourceFetch::progress, popup, [shown_popup](qint64 bytes, qint64 total, double rate) {
        if (shown_popup) shown_popup->set_download_progress(bytes, total, rate);
    });
    connect(popup->cancel_button, &QPushButton::clicked, fetch, [fetch, shown_popup] {
        if (shown_popup) {
            shown_popup->cancel_button->setEnabled(false);
            shown_popup->detail->setText(QCoreApplication::translate("vestrel::StartWindow", "Cancelling..."));
        }
        fetch->cancel();
    });
    connect(fetch, &SourceFetch::cancelled, this, [finish] { finish(false); });
    connect(fetch, &SourceFetch::failed, this, [self, finish](const QString& message) {
        finish(false);
        if (self)
            show_message_popup(QCoreApplication::translate("vestrel::StartWindow", "Error"), mask_passwords(message),
                               SizeHint{0.5, 0.3}, self->window());
    });
    connect(fetch, &SourceFetch::loaded, this, [self, finish, source](MapRef tree) {
        finish(true);
        if (!self) return;
        // The account opened: its password goes to the keyring (only
        // there), so that the form fills it in next time.
        if (source.kind() == Source::Kind::Xtream)
            Keyring::instance().write(xtream_keyring_key(source.account().server, source.account().user),
                                      source.account().password);
        if (self->loading_popup) {
            self->loading_popup->cancel_button->setEnabled(false);
            self->loading_popup->progress->setRange(0, 1);
            self->loading_popup->progress->setValue(1);
        }
        const QString address = source.display();
        self->start_plugin_loading([self, tree, address] {
            if (!self) return;
            // Linked to its address, so that a refresh later carries the
            // user's edits over to what the provider gives then.
            refresh::link_fetched_playlist(Value(tree));
            // No file: Save asks for a name (an address is no place to write to).
            auto document = std::make_unique<PlaylistDocument>(Value(tree), address.toStdString(), /*is_new=*/true);
            EditorMainWindow* editor = nullptr;
            QString error;
            try {
                editor = new EditorMainWindow(std::move(document), self->config.get(), self->plugin_manager.get());
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            }
            self->show_editor(editor, error);
        });
    });
    fetch->start();
}

}  // namespace vestrel
