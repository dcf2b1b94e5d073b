// Vestrel: an editor for IPTV playlists.
#include "style_manager.h"
#include "vestrel_app.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    vestrel::ensure_utf8_locale();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vestrel"));
    vestrel::apply_toolkit_look();

    // The shared style manager exists before any screen is built.
    vestrel::style_manager();

    QWidget window;
    vestrel::VestrelApp vestrel_app(&window);
    vestrel_app.build();
    window.show();
    return app.exec();
}
