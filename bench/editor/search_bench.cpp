// SPDX-License-Identifier: GPL-3.0-or-later
// A keystroke's search on a generated 1,000,000-channel playlist: the index
// over the whole tree (built once when the search opens) and its two halves
// (gathering the texts on the UI thread, in slices; folding them on a
// worker), then each prefix of what a user types, scanned in full or
// narrowed from the answer before. bench_search_ui measures the same
// through the real search bar.
//
//   build/bin/bench_search
#include "app/document/emw_file_utils.h"
#include "app/document/tree_search.h"
#include "bench/playlist_gen.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace vestrel;

namespace {

constexpr std::size_t kChannels = 1'000'000;

const Value& tree() {
    static const Value root(parse_m3u_text(bench::generate_m3u(kChannels), FileOptions{false}));
    return root;
}

const SearchIndex& index() {
    static const SearchIndex i = SearchIndex::of_tree(tree());
    return i;
}

void BM_IndexWholeTree(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(SearchIndex::of_tree(tree()).size());
    state.counters["entries"] = double(index().size());
}
BENCHMARK(BM_IndexWholeTree)->Unit(benchmark::kMillisecond)->Iterations(3);

// The UI thread's share: the whole walk, and one slice of it as the search
// bar takes them (it stops a slice after a few milliseconds).
void BM_GatherWholeTree(benchmark::State& state) {
    for (auto _ : state) {
        SearchGatherer g = SearchGatherer::of_tree(tree());
        g.step(std::size_t(-1));
        benchmark::DoNotOptimize(g.gathered());
    }
}
BENCHMARK(BM_GatherWholeTree)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GatherSlice(benchmark::State& state) {
    const auto slice = std::size_t(state.range(0));
    SearchGatherer g = SearchGatherer::of_tree(tree());
    for (auto _ : state) {
        if (g.step(slice)) {
            state.PauseTiming();
            g = SearchGatherer::of_tree(tree());
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_GatherSlice)->Arg(2048)->Arg(32768)->Unit(benchmark::kMicrosecond);

// The worker's share: folding the texts gathered (on up to eight threads).
void BM_FoldWholeTree(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        SearchGatherer g = SearchGatherer::of_tree(tree());
        g.step(std::size_t(-1));
        SearchSnapshot snapshot = g.take();
        state.ResumeTiming();
        benchmark::DoNotOptimize(SearchIndex::fold(std::move(snapshot)).size());
    }
}
BENCHMARK(BM_FoldWholeTree)->Unit(benchmark::kMillisecond)->Iterations(3);

// Each prefix scanned from scratch: the cost of a keystroke that cannot
// narrow (the first one, or one that changed the middle of the text).
void BM_KeystrokeFullScan(benchmark::State& state, const char* typed) {
    const std::string q = fold_for_search(typed);
    std::size_t hits = 0;
    for (auto _ : state) hits = index().find(q).size();
    state.counters["hits"] = double(hits);
}
BENCHMARK_CAPTURE(BM_KeystrokeFullScan, one_letter, "t")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KeystrokeFullScan, word, "quebec")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KeystrokeFullScan, accented, "Télé Québec 4")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KeystrokeFullScan, cjk, "电视台 99")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KeystrokeFullScan, no_match, "zzzz")->Unit(benchmark::kMillisecond);

// The everywhere list's rows from a full scan's hits: the fields of each
// hit, and the channels that only their group-title matched folded into
// their group's row.
void BM_ResultRows(benchmark::State& state, const char* typed) {
    const std::string q = fold_for_search(typed);
    const std::vector<std::uint32_t> hits = index().find(q);
    std::size_t rows = 0;
    for (auto _ : state) rows = index().results(q, hits).size();
    state.counters["hits"] = double(hits.size());
    state.counters["rows"] = double(rows);
}
BENCHMARK_CAPTURE(BM_ResultRows, one_letter, "t")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ResultRows, word, "quebec")->Unit(benchmark::kMillisecond);

// Typing a whole name a letter at a time as the search field does: the
// first letter scans everything, each later one narrows the answer before.
// Reported per keystroke.
void BM_TypingNarrowed(benchmark::State& state) {
    const std::string typed = fold_for_search("tele quebec 42");
    for (auto _ : state) {
        std::vector<std::uint32_t> hits = index().find(typed.substr(0, 1));
        for (std::size_t n = 2; n <= typed.size(); ++n) hits = index().find_within(typed.substr(0, n), hits);
        benchmark::DoNotOptimize(hits.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * typed.size()));
    state.counters["ms_per_keystroke"] = benchmark::Counter(double(state.iterations() * typed.size()) / 1000.0,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TypingNarrowed)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
