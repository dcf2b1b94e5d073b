// SPDX-License-Identifier: GPL-3.0-or-later
// A plug-in starts a thread that never ends and is no daemon. Closing the
// program must still end the process (Python's own shut-down would wait for
// the thread for ever), after a short wait and one line saying why. A thread
// that ends by itself within the wait finishes its work first.
// CTest checks the output and puts a time limit on the run.
#include <pybind11/embed.h>

#include "tests/plugins/plugin_test_support.h"

#include "app/plugins/gil.h"
#include "app/plugins/interpreter.h"

#include <cstdio>

namespace py = pybind11;
using namespace vestrel;

int main() {
    if (int status = test::start_exit_test()) return status;
    {
        python::Gil gil;
        py::exec(R"(
import threading, time
def forever():
    while True:
        time.sleep(0.05)
def brief():
    time.sleep(0.2)
    print("brief thread done", flush=True)
threading.Thread(target=forever).start()
threading.Thread(target=brief).start()
print("threads started", flush=True)
)");
    }
    return 0;
}
