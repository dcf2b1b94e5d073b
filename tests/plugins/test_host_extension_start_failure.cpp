// SPDX-License-Identifier: GPL-3.0-or-later
// A host module extension that fails while the interpreter starts makes the
// start fail: plug-ins are off for the run, with the extension's message as
// the reason, and no script runs over a half-built host module. Its own
// program, since the interpreter starts once per process.
#include <pybind11/embed.h>

#include "tests/plugins/plugin_test_support.h"

#include "app/plugins/host_module.h"
#include "app/plugins/interpreter.h"
#include "app/plugins/plugin_manager.h"
#include "app/settings/config_manager.h"

#include <stdexcept>

namespace py = pybind11;
using namespace vestrel;
using namespace vestrel::test;

namespace {

void broken(py::module_&) { throw std::runtime_error("the editor types could not be added"); }

}  // namespace

TEST(HostModuleExtensions, AFailureAtStartUpLeavesPluginsOff) {
    ASSERT_FALSE(python::is_running());
    python::add_host_module_extension(&broken);
    ASSERT_FALSE(python::is_running()) << "added before the start, it waits for it";
    // A script in the folder that no scan may find.
    install_plugins({{"good.py", "good.py"}});
    fs::path cfg_path = fs::path(std::getenv("HOME")) / "start-failure.cfg";
    fs::remove(cfg_path);
    ConfigManager cfg(cfg_path.string());

    testing::internal::CaptureStdout();
    PluginManager pm(&cfg);
    pm.start_up();
    pm.load_plugins();
    const std::string reason = "the editor types could not be added";
    EXPECT_EQ(split_lines(testing::internal::GetCapturedStdout()),
              std::vector<std::string>{"[PluginManager] Python is not available, plug-ins are disabled: " + reason});
    EXPECT_FALSE(python::is_running());
    EXPECT_TRUE(pm.available_plugins.empty());
    EXPECT_TRUE(pm.plugins.empty());
    std::string error;
    EXPECT_FALSE(python::ensure_started(&error));
    EXPECT_EQ(error, reason);
}

int main(int argc, char** argv) {
    if (!in_test_home()) {
        std::fprintf(stderr, "Run this test through ctest: it replaces the plug-ins folder of HOME.\n");
        return 2;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
