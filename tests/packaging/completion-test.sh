#!/usr/bin/env bash
# linkbench's bash completion: commands, options, local files and port names.
#   completion-test.sh COMPLETION LINKBENCH_BINARY
set -uo pipefail
completion=$1
linkbench=$2
source /usr/share/bash-completion/bash_completion
source "$completion"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/files" && ln -s "$linkbench" "$work/bin/linkbench"
cd "$work/files" && touch image.rmg notes.txt && mkdir folder
export PATH="$work/bin:$PATH" LINKBENCH_PORTS_ONLY=1 LINKBENCH_PORTS="$work/tty-a:$work/tty-b"

failures=0
expect() { # expected completions, then the words of the line (the last one being completed)
    local expected
    expected=$(printf '%s\n' $1 | LC_ALL=C sort | tr '\n' ' '); shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _linkbench linkbench "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ')
    if [ "$got" != "$expected" ]; then
        echo "'$*': expected '$expected', got '${got% }'"
        failures=$((failures + 1))
    fi
}

expect "agent batch compress doctor get help key kill ls mount mv ports put rm screenshot umount upgrade version" linkbench ""
expect "get" linkbench -q g
expect "--help --host --legacy --port --quiet --verbose --version -H -h -p -q -v" linkbench -
expect "auto $work/tty-a $work/tty-b" linkbench --port ""
expect "ls" linkbench -p "$work/tty-a" l
expect "--as --dir --help --no-clobber -d -h -n" linkbench put -
expect "--help --keep-going -h -k" linkbench batch -
expect "batch" linkbench help ba
expect "folder image.rmg notes.txt" linkbench batch ""
expect "folder image.rmg notes.txt" linkbench put ""
expect "folder image.rmg" linkbench upgrade ""
expect "" linkbench upgrade image.rmg ""
expect "" linkbench get ""
expect "folder image.rmg notes.txt" linkbench get '\Docs\a.txt' ""
expect "" linkbench put -d ""
expect "" linkbench put --as ""
expect "folder" linkbench mount ""
expect "folder" linkbench umount ""
expect "$work/tty-a $work/tty-b" linkbench doctor ""
expect "" linkbench doctor "$work/tty-a" ""
expect "--allow-other --foreground --help --listing-seconds --status --write-back -f -h" linkbench mount -
expect "--foreground --help --idle-seconds --status --stop -f -h" linkbench agent -
exit $((failures > 0))
