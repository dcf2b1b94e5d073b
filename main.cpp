// Vestrel: an editor for IPTV playlists.
#include "app/bindings/editor_bindings.h"
#include "app/plugins/interpreter.h"
#include "app/plugins/plugin_manager.h"
#include "app/ui/style_manager.h"
#include "app/ui/vestrel_app.h"

#include <QApplication>
#include <QWidget>

#include <csignal>
#include <cstring>

int main(int argc, char** argv) {
#if defined(SIGPIPE)
    // Standard output may be a pipe that its reader has closed: a line that
    // cannot be written is lost, and the program goes on.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // A way out of a plug-in that hangs the start: no script is run.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--no-plugins") == 0) vestrel::PluginManager::switch_scripts_off();
    vestrel::ensure_utf8_locale();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vestrel"));
    vestrel::apply_toolkit_look();

    // The shared style manager exists before any screen is built.
    vestrel::style_manager();
    // The start screen starts the interpreter and runs the plug-in scripts
    // (its first scan): the editor's types must be in the host module by then.
    vestrel::bindings::install_editor_bindings();

    QWidget window;
    vestrel::VestrelApp vestrel_app(&window);
    vestrel_app.build();
    window.show();
    const int status = app.exec();
    // A plug-in's thread must not keep the program alive behind its closed window.
    vestrel::python::end_process_in_time(status);
    return status;
}
