// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/start/vestrel_app.h"

#include "app/ui/common/popup.h"
#include "app/ui/start/start_window.h"

#include <QIcon>
#include <QVBoxLayout>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vestrel {

// Sizes the program's one window, fills it with screens and passes a file to open on to the start
// screen. The constructor only sets sizes; build() must run before open_file(), which otherwise
// does nothing. Two free functions stand apart from the object: one gathers the icon, the other
// settles the character locale.
VestrelApp::VestrelApp(QWidget* window) : window_(window) {
    window_->resize(kInitialWidth, kInitialHeight);
    window_->setMinimumSize(kMinimumWidth, kMinimumHeight);
}

ScreenManager* VestrelApp::build() {
    window_->setWindowTitle(QStringLiteral("Vestrel"));
    window_->setWindowIcon(application_icon());
    set_main_window(window_);
    auto* layout = qobject_cast<QVBoxLayout*>(window_->layout());
    // A layout already on the window is reused, since a widget can hold only one.
    if (!layout) {
        layout = new QVBoxLayout(window_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    root_ = new ScreenManager(window_);
    layout->addWidget(root_);
    root_->add_widget(new StartWindow(QStringLiteral("start_window")));
    return root_;
}

StartWindow* VestrelApp::start_window() const {
    // The name must match the one given in build(), or the lookup finds no start screen.
    return root_ ? qobject_cast<StartWindow*>(root_->get_screen(QStringLiteral("start_window"))) : nullptr;
}

void VestrelApp::open_file(const QString& path) {
    if (StartWindow* start = start_window()) start->open_file_from_command_line(path);
}

QIcon application_icon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/app/icons/hicolor/%1x%1/apps/vestrel.png").arg(size), QSize(size, size));
    return icon;
}

const char* ensure_utf8_locale() {
    const char* current = std::setlocale(LC_ALL, "");
    auto is_utf8 = [](const char* name) {
        if (!name) return false;
        std::string s(name);
        // The cast keeps bytes above 127 from reaching tolower as negative values, which is
        // undefined.
        for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
        return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
    };
    if (is_utf8(std::setlocale(LC_CTYPE, nullptr))) return current;
    // Keep the user's other categories; only the character set must be UTF-8.
    if (std::setlocale(LC_CTYPE, "C.UTF-8")) {
        setenv("LC_CTYPE", "C.UTF-8", 1);
        // LC_ALL outranks LC_CTYPE, so a value such as "C" would undo the line above for anything
        // that reads the environment later.
        if (const char* all = std::getenv("LC_ALL"); all && !is_utf8(all)) setenv("LC_ALL", "C.UTF-8", 1);
    }
    return std::setlocale(LC_CTYPE, nullptr);
}

}  // namespace vestrel
