// SPDX-License-Identifier: GPL-3.0-or-later
// The search field as a user meets it on a generated playlist (1,000,000
// channels unless told), offscreen: the real list controller and search bar.
//
//   build/bin/bench_search_ui [CHANNELS]
//
// Prints, for the "everywhere" mode, for the biggest group and for a level
// holding every channel:
// how long after opening the search its index is ready, each keystroke's wait
// for its answer while a name is typed a letter at a time, and the longest
// stretch the UI thread spent without returning to its event loop (the
// largest gap between two runs of a 1 ms timer) during each phase.
#include "app/document/emw_file_utils.h"
#include "app/document/tree_disposal.h"
#include "app/editing/item_edits.h"
#include "app/editing/playlist_document.h"
#include "app/ui/editor/editor_custom_listitems.h"
#include "app/ui/editor/search_bar.h"
#include "bench/playlist_gen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace vestrel;

namespace {

// The largest gap between two ticks of a 1 ms timer since the last reset.
class StallMeter {
public:
    StallMeter() {
        timer_.setInterval(1);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start();
        clock_.start();
    }
    void reset() {
        QApplication::processEvents();
        worst_ = 0;
        last_ = clock_.nsecsElapsed();
    }
    double worst_ms() {
        tick();
        return double(worst_) / 1e6;
    }

private:
    void tick() {
        const qint64 now = clock_.nsecsElapsed();
        worst_ = std::max(worst_, now - last_);
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 worst_ = 0;
};

// The resident set of this process, in MiB.
double rss_mib() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    double kib = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmRSS: %lf kB", &kib) == 1) break;
    std::fclose(f);
    return kib / 1024;
}

// Runs the event loop until done() holds; the milliseconds it took.
template <class Done>
double wait_for(Done done) {
    QElapsedTimer t;
    t.start();
    while (!done()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return double(t.nsecsElapsed()) / 1e6;
}

// What a search leaves behind: the resident set before it, while it is open
// with an answer, and once it closed and the freeing on workers is done.
void search_memory(SearchBar& bar, bool everywhere) {
    wait_for_disposal();
    QThreadPool::globalInstance()->waitForDone();
    const double before = rss_mib();
    bar.open_search(everywhere);
    wait_for([&] { return !bar.searching(); });
    bar.field()->setText(QStringLiteral("tele quebec 42"));
    wait_for([&] { return !bar.searching(); });
    const double open = rss_mib();
    bar.close_search();
    QApplication::processEvents();
    QThreadPool::globalInstance()->waitForDone();
    wait_for_disposal();
    std::printf("  a search alone, resident memory: %.0f MiB before, %.0f MiB open, %.0f MiB after it closed\n", before,
                open, rss_mib());
}

void run_mode(EditorCustomQListItems& list, SearchBar& bar, StallMeter& stalls, bool everywhere, const char* label) {
    std::printf("\n%s\n", label);
    if (!everywhere) {
        // What an edit in this mode pays besides the search: the level's
        // rows built again. A keystroke only chooses among the rows built.
        QElapsedTimer rebuild;
        rebuild.start();
        list.populate_list();
        std::printf("  one rebuild of this level's list, no search: %.1f ms\n", double(rebuild.nsecsElapsed()) / 1e6);
    }
    QThreadPool::globalInstance()->waitForDone();
    const double rss_before = rss_mib();
    stalls.reset();
    QElapsedTimer opened;
    opened.start();
    bar.open_search(everywhere);
    const double open_call = double(opened.nsecsElapsed()) / 1e6;
    wait_for([&] { return !bar.searching(); });
    std::printf("  index ready after %.0f ms (open_search itself: %.1f ms), longest UI stall %.1f ms\n",
                double(opened.nsecsElapsed()) / 1e6, open_call, stalls.worst_ms());

    const std::string typed = "tele quebec 42";
    std::vector<double> waits;
    double worst_stall = 0;
    for (std::size_t n = 1; n <= typed.size(); ++n) {
        stalls.reset();
        bool shown = false;
        const QMetaObject::Connection c = QObject::connect(&bar, &SearchBar::results_shown, [&] { shown = true; });
        QElapsedTimer t;
        t.start();
        bar.field()->setText(QString::fromStdString(typed.substr(0, n)));
        wait_for([&] { return shown && !bar.searching(); });
        waits.push_back(double(t.nsecsElapsed()) / 1e6);
        QObject::disconnect(c);
        worst_stall = std::max(worst_stall, stalls.worst_ms());
        std::printf("  \"%s\": %.1f ms, %zu found\n", typed.substr(0, n).c_str(), waits.back(), bar.match_count());
    }
    std::printf(
        "  keystrokes: longest wait %.1f ms, median %.1f ms; longest UI stall while typing %.1f ms\n",
        *std::max_element(waits.begin(), waits.end()),
        [&] {
            std::vector<double> w = waits;
            std::sort(w.begin(), w.end());
            return w[w.size() / 2];
        }(),
        worst_stall);

    // An edit while the search is open makes the index stale: the list
    // rebuilds, the index is built again in the background.
    stalls.reset();
    QElapsedTimer edit;
    edit.start();
    static int added = 0;
    list.document()->apply(std::make_unique<AddGroupEdit>(list.current_path, "Bench " + std::to_string(++added)));
    const double rebuild = double(edit.nsecsElapsed()) / 1e6;
    bar.set_query(QStringLiteral("tele quebec 4"));
    wait_for([&] { return !bar.searching(); });
    std::printf(
        "  after an edit (a group added): applied and list rebuilt in %.0f ms, answer again after %.0f ms, longest UI "
        "stall "
        "%.1f ms (the rebuild's own included)\n",
        rebuild, double(edit.nsecsElapsed()) / 1e6, stalls.worst_ms());
    const double rss_open = rss_mib();
    bar.close_search();
    // The index goes on a worker; the heap is given back after it.
    QThreadPool::globalInstance()->waitForDone();
    QApplication::processEvents();
    QThreadPool::globalInstance()->waitForDone();
    std::printf("  resident memory: %.0f MiB before the search, %.0f MiB with it open, %.0f MiB after it closed\n",
                rss_before, rss_open, rss_mib());
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::size_t channels = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;

    QElapsedTimer t;
    t.start();
    Value tree(parse_m3u_text(bench::generate_m3u(channels), FileOptions{false}));
    std::printf("%zu channels generated and read in %.1f s\n", channels, double(t.elapsed()) / 1000.0);

    QWidget window;
    window.resize(1200, 800);
    auto* view = new EditorListView(&window);
    view->setGeometry(0, 0, 1200, 800);
    EditorCustomQListItems list;
    list.attach_view(view);
    SearchBar bar(&list, &window);
    window.show();
    StallMeter stalls;

    list.load_data(tree);
    search_memory(bar, true);
    run_mode(list, bar, stalls, true, "Search everywhere (the whole tree):");

    // The generated level with the most channels.
    std::vector<std::string> biggest;
    std::size_t most = 0;
    std::vector<std::pair<Value, std::vector<std::string>>> levels{{tree, {}}};
    while (!levels.empty()) {
        auto [level, path] = levels.back();
        levels.pop_back();
        const Map* m = level.map();
        if (!m) continue;
        for (const Entry& e : *m) {
            if (e.key().view() != "_channels") {
                std::vector<std::string> sub = path;
                sub.emplace_back(e.key().view());
                levels.emplace_back(e.value, std::move(sub));
            } else if (const List* l = e.value.list(); l && l->size() > most) {
                most = l->size();
                biggest = path;
            }
        }
    }
    list.current_path = biggest;
    list.populate_list();
    std::printf("\nthe biggest group of the tree: %zu channels\n", most);
    run_mode(list, bar, stalls, false, "Filter the level shown:");

    // Every channel in one level.
    Value flat = Value::new_map();
    ListRef all = List::make();
    std::vector<Value> pending{tree};
    while (!pending.empty()) {
        const Value level = pending.back();
        pending.pop_back();
        const Map* m = level.map();
        if (!m) continue;
        for (const Entry& e : *m) {
            if (e.key().view() == "_channels") {
                if (const List* l = e.value.list())
                    for (const Value& v : *l) all->push_back(v);
            } else {
                pending.push_back(e.value);
            }
        }
    }
    flat.map()->set("_channels", Value(all));
    std::printf("\none level of %zu channels\n", all->size());
    list.load_data(flat);
    search_memory(bar, false);
    run_mode(list, bar, stalls, false, "Filter the level shown:");
    return 0;
}
