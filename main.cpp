// SPDX-License-Identifier: GPL-3.0-or-later
// Vestrel: an editor for IPTV playlists.
#include "app/bindings/editor_bindings.h"
#include "app/plugins/lock_wait.h"
#include "app/plugins/plugin_manager.h"
#include "app/plugins/script_time_limit.h"
#include "app/plugins/shipped_plugins.h"
#include "app/ui/command_line/command_line.h"
#include "app/ui/common/style_manager.h"
#include "app/ui/editor/lock_wait_rescue.h"
#include "app/ui/common/translations.h"
#include "app/ui/start/vestrel_app.h"

#include <QApplication>
#include <QGuiApplication>
#include <QString>
#include <QTranslator>
#include <QWidget>

#include <csignal>
#include <string_view>

int main(int argc, char** argv) {
#if defined(SIGXFSZ)
    // Under a file-size limit a write past it fails with "File too large",
    // which the save reports, the edits kept; the signal would end the
    // program with them.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // The dialog of a window that a plug-in keeps waiting for Python's lock
    // (lock_wait_rescue.h): a run of its own, started by the stuck one.
    if (argc > 1 && std::string_view(argv[1]) == vestrel::kLockWaitOfferArgument)
        return vestrel::run_lock_wait_offer(argc, argv);
    // --version, --help and a wrong command line answer without a display,
    // before Qt starts.
    // Their texts are in the user's language too, looked up without Qt running.
    QTranslator early_translation;
    const bool translated = vestrel::load_program_translation(early_translation);
    const vestrel::CommandLine command_line =
        vestrel::read_command_line(argc, argv, [&](const char* context, const char* source) {
            const QString text = translated ? early_translation.translate(context, source) : QString();
            return text.isEmpty() ? std::string(source) : text.toStdString();
        });
    if (command_line.exit_status) return *command_line.exit_status;
#if defined(SIGPIPE)
    // Standard output may be a pipe that its reader has closed: a line that
    // cannot be written is lost, and the program goes on.
    std::signal(SIGPIPE, SIG_IGN);
#endif

    vestrel::ensure_utf8_locale();
    QApplication app(argc, argv);
    vestrel::install_translations(app);
    QApplication::setApplicationName(QStringLiteral("Vestrel"));
    // Ties the window to its menu entry: the Wayland app id, and what task
    // bars match against the desktop file's name.
    QGuiApplication::setDesktopFileName(QStringLiteral(VESTREL_APP_ID));
    QApplication::setWindowIcon(vestrel::application_icon());
    vestrel::apply_toolkit_look();
    vestrel::set_lock_wait_offer_program(QCoreApplication::applicationFilePath().toStdString());
    // A plug-in that keeps Python's lock while no playlist is open still
    // gets the offer to end (an editor's own rescue saves its playlist).
    const vestrel::LockWaitRescueFor no_playlist_rescue(nullptr);

    // A way out of a plug-in that hangs the start: no script is run.
    if (command_line.start.no_plugins) vestrel::PluginManager::switch_scripts_off();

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
    // "Open with" starts it ("vestrel URL" downloads it first).
    if (!command_line.start.file.empty()) vestrel_app.open_file(QString::fromLocal8Bit(command_line.start.file));
    const int status = app.exec();
    vestrel::python::end_lock_wait_rescues();
    // A plug-in's thread must not keep the program alive behind its closed window.
    vestrel::python::end_process_in_time(status);
    return status;
}
