// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings screen: dark mode, the lossless mode, the external player, which plug-ins are enabled, each plug-in's
// own settings, and installing plug-ins. It works on the run's one
// configuration store and plug-in manager, handed over by the start screen,
// and writes config.cfg only through "Save" (an installation writes the
// enabled list itself).

#include "app/plugins/python_ref.h"
#include "app/ui/common/screen_manager.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QString>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QBoxLayout;
class QHBoxLayout;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace vestrel {

class ConfigManager;
class PluginManager;
class Popup;

// Opens the "Import Plugin" file dialog over window; the chosen file is
// installed by the manager (install_chosen_file), on_complete running after
// a successful installation. Cancelling changes nothing.
void import_plugins(PluginManager* plugin_manager, std::function<void()> on_complete = {}, QWidget* window = nullptr);

class ConfigWindow : public Screen {
    Q_OBJECT
public:
    static constexpr int LEFT_WIDTH = 40;
    static constexpr int RIGHT_WIDTH = 100;
    static constexpr int ROW_HEIGHT = 40;
    // The lossless row: what each form does, in one line.
    static constexpr const char* kLosslessRowText =
        QT_TR_NOOP("Keep every line of M3U playlists (unticked: plain M3U, channel fields only)");

    // window_width: the width of the window the screen is built for; the
    // centre column is half of it for the screen's whole life.
    ConfigWindow(ConfigManager* config_manager, PluginManager* plugin_manager, int window_width,
                 QWidget* parent = nullptr);
    ~ConfigWindow() override;

    struct Row {
        QWidget* layout = nullptr;  // the whole row
        QWidget* left = nullptr;
        QLabel* center = nullptr;
        QWidget* right = nullptr;
    };
    struct PluginRow {
        QCheckBox* checkbox = nullptr;
        QLabel* label = nullptr;
        QPushButton* settings_btn = nullptr;
    };

    // The three columns, centred in the row; a missing widget leaves an
    // empty cell of its column's size.
    Row _make_row(QWidget* left_widget = nullptr, const QString& center_text = {}, QWidget* right_widget = nullptr);
    void refresh_plugins();
    void save_config();
    void install_plugin();
    // "Reload plug-ins": the manager scans the folder again and makes new
    // objects (the next run uses the code now in the files); the rows follow,
    // keeping unsaved ticks. Failures are listed in an "Error" pop-up.
    void reload_plugins();

    // For a plug-in's own settings operation, which receives this screen:
    // a message pop-up, and a question it waits for in a nested event loop
    // until it is dismissed. True when the user answered it; false when the
    // screen or the pop-up went away or the program is leaving its loop.
    Popup* show_popup(const QString& title, const QString& message);
    bool run_modal(Popup* popup);
    // The widget the pop-ups cover (the screen's window).
    QWidget* popup_host();

    int CENTER_WIDTH = 0;
    ConfigManager* config_manager = nullptr;
    PluginManager* plugin_manager = nullptr;
    QCheckBox* dark_mode_cb = nullptr;
    QCheckBox* lossless_cb = nullptr;  // GENERAL/lossless, the row after dark mode
    // GENERAL/player_command, the row after lossless: empty stands for the
    // player found on PATH, which the field shows as its hint.
    QLineEdit* player_edit = nullptr;
    QWidget* plugin_container = nullptr;
    QPushButton* install_btn = nullptr;
    QPushButton* reload_btn = nullptr;
    QPushButton* save_btn = nullptr;
    QPushButton* cancel_btn = nullptr;
    // File stem -> row, in row order.
    std::vector<std::pair<std::string, PluginRow>> plugin_widgets;

private:
    void go_to_start();
    // A row of the three columns whose centre holds label_text and field.
    QWidget* field_row(const QString& label_text, QWidget* field);
    QVBoxLayout* plugin_layout_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    // The throw-away objects whose settings the rows' buttons open, kept
    // while their rows are shown.
    std::vector<python::PyRef> settings_objects_;
};

}  // namespace vestrel
