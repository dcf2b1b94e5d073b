// SPDX-License-Identifier: GPL-3.0-or-later
// The file dialog's location shortcuts and its list of recent folders.
//
// No widgets here: these run in tests without a display. The recent folders
// live only in recent_paths.json in the per-user data folder; the default
// locations are worked out anew on every call.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

namespace vestrel {

// Button label and folder path, in button order.
using LocationList = std::vector<std::pair<QString, QString>>;

// What get_default_locations needs to know about the system, so every
// platform's rules can be checked on any machine.
struct LocationEnv {
    QString system;                              // "Windows", "Darwin", "Linux", ...
    QString home;                                // native form, e.g. "C:\\Users\\me" or "/home/me"
    std::function<bool(const QString&)> exists;  // is there anything at this path?
};

LocationEnv current_location_env();
LocationList default_locations_for(const LocationEnv& env);
// Home and its Desktop/Documents/Downloads, then drives (Windows) or
// /mnt, /media, /Volumes (elsewhere); only those that exist now.
LocationList get_default_locations();

// recent_paths.json in the per-user data folder, fixed on first use.
QString recent_file();

// The recent folders, newest first. Empty when the file is missing, unreadable,
// not JSON, or not an array of texts.
QStringList load_recent_paths();
QStringList load_recent_paths(const QString& file);
// The list in a file's bytes; *junk set (and the list empty) when they are
// not a JSON array of texts.
QStringList parse_recent_paths(const QByteArray& bytes, bool* junk);

// The file's exact bytes: one line, entries joined by ", ", every non-ASCII
// character as a \uXXXX escape (surrogate pairs beyond U+FFFF), no line end.
QByteArray encode_recent_paths(const QStringList& paths);

// Records folder as the newest recent folder (unless it is a default location)
// and rewrites the file atomically, keeping at most ten entries. Returns false
// only when the file could not be written (reported on standard output).
bool save_recent_path(const QString& folder);
bool save_recent_path(const QString& folder, const QString& file, const LocationList& defaults);

// The text a recent-folder button shows: the path, or its last 30 characters.
QString shorten_recent_label(const QString& path);

// Joins a folder and a typed name the way the platform does: a name that is
// already an absolute path stands for itself.
QString join_path(const QString& folder, const QString& name);

// "New folder", "New folder 1", "New folder 2", ... : the first name that
// names nothing in folder.
QString free_folder_name(const QString& folder, const std::function<bool(const QString&)>& exists);

}  // namespace vestrel
