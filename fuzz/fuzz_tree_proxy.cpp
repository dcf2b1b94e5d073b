// SPDX-License-Identifier: GPL-3.0-or-later
// The tree proxies under random operation sequences from Python, compared
// step by step with plain dicts and lists (see tree_proxy_ops.py).
#include <pybind11/embed.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/plugins/gil.h"
#include "app/plugins/interpreter.h"
#include "app/plugins/tree_proxy.h"

namespace py = pybind11;
using namespace vestrel;

namespace {

// Set once at start-up and called for every input. The object is on the heap and never deleted, so
// no static destructor drops a Python reference at exit, when the GIL may not be held.
py::object* g_fuzz_one = nullptr;

// Built anew for each input, so one sequence's changes can't reach the next and a failing input
// replays alone.
Value fresh_tree() {
    Value root = Value::new_map();
    Value chans = Value::new_list();
    for (int i = 0; i < 8; ++i) {
        Value ch = Value::new_map();
        ch.map()->set("name", Value("ch" + std::to_string(i)));
        ch.map()->set("url", Value("http://" + std::to_string(i)));
        chans.list()->push_back(ch);
    }
    root.map()->set("_channels", chans);
    Value level = Value::new_map();
    level.map()->set("name", Value("A"));
    level.map()->set("url", Value("http://a"));
    root.map()->set("level", level);
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string error;
    if (!python::ensure_started(&error)) {
        std::fprintf(stderr, "cannot start Python: %s\n", error.c_str());
        std::abort();
    }
    std::ifstream in(VESTREL_TREE_PROXY_OPS);
    std::stringstream text;
    text << in.rdbuf();
    // Declared before the Python objects below, so it is destroyed after them and their references
    // drop under the GIL.
    python::Gil gil;
    py::dict scope;
    scope["__builtins__"] = py::module_::import("builtins");
    py::exec(text.str(), scope);
    // The function keeps the scope dict alive as its globals after the local handle goes.
    g_fuzz_one = new py::object(scope["fuzz_one"]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    python::Gil gil;
    // Both arguments are made from this one tree, so the two sides start equal.
    const Value root = fresh_tree();
    try {
        (*g_fuzz_one)(py::bytes(reinterpret_cast<const char*>(data), size), python::to_python(root),
                      python::to_plain(root));
    } catch (const py::error_already_set& e) {
        std::fprintf(stderr, "%s\n", e.what());
        // Aborting makes libFuzzer keep the input as a crash.
        std::abort();
    }
    return 0;
}
