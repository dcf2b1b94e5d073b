#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets with clang, address and undefined-behaviour
# sanitizers in build-fuzz/ (apart from the default build) and runs one target,
# or all of them side by side, for a bounded time.
#   fuzz/run.sh TARGET|all [SECONDS]   (default 300 seconds)
# Targets: m3u_reader json_reader ini_reader recent_paths tree_proxy plugin_install
# xtream_answers xmltv_reader refresh_state.
# Corpora grow under build-fuzz/corpus/TARGET, seeded from tests/fixtures and
# ../shared/fixtures/real; a finding is written to build-fuzz/findings/TARGET/
# and the script exits non-zero. A finding, once fixed, goes under
# tests/fixtures/fuzz/TARGET/ with a test that reads it (CTest replays every
# input there for m3u_reader, json_reader, tree_proxy, xtream_answers,
# xmltv_reader and refresh_state); those inputs also seed
# the corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
targets=(m3u_reader json_reader ini_reader recent_paths tree_proxy plugin_install xtream_answers xmltv_reader
  refresh_state)
target="${1:-}"
seconds="${2:-300}"
if [ -z "$target" ]; then
  echo "usage: fuzz/run.sh ${targets[*]// /|}|all [SECONDS]" >&2
  exit 2
fi

packages=(clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Fuzzing needs these Debian packages; install them as root and run again:" >&2
    echo "  apt-get install ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=240 update -qq
  apt-get -o DPkg::Lock::Timeout=240 install -y -qq --no-install-recommends "${missing[@]}"
fi

out=build-fuzz
if [ ! -f $out/CMakeCache.txt ]; then
  CC=clang CXX=clang++ cmake -S . -B $out -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESTREL_SANITIZE=ON \
    -DVESTREL_FUZZ=ON -DVESTREL_BUILD_BENCH=OFF
fi
if [ "$target" = all ]; then
  run=("${targets[@]}")
else
  run=("$target")
fi
cmake --build $out -j"$(nproc)" --target "${run[@]/#/fuzz_}"

seed() {  # seed TARGET DIR: fixtures that suit the target
  local t=$1 dir=$2
  mkdir -p "$dir"
  case "$t" in
    m3u_reader) find tests/fixtures ../shared/fixtures/real -type f \( -name '*.m3u' -o -name '*.m3u8' \) ;;
    json_reader) find tests/fixtures -type f -name '*.json' ;;
    ini_reader) find tests/fixtures -type f -name '*.cfg' ;;
    recent_paths) find tests/fixtures -type f -name '*.json' ;;
    # Seeded from tests/fixtures/fuzz/TARGET/ alone (their inputs begin with
    # a byte that chooses how the rest is read).
    tree_proxy | plugin_install | xtream_answers | xmltv_reader | refresh_state) ;;
  esac | while read -r f; do cp -n "$f" "$dir/" 2>/dev/null || true; done
  if [ -d "tests/fixtures/fuzz/$t" ]; then cp -n tests/fixtures/fuzz/"$t"/* "$dir/" 2>/dev/null || true; fi
}

# Full allocation stacks let the interpreter's suppressions match, but make
# every allocation many times slower: only the targets that start Python pay.
lsan_options() {
  case "$1" in
    tree_proxy | plugin_install) echo "suppressions=$root/tests/lsan.supp:fast_unwind_on_malloc=0" ;;
    *) echo "suppressions=$root/tests/lsan.supp" ;;
  esac
}
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8
pids=()
for t in "${run[@]}"; do
  corpus=$out/corpus/$t findings=$out/findings/$t
  seed "$t" "$corpus"
  mkdir -p "$findings"
  # The interpreter keeps state until exit: leaks are checked at the end only.
  LSAN_OPTIONS="$(lsan_options "$t")" "$out/bin/fuzz_$t" "$corpus" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -max_len=65536 \
    -artifact_prefix="$findings/" -print_final_stats=1 >"$out/$t.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!run[@]}"; do
  if wait "${pids[$i]}"; then
    echo "${run[$i]}: no finding ($(grep -E '^stat::number_of_executed_units' "$out/${run[$i]}.log" | awk '{print $2}') runs)"
  else
    echo "${run[$i]}: FINDING, see $out/${run[$i]}.log and $out/findings/${run[$i]}/" >&2
    status=1
  fi
done
exit $status
