// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application object: builds the window's root, a screen manager whose
// first screen is the start screen.

#include "app/ui/common/screen_manager.h"

#include <QIcon>
#include <QString>
#include <QWidget>

namespace vestrel {

class StartWindow;

class VestrelApp {
public:
    static constexpr int kInitialWidth = 1600;
    static constexpr int kInitialHeight = 800;
    static constexpr int kMinimumWidth = 1100;
    static constexpr int kMinimumHeight = 700;

    // window is the program's one window; it gets its size limits here.
    explicit VestrelApp(QWidget* window);

    // Titles the window and gives it the program's icon, makes the screen manager (filling the window), adds
    // the start screen as "start_window" and returns the manager.
    ScreenManager* build();

    // Opens the playlist at path in the editor through the start screen's
    // opening sequence (the program was started with a file to open).
    void open_file(const QString& path);

    QWidget* window() const { return window_; }
    ScreenManager* root() const { return root_; }
    StartWindow* start_window() const;

private:
    QWidget* window_;
    ScreenManager* root_ = nullptr;
};

// The program's icon at the sizes drawn for the desktop (the same pictures
// as the installed hicolor icons, compiled in so that the window has its icon
// when the program runs from the build folder too).
QIcon application_icon();

// Gives the process a UTF-8 character locale when the environment sets none
// (or the plain "C"/"POSIX" one): archive member names and other non-ASCII
// file names would be lost otherwise. Returns the locale now in effect.
const char* ensure_utf8_locale();

}  // namespace vestrel
