// Refresh of a big source-linked playlist: the generated playlist with a
// share of the user's edits (renames, logos, removals, moves), refreshed to
// the same playlist with every address token rotated and a few channels
// changed. Prints the time of matching (refresh_project), of re-applying the
// overlay (build_refreshed_tree) and the memory they add beyond the trees.
//   vestrel-refresh-bench CHANNELS EDITS
#include "app/document/m3u_reader.h"
#include "app/refresh/refresh_engine.h"
#include "bench/playlist_gen.h"

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace vestrel;
using namespace vestrel::refresh;

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }
std::size_t heap() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

// Every address gets a token that changes on each fetch.
std::string with_tokens(const std::string& m3u, const char* token) {
    std::string out;
    out.reserve(m3u.size() + m3u.size() / 8);
    std::size_t p = 0;
    while (p < m3u.size()) {
        std::size_t e = m3u.find('\n', p);
        if (e == std::string::npos) e = m3u.size();
        std::string_view line(m3u.data() + p, e - p);
        out += line;
        if (line.starts_with("http"))
            out += line.find('?') == std::string_view::npos ? "?token=" : "&token=", out += token;
        out += '\n';
        p = e + 1;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
    const std::size_t edits = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : n / 10;
    const std::string base = bench::generate_m3u(n);
    Value project(parse_m3u_text(with_tokens(base, "aaaa")));
    link_to_source(project, Value("bench"));
    // The user's edits, spread over the playlist.
    const ChannelWalk w = walk_channels(project);
    const std::size_t step = edits ? w.channels.size() / edits : w.channels.size() + 1;
    for (std::size_t i = 0, k = 0; i < w.channels.size() && k < edits; i += step, ++k) {
        Map& r = *w.channels[i].record;
        switch (k % 3) {
        case 0: r.set("name", Value("Renamed " + std::to_string(k))); break;
        case 1: r.set("tvg-logo", Value("http://logo.example/" + std::to_string(k) + ".png")); break;
        case 2: r.set("tvg-id", Value("fixed." + std::to_string(k))); break;
        }
    }
    const Value fresh(parse_m3u_text(with_tokens(base, "bbbb")));
    malloc_trim(0);
    const std::size_t heap0 = heap();
    const double t0 = now();
    RefreshResult r = refresh_project(project, fresh);
    const double t1 = now();
    const std::size_t heap1 = heap();
    Value out = build_refreshed_tree(project, r, r.rows);
    const double t2 = now();
    const std::size_t heap2 = heap();
    // One tree's size, for the memory figure: the fresh tree read again.
    malloc_trim(0);
    const std::size_t before_tree = heap();
    Value one(parse_m3u_text(with_tokens(base, "cccc")));
    const std::size_t tree_bytes = heap() - before_tree;
    std::size_t matched = 0;
    for (std::size_t c : r.tier_counts) matched += c;
    std::printf("channels %zu, edits %zu, matched %zu, rows %zu\n", n, edits, matched, r.rows.size());
    std::printf("match %.3f s, re-apply %.3f s, total %.3f s\n", t1 - t0, t2 - t1, t2 - t0);
    std::printf("memory added: match %.1f MiB, result %.1f MiB; one tree %.1f MiB (ratio %.2f)\n",
                double(heap1 - heap0) / 1048576, double(heap2 - heap0) / 1048576, double(tree_bytes) / 1048576,
                double(heap2 - heap0) / double(tree_bytes));
    return out.is_map() ? 0 : 1;
}
