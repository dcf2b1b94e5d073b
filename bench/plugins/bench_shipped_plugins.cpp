// SPDX-License-Identifier: GPL-3.0-or-later
// The shipped plug-ins' work on a generated playlist (100,000 channels by
// default) in the embedded interpreter, on the live tree: median of five
// runs, milliseconds.
//
//   bench_shipped_plugins [CHANNELS]
//
// Each case runs the function a menu entry runs, without its pop-ups: the
// duplicate search over the whole tree and the removal, the sorts of one
// level holding every channel (from the generated order each time), find and
// replace over the whole tree (plain, regular expression, every field) and
// renumbering.
#include <pybind11/embed.h>

#include "app/document/m3u_reader.h"
#include "app/plugins/gil.h"
#include "app/plugins/interpreter.h"
#include "app/plugins/tree_proxy.h"
#include "bench/playlist_gen.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace py = pybind11;
using namespace vestrel;

namespace {

const char* kBench = R"py(
import importlib.util, random, statistics, time
import vestrel

def load(stem):
    spec = importlib.util.spec_from_file_location(stem, f"{source}/plugins/{stem}.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module

sort, dups, fr, renum = (load(s) for s in ("sort_channels", "duplicates", "find_replace", "renumber"))

def median_ms(run, before=lambda: None):
    times = []
    for _ in range(5):
        before()
        start = time.process_time()
        run()
        times.append((time.process_time() - start) * 1000)
    return statistics.median(times)

level = flat["_channels"]
generated = list(level)
shuffled = list(generated)
random.Random(7).shuffle(shuffled)

def restore(order):
    return lambda: level.__setitem__(slice(None), order)

found = dups.Duplicates(data)
def fresh_copy():
    holder["tree"] = vestrel.to_plain(data)  # a live tree of its own
results = [
    ("duplicates: remove all but the first (whole tree)",
     median_ms(lambda: dups.remove_all_but_first(holder["tree"]), fresh_copy)),
    ("duplicates: find (whole tree)", median_ms(lambda: dups.Duplicates(data))),
    ("duplicates: select's sets for the top level", median_ms(lambda: dups.select_in_level(dups.Duplicates(data), ()))),
    ("sort: name A-Z (one level)", median_ms(lambda: sort.sort_by_name(flat), restore(generated))),
    ("sort: name Z-A (one level)", median_ms(lambda: sort.sort_by_name(flat, True), restore(generated))),
]
renum.renumber(level, 1)
results += [
    ("sort: channel number (one level, shuffled)", median_ms(lambda: sort.sort_by_number(flat), restore(shuffled))),
    ("renumber (one level)", median_ms(lambda: renum.renumber(level, 1))),
    ("find and replace: plan, plain, names", median_ms(
        lambda: fr.plan(fr.channel_lists(data), "name", fr.make_replacer(" HD", " High")))),
    ("find and replace: plan, every field, regex, a match in every record", median_ms(
        lambda: fr.plan(fr.channel_lists(data), "*", fr.make_replacer("^http:", "https:", True)))),
    ("find and replace: plan, regex, names", median_ms(
        lambda: fr.plan(fr.channel_lists(data), "name", fr.make_replacer(r"\s+(HD|FHD)$", r" [\1]", True)))),
    ("find and replace: plan, every field, ignore case, a match in every record", median_ms(
        lambda: fr.plan(fr.channel_lists(data), "*", fr.make_replacer("http", "https", ignore_case=True)))),
    ("find and replace: plan, every field, plain, few records match", median_ms(
        lambda: fr.plan(fr.channel_lists(data), "*", fr.make_replacer("News", "Info")))),
]
changes = fr.plan(fr.channel_lists(data), "*", fr.make_replacer("http", "https", ignore_case=True))
results.append(("find and replace: apply those changes", median_ms(lambda: fr.apply(changes))))
)py";

}  // namespace

int main(int argc, char** argv) {
    const std::size_t channels = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
    const char* source = std::getenv("VESTREL_SOURCE_DIR");
    std::string error;
    if (!python::ensure_started(&error)) {
        std::fprintf(stderr, "no interpreter: %s\n", error.c_str());
        return 1;
    }
    Value root(parse_m3u_text(bench::generate_m3u(channels)));
    // Every channel of the tree in one level, for the sorts.
    Value all = Value::new_list();
    std::vector<Value> stack{root};
    while (!stack.empty()) {
        Value level = stack.back();
        stack.pop_back();
        for (const Entry& e : *level.map()) {
            if (e.key() == std::string_view("_channels")) {
                for (const Value& ch : *e.value.list()) all.list()->push_back(ch);
            } else if (e.value.is_map()) {
                stack.push_back(e.value);
            }
        }
    }
    Value flat = Value::new_map();
    flat.map()->set("_channels", all);
    // One channel in twenty once more at the top level, for duplicates to find.
    if (!root.map()->find("_channels")) root.map()->set("_channels", Value::new_list());
    const Value* top = root.map()->find("_channels");
    for (std::size_t i = 0; i < all.list()->size(); i += 20) top->list()->push_back(all.list()->items()[i].deep_copy());
    python::Gil gil;
    py::dict scope;
    scope["source"] = source ? source : ".";
    scope["data"] = python::to_python(root);
    scope["flat"] = python::to_python(flat);
    scope["holder"] = python::to_python(Value::new_map());
    try {
        py::exec(kBench, scope);
    } catch (const py::error_already_set& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("%zu channels (%zu in the tree walk; %zu duplicate sets)\n", channels, all.list()->size(),
                py::len(scope["found"].attr("sets")));
    for (py::handle r : scope["results"]) {
        auto t = r.cast<py::tuple>();
        std::printf("%-72s %8.1f ms\n", t[0].cast<std::string>().c_str(), t[1].cast<double>());
    }
    return 0;
}
