// SPDX-License-Identifier: GPL-3.0-or-later
// Edits of many rows at the editing layer (PlaylistDocument and the edit, no
// view): select all + delete, "set for all" of the channel dialog and a move
// of every channel into a group, each with its undo and redo, on one level of
// N channels. The counters are milliseconds per step (the benchmark's own
// time also counts making the targets).
//
//   build-rel/bin/vestrel-edit-bench
//   build-rel/bin/vestrel-edit-bench --benchmark_filter='/100000'
#include "app/document/m3u_reader.h"
#include "app/document/row_identity.h"
#include "app/document/tree_copy_move.h"
#include "app/document/tree_disposal.h"
#include "app/editing/bulk_edit_channels_edit.h"
#include "app/editing/copy_move_items_edit.h"
#include "app/editing/playlist_document.h"
#include "app/editing/remove_items_edit.h"
#include "bench/playlist_gen.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace vestrel;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// A record as the M3U reader makes it.
MapRef make_channel(std::size_t i) {
    MapRef m = Map::make();
    m->reserve(12);
    const std::string n = std::to_string(i);
    m->set("name", Value("Channel " + n));
    m->set("group-title", Value(""));
    m->set("url", Value("http://stream.example.com/live/" + n + ".m3u8"));
    m->set("tvg-id", Value("ch" + n + ".example"));
    m->set("tvg-name", Value("Channel " + n));
    m->set("tvg-logo", Value(i % 2 ? "http://logos.example.com/" + n + ".png" : std::string()));
    m->set("tvg-shift", Value(""));
    m->set("radio", Value(""));
    return m;
}

// One level of n channels, stamped as the list stamps a level it shows, and
// one empty group to move them into.
Value make_level(std::size_t n) {
    MapRef root = Map::make();
    ListRef l = List::make();
    l->reserve(n);
    for (std::size_t i = 0; i < n; ++i) l->push_back(Value(make_channel(i)));
    stamp_channels(*l, {});
    root->set("_channels", Value(l));
    MapRef dest = Map::make();
    dest->set("_channels", Value::new_list());
    root->set("Destination", Value(dest));
    return Value(root);
}

const List& channels_of(const PlaylistDocument& doc) { return *doc.root().map()->get("_channels").list(); }

// What a selected channel row hands over: a copy of the record with its
// item_type, found in the tree again by its _unique_id.
MapRef row_record(const Value& record) {
    MapRef copy = Map::make();
    for (const Entry& e : *record.map()) copy->set(e.key(), e.value);
    copy->set("item_type", "channel");
    return copy;
}

// Applies the edit that make_edit gives, then undoes, redoes and undoes it
// again, once per iteration; the mean time of each step as counters. The
// document is back where it started after every iteration.
template <typename MakeEdit>
void time_edit_undo_redo(benchmark::State& state, PlaylistDocument& doc, MakeEdit make_edit) {
    double edit_ms = 0, undo_ms = 0, redo_ms = 0;
    for (auto _ : state) {
        std::unique_ptr<Edit> edit = make_edit();
        auto t0 = Clock::now();
        if (!doc.apply(std::move(edit))) state.SkipWithError("the edit changed nothing");
        edit_ms += ms_since(t0);
        t0 = Clock::now();
        doc.undo();
        undo_ms += ms_since(t0);
        t0 = Clock::now();
        doc.redo();
        redo_ms += ms_since(t0);
        doc.undo();
    }
    const auto n = double(state.iterations());
    state.counters["edit_ms"] = edit_ms / n;
    state.counters["undo_ms"] = undo_ms / n;
    state.counters["redo_ms"] = redo_ms / n;
}

// Select all + delete on one level, then undo and redo.
void BM_DeleteAll(benchmark::State& state) {
    wait_for_disposal();
    PlaylistDocument doc(make_level(std::size_t(state.range(0))));
    std::vector<RemoveItemsEdit::Target> rows;
    for (const Value& v : channels_of(doc)) rows.push_back({false, {}, Value(row_record(v))});
    time_edit_undo_redo(state, doc, [&]() -> std::unique_ptr<Edit> {
        std::vector<RemoveItemsEdit::Target> targets = rows;
        return std::make_unique<RemoveItemsEdit>(std::vector<std::string>{}, std::move(targets));
    });
    if (channels_of(doc).size() != std::size_t(state.range(0))) state.SkipWithError("undo lost channels");
}

// "Set for all": two fields written into every channel of the level.
void BM_SetForAll(benchmark::State& state) {
    wait_for_disposal();
    PlaylistDocument doc(make_level(std::size_t(state.range(0))));
    const std::vector<Value> records(channels_of(doc).begin(), channels_of(doc).end());
    MapRef fields = Map::make();
    fields->set("tvg-country", Value("FR"));
    fields->set("tvg-language", Value("French"));
    time_edit_undo_redo(state, doc, [&]() -> std::unique_ptr<Edit> {
        return std::make_unique<BulkEditChannelsEdit>(std::vector<std::string>{}, records, Value(fields));
    });
}

// Every channel of the level moved into a group of it (the copy/move menu
// or a drop onto the group).
void BM_MoveAll(benchmark::State& state) {
    wait_for_disposal();
    PlaylistDocument doc(make_level(std::size_t(state.range(0))));
    const std::vector<Value> records(channels_of(doc).begin(), channels_of(doc).end());
    time_edit_undo_redo(state, doc, [&]() -> std::unique_ptr<Edit> {
        std::vector<WorkItem> items;
        items.reserve(records.size());
        for (const Value& r : records) items.push_back({"channel", row_record(r)});
        return std::make_unique<CopyMoveItemsEdit>(std::vector<std::string>{}, std::move(items),
                                                   std::vector<std::string>{"Destination"}, true);
    });
    if (channels_of(doc).size() != std::size_t(state.range(0))) state.SkipWithError("undo lost channels");
}

// Select all + delete on the top level of the generated playlist of N
// channels read from M3U: its groups and its own channels (at 1M, 375
// groups and 69,631 channels).
void BM_DeleteTopLevel(benchmark::State& state) {
    wait_for_disposal();
    PlaylistDocument doc(Value(parse_m3u_text(bench::generate_m3u(std::size_t(state.range(0))))));
    const Map& top = *doc.root().map();
    std::vector<RemoveItemsEdit::Target> rows;
    for (const Entry& e : top)
        if (e.key().view() != "_channels") rows.push_back({true, e.key().str(), {}});
    if (const Value* ch = top.find("_channels"); ch && ch->list()) {
        stamp_channels(*ch->list(), {});
        for (const Value& v : *ch->list()) rows.push_back({false, {}, Value(row_record(v))});
    }
    const std::string before = std::to_string(rows.size());
    time_edit_undo_redo(state, doc, [&]() -> std::unique_ptr<Edit> {
        std::vector<RemoveItemsEdit::Target> targets = rows;
        return std::make_unique<RemoveItemsEdit>(std::vector<std::string>{}, std::move(targets));
    });
    state.SetLabel(before + " rows");
}

}  // namespace

BENCHMARK(BM_DeleteTopLevel)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DeleteAll)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SetForAll)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MoveAll)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
