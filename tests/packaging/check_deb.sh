#!/bin/bash
# Builds the Debian package with CPack and checks it: its files are the
# installed layout, its fields name a package for every library the programs
# load, and dpkg installs it into a scratch root where the programs run.
#   check_deb.sh BUILD_DIR EXPECTED_FILES FIXTURES_DIR
# (grep -q reads here-strings, not pipes: with pipefail an early exit of
# grep would fail the writer with SIGPIPE.)
set -euo pipefail
build=$1
expected=$2
fixtures=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }

(cd "$build" && cpack -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log" >&2; exit 1; }
deb=$(ls "$tmp"/out/*.deb)
field() { dpkg-deb -f "$deb" "$1"; }

[ "$(field Package)" = vestrel ] || bad "Package: $(field Package)"
[ "$(field Version)" = "$("$build/bin/vestrel-tool" --version | sed 's/^vestrel-tool //')" ] ||
    bad "Version: $(field Version)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || bad "Architecture: $(field Architecture)"
[ -n "$(field Maintainer)" ] || bad "no Maintainer"
[ -n "$(field Description)" ] || bad "no Description"
names() { tr ',|' '\n\n' | sed 's/^ *//; s/[ :].*//' | sed '/^$/d'; }  # package names of a relation field
depends=$(field Depends | names)
recommends=$(field Recommends | names)
for font in fonts-noto-color-emoji fonts-wqy-microhei; do
    grep -qxF "$font" <<<"$recommends" || bad "Recommends lacks $font"
done

(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | LC_ALL=C sort) >"$tmp/found"
LC_ALL=C sort "$expected" >"$tmp/wanted"
diff -u "$tmp/wanted" "$tmp/found" || bad "package files differ from $expected"

# Every shared library the programs need belongs to a package in Depends (as
# this machine's dpkg knows it: the build uses the same libraries).
dpkg-deb -x "$deb" "$tmp/x"
for prog in vestrel vestrel-tool; do
    for lib in $(readelf -d "$tmp/x/usr/bin/$prog" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
        path=$(ldconfig -p | awk -v l="$lib" '$1 == l && !p {print $NF; p = 1}')
        [ -n "$path" ] || { bad "$prog needs $lib, which this machine lacks"; continue; }
        owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | sed -n 1p | cut -d: -f1) || true
        [ -n "$owner" ] || owner=$(dpkg -S "$path" 2>/dev/null | sed -n 1p | cut -d: -f1) || true
        [ -n "$owner" ] || { bad "no package holds $lib"; continue; }
        grep -qxF "$owner" <<<"$depends" || bad "Depends lacks $owner (for $lib of $prog)"
    done
done

# dpkg into an empty root: its dependencies are this machine's, so they are
# forced; the programs then run from the root's /usr/bin.
root=$tmp/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
dpkg --root="$root" --log=/dev/null --force-depends --force-not-root --force-script-chrootless -i "$deb" \
    >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log" >&2; bad "dpkg -i into $root"; }
grep -qx "Status: install ok installed" <<<"$(dpkg --root="$root" -s vestrel 2>&1)" || bad "dpkg does not list vestrel"
[ -x "$root/usr/bin/vestrel" ] || bad "no $root/usr/bin/vestrel"
grep -q '^vestrel ' <<<"$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/vestrel" --version)" || bad "installed vestrel --version"
stats=$("$root/usr/bin/vestrel-tool" stats "$fixtures/document/tiny.m3u") || bad "installed vestrel-tool stats"
grep -q '^channels: [1-9]' <<<"$stats" || bad "installed vestrel-tool stats: $stats"

exit $fail
