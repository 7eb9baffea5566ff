#!/usr/bin/env bash
# Checks the sources against .clang-format and that every Qt connection in
# ui/ is guarded, then builds Linkbench and runs
# every test: once as a normal build, once under AddressSanitizer and
# UndefinedBehaviorSanitizer, each in its own folder; then the link, worker,
# host and mount tests under ThreadSanitizer, and each fuzz target for a few
# seconds (scripts/fuzz.sh runs them longer).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# The sources follow .clang-format; this lists any file that does not.
bash scripts/format.sh --check
# Every Qt connection in ui/ is guarded; this lists any that is not.
bash scripts/check-guarded.sh

jobs=$(nproc)
run() { # folder, extra cmake options...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DLINKBENCH_BENCH=OFF "$@"
  cmake --build "$dir" -j "$jobs"
  # The tests are mostly waiting on serial time-outs, so run more than one at once.
  ctest --test-dir "$dir" --output-on-failure -j "$((jobs * 2))" --timeout 600
}

run build-test -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
  run build-sanitize -DCMAKE_BUILD_TYPE=Debug -DLINKBENCH_SANITIZE=ON

# ThreadSanitizer: the tests whose code runs on more than one thread (the
# link and its workers, the upgrade, the threads, the file service over the
# simulator, the console host, the agent, and the mount with its copies beside its calls).
threaded=(connection_tests link_tests upgrade_dialogue_tests platform_tests app_tests cli_unit_tests agent_tests mount_tests)
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLINKBENCH_BENCH=OFF -DLINKBENCH_GUI=OFF \
  -DLINKBENCH_TSAN=ON
cmake --build build-tsan -j "$jobs" --target "${threaded[@]}"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan --output-on-failure -j "$((jobs * 2))" --timeout 600 -E '_NOT_BUILT|^Packaging[.]' -LE fuzz

# libFuzzer with clang, a few seconds a target.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLINKBENCH_BENCH=OFF \
  -DLINKBENCH_GUI=OFF -DLINKBENCH_FUZZ=ON -DLINKBENCH_FUZZ_SECONDS=5
cmake --build build-fuzz -j "$jobs" --target linkbench_fuzz
ctest --test-dir build-fuzz --output-on-failure -j "$jobs" -L fuzz
