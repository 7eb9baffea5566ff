#!/usr/bin/env bash
# Every Qt connection in ui/ runs its slot through Guarded, so that an error
# raised in a slot reaches the error display instead of Qt's event loop. A
# connection that truly cannot be guarded says why on its line with the marker
# "unguarded:". Prints each offending statement with its file and line.
set -euo pipefail
cd "$(dirname "$0")/.."

found=$(awk '
    # A statement from "connect(" to its ";", which may span lines.
    !open && /(^|[^A-Za-z0-9_])connect\(/ { open = 1; start = FNR; text = "" }
    open {
        text = text $0 "\n"
        if (/;/) {
            if (text !~ /Guarded\(/ && text !~ /unguarded:/)
                printf "%s:%d: %s", FILENAME, start, text
            open = 0
        }
    }
' ui/*.cpp ui/*.h)

if [[ -n $found ]]; then
    echo "Qt connections in ui/ whose slot is not wrapped in Guarded(...):" >&2
    echo "$found" >&2
    exit 1
fi
