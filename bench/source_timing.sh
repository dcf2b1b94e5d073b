#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times opening a generated playlist from an address against downloading the
# same bytes with curl to /dev/null, in the same run, from two local servers
# on 127.0.0.1 started here and stopped at the end: Python's http.server
# (which copies through a small buffer and may itself set the pace) and
# bench/sendfile_server.py (the body sent with sendfile(2)).
# "Opening" is `vestrel-tool stats URL`: the download, the reading into the
# tree while it arrives, and the counts; no file is written.
# Usage: bench/source_timing.sh [BUILD_DIR] [WORK_DIR] [RUNS] [CHANNELS]
#   BUILD_DIR  a Release build with vestrel-tool and vestrel-playlist-gen
#              (default: build-release, configured and built when missing)
#   WORK_DIR   where the playlist goes (default: a temporary folder)
#   RUNS       timed pairs a server (default 7)
#   CHANNELS   channels of the generated list (default 1000000, 217 MB)
# Printed for each server: medians of wall time of curl and of the tool, the
# median of their ratio pair by pair; then the peak RSS of the tool opening
# the address (from the sendfile server) and opening the file.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build-release}"
work="${2:-$(mktemp -d)}"
runs="${3:-7}"
channels="${4:-1000000}"
if [ ! -x "$build/bin/vestrel-tool" ] || [ ! -x "$build/bin/vestrel-playlist-gen" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j4 --target vestrel-tool vestrel-playlist-gen >/dev/null
fi
tool="$build/bin/vestrel-tool"
mkdir -p "$work"
list="$work/gen_$channels.m3u"
[ -f "$list" ] || "$build/bin/vestrel-playlist-gen" "$channels" "$list"

timed() {
  local TIMEFORMAT="%3R" t
  t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
  echo "$t"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

servers=()
trap 'for s in "${servers[@]}"; do kill "$s" 2>/dev/null || true; done' EXIT
# start_server NAME COMMAND...: runs it on a free port; sets url.
start_server() {
  local port=$((20000 + RANDOM % 20000))
  "${@//PORT/$port}" >/dev/null 2>&1 &
  servers+=($!)
  url="http://127.0.0.1:$port/$(basename "$list")"
  for _ in $(seq 50); do curl -sf -o /dev/null -I "$url" && return; sleep 0.1; done
  echo "the server did not start: $*" >&2
  exit 1
}

size=$(stat -c %s "$list")
printf '%s channels, %s bytes, %s pairs a server\n' "$channels" "$size" "$runs"
for server in http.server sendfile; do
  if [ "$server" = http.server ]; then
    start_server python3 -m http.server PORT --bind 127.0.0.1 --directory "$work"
  else
    start_server python3 bench/sendfile_server.py PORT "$work"
  fi
  "$tool" stats "$url" >/dev/null  # warm the page cache and the server
  curl_t=() tool_t=() ratios=()
  for ((i = 0; i < runs; i++)); do
    c=$(timed curl -sf -o /dev/null "$url")
    t=$(timed "$tool" stats "$url")
    curl_t+=("$c") tool_t+=("$t")
    ratios+=("$(awk -v a="$t" -v b="$c" 'BEGIN { printf "%.3f", a / b }')")
  done
  printf '%s:\n' "$server"
  printf '  curl to /dev/null      %s s (median)\n' "$(printf '%s\n' "${curl_t[@]}" | median)"
  printf '  vestrel-tool stats URL %s s (median)\n' "$(printf '%s\n' "${tool_t[@]}" | median)"
  printf '  ratio                  x%s (median of pairs; all: %s)\n' "$(printf '%s\n' "${ratios[@]}" | median)" "${ratios[*]}"
done
peak_url=$(/usr/bin/time -f "%M" "$tool" stats "$url" 2>&1 >/dev/null | tail -n 1)
peak_file=$(/usr/bin/time -f "%M" "$tool" stats "$list" 2>&1 >/dev/null | tail -n 1)
printf 'peak RSS: address %s MiB, file %s MiB\n' "$((peak_url / 1024))" "$((peak_file / 1024))"
