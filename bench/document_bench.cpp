// SPDX-License-Identifier: GPL-3.0-or-later
// Reader and writer throughput on generated playlists, in bytes per second
// (input bytes for readers, output bytes for writers).
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <malloc.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/document/emw_file_utils.h"
#include "app/document/row_identity.h"
#include "bench/playlist_gen.h"

namespace {

using namespace vestrel;

// Counts what a writer produces and throws it away.
class NullSink : public OutputSink {
public:
    NullSink() : OutputSink(1 << 16) {}
    std::size_t bytes = 0;

protected:
    // Only lengths are added up. Callers flush() before they read bytes, so output still held back
    // by the base class is counted too.
    void write_out(const char*, std::size_t n) override { bytes += n; }
};

// Each size is generated once and then shared by the benchmarks that ask for it. The returned
// reference stays valid as other sizes are added, because std::map does not move its elements.
// Callers fetch the text before their timed loop, which keeps generation out of the measurement.
const std::string& m3u_text(std::size_t n) {
    static std::map<std::size_t, std::string> cache;
    auto it = cache.find(n);
    if (it == cache.end()) it = cache.emplace(n, bench::generate_m3u(n)).first;
    return it->second;
}

const std::string& json_text(std::size_t n) {
    static std::map<std::size_t, std::string> cache;
    auto it = cache.find(n);
    if (it == cache.end())
        it = cache.emplace(n, to_json_text(Value(parse_m3u_text(m3u_text(n), FileOptions{false})))).first;
    return it->second;
}

void BM_M3uRead(benchmark::State& state) {
    const std::string& text = m3u_text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        MapRef root = parse_m3u_text(text, FileOptions{false});
        benchmark::DoNotOptimize(root.get());
        // Freeing the tree is not reading: it happens once, when the editor closes.
        state.PauseTiming();
        root.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_M3uReadFile(benchmark::State& state) {
    const std::string& text = m3u_text(static_cast<std::size_t>(state.range(0)));
    QTemporaryDir dir;
    // The inner scope destroys the QFile, which closes it and writes out buffered data before
    // load_file opens the same path. The directory is removed when dir goes out of scope, so it
    // has to outlive the loop.
    const QString path = dir.filePath("bench.m3u");
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text.data(), static_cast<qint64>(text.size()));
    }
    for (auto _ : state) {
        MapRef root = load_file(path.toStdString(), false);
        benchmark::DoNotOptimize(root.get());
        state.PauseTiming();
        root.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The writers format big trees on several threads: their figures are wall
// clock (UseRealTime), the second argument the formatting threads.
M3uWritePieces write_pieces(const benchmark::State& state) {
    M3uWritePieces how;
    how.threads = static_cast<unsigned>(state.range(1));
    return how;
}

void BM_M3uWrite(benchmark::State& state) {
    Value root(parse_m3u_text(m3u_text(static_cast<std::size_t>(state.range(0))), FileOptions{false}));
    const M3uWritePieces how = write_pieces(state);
    std::size_t total = 0;
    for (auto _ : state) {
        NullSink sink;
        write_m3u_recursive(root, sink, FileOptions{}, how);
        sink.flush();
        total += sink.bytes;
    }
    state.SetBytesProcessed(static_cast<int64_t>(total));
}

// The lossless form over the same playlist (its #EXTVLCOPT lines are kept).
void BM_M3uReadLossless(benchmark::State& state) {
    const std::string& text = m3u_text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        MapRef root = parse_m3u_text(text, FileOptions{true});
        benchmark::DoNotOptimize(root.get());
        state.PauseTiming();
        root.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_M3uWriteLossless(benchmark::State& state) {
    const FileOptions lossless{true};
    Value root(parse_m3u_text(m3u_text(static_cast<std::size_t>(state.range(0))), lossless));
    const M3uWritePieces how = write_pieces(state);
    std::size_t total = 0;
    for (auto _ : state) {
        NullSink sink;
        write_m3u_recursive(root, sink, lossless, how);
        sink.flush();
        total += sink.bytes;
    }
    state.SetBytesProcessed(static_cast<int64_t>(total));
}

void BM_JsonWrite(benchmark::State& state) {
    Value root(parse_m3u_text(m3u_text(static_cast<std::size_t>(state.range(0))), FileOptions{false}));
    std::size_t total = 0;
    for (auto _ : state) {
        NullSink sink;
        print_json_data(root, sink);
        sink.flush();
        total += sink.bytes;
    }
    state.SetBytesProcessed(static_cast<int64_t>(total));
}

void BM_JsonRead(benchmark::State& state) {
    const std::string& text = json_text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        Value v = parse_json_text(text);
        benchmark::DoNotOptimize(v.map());
        state.PauseTiming();
        // Assigning an empty Value releases the parsed tree while the clock is stopped. Left to
        // the end of the scope, the release would be timed.
        v = Value();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Heap bytes the tree of a generated playlist takes, per channel, as the C
// library counts them (chunk headers and rounding included), read from M3U
// (arg 1 = 0) or JSON (1).
std::size_t heap_in_use() {
    const struct mallinfo2 mi = mallinfo2();
    // The C library counts blocks it maps directly from the system in hblkhd and not in uordblks,
    // so large arrays would be missed without the second term.
    return mi.uordblks + mi.hblkhd;
}

void BM_TreeBytes(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    // 0: M3U in the plain form, 1: JSON, 2: M3U kept whole.
    const bool json = state.range(1) == 1;
    FileOptions options;
    options.lossless = state.range(1) == 2;
    const std::string& text = json ? json_text(n) : m3u_text(n);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::size_t before = heap_in_use();
        Value v = json ? parse_json_text(text) : Value(parse_m3u_text(text, options));
        bytes = heap_in_use() - before;
        state.PauseTiming();
        v = Value();
        state.ResumeTiming();
    }
    state.counters["bytes_per_channel"] = double(bytes) / double(n);
}

// The editor's stamping of every level of a generated playlist read from
// M3U: a group's records lie among the other groups' ones in memory.
void collect_levels(const Value& v, std::vector<std::string>& path,
                    std::vector<std::pair<List*, std::vector<std::string>>>& out) {
    // Walks the maps depth first, with path holding the keys from the root to the current map. For
    // {"News": {"_channels": [...]}} it yields that list with the path {"News"}, and a list at the
    // root gets an empty path. Values that are not maps end the descent. The paths are copied into
    // out, but the List pointers are borrowed and hold only while the tree lives.
    if (const Map* m = v.map()) {
        for (const Entry& e : *m) {
            if (e.key().view() == "_channels") {
                if (List* l = e.value.list()) out.emplace_back(l, path);
                continue;
            }
            path.emplace_back(e.key().view());
            collect_levels(e.value, path, out);
            path.pop_back();
        }
    }
}

void BM_StampChannels(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Value root(parse_m3u_text(m3u_text(n), FileOptions{false}));
    std::vector<std::string> path;
    std::vector<std::pair<List*, std::vector<std::string>>> levels;
    collect_levels(root, path, levels);
    for (auto& [list, level_path] : levels) stamp_channels(*list, level_path);  // the stamps' slots exist
    for (auto _ : state)
        for (auto& [list, level_path] : levels) stamp_channels(*list, level_path);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

// What a tree read from M3U (arg 1 = 0) or JSON (1) still holds once every
// second channel of each level is removed, and once all of them are, per
// channel of the whole playlist: texts that share storage free it only
// when all of them are gone.
void BM_TreeBytesAfterRemoval(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const bool json = state.range(1) != 0;
    const std::string& text = json ? json_text(n) : m3u_text(n);
    std::size_t full = 0, half = 0, none = 0;
    for (auto _ : state) {
        const std::size_t before = heap_in_use();
        Value root = json ? parse_json_text(text) : Value(parse_m3u_text(text, FileOptions{false}));
        full = heap_in_use() - before;
        std::vector<std::string> path;
        std::vector<std::pair<List*, std::vector<std::string>>> levels;
        collect_levels(root, path, levels);
        const std::size_t walk_bytes = heap_in_use() - before - full;  // the list of levels itself
        for (auto& level : levels) {
            std::vector<Value>& items = level.first->items();
            std::vector<Value> kept;
            kept.reserve(items.size() / 2 + 1);
            for (std::size_t i = 0; i < items.size(); i += 2) kept.push_back(std::move(items[i]));
            items.swap(kept);
            kept.clear();
        }
        half = heap_in_use() - before - walk_bytes;
        for (auto& level : levels) std::vector<Value>().swap(level.first->items());
        none = heap_in_use() - before - walk_bytes;
        state.PauseTiming();
        levels = {};
        root = Value();
        state.ResumeTiming();
    }
    state.counters["full_per_channel"] = double(full) / double(n);
    state.counters["half_removed_per_channel"] = double(half) / double(n);
    state.counters["all_removed_per_channel"] = double(none) / double(n);
}

}  // namespace

BENCHMARK(BM_TreeBytesAfterRemoval)->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StampChannels)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeBytes)
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({100000, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_M3uRead)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_M3uReadFile)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_M3uWrite)->ArgsProduct({{10000, 100000, 1000000}, {0, 4}})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_M3uReadLossless)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_M3uWriteLossless)->ArgsProduct({{100000}, {0, 4}})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonWrite)->Arg(10000)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonRead)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
