#!/usr/bin/env bash
# The Debian package as CPack builds it: its file list, its control data and
# what lintian makes of it. Nothing is installed on this machine.
#   package-test.sh BUILD_FOLDER GUI(0|1) HELP(0|1) VERSION
set -euo pipefail
build=$1 gui=$2 help=$3 version=$4
source "$(dirname "$0")/expected-files.sh"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
deb=$(echo "$out"/linkbench_*.deb)
[ -f "$deb" ] || { echo "no package made" >&2; exit 1; }
echo "package: ${deb##*/}, $(stat -c %s "$deb") bytes"

diff -u <(expected_files "$gui" "$help" | sed 's|^|usr/|') \
        <(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | LC_ALL=C sort)

[ "$(dpkg-deb -f "$deb" Package)" = linkbench ]
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ]
depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
grep -q "libc6" <<<"$depends"
if [ "$gui" = 1 ]; then
    grep -q "libqt6widgets6" <<<"$depends"
    grep -q "libqt6svg6" <<<"$depends" # the icons' plugins
fi

# lintian's findings are shown; an error fails the test.
lintian --fail-on error --tag-display-limit 0 "$deb"
