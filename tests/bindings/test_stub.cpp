// SPDX-License-Identifier: GPL-3.0-or-later
// plugins/vestrel.pyi against the live host objects a plug-in function
// receives: every class, method and attribute the stub names exists on the
// host, as a method where the stub has a method and as an attribute where it
// has an attribute, and every public name of the host is in the stub (or
// comes with the base class the stub gives).
// Python's headers first: Qt defines "slots" as a macro.
#include <pybind11/embed.h>
#include <pybind11/stl.h>

#include "app/plugins/gil.h"
#include "app/plugins/python_ref_cast.h"

#include <QtTest>

#include "app/bindings/editor_bindings.h"
#include "app/plugins/plugin_manager.h"
#include "app/settings/config_manager.h"
#include "app/ui/common/popup.h"
#include "app/ui/common/style_manager.h"
#include "app/ui/editor/editor_main_window.h"
#include "app/ui/settings/config_window.h"
#include "app/plugins/host_objects.h"
#include "tests/bindings/bindings_test_support.h"

#include <QTemporaryDir>

#include <memory>

using namespace vestrel;
namespace py = pybind11;

namespace {

// The comparison itself is Python: tests/bindings/stub_check.py.
QString source_file(const QString& relative) { return qEnvironmentVariable("VESTREL_SOURCE_DIR") + "/" + relative; }

std::string read_source(const QString& relative) {
    QFile f(source_file(relative));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

}  // namespace

class TestStub : public QObject, private test::EditorWindowFixture {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (!test::run_by_ctest()) QFAIL("run this test through ctest");
        style_manager().set_style(true);
        playlist_ = work_.filePath("small.m3u");
        QVERIFY(QFile::copy(qEnvironmentVariable("VESTREL_FIXTURES") + "/opening/small.m3u", playlist_));
        start_host(1200);
        const QString error = open_editor();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void stub_and_host_name_the_same_things() {
        const std::string stub = read_source("plugins/vestrel.pyi"),
                          check = read_source("tests/bindings/stub_check.py");
        QVERIFY(!stub.empty() && !check.empty());
        python::Gil gil;
        py::dict scope;
        py::exec(check, scope);
        py::module_ vestrel = py::module_::import("vestrel");
        py::object window = python::as_object(bindings::wrap(editor_.get()));
        scope["window"] = window;
        // The settings screen as a plug-in's own settings receive it.
        ConfigWindow screen(config_.get(), manager_.get(), 1200, &window_);
        py::object settings = python::as_object(python::wrap_host_object(&screen));
        QVERIFY(!settings.is_none());
        scope["settings"] = settings;
        // The host object behind each class of the stub, reached as a plug-in
        // reaches it.
        py::dict live = py::eval(R"({
    "Number": __import__("vestrel").Number,
    "TreeDict": type(window.data),
    "TreeList": type(window.data["_channels"]),
    "ConfigManager": type(window.config),
    "ConfigView": type(window.config.config),
    "ConfigSection": type(window.config.config["GENERAL"]),
    "PluginManager": type(window.plugin_manager),
    "EditorListRow": type(window.editor_helper.items[0]),
    "EditorListItems": type(window.editor_helper),
    "EditorMainWindow": type(window),
    "_EmwItemsUtils": __import__("vestrel").emw_items_utils,
    "ConfigWindow": type(settings),
})",
                                 scope);
        py::list problems = scope["compare"](py::str(stub), vestrel, live);
        QStringList lines;
        for (py::handle p : problems) lines << QString::fromStdString(p.cast<std::string>());
        QVERIFY2(lines.isEmpty(), qPrintable("\n" + lines.join('\n')));
    }
};

QTEST_MAIN(TestStub)
#include "test_stub.moc"
