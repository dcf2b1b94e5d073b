// The opening sequence of the start screen: choosing or re-opening a
// playlist, loading the plug-ins, and switching to the editor.
#include "start_window.h"

#include "config_manager.h"
#include "popup.h"

#include <QFileInfo>

namespace vestrel {

void StartWindow::init_plugin_manager() {
    // The plug-in host creates the manager over `config` and runs its start-up here.
}

void StartWindow::create_new_file() {}

void StartWindow::load_file() {}

void StartWindow::load_last_file() {
    if (!last_file.isEmpty() && QFileInfo::exists(last_file)) {
        // Opening the editor on last_file belongs to the opening sequence.
        return;
    }
    show_last_file_not_found();
}

}  // namespace vestrel
