// SPDX-License-Identifier: GPL-3.0-or-later
// What a plug-in pays for editor_helper.items on a real editor window
// (offscreen) showing one level of N channels (100,000 by default): median
// of five runs, each on freshly built rows, CPU time, milliseconds.
//
//   bench_editor_items [CHANNELS]
#include <pybind11/embed.h>

#include "app/bindings/editor_bindings.h"
#include "app/plugins/gil.h"
#include "app/plugins/interpreter.h"
#include "app/plugins/python_ref_cast.h"
#include "app/ui/editor/editor_main_window.h"
#include "app/ui/editor/logo_cache.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace py = pybind11;
using namespace vestrel;

namespace {

// Measures from Python how long a plug-in waits for the rows of a large editor window. The C++
// side writes a flat playlist, opens it in an EditorMainWindow and hands that window to this
// script as a global. The script rebuilds the rows before each run, outside the timed part, and
// leaves label and median pairs in results, which main reads back from the same dict. The
// application object, the interpreter and the bindings have to be set up, in that order, before
// the window is wrapped.
const char* kBench = R"py(
import statistics, time

helper = window.editor_helper

# Each run on freshly built rows, as a menu function meets them.
def median_ms(run):
    times = []
    for _ in range(5):
        helper.populate_list()
        start = time.process_time()
        run()
        times.append((time.process_time() - start) * 1000)
    return statistics.median(times)

results = [
    ("read items", median_ms(lambda: helper.items)),
    ("read items, len, the last row's name", median_ms(lambda: helper.items[-1]["data"]["name"])),
    ("the channel rows (as Duplicates' Select)",
     median_ms(lambda: [r for r in helper.items if r["item_type"] == "channel"])),
    ("every row's record", median_ms(lambda: [r["data"] for r in helper.items])),
]
)py";

}  // namespace

int main(int argc, char** argv) {
    const std::size_t channels = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
    // Qt chooses its platform plug-in when QApplication is constructed, so this has to come first.
    // A value set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    LogoCache::instance().set_remote_enabled(false);
    std::string error;
    if (!python::ensure_started(&error)) {
        std::fprintf(stderr, "no interpreter: %s\n", error.c_str());
        return 1;
    }
    bindings::install_editor_bindings();
    // Declared before the window, so it is destroyed after it and the playlist's folder exists for
    // as long as the window does.
    QTemporaryDir dir;
    const std::string path = dir.filePath("flat.m3u").toStdString();
    {
        // The enclosing block closes the stream, which flushes the text to disk before the window
        // opens the path.
        std::ofstream out(path);
        out << "#EXTM3U\n";
        // No entry has a group-title, which keeps all channels on one level.
        for (std::size_t i = 0; i < channels; ++i)
            out << "#EXTINF:-1 tvg-id=\"ch" << i << ".example\" tvg-name=\"Channel " << i << "\",Channel " << i
                << "\nhttp://stream.example.com/live/" << i << ".m3u8\n";
    }
    EditorMainWindow window(path, false, nullptr, nullptr);
    window.resize(1200, 800);
    window.show();
    // Handles the events that showing the window has queued, so that they do not run into the
    // measurements.
    QApplication::processEvents();
    std::printf("%zu rows shown\n", window.list_controller()->items.size());
    {
        // Declared before the dict, so the Python references are released while the lock is still
        // held.
        python::Gil gil;
        py::dict scope;
        scope["window"] = python::as_object(bindings::wrap(&window));
        try {
            py::exec(kBench, scope);
        } catch (const py::error_already_set& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        for (py::handle r : py::list(scope["results"]))
            std::printf("%-45s %9.1f ms\n", r[py::int_(0)].cast<std::string>().c_str(), r[py::int_(1)].cast<double>());
    }
    return 0;
}
