// SPDX-License-Identifier: GPL-3.0-or-later
// Rebuild cost of the editor's level list (stamping, row records, model
// reset) and the cost of opening the editor on generated playlists.
//
//   build/bin/bench_editor                       (runs offscreen)
//   build/bin/bench_editor --benchmark_filter=populate
#include "app/document/emw_file_utils.h"
#include "app/document/tree_disposal.h"
#include "app/editing/playlist_document.h"
#include "app/editing/item_edits.h"
#include "app/editing/place_items_edit.h"
#include "app/editing/remove_items_edit.h"
#include "app/editing/reorder_items_edit.h"
#include "app/ui/common/frame_scheduler.h"
#include "app/ui/common/style_manager.h"
#include "app/ui/editor/editor_custom_listitems.h"
#include "app/ui/editor/editor_main_window.h"
#include "app/ui/editor/logo_cache.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>

#include <cstdio>
#include <malloc.h>
#include <chrono>
#include <memory>
#include <string>

using namespace vestrel;

namespace {

// A record as the M3U reader makes it: twelve fields in reader order.
MapRef make_channel(std::size_t i, const std::string& group) {
    MapRef m = Map::make();
    m->reserve(14);
    const std::string n = std::to_string(i);
    m->set("name", Value("Channel " + n));
    m->set("group-title", Value(group));
    m->set("url", Value("http://stream.example.com/live/" + n + ".m3u8"));
    m->set("tvg-id", Value("ch" + n + ".example"));
    m->set("tvg-name", Value("Channel " + n));
    m->set("tvg-logo", Value(i % 2 ? "http://logos.example.com/" + n + ".png" : std::string()));
    m->set("tvg-shift", Value(""));
    m->set("tvg-url", Value(""));
    m->set("radio", Value(""));
    m->set("catchup", Value(""));
    m->set("catchup-source", Value(""));
    m->set("catchup-days", Value(""));
    return m;
}

MapRef make_level(std::size_t n) {
    MapRef root = Map::make();
    ListRef l = List::make();
    l->reserve(n);
    for (std::size_t i = 0; i < n; ++i) l->push_back(Value(make_channel(i, "")));
    root->set("_channels", Value(l));
    for (int g = 0; g < 20; ++g) root->set("Group " + std::to_string(g), Value::new_map());
    return root;
}

QString write_m3u(const QString& dir, std::size_t n) {
    const QString path = QDir(dir).filePath(QStringLiteral("gen_%1.m3u").arg(n));
    if (QFile::exists(path)) return path;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    QByteArray buf;
    buf.reserve(1 << 20);
    buf += "#EXTM3U\n";
    for (std::size_t i = 0; i < n; ++i) {
        const QByteArray s = QByteArray::number(qulonglong(i));
        buf += "#EXTINF:-1 tvg-id=\"ch" + s + ".example\" tvg-name=\"Channel " + s + "\" tvg-logo=\"" +
               (i % 2 ? "http://logos.example.com/" + s + ".png" : QByteArray()) + "\" group-title=\"\",Channel " + s +
               "\nhttp://stream.example.com/live/" + s + ".m3u8\n";
        if (buf.size() > (1 << 20)) {
            f.write(buf);
            buf.clear();
        }
    }
    f.write(buf);
    return path;
}

QString bench_dir() {
    static QTemporaryDir dir;
    return dir.path();
}

// The rows and trees of an earlier run are freed on a background thread:
// each case starts once that is done, so it is not measured alongside.
void BM_populate_list(benchmark::State& state) {
    wait_for_disposal();
    const auto n = std::size_t(state.range(0));
    EditorCustomQListItems list(std::make_shared<StyleRecord>(style_manager().get_style()));
    list.load_data(Value(make_level(n)));
    for (auto _ : state) {
        list.populate_list();
        benchmark::DoNotOptimize(&list.items[0]);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * n));
}
BENCHMARK(BM_populate_list)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Same with the list view shown: the model reset relayouts the view and
// paints the rows on screen.
void BM_populate_list_shown(benchmark::State& state) {
    wait_for_disposal();
    const auto n = std::size_t(state.range(0));
    EditorListView view;
    auto* model = new EditorListModel(&view);
    EditorCustomQListItems list(model, std::make_shared<StyleRecord>(style_manager().get_style()), nullptr);
    list.attach_view(&view);
    view.resize(1500, 780);
    view.show();
    list.load_data(Value(make_level(n)));
    QApplication::processEvents();
    for (auto _ : state) {
        list.populate_list();
        view.viewport()->repaint();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * n));
}
BENCHMARK(BM_populate_list_shown)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Scrolling a page in a level of n rows: only the rows on screen are painted.
void BM_scroll_page(benchmark::State& state) {
    wait_for_disposal();
    const auto n = std::size_t(state.range(0));
    EditorListView view;
    auto* model = new EditorListModel(&view);
    EditorCustomQListItems list(model, std::make_shared<StyleRecord>(style_manager().get_style()), nullptr);
    list.attach_view(&view);
    view.resize(1500, 780);
    view.show();
    list.load_data(Value(make_level(n)));
    QApplication::processEvents();
    int v = 0;
    for (auto _ : state) {
        v = (v + 780) % 70'000'000;
        view.verticalScrollBar()->setValue(v);
        view.viewport()->repaint();
    }
}
BENCHMARK(BM_scroll_page)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_open_editor(benchmark::State& state) {
    wait_for_disposal();
    const auto n = std::size_t(state.range(0));
    const QString path = write_m3u(bench_dir(), n);
    for (auto _ : state) {
        auto w = std::make_unique<EditorMainWindow>(path.toStdString(), false, nullptr, nullptr);
        w->resize(1600, 800);
        w->show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(w->list_controller()->items.size());
        state.PauseTiming();
        w.reset();
        QApplication::processEvents();
        wait_for_disposal();  // the next opening starts from the same heap
        state.ResumeTiming();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * n));
}
BENCHMARK(BM_open_editor)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Closing the editor on a playlist of n channels at the top level: the time
// is the UI thread's pause (the window and the document destroyed, events
// processed); free_ms is how long the freeing then goes on elsewhere.
void BM_close_editor(benchmark::State& state) {
    wait_for_disposal();
    const auto n = std::size_t(state.range(0));
    const QString path = write_m3u(bench_dir(), n);
    double free_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<EditorMainWindow>(path.toStdString(), false, nullptr, nullptr);
        w->resize(1600, 800);
        w->show();
        QApplication::processEvents();
        state.ResumeTiming();
        w.reset();
        QApplication::processEvents();
        state.PauseTiming();
        const auto t0 = std::chrono::steady_clock::now();
        wait_for_disposal();
        free_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        state.ResumeTiming();
    }
    state.counters["free_ms"] = free_ms / double(state.iterations());
}
BENCHMARK(BM_close_editor)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same playlist saved as JSON.
void BM_open_editor_json(benchmark::State& state) {
    wait_for_disposal();
    const auto n = std::size_t(state.range(0));
    const QString m3u = write_m3u(bench_dir(), n);
    const std::string path = QDir(bench_dir()).filePath(QStringLiteral("gen_%1.json").arg(n)).toStdString();
    if (!QFile::exists(QString::fromStdString(path)))
        save_json(Value(load_file(m3u.toStdString(), false, FileOptions{false})), path);
    for (auto _ : state) {
        auto w = std::make_unique<EditorMainWindow>(path, false, nullptr, nullptr);
        w->resize(1600, 800);
        w->show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(w->list_controller()->items.size());
        state.PauseTiming();
        w.reset();
        QApplication::processEvents();
        wait_for_disposal();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * n));
}
BENCHMARK(BM_open_editor_json)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The file-reading share of opening, for comparison with BM_open_editor.
void BM_open_editor_read_only(benchmark::State& state) {
    const auto n = std::size_t(state.range(0));
    const std::string path = write_m3u(bench_dir(), n).toStdString();
    for (auto _ : state) {
        MapRef tree = load_file(path, false, FileOptions{false});
        benchmark::DoNotOptimize(tree.get());
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_open_editor_read_only)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A playlist of `channels` channels spread over `groups` groups at the root.
Value make_grouped(std::size_t channels, std::size_t groups) {
    MapRef root = Map::make();
    const std::size_t each = channels / groups;
    for (std::size_t g = 0; g < groups; ++g) {
        const std::string title = "Group " + std::to_string(g);
        ListRef l = List::make();
        l->reserve(each);
        for (std::size_t i = 0; i < each; ++i) l->push_back(Value(make_channel(g * each + i, title)));
        MapRef level = Map::make();
        level->set("_channels", Value(l));
        root->set(title, Value(level));
    }
    return Value(root);
}

// Removing one group of a 1M-channel playlist and undoing it, without the
// list rebuild (that is BM_populate_list). Arg: number of groups (1M / arg
// channels in the group removed).
void BM_remove_group_and_undo(benchmark::State& state) {
    wait_for_disposal();
    const auto groups = std::size_t(state.range(0));
    PlaylistDocument doc(make_grouped(1'000'000, groups));
    const std::string key = "Group " + std::to_string(groups / 2);
    double remove_ms = 0, undo_ms = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        doc.apply(std::make_unique<RemoveItemsEdit>(std::vector<std::string>{},
                                                    std::vector<RemoveItemsEdit::Target>{{true, key, {}}}));
        auto t1 = std::chrono::steady_clock::now();
        doc.undo();
        auto t2 = std::chrono::steady_clock::now();
        remove_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
        undo_ms += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    state.counters["remove_ms"] = remove_ms / double(state.iterations());
    state.counters["undo_ms"] = undo_ms / double(state.iterations());
}
BENCHMARK(BM_remove_group_and_undo)->Arg(200)->Arg(1)->Unit(benchmark::kMillisecond);

// The snapshot of a plug-in run over a 100k-channel playlist: the deep copy
// before the run and the comparison after it (one field changed, so the run
// is recorded). The counters give the copy's heap bytes next to the tree's.
void BM_snapshot_run(benchmark::State& state) {
    wait_for_disposal();
    const auto n = std::size_t(state.range(0));
    const std::size_t heap0 = mallinfo2().uordblks;
    PlaylistDocument doc(make_grouped(n, 100));
    const std::size_t tree_bytes = mallinfo2().uordblks - heap0;
    std::size_t copy_bytes = 0;
    for (auto _ : state) {
        const std::size_t before = mallinfo2().uordblks;
        doc.begin_snapshot();
        copy_bytes = mallinfo2().uordblks - before;
        doc.root().map()->get("Group 50").map()->get("_channels").list()->items()[7].map()->set("name", "changed");
        doc.end_snapshot();
        state.PauseTiming();
        doc.undo();
        doc.history().clear();
        state.ResumeTiming();
    }
    state.counters["tree_MiB"] = double(tree_bytes) / (1 << 20);
    state.counters["copy_MiB"] = double(copy_bytes) / (1 << 20);
}
BENCHMARK(BM_snapshot_run)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Dragging rows in a level of n channels: a shown list with a row picked up
// by a held press, then pointer moves (each repaints the drop line).
struct CarriedList {
    EditorListView view;
    EditorCustomQListItems* list = nullptr;
    explicit CarriedList(std::size_t n) {
        auto* model = new EditorListModel(&view);
        list = new EditorCustomQListItems(model, std::make_shared<StyleRecord>(style_manager().get_style()), &view);
        list->attach_view(&view);
        view.resize(1500, 780);
        view.show();
        list->load_data(Value(make_level(n)));
        view.scroll_to(int(n / 2) * 75);  // somewhere in the middle
        QApplication::processEvents();
    }
    void send(QEvent::Type type, const QPoint& p, Qt::MouseButton b, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(p), view.viewport()->mapToGlobal(QPointF(p)), b, held, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &e);
    }
    bool pick_up(const QPoint& p) {
        send(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!view.is_moving_rows() && std::chrono::steady_clock::now() < until) QApplication::processEvents();
        return view.is_moving_rows();
    }
};

