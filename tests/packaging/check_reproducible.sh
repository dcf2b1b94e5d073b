#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages twice as "./dev package" does (a /usr build with
# dpkg-buildflags' hardening flags, no tests), in two build folders of
# different paths at the same time, and checks that both give the same bytes,
# that the programs carry the hardening (BIND_NOW, stack protector, fortified
# functions) and that lintian finds nothing to say of it.
#   check_reproducible.sh SOURCE_DIR
# The two builds share the machine: CMAKE_BUILD_PARALLEL_LEVEL sets each
# one's compile jobs (default: half of what the cores and the memory allow,
# about 1.5 GiB a job for the files that include pybind11, as ./dev counts).
set -euo pipefail
source=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }
if [ -z "${CMAKE_BUILD_PARALLEL_LEVEL:-}" ]; then
    cores=$(nproc)
    by_memory=$(( $(awk '/^MemAvailable:/ {print $2}' /proc/meminfo 2>/dev/null || echo 0) / (1536 * 1024) ))
    [ "$by_memory" -lt "$cores" ] && cores=$by_memory
    jobs=$(( cores / 2 ))
    [ "$jobs" -ge 1 ] || jobs=1
else
    jobs=$CMAKE_BUILD_PARALLEL_LEVEL
fi

# The date the packages carry comes from the sources (the last commit), not
# from the time of the build: left unset on purpose.
unset SOURCE_DATE_EPOCH
build_one() {  # FOLDER
    cmake -S "$source" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
        -DVESTREL_DISTRO_FLAGS=ON -DVESTREL_BUILD_TESTS=OFF >"$1.log" 2>&1 &&
        cmake --build "$1" -j"$jobs" >>"$1.log" 2>&1 &&
        (cd "$1" && cpack -G DEB -B "$1/debs") >>"$1.log" 2>&1
}
a=$tmp/a
b=$tmp/second/build-folder-of-another-length
mkdir -p "$(dirname "$b")"
build_one "$a" & pid_a=$!
build_one "$b" & pid_b=$!
wait $pid_a || { tail -30 "$a.log" >&2; bad "build in $a"; }
wait $pid_b || { tail -30 "$b.log" >&2; bad "build in $b"; }
[ $fail = 0 ] || exit 1

debs=$(cd "$a/debs" && ls *.deb)
[ "$(wc -w <<<"$debs")" = 2 ] || bad "packages made: $debs"
for deb in $debs; do
    if ! cmp "$a/debs/$deb" "$b/debs/$deb"; then
        bad "$deb differs between the two builds"
        diff <(dpkg-deb -c "$a/debs/$deb") <(dpkg-deb -c "$b/debs/$deb") >&2 || true
    fi
done

for deb in $debs; do
    x=$tmp/x-$deb
    dpkg-deb -x "$a/debs/$deb" "$x"
    for prog in "$x"/usr/bin/*; do
        dynamic=$(readelf -d "$prog")
        grep -qE 'BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" || bad "$(basename "$prog") is not linked with BIND_NOW"
        grep -q 'GNU_RELRO' <<<"$(readelf -lW "$prog")" || bad "$(basename "$prog") has no RELRO"
        symbols=$(readelf --dyn-syms -W "$prog")
        grep -q '__stack_chk_fail' <<<"$symbols" || bad "$(basename "$prog") has no stack protector"
        grep -qE '__[a-z]+_chk(@|$| )' <<<"$symbols" || bad "$(basename "$prog") calls no fortified function"
    done
done
# The packages as they are shipped: no error or warning, and no hardening
# remark either (those are only shown with --info).
(cd "$a/debs" && lintian --pedantic --info --fail-on error,warning $debs) >"$tmp/lintian.log" 2>&1 ||
    { cat "$tmp/lintian.log" >&2; bad "lintian"; }
if grep -E '^([EW]: |I: .*hardening)' "$tmp/lintian.log" >&2; then bad "lintian's remarks above"; fi
ls -l "$a/debs"
exit $fail
