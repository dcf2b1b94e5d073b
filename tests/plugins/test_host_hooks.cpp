// SPDX-License-Identifier: GPL-3.0-or-later
// The two hooks through which the layers above the plug-in host reach it:
// host module extensions (their types in the host module) and the host
// object wrapper (their objects as plug-in function arguments, handed over
// as QObject*). The start-up path of the extensions is tested with the
// editor's own bindings (tests/bindings) and in
// test_host_extension_start_failure.
#include <pybind11/embed.h>
#include <pybind11/stl.h>

#include "tests/plugins/plugin_test_support.h"

#include "app/plugins/gil.h"
#include "app/plugins/host_module.h"
#include "app/plugins/host_objects.h"
#include "app/plugins/interpreter.h"
#include "app/plugins/plugin_manager.h"
#include "app/plugins/python_ref_cast.h"
#include "app/settings/config_manager.h"

#include <QObject>

#include <stdexcept>

namespace py = pybind11;
using namespace vestrel;
using namespace vestrel::test;

namespace {

int counted_runs = 0;
void count_runs(py::module_& host) { host.attr("_counted_runs") = ++counted_runs; }

bool fail_next = true;
void fails_once(py::module_& host) {
    if (fail_next) {
        fail_next = false;
        throw std::runtime_error("not ready yet");
    }
    host.attr("_failed_once") = true;
}

py::object host_attr(const char* name) {
    python::Gil gil;
    return py::module_::import("vestrel").attr(name);
}

// Wraps an object as its name; objects named "odd" have no Python form.
python::PyRef wrap_by_name(QObject* object) {
    if (object->objectName() == "odd") throw std::runtime_error("odd objects are not bound");
    return python::as_ref(py::str(object->objectName().toStdString()));
}

}  // namespace

TEST(HostModuleExtensions, AddedWhileRunningRunAtOnceAndOnlyOnce) {
    ASSERT_TRUE(python::ensure_started());
    python::add_host_module_extension(&count_runs);
    python::add_host_module_extension(&count_runs);
    EXPECT_EQ(counted_runs, 1);
    EXPECT_EQ(host_attr("_counted_runs").cast<int>(), 1);
}

TEST(HostModuleExtensions, AFailureReachesTheCallerAndTheExtensionMayBeAddedAgain) {
    ASSERT_TRUE(python::ensure_started());
    EXPECT_THROW(python::add_host_module_extension(&fails_once), std::runtime_error);
    python::add_host_module_extension(&fails_once);
    EXPECT_TRUE(host_attr("_failed_once").cast<bool>());
}

TEST(HostObjects, ReachFunctionsThroughTheInstalledWrapperAtTheBoundary) {
    install_plugins({});
    fs::path cfg_path = fs::path(std::getenv("HOME")) / "host-hooks.cfg";
    fs::remove(cfg_path);
    ConfigManager cfg(cfg_path.string());
    PluginManager pm(&cfg);
    QObject window;
    window.setObjectName("window");
    QObject odd;
    odd.setObjectName("odd");

    struct Case {
        const char* label;
        python::HostObjectWrapper wrapper;
        QObject* argument;
        std::optional<std::string> failure;
        const char* received;  // repr of what the function got; null: not called
    };
    const std::vector<Case> cases = {
        {"no wrapper", nullptr, &window, "no Python form is installed for the program's objects", nullptr},
        {"null without wrapper", nullptr, nullptr, std::nullopt, "None"},
        {"wrapped", &wrap_by_name, &window, std::nullopt, "'window'"},
        {"null with wrapper", &wrap_by_name, nullptr, std::nullopt, "None"},
        {"wrapper refuses", &wrap_by_name, &odd, "odd objects are not bound", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        python::set_host_object_wrapper(c.wrapper);
        // The function: a list's append, so the list shows what it got.
        python::PyRef received, fn;
        {
            python::Gil gil;
            py::list list;
            received = python::as_ref(list);
            fn = python::as_ref(list.attr("append"));
        }
        testing::internal::CaptureStdout();
        EXPECT_EQ(pm.call_function(c.label, fn, c.argument), c.failure);
        std::vector<std::string> expected_lines;
        if (c.failure) expected_lines.push_back("[PluginManager] Error in " + std::string(c.label) + ": " + *c.failure);
        EXPECT_EQ(split_lines(testing::internal::GetCapturedStdout()), expected_lines);
        python::Gil gil;
        std::vector<std::string> got;
        for (py::handle h : python::as_object(received)) got.push_back(py::repr(h).cast<std::string>());
        EXPECT_EQ(got, c.received ? std::vector<std::string>{c.received} : std::vector<std::string>{});
    }
    python::set_host_object_wrapper(nullptr);
}

int main(int argc, char** argv) {
    if (!in_test_home()) {
        std::fprintf(stderr, "Run this test through ctest: it replaces the plug-ins folder of HOME.\n");
        return 2;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
