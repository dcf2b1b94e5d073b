#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages with CPack and checks them as Debian would:
# lintian finds no error or warning, each package holds its files and names a
# package for every library its program loads (vestrel-tool none of the GUI
# stack), the copyright file and changelogs are Debian's, a second run makes
# the same bytes, and dpkg installs both into a scratch root where the
# programs run.
#   check_deb.sh BUILD_DIR SOURCE_DIR FIXTURES_DIR
# (grep -q reads here-strings, not pipes: with pipefail an early exit of
# grep would fail the writer with SIGPIPE.)
set -euo pipefail
build=$1
source=$2
fixtures=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }

for run in 1 2; do
    (cd "$build" && cpack -G DEB -B "$tmp/out$run" >"$tmp/cpack$run.log" 2>&1) ||
        { cat "$tmp/cpack$run.log" >&2; exit 1; }
done
# Every date comes from SOURCE_DATE_EPOCH, so packing again (seconds later)
# gives the same bytes.
for deb in "$tmp"/out1/*.deb; do
    cmp "$deb" "$tmp/out2/$(basename "$deb")" || bad "$(basename "$deb") differs between two runs of cpack"
done

version="$("$build/bin/vestrel-tool" --version | sed 's/^vestrel-tool //')-1"
arch=$(dpkg --print-architecture)
gui=$tmp/out1/vestrel_${version}_$arch.deb
tool=$tmp/out1/vestrel-tool_${version}_$arch.deb
[ -f "$gui" ] && [ -f "$tool" ] || { ls "$tmp/out1" >&2; bad "not the packages vestrel and vestrel-tool $version"; exit 1; }

# lintian as Debian's archive runs it, pedantic; any error or warning fails
# (an override in share/lintian/overrides says why beside it).
lintian --pedantic --fail-on error,warning "$gui" "$tool" >"$tmp/lintian.log" 2>&1 ||
    { cat "$tmp/lintian.log" >&2; bad "lintian"; }
if grep -E '^[EW]: ' "$tmp/lintian.log" >&2; then bad "lintian reports errors or warnings"; fi
for deb in "$gui" "$tool"; do
    for o in $(dpkg-deb -c "$deb" | awk '{print $6}' | grep '/lintian/overrides/'); do
        dpkg-deb --fsys-tarfile "$deb" | tar -xO "$o" >"$tmp/override"
        # Each tag overridden has a comment right above it.
        awk '/^#/ {c = 1; next} /^[^ ]/ && !c {print; bad = 1} {c = 0} END {exit bad}' "$tmp/override" ||
            bad "$o overrides a tag without saying why"
    done
done

names() { tr ',|' '\n\n' | sed 's/^ *//; s/[ :].*//' | sed '/^$/d'; }  # package names of a relation field
for deb in "$gui" "$tool"; do
    package=$(dpkg-deb -f "$deb" Package)
    field() { dpkg-deb -f "$deb" "$1"; }
    [ "$(field Version)" = "$version" ] || bad "$package Version: $(field Version)"
    [ "$(field Architecture)" = "$arch" ] || bad "$package Architecture: $(field Architecture)"
    [ "$(field Source)" = vestrel ] || bad "$package Source: $(field Source)"
    grep -qE '^[^<>]+ <[^<>@ ]+@[^<> ]+>$' <<<"$(field Maintainer)" || bad "$package Maintainer: $(field Maintainer)"
    # A synopsis, then a long description in lines of at most 80 columns.
    [ "$(field Description | wc -l)" -ge 3 ] || bad "$package has no long description"
    if field Description | awk 'length > 80 {exit 1}'; then :; else bad "$package: a description line is over 80"; fi

    (dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | LC_ALL=C sort) >"$tmp/found"
    LC_ALL=C sort "$source/tests/packaging/files_$package.txt" >"$tmp/wanted"
    diff -u "$tmp/wanted" "$tmp/found" || bad "$package's files differ from files_$package.txt"

    # The documentation folder: Debian's machine-readable copyright file,
    # GPL-3+, and the changelog of this version.
    x=$tmp/x-$package
    dpkg-deb -x "$deb" "$x"
    doc=$x/usr/share/doc/$package
    [ "$(sed -n 1p "$doc/copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
        bad "$package: copyright is not in the machine-readable format"
    grep -qx "License: GPL-3+" "$doc/copyright" || bad "$package: copyright names no GPL-3+"
    grep -qF "/usr/share/common-licenses/GPL-3" "$doc/copyright" || bad "$package: copyright points to no licence text"
    cmp -s "$source/LICENSE" /usr/share/common-licenses/GPL-3 || bad "LICENSE is not the GPL-3 text"
    zcat "$doc/changelog.Debian.gz" >"$tmp/changelog"
    [ "$(dpkg-parsechangelog -l "$tmp/changelog" -S Version)" = "$version" ] ||
        bad "$package: changelog.Debian is of $(dpkg-parsechangelog -l "$tmp/changelog" -S Version)"
    [ "$(dpkg-parsechangelog -l "$tmp/changelog" -S Maintainer)" = "$(field Maintainer)" ] ||
        bad "$package: changelog.Debian's maintainer is not the package's"

    # Every shared library the program needs belongs to a package in Depends
    # (as this machine's dpkg knows it: the build uses the same libraries).
    depends=$(field Depends | names)
    prog=$(ls "$x/usr/bin")
    for lib in $(readelf -d "$x/usr/bin/$prog" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
        path=$(ldconfig -p | awk -v l="$lib" '$1 == l && !p {print $NF; p = 1}')
        [ -n "$path" ] || { bad "$prog needs $lib, which this machine lacks"; continue; }
        owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | sed -n 1p | cut -d: -f1) || true
        [ -n "$owner" ] || owner=$(dpkg -S "$path" 2>/dev/null | sed -n 1p | cut -d: -f1) || true
        [ -n "$owner" ] || { bad "no package holds $lib"; continue; }
        grep -qxF "$owner" <<<"$depends" || bad "$package Depends lacks $owner (for $lib of $prog)"
    done
    eval "depends_$(tr - _ <<<"$package")=\$depends"
done
recommends=$(dpkg-deb -f "$gui" Recommends | names)
for font in fonts-noto-color-emoji fonts-wqy-microhei; do
    grep -qxF "$font" <<<"$recommends" || bad "vestrel Recommends lacks $font"
done
# The converter installs without the GUI stack: Qt's core and network
# libraries (it fetches playlists and guides from addresses), zlib and
# liblzma for packed answers, expat for guides, and what the document layer
# uses, nothing else.
for d in $depends_vestrel_tool; do
    case "$d" in
        libc6 | libgcc-s1 | libstdc++6 | libqt6core6 | libqt6network6 | zlib1g | liblzma5 | libexpat1 | libsimdjson*) ;;
        *) bad "vestrel-tool depends on $d" ;;
    esac
