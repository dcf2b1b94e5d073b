// SPDX-License-Identifier: GPL-3.0-or-later
// Plain dict/list idioms on a generated 100,000-channel playlist: each way
// of making them work, timed (median of five runs, milliseconds).
//
//   bench_proxy_habits [CHANNELS]
//
// The live proxies answer isinstance through __class__, copies and pickles
// through __copy__ / __deepcopy__ / __reduce_ex__ and json through the
// encoder's default hook. The alternatives measured: dict/list subclasses
// filled from the tree each time a level is reached (what keeping real dicts
// in step costs at the least), and plain objects made for a function run and
// written back after it.
#include <pybind11/embed.h>

#include "app/document/m3u_reader.h"
#include "app/plugins/gil.h"
#include "app/plugins/interpreter.h"
#include "app/plugins/tree_proxy.h"
#include "bench/playlist_gen.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace py = pybind11;
using namespace vestrel;

namespace {

// Times common Python idioms on a parsed playlist, once through the live proxies and once on plain
// or copied objects, to compare their cost. The playlist is generated and parsed in C++, then
// offered to Python as data in one scope dict, which also holds the helpers from kSetup and later
// plain. Each snippet runs against that dict, so a name assigned by one is there for the next, and
// plain must be set before the lines that use it. This function supplies the figures: five
// wall-clock runs, sorted, with the third taken as the median.
double median_ms(const std::function<void()>& run) {
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Run once in the shared scope, so its imports serve the timed snippets as well as the helpers.
// The walkers do the same job, counting channels down through the nested levels, and differ in how
// they recognise a level: by abstract base class, by dict and list, or by first filling a subclass
// instance from the node.
const char* kSetup = R"(
import collections.abc as abc, copy, json, pickle

def walk_abc(level):
    n = 0
    if isinstance(level, abc.Mapping):
        for k, v in level.items():
            n += walk_abc(v) if k == "_channels" or isinstance(v, (abc.Mapping, abc.MutableSequence)) else 0
    elif isinstance(level, abc.MutableSequence):
        for ch in level:
            n += 1
    return n

def walk_dict(level):
    # The plug-in author's walker.
    n = 0
    if isinstance(level, dict):
        for k, v in level.items():
            if isinstance(v, (dict, list)):
                n += walk_dict(v)
    elif isinstance(level, list):
        for ch in level:
            n += isinstance(ch, dict)
    return n

class D(dict):
    pass
class L(list):
    pass

def in_step(v):
    # A real dict/list subclass filled from the node when a level is reached.
    if isinstance(v, abc.Mapping):
        return D(v.items())
    if isinstance(v, abc.MutableSequence):
        return L(v)
    return v

def walk_in_step(level):
    n = 0
    level = in_step(level)
    if isinstance(level, dict):
        for k, v in level.items():
            if isinstance(v, abc.Mapping) or isinstance(v, abc.MutableSequence):
                n += walk_in_step(v)
    else:
        for ch in level:
            in_step(ch)
            n += 1
    return n

def default_shallow(o):
    if isinstance(o, vestrel.TreeDict):
        return o.copy()
    if isinstance(o, vestrel.TreeList):
        return o.copy()
    raise TypeError(type(o).__name__)
)";

}  // namespace

int main(int argc, char** argv) {
    std::size_t channels = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    std::string error;
    if (!python::ensure_started(&error)) {
        std::fprintf(stderr, "no interpreter: %s\n", error.c_str());
        return 1;
    }
    // Generating and parsing need no Python, so they run before the lock is taken. The tree is
    // declared before the lock and the scope, and so outlives both.
    Value root(parse_m3u_text(bench::generate_m3u(channels)));
    python::Gil gil;
    py::dict scope;
    // Code run with this dict as its globals finds isinstance, type and the like through this
    // entry.
    scope["__builtins__"] = py::module_::import("builtins");
    scope["vestrel"] = py::module_::import("vestrel");
    // The live view of the tree, which the snippets read as data.
    scope["data"] = python::to_python(root);
    py::exec(kSetup, scope);

    // Compiles the snippet once, outside the timing, so that only its execution is measured. The
    // label doubles as the file name in a traceback.
    auto time_py = [&](const char* label, const char* code) {
        py::module_ builtins = py::module_::import("builtins");
        py::object compiled = builtins.attr("compile")(code, label, "exec");
        double ms = median_ms([&] { builtins.attr("exec")(compiled, scope); });
        std::printf("%-62s %9.1f ms\n", label, ms);
    };
    std::printf("%zu channels\n", channels);
    std::printf("-- tree walkers\n");
    time_py("walk, isinstance with collections.abc (before)", "walk_abc(data)");
    time_py("walk, isinstance(x, dict/list) via __class__ (chosen)", "walk_dict(data)");
    time_py("walk, dict/list subclasses filled when reached", "walk_in_step(data)");
    // Each run replaces the object made by the run before, so from the second run on the time
    // includes freeing the old one.
    time_py("plain for the run: to_plain at the start", "plain = vestrel.to_plain(data)");
    // Leaves a plain copy in the scope for the walk, the write-back and the baselines below.
    py::exec("plain = vestrel.to_plain(data)", scope);
    // The same walker as on data, so the difference between the two times is what the proxies
    // cost.
    time_py("plain for the run: the walk itself on plain objects", "walk_dict(plain)");
    // Calls the conversion directly from C++ and drops its result, so root stays as parsed for the
    // snippets that follow.
    double back = median_ms([&] { python::from_python(scope["plain"]); });
    std::printf("%-62s %9.1f ms\n", "plain for the run: written back (converted into the tree)", back);
    std::printf("-- json\n");
    time_py("json.dumps(data), default hook gives to_plain (chosen)", "json.dumps(data)");
    // The encoder calls default for an object it cannot encode and then encodes what it returns,
    // so proxies inside a shallow copy come back to the hook, level by level.
    time_py("json.dumps(data, default=...) giving shallow copies", "json.dumps(data, default=default_shallow)");
    time_py("json.dumps(vestrel.to_plain(data)) (by hand, before)", "json.dumps(vestrel.to_plain(data))");
    // The baseline without any conversion: taking it from the line above gives roughly the cost of
    // to_plain.
    time_py("json.dumps(plain) (plain objects, encoding alone)", "json.dumps(plain)");
    std::printf("-- copies and pickles\n");
    time_py("copy.deepcopy(data), __deepcopy__ gives to_plain (chosen)", "copy.deepcopy(data)");
    // The baseline for the deepcopy above, with no proxy involved; the pickle pair below works the
    // same way.
    time_py("copy.deepcopy(plain) (what a real dict costs)", "copy.deepcopy(plain)");
    time_py("pickle.dumps(data), __reduce_ex__ gives to_plain (chosen)", "pickle.dumps(data)");
    time_py("pickle.dumps(plain)", "pickle.dumps(plain)");
    // Copies the top level only, so its time is not comparable with the deep copies above.
    time_py("copy.copy(data['_channels'] or a level), shallow", "copy.copy(data)");
    return 0;
}
