#!/usr/bin/env bash
# Builds Linkbench and shows the command line against the device simulator: the
# device's files listed, copied both ways, renamed and deleted, its screen
# fetched, over a serial line (a pseudo-terminal) and over TCP/IP on 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DLINKBENCH_TESTS=OFF -DLINKBENCH_BENCH=OFF
cmake --build build-demo -j "$(nproc)"

work=$(mktemp -d)
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The device's file system: a few folders and files.
mkdir -p "$work/device/Documents" "$work/device/Programs" "$work/pc"
printf 'Shopping: bread, milk, batteries\r\n' > "$work/device/Documents/NOTES.TXT"
head -c 5000 /dev/urandom > "$work/device/Programs/GAME.EXE"
printf 'Hello from the PC\n' > "$work/pc/hello.txt"

./build-demo/sim/tessel-sim --root "$work/device" --link "$work/tessel" --tcp 127.0.0.1:0 -q \
  > "$work/sim.out" &
sim_pid=$!
for _ in $(seq 50); do grep -q '^tcp ' "$work/sim.out" 2>/dev/null && break; sleep 0.1; done
tcp=$(sed -n 's/^tcp //p' "$work/sim.out")

lb=./build-demo/cli/linkbench
step() { printf '\n\033[1m$ linkbench %s\033[0m\n' "$*"; }

# The serial line: "auto" probes every listed port, the simulator's among them.
export LINKBENCH_PORTS="$work/tessel" LINKBENCH_PORTS_ONLY=1
step ports;                          $lb ports
step version;                        $lb version
step ls '\';                         $lb ls '\'
step ls '\Documents';                $lb ls '\Documents'
step get '\Documents\NOTES.TXT';     $lb get '\Documents\NOTES.TXT' "$work/pc/NOTES.TXT"
cat "$work/pc/NOTES.TXT"
step put hello.txt -d '\Documents';  $lb put "$work/pc/hello.txt" -d '\Documents'
step mv '\Documents\hello.txt' greeting.txt; $lb mv '\Documents\hello.txt' greeting.txt
step screenshot;                     $lb screenshot "$work/pc/Bitmap.bmp"
file "$work/pc/Bitmap.bmp" 2>/dev/null || ls -l "$work/pc/Bitmap.bmp"

# The same device over TCP/IP.
step -H "$tcp" ls '\Documents';      $lb -H "$tcp" ls '\Documents'
step -H "$tcp" get '\Programs\GAME.EXE'; $lb -H "$tcp" get '\Programs\GAME.EXE' "$work/pc/GAME.EXE"
cmp "$work/device/Programs/GAME.EXE" "$work/pc/GAME.EXE" && echo "GAME.EXE arrived intact"
step -H "$tcp" rm '\Documents\greeting.txt'; $lb -H "$tcp" rm '\Documents\greeting.txt'
step -H "$tcp" ls '\Documents';      $lb -H "$tcp" ls '\Documents'
printf '\nDone: the simulator served %s\n' "$work/device"
