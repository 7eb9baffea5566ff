#!/usr/bin/env bash
# `cmake --install` into a temporary prefix: exactly the package's files, and
# the programs run from there.
#   install-test.sh BUILD_FOLDER GUI(0|1) HELP(0|1) VERSION
set -euo pipefail
build=$1 gui=$2 help=$3 version=$4
source "$(dirname "$0")/expected-files.sh"

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix/usr" >/dev/null

diff -u <(expected_files "$gui" "$help") <(cd "$prefix/usr" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)

# Nothing installed may still point into the build.
if grep -rlF "$(cd "$build" && pwd)" "$prefix/usr/share"; then
    echo "files above name the build folder" >&2
    exit 1
fi

bin=$prefix/usr/bin
out=$("$bin/linkbench" --version)
grep -qF "$version" <<<"$out" || { echo "linkbench --version says: $out" >&2; exit 1; }
"$bin/tessel-sim" --help | grep -q "tessel-sim"
if [ "$gui" = 1 ]; then
    ! ldd "$bin/LinkbenchPc" | grep "not found"
fi

# Every manual page reads without a complaint from man.
for page in "$prefix"/usr/share/man/man1/*.gz; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "$page: $warnings" >&2; exit 1; }
done
echo "installed and ran from $prefix/usr"
