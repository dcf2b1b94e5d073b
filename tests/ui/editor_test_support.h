// Small helpers shared by the editor's GUI tests.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace vestrel::test {

// Writes text to name inside dir; the file's path, or empty when it cannot be written.
inline QString write_file(const QTemporaryDir& dir, const QString& name, const QByteArray& text) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(text);
    return path;
}

}  // namespace vestrel::test
