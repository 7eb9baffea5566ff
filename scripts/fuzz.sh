#!/usr/bin/env bash
# Runs every fuzz target (or those named) for longer than the test command
# does: SECONDS each (default 300), in the build folder build-fuzz. New inputs
# collect in build-fuzz/tests/fuzz/corpus-NAME; an input that breaks a target
# is written as build-fuzz/tests/fuzz/crash-NAME-* and belongs, once fixed,
# in tests/fuzz/regressions/NAME/.
#   bash scripts/fuzz.sh [-t SECONDS] [NAME...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=300
if [ "${1:-}" = "-t" ]; then
  seconds=$2
  shift 2
fi

bash scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DLINKBENCH_BENCH=OFF -DLINKBENCH_GUI=OFF -DLINKBENCH_FUZZ=ON -DLINKBENCH_FUZZ_SECONDS="$seconds"
cmake --build build-fuzz -j "$(nproc)" --target linkbench_fuzz

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for dir in tests/fuzz/corpus/*/; do names+=("$(basename "$dir")"); done
fi
# One target at a time on every core: libFuzzer's -fork runs that many workers.
failed=0
for name in "${names[@]}"; do
  echo "== fuzz_$name: ${seconds}s"
  inputs=("tests/fuzz/corpus/$name")
  [ -d "tests/fuzz/regressions/$name" ] && inputs+=("tests/fuzz/regressions/$name")
  mkdir -p "build-fuzz/tests/fuzz/corpus-$name"
  "build-fuzz/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
    -fork="$(nproc)" -ignore_crashes=1 -artifact_prefix="build-fuzz/tests/fuzz/crash-$name-" \
    "build-fuzz/tests/fuzz/corpus-$name" "${inputs[@]}" || failed=1
done
if ls build-fuzz/tests/fuzz/crash-* >/dev/null 2>&1; then
  echo "Inputs that broke a target:"
  ls build-fuzz/tests/fuzz/crash-*
  exit 1
fi
exit $failed
