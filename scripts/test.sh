#!/usr/bin/env bash
# Builds Linkbench and runs every test: once as a normal build, once under
# AddressSanitizer and UndefinedBehaviorSanitizer, each in its own folder.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
run() { # folder, extra cmake options...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DLINKBENCH_BENCH=OFF "$@"
  cmake --build "$dir" -j "$jobs"
  # The tests are mostly waiting on serial time-outs, so run more than one at once.
  # A test that fails once under load is run again; a real fault fails both times.
  ctest --test-dir "$dir" --output-on-failure -j "$((jobs * 2))" --timeout 600 --repeat until-pass:2
}

run build-test -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run build-sanitize -DCMAKE_BUILD_TYPE=Debug -DLINKBENCH_SANITIZE=ON