void BM_drag_move(benchmark::State& state) {
    CarriedList c(std::size_t(state.range(0)));
    if (!c.pick_up(QPoint(400, 300))) {
        state.SkipWithError("no row picked up");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        // Up and down over a few rows, away from the edges (no auto-scroll).
        const QPoint p(400, 150 + (i++ % 40) * 11);
        c.send(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
        c.view.viewport()->repaint();
    }
    c.send(QEvent::MouseButtonRelease, QPoint(400, 300), Qt::LeftButton, Qt::NoButton);  // let go where picked up
}
BENCHMARK(BM_drag_move)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The rows' spans read once when a row is picked up (the one pass over the level).
void BM_pick_up_spans(benchmark::State& state) {
    CarriedList c(std::size_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(EditorListView::row_spans(*c.view.rows_model()));
}
BENCHMARK(BM_pick_up_spans)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// One drop between rows of a 1M-channel level and its undo, each with the
// rebuild of the level shown.
void BM_drop_and_undo(benchmark::State& state) {
    wait_for_disposal();
    CarriedList c(std::size_t(state.range(0)));
    const int row = int(c.list->items.size()) / 2;
    for (auto _ : state) {
        c.list->drop_rows({row}, RowDrop{RowDrop::Kind::Between, 30});
        // Each rebuild hands the old rows to the background to free: the
        // next step starts once that is done, as the other cases do.
        state.PauseTiming();
        wait_for_disposal();
        state.ResumeTiming();
        if (!c.list->document()->undo()) state.SkipWithError("the drop made no edit");
        state.PauseTiming();
        wait_for_disposal();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_drop_and_undo)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same for a channel let go onto a group row (a move into the group).
void BM_drop_into_group_and_undo(benchmark::State& state) {
    wait_for_disposal();
    CarriedList c(std::size_t(state.range(0)));
    const int row = int(c.list->items.size()) / 2;
    for (auto _ : state) {
        c.list->drop_rows({row}, RowDrop{RowDrop::Kind::Onto, 0});
        // Each rebuild hands the old rows to the background to free: the
        // next step starts once that is done, as the other cases do.
        state.PauseTiming();
        wait_for_disposal();
        state.ResumeTiming();
        if (!c.list->document()->undo()) state.SkipWithError("the drop made no edit");
        state.PauseTiming();
        wait_for_disposal();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_drop_into_group_and_undo)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// One channel of a shown 1M-channel level edited through the dialog's edit,
// then undone: the list makes that row again, not the level.
void BM_edit_one_channel_and_undo(benchmark::State& state) {
    wait_for_disposal();
    CarriedList c(std::size_t(state.range(0)));
    const List& channels = *c.list->document()->root().map()->find("_channels")->list();
    const Value record = channels.items()[channels.size() / 2];
    MapRef fields = Map::make();
    fields->set("name", Value("Edited channel"));
    for (auto _ : state) {
        if (!c.list->document()->apply(
                std::make_unique<EditChannelEdit>(std::vector<std::string>{}, record, Value(fields))))
            state.SkipWithError("the edit changed nothing");
        c.view.viewport()->repaint();
        if (!c.list->document()->undo()) state.SkipWithError("nothing to undo");
        c.view.viewport()->repaint();
    }
}
BENCHMARK(BM_edit_one_channel_and_undo)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(5);

// One row of a shown 1M-channel level added, removed, moved one place
// (Ctrl+Up), dropped elsewhere, or a group renamed; then undone, a repaint
// after each. The list changes those rows, not the level. The counters give
// the edit and the undo apart (milliseconds, with their repaints).
void BM_single_row_edit_and_undo(benchmark::State& state) {
    wait_for_disposal();
    const std::size_t n = std::size_t(state.range(0));
    CarriedList c(n);
    PlaylistDocument& doc = *c.list->document();
    const std::size_t middle = n / 2;
    const std::size_t row = 20 + middle;  // the middle channel's row: 20 groups first
    const MapRef middle_entry = c.list->items[row].data();
    const Value* id = middle_entry->find("_unique_id");
    const std::string middle_id = id && id->is_string() ? std::string(id->str()) : std::string();
    auto make_edit = [&]() -> std::unique_ptr<Edit> {
        switch (state.range(1)) {
        case 0: return std::make_unique<AddChannelEdit>(std::vector<std::string>{}, Value(make_channel(n + 1, "")));
        case 1: {
            RemoveItemsEdit::Target t;
            t.channel_data = Value(middle_entry);
            return std::make_unique<RemoveItemsEdit>(std::vector<std::string>{},
                                                     std::vector<RemoveItemsEdit::Target>{t});
        }
        case 2:
            return std::make_unique<ReorderItemsEdit>(std::vector<std::string>{}, std::vector<std::string>{middle_id},
                                                      std::vector<std::string>{}, MoveDirection::Up);
        case 3:
            return std::make_unique<PlaceItemsEdit>(std::vector<std::string>{}, std::vector<std::string>{middle_id},
                                                    std::vector<std::string>{}, middle + 1000, 0);
        default: return std::make_unique<RenameGroupEdit>(std::vector<std::string>{}, "Group 3", "Group 3 renamed");
        }
    };
    const char* names[] = {"add", "remove", "move up", "drop", "rename group"};
    state.SetLabel(names[std::min<std::int64_t>(state.range(1), 4)]);
    const std::uint64_t resets = c.list->list_model()->resets();
    double edit_ms = 0, undo_ms = 0;
    using clock = std::chrono::steady_clock;
    auto ms = [](clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    for (auto _ : state) {
        const auto t0 = clock::now();
        // The view lays its rows out again when the events are next handled
        // after an insertion, removal or move: counted here too.
        if (!doc.apply(make_edit())) state.SkipWithError("the edit changed nothing");
        QApplication::processEvents();
        c.view.viewport()->repaint();
        const auto t1 = clock::now();
        if (!doc.undo()) state.SkipWithError("nothing to undo");
        QApplication::processEvents();
        c.view.viewport()->repaint();
        const auto t2 = clock::now();
        edit_ms += ms(t1 - t0);
        undo_ms += ms(t2 - t1);
    }
    if (c.list->list_model()->resets() != resets) state.SkipWithError("the level was rebuilt");
    state.counters["edit_ms"] = edit_ms / double(state.iterations());
    state.counters["undo_ms"] = undo_ms / double(state.iterations());
}
BENCHMARK(BM_single_row_edit_and_undo)
    ->ArgsProduct({{1'000'000}, {0, 1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    LogoCache::instance().set_remote_enabled(false);  // measure the list, not the network
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
