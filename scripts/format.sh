#!/usr/bin/env bash
# Formats every C++ source of the tree with the repository's .clang-format.
#   scripts/format.sh          rewrites the files that differ
#   scripts/format.sh --check  changes nothing; lists the files that differ and
#                              fails when there is one
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=${CLANG_FORMAT:-clang-format}
check=false
case "${1:-}" in
  --check) check=true ;;
  "") ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
differ=()
for file in "${sources[@]}"; do
  if ! "$formatter" --style=file --dry-run -Werror "$file" >/dev/null 2>&1; then
    differ+=("$file")
  fi
done

if $check; then
  if ((${#differ[@]} > 0)); then
    printf '%s\n' "${differ[@]}"
    echo "${#differ[@]} file(s) differ from .clang-format; run scripts/format.sh" >&2
    exit 1
  fi
  exit 0
fi
if ((${#differ[@]} > 0)); then
  "$formatter" --style=file -i "${differ[@]}"
fi
