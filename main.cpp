// Vestrel: an editor for IPTV playlists.
#include "app/bindings/editor_bindings.h"
#include "app/plugins/plugin_manager.h"
#include "app/plugins/script_time_limit.h"
#include "app/plugins/shipped_plugins.h"
#include "app/ui/command_line/command_line.h"
#include "app/ui/common/style_manager.h"
#include "app/ui/start/vestrel_app.h"

#include <QApplication>
#include <QStringList>
#include <QWidget>

#include <csignal>
#include <optional>

namespace {

// The playlist named on the command line: the first argument that is no
// option (everything after "--" is a file).
QString file_argument(const QStringList& args) {
    bool options = true;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (options && a == QStringLiteral("--")) {
            options = false;
            continue;
        }
        if (options && a.startsWith(QLatin1Char('-')) && a.size() > 1) continue;
        return a;
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
#if defined(SIGXFSZ)
    // Under a file-size limit a write past it fails with "File too large",
    // which the save reports, the edits kept; the signal would end the
    // program with them.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // --version and --help answer without a display, before Qt starts.
    if (const std::optional<int> status = vestrel::answer_info_options(argc, argv)) return *status;
#if defined(SIGPIPE)
    // Standard output may be a pipe that its reader has closed: a line that
    // cannot be written is lost, and the program goes on.
    std::signal(SIGPIPE, SIG_IGN);
#endif

    vestrel::ensure_utf8_locale();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vestrel"));
    vestrel::apply_toolkit_look();

    // A way out of a plug-in that hangs the start: no script is run.
    const QStringList args = QApplication::arguments();
    if (args.contains(QStringLiteral("--no-plugins"))) vestrel::PluginManager::switch_scripts_off();

    // The scripts that come with the program reach the plug-ins folder before
    // its first scan.
    vestrel::install_shipped_plugins(QCoreApplication::applicationDirPath().toStdString());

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
    // "Open with" starts it ("vestrel URL" downloads it first); Qt's own
    // options are gone from arguments() by now.
    if (const QString file = file_argument(args); !file.isEmpty()) vestrel_app.open_file(file);
    const int status = app.exec();
    // A plug-in's thread must not keep the program alive behind its closed window.
    vestrel::python::end_process_in_time(status);
    return status;
}
