// SPDX-License-Identifier: GPL-3.0-or-later
// vestrel-io-floor IN OUT BYTES: the least a conversion of IN into a file of
// BYTES bytes at OUT has to do. It reads IN through in 1 MiB blocks, writes
// BYTES bytes into a new file beside OUT, syncs it as the atomic save does
// (fdatasync) and renames it over OUT. Conversions are timed as multiples of
// this program's time on the same files, in the same run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr std::size_t kBlock = 1 << 20;

int fail(const char* what, const std::string& path) {
    std::fprintf(stderr, "vestrel-io-floor: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: vestrel-io-floor IN OUT BYTES\n");
        return 2;
    }
    const std::string in = argv[1], out = argv[2];
    const unsigned long long total = std::strtoull(argv[3], nullptr, 10);
    std::unique_ptr<char[]> block(new char[kBlock]());

    int fd = open(in.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail("cannot open", in);
    while (true) {
        ssize_t got = read(fd, block.get(), kBlock);
        if (got < 0) return fail("cannot read", in);
        if (got == 0) break;
    }
    close(fd);

    // The atomic save makes its new file in the target's folder, so that the
    // rename stays within one file system.
    std::string tmp = out + ".XXXXXX";
    fd = mkstemp(tmp.data());
    if (fd < 0) return fail("cannot create a file beside", out);
    // Whatever the input's last block held: the bytes' values cost nothing.
    for (unsigned long long left = total; left > 0;) {
        std::size_t n = left < kBlock ? static_cast<std::size_t>(left) : kBlock;
        ssize_t w = write(fd, block.get(), n);
        if (w <= 0) return fail("cannot write", tmp);
        left -= static_cast<unsigned long long>(w);
    }
    if (fchmod(fd, 0644) != 0) return fail("cannot set the mode of", tmp);
    if (fdatasync(fd) != 0) return fail("cannot sync", tmp);
    if (close(fd) != 0) return fail("cannot close", tmp);
    if (rename(tmp.c_str(), out.c_str()) != 0) return fail("cannot rename over", out);
    return 0;
}
