// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers shared by the editor's GUI tests.
#pragma once

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <string>

#include "app/document/json_writer.h"
#include "app/ui/editor/editor_main_window.h"
#include "app/ui/common/frame_scheduler.h"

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

// The file's bytes, empty when it cannot be read.
inline QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The window's whole tree as JSON text: what an edit changed, byte for byte.
inline std::string json(const EditorMainWindow& w) { return to_json_text(Value(w.data())); }

// The editor on path, shown at 1600x800 with its first rows laid out; null
// when the window never shows.
inline std::unique_ptr<EditorMainWindow> open_editor(const QString& path) {
    auto w = std::make_unique<EditorMainWindow>(path.toStdString(), false, nullptr, nullptr);
    check_model(w->list_model());
    w->resize(1600, 800);
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get())) return nullptr;
    FrameScheduler::instance().run_until_idle(2.0);
    QApplication::processEvents();
    return w;
}

}  // namespace vestrel::test
