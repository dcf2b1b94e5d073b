// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The start screen: the first screen of every run. Building it sets up what
// the whole run shares (per-user folders, the configuration store, the
// plug-in manager) and offers its actions: a new playlist, load a playlist,
// open one from an address, re-open the last playlist (only when that file
// still exists) and settings.
//
// What the buttons do lives in start_window_open.cpp (the opening sequence)
// and in the settings screen; this file builds the screen and binds them.

#include "app/ui/common/box_layout.h"
#include "app/ui/common/style_manager.h"
#include "app/ui/common/themed_screen.h"

#include <QLabel>
#include <QPushButton>
#include <QString>

#include <functional>
#include <memory>

namespace vestrel {

class ConfigManager;
class EditorMainWindow;
class PluginManager;
class Popup;
class OpenAddressPopup;
class Source;
class SourceFetch;

class StartWindow : public ThemedScreen {
    Q_OBJECT
public:
    // Made and defined by the opening sequence (start_window_open.cpp).
    class LoadingPopup;
    class PluginLoaderWorker;

    static constexpr int kBannerFontSize = 56;
    static constexpr int kButtonFontSize = 28;

    explicit StartWindow(const QString& name = QStringLiteral("start_window"), QWidget* parent = nullptr);
    ~StartWindow() override;

    // Selects the light or dark style from dark_mode as stored now and hands
    // its window colour to the background (which takes effect only once the
    // background exists).
    void apply_style();

    // Button actions.
    void create_new_file();
    void load_file();
    void load_last_file();
    void open_config_window();
    // "Open from address…": the form; its Open starts open_source.
    OpenAddressPopup* open_address_form();

    // The opening sequence (start_window_open.cpp): the loading pop-up and
    // the plug-in loading job, then the editor screen for file_path.
    void open_editor(const QString& file_path, bool is_new);
    void _on_plugins_loaded(const QString& file_path, bool is_new);

    // Opens a playlist from an address or an Xtream account: the loading
    // pop-up shows the download's progress and a Cancel button; Cancel or a
    // failure leaves this screen as it was (a failure says why in "Error");
    // the playlist read opens in the editor as a new document (Save asks for
    // a name). Nothing about the source is recorded as last_file.
    void open_source(const Source& source);
    // The download running for open_source, null otherwise.
    SourceFetch* source_fetch = nullptr;

    // A playlist named when the program was started ("Open with"): recorded
    // as last_file and opened as "Load M3U File" would. A path that is no
    // file shows "Error" and leaves the start screen as it is. An address
    // opens through open_source; an Xtream address without a password (and
    // none in VESTREL_XTREAM_PASSWORD) opens the form to ask for it.
    void open_file_from_command_line(const QString& path);

    // The editor's playlist was closed (Ctrl+W): the editor screen goes (its
    // tree freed off the UI thread), the plug-in objects made for it go, and
    // this screen is built afresh from the configuration as it is now, so
    // "Load last file" names the playlist just closed. The next opening scans
    // the plug-ins again, as every opening does.
    void return_from_editor(QWidget* editor);

    // The "Error" pop-up of load_last_file: "Last file not found.".
    Popup* show_last_file_not_found();

    // State the opening sequence and the settings screen work with.
    // Declared in destruction order: the plug-in manager goes before the store it uses.
    std::unique_ptr<ConfigManager> config;
    std::shared_ptr<PluginManager> plugin_manager;
    QString last_file;  // as read when the screen was built; empty when none
    bool dark_mode = true;
    StyleManager* style_manager = nullptr;
    const StyleRecord* style = nullptr;

    BoxLayout* root_layout = nullptr;
    BoxLayout* top_layout = nullptr;
    QLabel* banner = nullptr;
    QPushButton* new_button = nullptr;
    QPushButton* load_button = nullptr;
    QPushButton* address_button = nullptr;
    QPushButton* last_button = nullptr;  // null when no last file exists
    QPushButton* config_button = nullptr;

    LoadingPopup* loading_popup = nullptr;  // only while a playlist is being opened
    std::shared_ptr<PluginLoaderWorker> loader_worker;

private:
    // Creates plugin_manager over config and runs its start-up
    // (start_window_open.cpp).
    void init_plugin_manager();
    void build_layout();
    // Removes what build_layout made.
    void clear_layout();
    QPushButton* make_button(const QString& text);
    // The plug-in loading job under the loading pop-up, then finished.
    void start_plugin_loading(std::function<void()> finished);
    // Puts a made editor screen up (or reports error when none was made).
    void show_editor(EditorMainWindow* editor, const QString& error);
};

}  // namespace vestrel