done
grep -qxF libqt6widgets6 <<<"$depends_vestrel" || bad "vestrel does not depend on libqt6widgets6"

# dpkg into an empty root: its dependencies are this machine's, so they are
# forced; the programs then run from the root's /usr/bin.
root=$tmp/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
dpkg --root="$root" --log=/dev/null --force-depends --force-not-root --force-script-chrootless -i "$gui" "$tool" \
    >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log" >&2; bad "dpkg -i into $root"; }
for package in vestrel vestrel-tool; do
    grep -qx "Status: install ok installed" <<<"$(dpkg --root="$root" -s $package 2>&1)" || bad "dpkg does not list $package"
done
grep -q '^vestrel ' <<<"$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/vestrel" --version)" || bad "installed vestrel --version"
stats=$("$root/usr/bin/vestrel-tool" stats "$fixtures/document/tiny.m3u") || bad "installed vestrel-tool stats"
grep -q '^channels: [1-9]' <<<"$stats" || bad "installed vestrel-tool stats: $stats"
pyi=$(zcat "$root/usr/share/man/man1/vestrel.1.gz" | groff -man -Tutf8 2>/dev/null | sed 's/.\x08//g' |
    grep -o '/[^ ]*vestrel\.pyi')
[ "$pyi" = /usr/share/doc/vestrel/vestrel.pyi ] && [ -f "$root$pyi" ] || bad "vestrel.1 names $pyi"

exit $fail
