// SPDX-License-Identifier: GPL-3.0-or-later
// A plug-in object kept alive until the interpreter shuts down at exit (here
// in builtins) uses the configuration store from __del__, after the program's
// own objects are gone. The call must be refused, not read freed memory.
// CTest checks the line printed during the shut-down.
#include <pybind11/embed.h>

#include "tests/plugins/plugin_test_support.h"

#include "app/settings/config_manager.h"
#include "app/plugins/interpreter.h"
#include "app/plugins/gil.h"

#include <cstdio>
#include <iostream>
#include <memory>

namespace py = pybind11;
using namespace vestrel;

int main() {
    if (int status = test::start_exit_test()) return status;
    auto store = std::make_unique<ConfigManager>((test::fs::path(std::getenv("HOME")) / "exit-test.cfg").string());
    store->set("probe", "alive");
    {
        python::Gil gil;
        py::dict scope;
        scope["store"] = py::cast(store.get(), py::return_value_policy::reference);
        py::exec(R"(
import builtins
class Lingers:
    def __init__(self, store):
        self.store = store
    def __del__(self):
        try:
            print("read after close:", self.store.get("probe"), flush=True)
        except RuntimeError as e:
            print("refused after close:", e, flush=True)
builtins.lingering_plugin = Lingers(store)
print("read while open:", builtins.lingering_plugin.store.get("probe"), flush=True)
)",
                 scope);
    }
    // The end of main: the windows and the store they own go first.
    store.reset();
    std::cout.flush();
    return 0;
}
