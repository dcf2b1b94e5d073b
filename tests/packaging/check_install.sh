#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a scratch DESTDIR under /usr and checks what a
# desktop reads from there: the files and nothing else, the icons' sizes, the
# desktop and metainfo files as their validators see them, the man pages
# against the programs' own --help, and programs that run from where they lie.
#   check_install.sh BUILD_DIR SOURCE_DIR EXPECTED_FILES...
# (grep -q reads here-strings, not pipes: with pipefail an early exit of
# grep would fail the writer with SIGPIPE.)
set -euo pipefail
build=$1
source=$2
shift 2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }

DESTDIR="$tmp/root" cmake --install "$build" --prefix /usr >"$tmp/install.log"
usr=$tmp/root/usr

(cd "$usr" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort) >"$tmp/found"
cat "$@" | LC_ALL=C sort >"$tmp/wanted"
diff -u "$tmp/wanted" "$tmp/found" || bad "installed files differ from $*"

# Each icon is drawn at the size its folder names (PNG width and height are
# the big-endian words at bytes 16 and 20).
for icon in "$usr"/share/icons/hicolor/*/apps/vestrel.png; do
    size=$(basename "$(dirname "$(dirname "$icon")")")
    read -r w h < <(od -An -tu1 -j16 -N8 "$icon" |
        awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
    [ "${w}x${h}" = "$size" ] || bad "$icon is ${w}x${h}"
done

desktop=$(ls "$usr"/share/applications/*.desktop)
metainfo=$(ls "$usr"/share/metainfo/*.metainfo.xml)
desktop-file-validate "$desktop" || bad "desktop-file-validate: $desktop"
appstreamcli validate --no-net "$metainfo" || bad "appstreamcli validate: $metainfo"
# The software centre finds the menu entry by the metainfo's id and launchable.
id=$(basename "$metainfo" .metainfo.xml)
grep -q "<id>$id</id>" "$metainfo" || bad "metainfo id is not $id"
grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "$metainfo" ||
    bad "metainfo launchable is not $(basename "$desktop")"
# The playlist types only: audio/x-mpegurl and its alias. HLS streams
# (application/vnd.apple.mpegurl, also *.m3u8) belong to the players.
grep -qx "MimeType=audio/x-mpegurl;audio/mpegurl;" "$desktop" || bad "desktop file's MimeType: $(grep MimeType "$desktop")"
if grep -q "vnd.apple.mpegurl" "$desktop" "$metainfo"; then bad "HLS streams claimed"; fi
# Task bars tie the window (WM_CLASS "vestrel", "Vestrel") to this entry.
grep -qx "StartupWMClass=Vestrel" "$desktop" || bad "desktop file lacks StartupWMClass=Vestrel"
# The program names the same file as its desktop file (Wayland's app id;
# a UTF-16 string literal in the program).
grep -qxF "$(basename "$desktop" .desktop)" <<<"$(strings -el "$usr/bin/vestrel")" || bad "vestrel does not name $(basename "$desktop")"
# Licence, releases from CHANGELOG.md with fixed dates, the screenshots.
grep -q "<project_license>GPL-3.0-or-later</project_license>" "$metainfo" || bad "metainfo lacks the licence"
newest=$(sed -n 's/^## \([^ ]*\) (\(.*\))$/\1 \2/p' "$source/CHANGELOG.md" | sed -n 1p)
grep -q "<release version=\"${newest% *}\" date=\"${newest#* }\">" "$metainfo" ||
    bad "metainfo lacks the release $newest of CHANGELOG.md"
for shot in $(sed -n 's|.*<image>.*/\([^/<]*\)</image>.*|\1|p' "$metainfo"); do
    [ -s "$source/docs/screenshots/$shot" ] || bad "metainfo names the screenshot $shot, not in docs/screenshots"
done
grep -q "<developer_name>Vestrel developers</developer_name>" "$metainfo" || bad "metainfo's developer"
grep -qx "Exec=vestrel %f" "$desktop" || bad "desktop file does not start vestrel with the file"
grep -qx "Categories=AudioVideo;" "$desktop" || bad "desktop file category"
[ -f "$usr/share/icons/hicolor/48x48/apps/$(sed -n 's/^Icon=//p' "$desktop").png" ] || bad "desktop file's icon"

# The installed programs run from /usr/bin with no path back into the build.
for prog in vestrel vestrel-tool; do
    if grep -qE 'R(UN)?PATH' <<<"$(readelf -d "$usr/bin/$prog")"; then bad "$prog carries a run path"; fi
done
version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$usr/bin/vestrel" --version)
tool_version=$("$usr/bin/vestrel-tool" --version)
[ "$version" = "vestrel ${tool_version#vestrel-tool }" ] || bad "versions differ: $version / $tool_version"

# Man pages: no warnings from groff, the version the programs print, and
# every option of their --help.
check_man() {  # PROGRAM, then the options to look for
    local prog=$1 page="$usr/share/man/man1/$1.1.gz"
    shift
    local warnings
    warnings=$(zcat "$page" | groff -man -ww -z -Tutf8 2>&1) || true
    [ -z "$warnings" ] || bad "$prog.1: $warnings"
    grep -qF "\"Vestrel ${tool_version#vestrel-tool }\"" <<<"$(zcat "$page" | sed -n 1p)" || bad "$prog.1 names another version"
    local text
    text=$(zcat "$page" | groff -man -Tutf8 2>/dev/null | sed 's/.\x08//g')
    for option in "$@"; do
        grep -qF -- "$option" <<<"$text" || bad "$prog.1 lacks $option"
    done
}
mapfile -t options < <("$usr/bin/vestrel" --help | grep -oE '(^| )(--?[a-z][a-z-]*|FILE)' | sed 's/^ //')
[ ${#options[@]} -ge 4 ] || bad "vestrel --help lists no options"
check_man vestrel "${options[@]}"
check_man vestrel-tool convert stats --help --version

# The man page names where the plug-in stub lies under the prefix installed
# to: /usr here, and another prefix when installed there.
pyi_path() { zcat "$1/share/man/man1/vestrel.1.gz" | groff -man -Tutf8 2>/dev/null | sed 's/.\x08//g' | grep -o '/[^ ]*vestrel\.pyi'; }
[ "$(pyi_path "$usr")" = /usr/share/doc/vestrel/vestrel.pyi ] || bad "vestrel.1 names $(pyi_path "$usr")"
[ -f "$usr/share/doc/vestrel/vestrel.pyi" ] || bad "no vestrel.pyi where vestrel.1 says"
DESTDIR="$tmp/opt" cmake --install "$build" --prefix /opt/vestrel >/dev/null
[ "$(pyi_path "$tmp/opt/opt/vestrel")" = /opt/vestrel/share/doc/vestrel/vestrel.pyi ] ||
    bad "vestrel.1 installed under /opt/vestrel names $(pyi_path "$tmp/opt/opt/vestrel")"

exit $fail
