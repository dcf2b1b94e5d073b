// SPDX-License-Identifier: GPL-3.0-or-later
// vestrel-playlist-gen [--scattered] N OUT: writes a generated playlist of N
// channels; --scattered switches the group at almost every channel.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench/playlist_gen.h"

int main(int argc, char** argv) {
    const bool scattered = argc == 4 && std::string_view(argv[1]) == "--scattered";
    if (argc != 3 && !scattered) {
        std::fprintf(stderr, "usage: vestrel-playlist-gen [--scattered] CHANNELS OUT.m3u\n");
        return 2;
    }
    const int at = scattered ? 2 : 1;
    const std::size_t n = std::strtoull(argv[at], nullptr, 10);
    const std::string text = vestrel::bench::generate_m3u(n, 20261220, scattered ? 100 : 8);
    std::FILE* f = std::fopen(argv[at + 1], "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "vestrel-playlist-gen: cannot write %s\n", argv[at + 1]);
        return 1;
    }
    return 0;
}
