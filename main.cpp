// Vestrel: an editor for IPTV playlists.
#include "app/bindings/editor_bindings.h"
#include "app/ui/command_line.h"
#include "app/ui/style_manager.h"
#include "app/ui/vestrel_app.h"

#include <QApplication>
#include <QStringList>
#include <QWidget>

#include <optional>

int main(int argc, char** argv) {
    // --version and --help answer without a display, before Qt starts.
    if (const std::optional<int> status = vestrel::answer_info_options(argc, argv)) return *status;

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
    // "vestrel FILE" opens FILE in the editor directly, as file managers'
    // "Open with" starts it; Qt's own options are gone from arguments() by now.
    const QStringList args = QApplication::arguments();
    if (args.size() > 1) vestrel_app.open_file(args.at(1));
    return app.exec();
}
