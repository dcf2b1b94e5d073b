// vestrel-playlist-gen N OUT: writes a generated playlist of N channels.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/playlist_gen.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vestrel-playlist-gen CHANNELS OUT.m3u\n");
        return 2;
    }
    const std::size_t n = std::strtoull(argv[1], nullptr, 10);
    const std::string text = vestrel::bench::generate_m3u(n);
    std::FILE* f = std::fopen(argv[2], "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "vestrel-playlist-gen: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
