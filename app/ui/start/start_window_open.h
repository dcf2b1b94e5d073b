// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The opening sequence's two helpers, nested in StartWindow: the loading
// pop-up that covers the window while a playlist is being opened, and the
// plug-in loading job. Despite its name the job is no thread: it runs in one
// piece on the UI thread, as a call of the frame scheduler.

#include "app/ui/common/popup.h"
#include "app/ui/start/start_window.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QString>

#include <functional>
#include <memory>

namespace vestrel {

class StartWindow::PluginLoaderWorker {
public:
    PluginLoaderWorker(std::shared_ptr<PluginManager> plugin_manager,
                       std::function<void(const QString&)> progress_callback, std::function<void()> finished_callback);

    // Scans the plug-ins folder again, makes one object per scanned plug-in
    // (reporting each step to progress_callback) and schedules
    // finished_callback for the next frame.
    void run();

    std::shared_ptr<PluginManager> plugin_manager;
    std::function<void(const QString&)> progress_callback;
    std::function<void()> finished_callback;
};

// "Loading...": covers the whole window and does not close on a press outside.
class StartWindow::LoadingPopup : public Popup {
public:
    static constexpr int kFontSize = 24;
    static constexpr int kLabelHeight = 40;

    explicit LoadingPopup(QWidget* parent = nullptr);

    void set_message(const QString& msg);

    // For a download: a line under the bar with the bytes read (of how
    // many, when known) and the rate, and a Cancel button.
    void show_download_controls();
    void set_download_progress(qint64 bytes, qint64 total, double bytes_per_second);

    QLabel* label = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* detail = nullptr;              // only for a download
    QPushButton* cancel_button = nullptr;  // only for a download

private:
    BoxLayout* column_ = nullptr;
};

}  // namespace vestrel
