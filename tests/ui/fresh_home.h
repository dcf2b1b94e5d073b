// SPDX-License-Identifier: GPL-3.0-or-later
// The start of a GUI test that runs the whole program: its own home folder.
#pragma once

#include <QTemporaryDir>
#include <QtGlobal>

#include "app/ui/common/style_manager.h"

namespace vestrel::test {

// Points HOME and the XDG folders into home and sets up the look the program
// starts with. Whatever CTest sets, the test then never reads or writes a real
// user's settings, playlists or caches.
inline void use_fresh_home(const QTemporaryDir& home) {
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(".config").toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(".local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(".cache").toUtf8());
    apply_toolkit_look();
    style_manager();
}

}  // namespace vestrel::test
