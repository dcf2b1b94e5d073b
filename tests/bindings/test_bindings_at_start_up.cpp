// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's types are in the host module before the first plug-in script
// runs, when the application installs them the way main.cpp does: at the
// start screen's first scan already, in the real program and in-process. And
// host objects handed over as plain QObjects (the widget layer's way) reach
// plug-in functions as those types.
// Python's headers first: Qt defines "slots" as a macro.
#include <pybind11/embed.h>
#include <pybind11/stl.h>

#include "app/plugins/gil.h"
#include "app/plugins/interpreter.h"
#include "app/plugins/python_ref_cast.h"

#include <QtTest>

#include "app/bindings/editor_bindings.h"
#include "app/plugins/plugin_manager.h"
#include "app/settings/paths_module.h"
#include "app/ui/common/frame_scheduler.h"
#include "app/ui/common/screen_manager.h"
#include "app/ui/common/style_manager.h"
#include "app/ui/editor/editor_main_window.h"
#include "app/ui/start/start_window.h"
#include "app/ui/start/vestrel_app.h"
#include "tests/bindings/bindings_test_support.h"

#include <QProcess>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>

using namespace vestrel;
namespace py = pybind11;

namespace {

const QByteArray kSeenLine = "editor types at scan: EditorMainWindow EditorListItems";

}  // namespace

class TestBindingsAtStartUp : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // The test empties the plug-ins folder of HOME: only a test home will do.
        if (!test::run_by_ctest()) QFAIL("run this test through ctest");
        test::install_fixture_script("editor_types.py");
        QString fixtures = qEnvironmentVariable("VESTREL_FIXTURES");
        playlist_ = work_.filePath("small.m3u");
        QVERIFY(QFile::copy(fixtures + "/opening/small.m3u", playlist_));

        // main.cpp's order: the bindings first, then the start screen, whose
        // plug-in manager starts the interpreter and scans.
        QVERIFY(!python::is_running());
        style_manager();
        bindings::install_editor_bindings();
        window_.resize(1600, 800);
        app_ = std::make_unique<VestrelApp>(&window_);
        screens_ = app_->build();
        start_ = app_->start_window();
        window_.show();
        FrameScheduler::instance().run_frame();
    }

    // The program itself, started as a user starts it: the script prints
    // what it saw during the start screen's scan.
    void the_program_has_them_at_its_first_scan() {
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(VESTREL_PROGRAM), QStringList());
        QVERIFY2(program.waitForStarted(5000), qPrintable(program.errorString()));
        QByteArray out;
        auto seen_line = [&out]() -> QByteArray {
            qsizetype at = out.indexOf("editor types at scan:");
            qsizetype end = at < 0 ? -1 : out.indexOf('\n', at);
            return end < 0 ? QByteArray() : out.mid(at, end - at);
        };
        QDeadlineTimer deadline(20000);
        while (seen_line().isEmpty() && program.state() == QProcess::Running && !deadline.hasExpired())
            if (program.waitForReadyRead(int(deadline.remainingTime()))) out += program.readAllStandardOutput();
        bool still_running = program.state() == QProcess::Running;
        program.kill();
        program.waitForFinished(5000);
        out += program.readAllStandardOutput();
        QVERIFY2(still_running, out.constData());
        QCOMPARE(seen_line(), kSeenLine);
    }

    void the_start_screen_scan_sees_them() {
        QVERIFY(start_->plugin_manager);
        const ScanRecord* record = start_->plugin_manager->available_plugins.find("editor_types");
        QVERIFY(record && record->cls);
        python::Gil gil;
        auto seen = python::as_object(record->cls).attr("seen_at_scan").cast<std::vector<std::string>>();
        QCOMPARE(seen, (std::vector<std::string>{"EditorMainWindow", "EditorListItems"}));
    }

    // The widget layer's way of calling a plug-in function: the argument as
    // a QObject*, wrapped by what the bindings installed.
    void host_objects_reach_functions_as_their_types() {
        start_->open_editor(playlist_, false);
        FrameScheduler::instance().run_until_idle(5.0);
        auto* editor = qobject_cast<EditorMainWindow*>(screens_->get_screen("editor"));
        QVERIFY(editor && editor->list_controller());
        PluginManager& manager = *start_->plugin_manager;
        QVERIFY(manager.plugins.contains("Editor types"));
        std::vector<PluginFunction> fns = manager.get_functions("Editor types");
        QCOMPARE(fns.size(), std::size_t(1));

        QObject plain;
        plain.setObjectName(QStringLiteral("plain"));
        struct Case {
            QObject* argument;
            std::optional<std::string> failure;
        };
        const std::vector<Case> cases = {
            {editor, std::nullopt},
            {editor->list_controller(), std::nullopt},
            {nullptr, std::nullopt},
            {&plain, "a QObject cannot be handed to a plug-in function"},
        };
        for (const Case& c : cases) QCOMPARE(manager.call_function("Kind", fns[0].callable, c.argument), c.failure);

        python::Gil gil;
        py::object plugin = python::as_object(manager.plugins.find("Editor types")->instance);
        // The object that could not be wrapped never reached the function.
        QCOMPARE(plugin.attr("kinds").cast<std::vector<std::string>>(),
                 (std::vector<std::string>{"EditorMainWindow", "EditorListItems", "NoneType"}));
    }

private:
    QTemporaryDir work_;
    QString playlist_;
    QWidget window_;
    std::unique_ptr<VestrelApp> app_;
    ScreenManager* screens_ = nullptr;
    StartWindow* start_ = nullptr;
};

QTEST_MAIN(TestBindingsAtStartUp)
#include "test_bindings_at_start_up.moc"
