// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing the small per-user files (config.cfg,
// recent_paths.json) so that none of them can hang start-up or be lost.
//
// Reading takes only regular files of at most kMaxSettingsFileSize bytes: a
// FIFO would block start-up, a link to /dev/zero would read until memory
// runs out. A link is followed for reading, so settings kept in a linked file
// are carried over. Writing never goes through a link: the new content goes
// to a fresh file in the same folder, which then replaces the path itself (a
// link is replaced, its target left as it was), so a failed write leaves the
// old file whole.
#pragma once

#include <QByteArray>
#include <QString>

#include <string>

namespace vestrel {

inline constexpr qint64 kMaxSettingsFileSize = qint64(16) << 20;

// How many copies of broken files are kept: "<file>.broken" (the newest),
// then "<file>.broken.1" and so on.
inline constexpr int kBrokenCopies = 5;

struct SettingsFileRead {
    enum class Status { ok, missing, refused };
    Status status = Status::missing;
    QByteArray bytes;     // the content, when ok
    std::string problem;  // why it was refused
};

// The file's content; missing when nothing (or a dangling link) is at path.
SettingsFileRead read_settings_file(const QString& path, qint64 cap = kMaxSettingsFileSize);

// Moves path aside as "<path>.broken", shifting the older copies up by one
// (the oldest beyond kBrokenCopies goes). Returns the name it was given, or
// an empty text with *error filled when it could not be moved.
std::string keep_aside(const std::string& path, std::string* error);

// Replaces whatever is at path (a link included) with bytes, atomically. The
// parent folder is created when missing. Returns false with *error filled on
// failure; the old file is then untouched.
bool replace_settings_file(const QString& path, const QByteArray& bytes, std::string* error);

}  // namespace vestrel
