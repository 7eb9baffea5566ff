#!/usr/bin/env bash
# Builds Linkbench and shows its main job: the desktop program LinkbenchPc
# connected to the device simulator, which serves a sample device folder over
# a pseudo-terminal. "Auto" finds the simulator among the ports, as it would
# find a real device on its serial cable.
#
# With a display, the window opens there; close it to end the demo. Without
# one, the window runs on a virtual display (Xvfb), a screenshot of it is
# saved and its path printed.
#
#   bash scripts/demo.sh [SCREENSHOT.png]
# (the virtual display, the screenshot and xwininfo come from xvfb, xauth,
# imagemagick and x11-utils, which install-deps.sh installs)
set -euo pipefail
cd "$(dirname "$0")/.."
shot=${1:-$PWD/build-demo/linkbench-pc.png}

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
mkdir -p "$work/device/Documents" "$work/device/Programs" "$work/device/Pictures" "$work/device/System"
printf 'Shopping: bread, milk, batteries\r\n' > "$work/device/Documents/NOTES.TXT"
printf 'Meeting at 10:30 with the design team\r\n' > "$work/device/AGENDA.TXT"
head -c 48213 /dev/urandom > "$work/device/Programs/GAME.EXE"
head -c 7342 /dev/urandom > "$work/device/CONTACTS.DAT"
head -c 1536 /dev/urandom > "$work/device/SETTINGS.INI"
head -c 131072 /dev/urandom > "$work/device/Pictures/HOLIDAY.BMP"
head -c 20480 /dev/urandom > "$work/device/System/SHELL.DLL"

./build-demo/sim/tessel-sim --root "$work/device" --link "$work/tessel" -q > "$work/sim.out" &
sim_pid=$!
for _ in $(seq 50); do grep -q '^pty ' "$work/sim.out" 2>/dev/null && break; sleep 0.1; done
grep -q '^pty ' "$work/sim.out" || { echo "tessel-sim did not start" >&2; exit 1; }

# "Auto" probes the ports listed here (only these, so no real port is touched).
export LINKBENCH_PORTS="$work/tessel" LINKBENCH_PORTS_ONLY=1
program=./build-demo/ui/LinkbenchPc

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "LinkbenchPc is connected to the simulated device serving $work/device; close its window to end."
  "$program"
  exit 0
fi

echo "No display here: running LinkbenchPc on a virtual display (Xvfb) for a screenshot."
mkdir -p "$(dirname "$shot")"
# A settings folder of its own, so a layout saved earlier does not move the window.
export XDG_CONFIG_HOME="$work/config"
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  set -e
  "$1" &
  pc=$!
  # The main window is mapped once the program has connected and listed the device.
  window() {
    for id in $(xwininfo -root -tree 2>/dev/null | awk "/\"Orvane Tessel Linkbench\": / { print \$1 }"); do
      xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable" && { echo "$id"; return; }
    done
  }
  for _ in $(seq 150); do
    id=$(window || true)
    [ -n "$id" ] && break
    sleep 0.2
  done
  if [ -z "$id" ]; then kill $pc; echo "LinkbenchPc showed no window" >&2; exit 1; fi
  sleep 1 # let it paint
  import -window "$id" "$2"
  kill $pc; wait $pc 2>/dev/null || true
' demo "$program" "$shot"
echo "Screenshot of LinkbenchPc connected to the simulator: $shot"
