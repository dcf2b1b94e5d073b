// Small helpers shared by the editor's GUI tests.
#pragma once

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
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

// Checks every change model announces against Qt's model rules (row counts,
// parents, insert and remove signals agreeing with the data) for as long as
// the model lives; a breach fails the running test.
inline void check_model(QAbstractItemModel* model) {
    if (model) new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest, model);
}

}  // namespace vestrel::test
