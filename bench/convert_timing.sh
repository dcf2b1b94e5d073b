#!/usr/bin/env bash
# Times whole runs of `vestrel-tool convert` on generated playlists and prints
# peak memory. Usage: bench/convert_timing.sh [BUILD_DIR] [WORK_DIR]
#   BUILD_DIR  a Release build with vestrel-tool and vestrel-playlist-gen
#              (default: build-release, configured and built when missing)
#   WORK_DIR   where the playlists and outputs go (default: a temporary folder;
#              use a tmpfs such as /dev/shm to leave the disk out)
# Single-threaded by nature: the tool runs on one core.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build-release}"
work="${2:-$(mktemp -d)}"
if [ ! -x "$build/bin/vestrel-tool" ] || [ ! -x "$build/bin/vestrel-playlist-gen" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target vestrel-tool vestrel-playlist-gen >/dev/null
fi
tool="$build/bin/vestrel-tool"
mkdir -p "$work"

for n in 100000 1000000; do
  in="$work/gen_$n.m3u"
  [ -f "$in" ] || "$build/bin/vestrel-playlist-gen" "$n" "$in"
  size=$(stat -c %s "$in")
  for ext in json m3u; do
    out="$work/out_$n.$ext"
    "$tool" convert "$in" "$out"  # warm the page cache
    report=$( { /usr/bin/time -v "$tool" convert "$in" "$out"; } 2>&1 )
    wall=$(grep "Elapsed (wall clock)" <<<"$report" | awk '{print $NF}')
    rss=$(grep "Maximum resident set size" <<<"$report" | awk '{print $NF}')
    awk -v n="$n" -v in_b="$size" -v ext="$ext" -v out_b="$(stat -c %s "$out")" -v wall="$wall" -v rss="$rss" \
      'BEGIN { printf "%8d channels  %6.1f MB in  -> %-4s %7.1f MB out  wall %s  peak RSS %.1f MiB\n", n, in_b / 1e6, ext, out_b / 1e6, wall, rss / 1024 }'
  done
done

if command -v hyperfine >/dev/null; then
  hyperfine -N -w 2 -r 10 \
    "$tool convert $work/gen_100000.m3u $work/out_100000.json" \
    "$tool convert $work/gen_1000000.m3u $work/out_1000000.json"
fi
