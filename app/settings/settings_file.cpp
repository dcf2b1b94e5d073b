// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace vestrel {

namespace {

fs::path fs_path(const QString& p) { return fs::path(p.toStdU16String()); }

}  // namespace

SettingsFileRead read_settings_file(const QString& path, qint64 cap) {
    SettingsFileRead out;
    const QFileInfo info(path);
    if (!info.exists()) return out;  // nothing there, or a link to nothing
    out.status = SettingsFileRead::Status::refused;
    if (info.isDir()) {
        out.problem = "it is a folder";
        return out;
    }
    if (!info.isFile()) {
        out.problem = "it is not a regular file";
        return out;
    }
    if (info.size() > cap) {
        out.problem = "it is larger than " + std::to_string(cap >> 20) + " MiB";
        return out;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.problem = file.errorString().toStdString();
        return out;
    }
    // Read one byte past the cap: a file that grew since it was measured is
    // refused too.
    out.bytes = file.read(cap + 1);
    if (file.error() != QFileDevice::NoError) {
        out.problem = file.errorString().toStdString();
        out.bytes.clear();
        return out;
    }
    if (out.bytes.size() > cap) {
        out.problem = "it is larger than " + std::to_string(cap >> 20) + " MiB";
        out.bytes.clear();
        return out;
    }
    out.status = SettingsFileRead::Status::ok;
    return out;
}

std::string keep_aside(const std::string& path, std::string* error) {
    auto copy_name = [&](int i) { return fs::path(path + ".broken" + (i ? "." + std::to_string(i) : "")); };
    std::error_code ec;
    // Older copies move up first; one that cannot move is simply replaced.
    for (int i = kBrokenCopies - 1; i > 0; --i) {
        if (fs::symlink_status(copy_name(i - 1), ec).type() == fs::file_type::not_found) continue;
        fs::rename(copy_name(i - 1), copy_name(i), ec);
    }
    // rename() moves a link itself, never its target.
    fs::rename(fs::path(path), copy_name(0), ec);
    if (ec) {
        if (error) *error = ec.message();
        return {};
    }
    return copy_name(0).string();
}

bool replace_settings_file(const QString& path, const QByteArray& bytes, std::string* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = why.isEmpty() ? std::string("write failed") : why.toStdString();
        return false;
    };
    const QFileInfo info(path);
    QDir().mkpath(info.absolutePath());
    QTemporaryFile tmp(info.absoluteFilePath() + QStringLiteral(".XXXXXX"));
    if (!tmp.open()) return fail(tmp.errorString());
    // A regular file keeps its permissions; a new file (or one replacing a
    // link) is the owner's alone, as the temporary file was made.
    if (info.isFile() && !info.isSymLink()) tmp.setPermissions(QFile::permissions(path));
    bool ok = tmp.write(bytes) == bytes.size() && tmp.flush();
#if !defined(_WIN32)
    // On disk before the rename, so a crash leaves the old or the new file.
    if (ok) ok = ::fsync(tmp.handle()) == 0;
#endif
    if (!ok) return fail(tmp.errorString());
    const QString tmp_name = tmp.fileName();
    tmp.close();
    std::error_code ec;
    fs::rename(fs_path(tmp_name), fs_path(path), ec);
    if (ec) return fail(QString::fromStdString(ec.message()));
    tmp.setAutoRemove(false);  // its name is the real file's now
    return true;
}

}  // namespace vestrel
