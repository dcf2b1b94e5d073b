// SPDX-License-Identifier: GPL-3.0-or-later
// A playlist keeps its source's address without the password (see
// Source::remembered). Refreshing it needs the password again: these say
// whether one was taken out, and put one back.
#pragma once

#include "app/sources/source.h"

#include <QProcessEnvironment>
#include <QString>

namespace vestrel {

// Read by vestrel-tool refresh for a remembered address whose password was
// taken out (an http(s) address's user info or password= argument). Xtream
// accounts read kXtreamPasswordVariable, as everywhere.
inline constexpr const char* kSourcePasswordVariable = "VESTREL_SOURCE_PASSWORD";

// True when the remembered address had a password taken out: an Xtream
// account (its password is never kept), a user name with no password
// before the host, or an empty password= argument.
bool remembered_needs_password(const QString& remembered);

// The source of a remembered address with password put back where it was
// taken out (nothing is put in when password is empty). An Xtream account
// with no password given reads it from env as Source::parse does. Throws
// SourceError.
Source source_from_remembered(const QString& remembered, const QString& password,
                              const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

}  // namespace vestrel
