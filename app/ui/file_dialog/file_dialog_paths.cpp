// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/file_dialog/file_dialog_paths.h"

#include "app/settings/paths_module.h"
#include "app/settings/settings_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <iostream>

namespace vestrel {

namespace {

// Works out which folders a file dialog offers as shortcuts and keeps a short JSON list of the
// recently used ones. The default locations are computed from a LocationEnv, and the disk is asked
// about them through its exists callback. Saving a folder reads the stored list, moves or adds the
// folder to the front, cuts the tail and writes the encoded bytes back, so encode_recent_paths and
// parse_recent_paths must stay able to read each other's form. The overloads with fewer arguments
// supply the per-user file and the current defaults to those that do the work.
constexpr int kMaxRecent = 10;
constexpr int kLabelChars = 30;

QString separator_for(const QString& system) {
    return system == QLatin1String("Windows") ? QStringLiteral("\\") : QStringLiteral("/");
}

// Adds a separator only where folder lacks one: "C:\" and "Desktop" give "C:\Desktop", with no
// doubled backslash. A trailing "/" is accepted whatever sep is, since Qt writes paths that way on
// Windows too. An empty folder gives the bare name, not a path at the root.
QString join_with(const QString& folder, const QString& name, const QString& sep) {
    if (folder.isEmpty()) return name;
    if (folder.endsWith(sep) || folder.endsWith(u'/')) return folder + name;
    return folder + sep + name;
}

}  // namespace

LocationEnv current_location_env() {
    LocationEnv env;
    env.system = QString::fromStdString(current_system_name());
    // Qt returns the home folder with forward slashes; the native form matches the separator that
    // default_locations_for joins with.
    env.home = QDir::toNativeSeparators(QDir::homePath());
    env.exists = [](const QString& p) { return QFileInfo::exists(p); };
    return env;
}

LocationList default_locations_for(const LocationEnv& env) {
    LocationList out;
    const QString sep = separator_for(env.system);
    auto add_if = [&](const QString& label, const QString& path) {
        // Without an exists callback nothing is added, where calling the empty function would
        // throw.
        if (env.exists && env.exists(path)) out.emplace_back(label, path);
    };
    add_if(QCoreApplication::translate("vestrel::FileDialog", "Home"), env.home);
    // The folders keep their names on disk; only the labels are translated.
    for (const char* sub :
         {QT_TRANSLATE_NOOP("vestrel::FileDialog", "Desktop"), QT_TRANSLATE_NOOP("vestrel::FileDialog", "Documents"),
          QT_TRANSLATE_NOOP("vestrel::FileDialog", "Downloads")})
        add_if(QCoreApplication::translate("vestrel::FileDialog", sub),
               join_with(env.home, QString::fromLatin1(sub), sep));
    if (env.system == QLatin1String("Windows")) {
        add_if(QStringLiteral("C:"), QStringLiteral("C:\\"));
        // C: is added above because its label has no backslash; the letters from D on show their
        // root, such as "D:\", as label and path alike.
        for (char letter = 'D'; letter <= 'Z'; ++letter) {
            const QString root = QString(QChar(letter)) + QStringLiteral(":\\");
            add_if(root, root);
        }
    } else {
        for (const char* mount : {"/mnt", "/media", "/Volumes"}) {
            const QString path = QString::fromLatin1(mount);
            // The label drops the leading slash: "/media" is shown as "media".
            add_if(path.mid(1), path);
        }
    }
    return out;
}

LocationList get_default_locations() { return default_locations_for(current_location_env()); }

QString recent_file() {
    static const QString file = QString::fromStdString((get_user_data_dir() / "recent_paths.json").string());
    return file;
}

QStringList load_recent_paths() { return load_recent_paths(recent_file()); }

namespace {

// The list in file; *junk set when something is there that is not a list
// of texts (a missing file is no junk).
QStringList read_recent_paths(const QString& file, bool* junk) {
    *junk = false;
    const SettingsFileRead in = read_settings_file(file);
    if (in.status == SettingsFileRead::Status::missing) return {};
    *junk = true;
    // A file that is there but cannot be read leaves junk set, so a save treats it like broken
    // content and tries to move it aside before writing.
    if (in.status != SettingsFileRead::Status::ok) return {};
    return parse_recent_paths(in.bytes, junk);
}

}  // namespace

// junk starts out true and is cleared only after the last entry has passed, so each early return
// reports junk by itself. The array [] is a valid empty list, while ["/a", 3] is junk as a whole
// and "/a" is not kept.
QStringList parse_recent_paths(const QByteArray& bytes, bool* junk) {
    *junk = true;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return {};
    QStringList paths;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isString()) return {};
        paths.append(v.toString());
    }
    *junk = false;
    return paths;
}

