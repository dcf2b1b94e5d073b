// SPDX-License-Identifier: GPL-3.0-or-later
// Refresh of a big source-linked playlist: the generated playlist with a
// share of the user's edits (renames, logos, tvg-ids), refreshed to the same
// playlist with every address token rotated. Prints the time of matching
// (refresh_project), of re-applying the overlay (build_refreshed_tree) and
// the memory they add beyond the trees, the time a save then takes to write
// the new snapshot's text, and a digest of the outcome (the
// counts, the review and the refreshed tree as saved) that a change to the
// engine must leave as it is.
//   vestrel-refresh-bench CHANNELS EDITS
//   vestrel-refresh-bench --pair OLDER.m3u NEWER.m3u   (a real pair, digest only)
#include "app/document/group_titles.h"
#include "app/document/json_writer.h"
#include "app/document/m3u_reader.h"
#include "app/refresh/refresh_engine.h"
#include "bench/playlist_gen.h"

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace vestrel;
using namespace vestrel::refresh;

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }
std::size_t heap() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

// Every address gets a token that changes on each fetch.
// With moved, the path changes too (tvg-id and names have to match).
std::string with_tokens(const std::string& m3u, const char* token, bool moved = false) {
    std::string out;
    out.reserve(m3u.size() + m3u.size() / 8);
    std::size_t p = 0;
    while (p < m3u.size()) {
        std::size_t e = m3u.find('\n', p);
        if (e == std::string::npos) e = m3u.size();
        std::string_view line(m3u.data() + p, e - p);
        const std::size_t path = line.starts_with("http") ? line.find('/', line.find("://") + 3) : line.npos;
        if (moved && path != line.npos) {
            out += line.substr(0, path);
            out += "/moved";
            out += line.substr(path);
        } else {
            out += line;
        }
        if (line.starts_with("http"))
            out += line.find('?') == std::string_view::npos ? "?token=" : "&token=", out += token;
        out += '\n';
        p = e + 1;
    }
    return out;
}

// The user's edits, spread over the playlist: renames, logos and tvg-ids
// set, and (with removals) every 97th channel taken out.
void edit(const Value& project, std::size_t edits, bool removals) {
    const ChannelWalk w = walk_channels(project);
    const std::size_t step = edits ? w.channels.size() / edits : w.channels.size() + 1;
    for (std::size_t i = 0, k = 0; i < w.channels.size() && k < edits; i += step ? step : 1, ++k) {
        Map& r = *w.channels[i].record;
        switch (k % 3) {
        case 0: r.set("name", Value("Renamed " + std::to_string(k))); break;
        case 1: r.set("tvg-logo", Value("http://logo.example/" + std::to_string(k) + ".png")); break;
        case 2: r.set("tvg-id", Value("fixed." + std::to_string(k))); break;
        }
    }
    if (!removals) return;
    // Back to front, so that the positions of a level stay valid.
    for (std::size_t i = w.channels.size(); i-- > 0;) {
        if (i % 97 != 5) continue;
        const ChannelAt& c = w.channels[i];
        const std::vector<std::string>& path = w.level_paths[c.level];
        Value level = project;
        for (const std::string& p : path) level = level.map()->get(p);
        const Value list = level.is_map() ? level.map()->get(kChannelsKey) : level;
        if (List* l = list.list()) l->erase(c.position);
    }
}

std::uint64_t fnv(std::string_view s, std::uint64_t h = 14695981039346656037ull) {
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}

void print_digest(const RefreshResult& r, const Value& out) {
    std::string counts;
    for (std::size_t c : r.tier_counts) counts += std::to_string(c) + ' ';
    counts += "/ ";
    for (std::size_t c : r.kind_counts) counts += std::to_string(c) + ' ';
    std::printf("tiers and rows: %s\n", counts.c_str());
    std::printf("digest: report %016llx, tree %016llx\n", (unsigned long long)fnv(r.report()),
                (unsigned long long)fnv(to_json_text(out)));
}

int pair(const char* older, const char* newer) {
    Value project(parse_m3u_to_dict(older));
    link_to_source(project, Value(std::string_view(older)));
    edit(project, 40, true);
    const Value fresh(parse_m3u_to_dict(newer));
    const RefreshResult r = refresh_project(project, fresh);
    if (r.exit == ExitKind::Failed) {
        std::printf("failed: %s\n", r.error.c_str());
        return 1;
    }
    print_digest(r, build_refreshed_tree(project, r, accept_all(r.rows)));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--pair") == 0) return pair(argv[2], argv[3]);
    const std::size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
    const std::size_t edits = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : n / 10;
    const std::string base = bench::generate_m3u(n);
    Value project(parse_m3u_text(with_tokens(base, "aaaa")));
    link_to_source(project, Value("bench"));
    edit(project, edits, false);
    const Value fresh(parse_m3u_text(with_tokens(base, "bbbb", std::getenv("VESTREL_MOVED") != nullptr)));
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
    // The snapshot's text is written when the project is saved, not by the
    // refresh: what that adds to a save.
    const double t3 = now();
    const std::size_t text_bytes = saved_state_text(out).size();
    std::printf("at save: the snapshot's text %.1f MiB in %.3f s\n", double(text_bytes) / 1048576, now() - t3);
    if (std::getenv("VESTREL_DIGEST")) print_digest(r, out);
    return out.is_map() ? 0 : 1;
}
