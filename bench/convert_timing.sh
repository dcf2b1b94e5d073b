#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times whole runs of `vestrel-tool convert` on generated playlists against the
# I/O floor (vestrel-io-floor: read the input, write the output's byte count to
# a new file, fdatasync, rename over the old one), measured in the same run.
# Usage: bench/convert_timing.sh [BUILD_DIR] [WORK_DIR] [RUNS]
#   BUILD_DIR  a Release build with vestrel-tool, vestrel-playlist-gen and
#              vestrel-io-floor (default: build-release, configured and built
#              when missing)
#   WORK_DIR   where the playlists and outputs go (default: a temporary folder;
#              use a tmpfs such as /dev/shm to leave the disk out)
#   RUNS       timed pairs per case (default 11)
# VESTREL_CASES="100k 100k-scattered 1m 1m-scattered json-100k json-1m m3u-100k m3u-1m" picks cases;
# VESTREL_TOOL=PATH times another build's vestrel-tool (an older one, say).
# Each pair runs the floor, then the conversion; the ratio is taken pair by
# pair, so a machine that speeds up or slows down between pairs counts less.
# Printed: medians of wall time, of user + system time and of the ratios; the
# peak RSS of one more run (from /usr/bin/time).
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build-release}"
work="${2:-$(mktemp -d)}"
runs="${3:-11}"
cases="${VESTREL_CASES:-100k 100k-scattered 1m json-100k m3u-100k}"
if [ ! -x "$build/bin/vestrel-tool" ] || [ ! -x "$build/bin/vestrel-playlist-gen" ] ||
   [ ! -x "$build/bin/vestrel-io-floor" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target vestrel-tool vestrel-playlist-gen vestrel-io-floor >/dev/null
fi
tool="${VESTREL_TOOL:-$build/bin/vestrel-tool}"
floor="$build/bin/vestrel-io-floor"
mkdir -p "$work"

# gen N [--scattered]: the generated playlist's path, made once.
gen() {
  local f="$work/gen_$1${2:+_scattered}.m3u"
  [ -f "$f" ] || "$build/bin/vestrel-playlist-gen" ${2:+"$2"} "$1" "$f"
  echo "$f"
}

# timed CMD...: one run; prints "wall_seconds cpu_seconds" (bash's own
# timing, to the millisecond).
timed() {
  local TIMEFORMAT="%3R %3U %3S" t
  t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
  awk -v s="$t" 'BEGIN { split(s, x, " "); printf "%.3f %.3f\n", x[1], x[2] + x[3] }'
}

# peak_kib CMD...: the peak resident set of one run.
peak_kib() { /usr/bin/time -f "%M" "$@" 2>&1 >/dev/null | tail -n 1; }

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# run_case LABEL IN OUT
run_case() {
  local label="$1" in="$2" out="$3" fl="$3.floor" bytes i rows=""
  "$tool" convert "$in" "$out"  # warm the page cache; leaves an old file to replace
  bytes=$(stat -c %s "$out")
  "$floor" "$in" "$fl" "$bytes"
  for ((i = 0; i < runs; i++)); do
    rows+="$(timed "$floor" "$in" "$fl" "$bytes") $(timed "$tool" convert "$in" "$out")"$'\n'
  done
  local fw tw fc tc rw rc rss
  fw=$(awk 'NF { print $1 }' <<<"$rows" | median)
  tw=$(awk 'NF { print $3 }' <<<"$rows" | median)
  fc=$(awk 'NF { print $2 }' <<<"$rows" | median)
  tc=$(awk 'NF { print $4 }' <<<"$rows" | median)
  rw=$(awk 'NF { print $3 / $1 }' <<<"$rows" | median)
  rc=$(awk 'NF && $2 > 0 { print $4 / $2 }' <<<"$rows" | median)
  rss=$(peak_kib "$tool" convert "$in" "$out")
  awk -v l="$label" -v ib="$(stat -c %s "$in")" -v ob="$bytes" -v fw="$fw" -v tw="$tw" -v rw="$rw" \
    -v fc="$fc" -v tc="$tc" -v rc="$rc" -v rss="$rss" 'BEGIN {
      printf "%-16s %6.1f -> %6.1f MB  wall %7.1f ms  floor %7.1f ms  x%.2f   cpu %6.0f / %5.0f ms  x%.2f   peak %4.0f MiB\n",
        l, ib / 1e6, ob / 1e6, tw * 1000, fw * 1000, rw, tc * 1000, fc * 1000, rc, rss / 1024 }'
}

echo "case              input -> output   median wall, floor, wall ratio;  cpu (user + sys) and ratio;  peak RSS"
for c in $cases; do
  case "$c" in
    100k) run_case "$c" "$(gen 100000)" "$work/out_100k.json" ;;
    100k-scattered) run_case "$c" "$(gen 100000 --scattered)" "$work/out_100k_scattered.json" ;;
    1m) run_case "$c" "$(gen 1000000)" "$work/out_1m.json" ;;
    1m-scattered) run_case "$c" "$(gen 1000000 --scattered)" "$work/out_1m_scattered.json" ;;
    json-100k)
      [ -f "$work/in_100k.json" ] || "$tool" convert "$(gen 100000)" "$work/in_100k.json"
      run_case "$c" "$work/in_100k.json" "$work/out_json_100k.json" ;;
    json-1m)
      [ -f "$work/in_1m.json" ] || "$tool" convert "$(gen 1000000)" "$work/in_1m.json"
      run_case "$c" "$work/in_1m.json" "$work/out_json_1m.json" ;;
    m3u-100k) run_case "$c" "$(gen 100000)" "$work/out_100k.m3u" ;;
    m3u-1m) run_case "$c" "$(gen 1000000)" "$work/out_1m.m3u" ;;
    *) echo "unknown case $c" >&2; exit 2 ;;
  esac
done

if command -v hyperfine >/dev/null && [ -f "$work/out_100k.json" ]; then
  in="$(gen 100000)"
  hyperfine -N -w 2 -r 15 \
    "$floor $in $work/out_100k.json.floor $(stat -c %s "$work/out_100k.json")" \
    "$tool convert $in $work/out_100k.json"
fi
