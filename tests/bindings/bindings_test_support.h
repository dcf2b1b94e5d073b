// SPDX-License-Identifier: GPL-3.0-or-later
// Shared set-up of the bindings tests: a real editor window over a playlist
// in a temporary folder, the plug-ins folder filled with a fixture script,
// and finding the rows and buttons a test reads or presses.
#pragma once

#include <QPushButton>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>

#include "app/bindings/editor_bindings.h"
#include "app/document/value.h"
#include "app/plugins/plugin_manager.h"
#include "app/settings/config_manager.h"
#include "app/settings/paths_module.h"
#include "app/ui/common/popup.h"
#include "app/ui/editor/editor_main_window.h"

namespace vestrel::test {

// These tests empty the plug-ins folder of HOME and read fixtures: only under
// CTest, which points HOME at a test home and sets VESTREL_FIXTURES.
inline bool run_by_ctest() {
    return qEnvironmentVariable("HOME").contains("test-home") && !qEnvironmentVariableIsEmpty("VESTREL_FIXTURES");
}

// A row's entry record, as a field or as a function, whichever the row has.
template <class Row>
MapRef row_data(const Row& row) {
    if constexpr (requires { row.data(); }) return row.data();
    else return row.data;
}

inline QPushButton* button(QWidget* in, const QString& name) {
    for (QPushButton* b : in->findChildren<QPushButton*>())
        if (b->objectName() == name) return b;
    return nullptr;
}

// The plug-ins folder of HOME emptied, then tests/fixtures/plugins/scripts/<name> copied in.
inline void install_fixture_script(const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path dir = get_plugins_dir();
    for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
    const QString from = qEnvironmentVariable("VESTREL_FIXTURES") + "/plugins/scripts/" + QString::fromStdString(name);
    fs::copy_file(from.toStdString(), dir / name);
}

// What a test class holds to open editor windows: declared in this order so
// the editor goes before the manager and config it was opened with, and the
// window it sits in last but the folder.
struct EditorWindowFixture {
    QTemporaryDir work_;
    QString playlist_;
    QWidget window_;
    std::unique_ptr<ConfigManager> config_;
    std::unique_ptr<PluginManager> manager_;
    std::unique_ptr<EditorMainWindow> editor_;

    // The settings and plug-in manager the editors open with, the editor's
    // types added to Python, and the window shown width wide as the
    // program's main window (where pop-ups go).
    void start_host(int width) {
        config_ = std::make_unique<ConfigManager>();
        manager_ = std::make_unique<PluginManager>(config_.get());
        bindings::install_editor_bindings();
        window_.resize(width, 800);
        window_.show();
        set_main_window(&window_);
    }

    // editor_ opened on playlist_ and filling the window: empty, or why it did not open.
    QString open_editor() {
        QString error;
        editor_.reset(
            EditorMainWindow::create(playlist_.toStdString(), false, config_.get(), manager_.get(), &error, &window_));
        if (!editor_) return error.isEmpty() ? QStringLiteral("the editor did not open") : error;
        editor_->resize(window_.size());
        editor_->show();
        return {};
    }
};

}  // namespace vestrel::test
