// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user's language: the program's own texts (compiled in) and Qt's texts
// for its standard dialogs and buttons, chosen by the system locale (LANG,
// LC_ALL, LC_MESSAGES, LANGUAGE).

#include <QCoreApplication>
#include <QTranslator>

namespace vestrel {

// Loads the program's translation for the system locale into translator.
// False (translator left empty) for English or a language without one.
// Works before the application object exists, for the command line.
bool load_program_translation(QTranslator& translator);

// Installs the program's and Qt's translations for the system locale on app
// (which owns them).
void install_translations(QCoreApplication& app);

}  // namespace vestrel
