// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/common/translations.h"

#include <QLibraryInfo>
#include <QLocale>

namespace vestrel {

bool load_program_translation(QTranslator& translator) {
    // The .qm files are compiled into the program (resource folder :/i18n).
    return translator.load(QLocale::system(), QStringLiteral("vestrel"), QStringLiteral("_"), QStringLiteral(":/i18n"));
}

void install_translations(QCoreApplication& app) {
    auto* own = new QTranslator(&app);
    if (load_program_translation(*own)) QCoreApplication::installTranslator(own);
    else delete own;
    // Qt's own texts (the standard buttons, the line edits' context menus)
    // come from the system's Qt translations.
    auto* qt = new QTranslator(&app);
    if (qt->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else delete qt;
}

}  // namespace vestrel