QStringList load_recent_paths(const QString& file) {
    bool junk = false;
    return read_recent_paths(file, &junk);
}

QByteArray encode_recent_paths(const QStringList& paths) {
    static const char hex[] = "0123456789abcdef";
    QByteArray out = "[";
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (i) out += ", ";
        out += '"';
        for (QChar qc : paths[i]) {
            const char16_t c = qc.unicode();
            switch (c) {
            case u'"': out += "\\\""; break;
            case u'\\': out += "\\\\"; break;
            case u'\n': out += "\\n"; break;
            case u'\r': out += "\\r"; break;
            case u'\t': out += "\\t"; break;
            case u'\b': out += "\\b"; break;
            case u'\f': out += "\\f"; break;
            default:
                // Control characters without a short form, and 0x7f, go to the escape branch as
                // well, so the output is plain printable ASCII.
                if (c >= 0x20 && c < 0x7f) {
                    out += char(c);
                } else {
                    // Code units, so characters beyond U+FFFF come out as surrogate pairs.
                    out += "\\u";
                    out += hex[(c >> 12) & 0xf];
                    out += hex[(c >> 8) & 0xf];
                    out += hex[(c >> 4) & 0xf];
                    out += hex[c & 0xf];
                }
            }
        }
        out += '"';
    }
    out += ']';
    return out;
}

bool save_recent_path(const QString& folder) {
    return save_recent_path(folder, recent_file(), get_default_locations());
}

bool save_recent_path(const QString& folder, const QString& file, const LocationList& defaults) {
    bool junk = false;
    QStringList paths = read_recent_paths(file, &junk);
    // A default location has its own shortcut already. The match is on the exact text, and
    // returning here, before the junk branch, leaves even a broken file untouched.
    for (const auto& location : defaults)
        if (location.second == folder) return true;
    if (junk) {
        // Replaced by the new list, but kept aside first, as a broken
        // config.cfg is: it may be something the user wants back.
        std::string error;
        // An empty name means the move failed; either way the save goes on.
        const std::string aside = keep_aside(file.toStdString(), &error);
        if (aside.empty())
            std::cout << "[FileDialog] " << file.toStdString() << " is not a list of folders; could not move it aside ("
                      << error << ")" << std::endl;
        else
            std::cout << "[FileDialog] " << file.toStdString() << " is not a list of folders; kept it as " << aside
                      << std::endl;
    }
    // Removing before prepending keeps a folder from being listed twice: a, b, c becomes c, a, b
    // when c is saved again. An eleventh entry then falls off the old end.
    paths.removeAll(folder);
    paths.prepend(folder);
    while (paths.size() > kMaxRecent) paths.removeLast();

    const QByteArray bytes = encode_recent_paths(paths);
    std::string error;
    const bool ok = replace_settings_file(file, bytes, &error);
    if (!ok)
        std::cout << "[FileDialog] Could not write the recent folders to " << file.toStdString() << ": " << error
                  << std::endl;
    return ok;
}

QString shorten_recent_label(const QString& path) {
    // Count characters, not UTF-16 units, so a name never splits a surrogate pair.
    const QList<uint> chars = path.toUcs4();
    if (chars.size() <= kLabelChars) return path;
    // The end of a path is what tells folders apart, so the front is cut: of 35 characters the
    // first 5 go and 30 stay.
    const QList<uint> tail = chars.mid(chars.size() - kLabelChars);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(tail.constData()), tail.size());
}

QString join_path(const QString& folder, const QString& name) {
    if (QDir::isAbsolutePath(name)) return name;
    return join_with(folder, name, QString(QDir::separator()));
}

// Returns only the name, not the joined path, and creates nothing. The plain name is tried first
// and the number starts at 1 after it: with "New folder" and "New folder 1" taken, the result is
// "New folder 2". The loop has no upper limit, so exists must answer false at some point.
QString free_folder_name(const QString& folder, const std::function<bool(const QString&)>& exists) {
    const QString sep = QString(QDir::separator());
    QString candidate = QCoreApplication::translate("vestrel::FileDialog", "New folder");
    for (int i = 1; exists(join_with(folder, candidate, sep)); ++i)
        candidate = QCoreApplication::translate("vestrel::FileDialog", "New folder %1").arg(i);
    return candidate;
}

}  // namespace vestrel
