// SPDX-License-Identifier: GPL-3.0-or-later
// Opens the file dialog over a window (1600x800 unless given) so it can be looked at (under
// Xvfb, for instance). Arguments: [open|save|new] [starting folder] [width height].
#include "app/ui/common/style_manager.h"
#include "app/ui/file_dialog/file_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTimer>
#include <iostream>

// Shows an empty window, registers it as the main window, opens the dialog over it and runs the
// event loop; the callback prints the chosen path. Arguments are positional, so a size can only
// follow a mode and a folder.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    vestrel::apply_toolkit_look();
    const QString mode_text = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("save");
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::currentPath();

    QWidget window;
    window.setWindowTitle(QStringLiteral("Vestrel"));
    // Width and height fall back separately: a width of 1024 alone gives 1024x800. Text that is
    // not a number becomes 0, not the default.
    window.resize(argc > 3 ? QString(argv[3]).toInt() : 1600, argc > 4 ? QString(argv[4]).toInt() : 800);
    window.show();
    vestrel::set_main_window(&window);

    const auto mode = vestrel::FileDialog::mode_from_text(mode_text);
    // Any mode other than Save or New gets the select title.
    const QString title = mode == vestrel::FileDialog::Mode::Save  ? QStringLiteral("Save File")
                          : mode == vestrel::FileDialog::Mode::New ? QStringLiteral("Create New M3U File")
                                                                   : QStringLiteral("Select M3U File");
    vestrel::FileDialog::open(
        &window, mode,
        [](const QString& path, vestrel::FileDialog& dlg) {
            // std::endl flushes, so the line shows while the program is still running.
            std::cout << "chosen: " << path.toStdString() << " (" << dlg.filter_spinner()->currentText().toStdString()
                      << ")" << std::endl;
        },
        title, vestrel::FileDialog::default_file_types(), folder);
    return app.exec();
}
