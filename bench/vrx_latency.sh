#!/usr/bin/env bash
# vrx's typing time on a private Xvfb display: starts Xvfb, a private vr
# with F1 holding a macro, and vrx, then runs bench_vrx_latency against
# them. TEXT "ascii" (the default) is 255 characters the US layout types;
# "lacking" is 40 characters, 20 distinct ones the US layout lacks (vrx
# lends them spare keys, xdotool remaps a key for each).
# PAUSE_MS is waited after each vrx run (1200: vrx has given its spare keys
# back before the next run, so each run lends them anew, and xdotool
# finds none of them).
#   bench/vrx_latency.sh BUILD_DIR [RUNS] [ascii|lacking] [PAUSE_MS]
set -euo pipefail
status=0
build=$(cd "$1" && pwd)
runs=${2:-1000}
kind=${3:-ascii}
export LC_ALL=C.UTF-8 # xdotool reads its text in the locale's encoding
work=$(mktemp -d)
chmod 700 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 9 -nolisten tcp -screen 0 320x240x24 9>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(tr -d '\n' < "$work/display")"
export VR_SOCKET="$work/vr.sock"

"$build/vr" -f > "$work/vr.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$VR_SOCKET" ] && break; sleep 0.05; done

# ascii: 255 printable characters, every one the US layout types, none a
# quote or a backslash (which the macro file would take as escapes).
python3 -c '
import sys
if sys.argv[1] == "lacking":
    lacking = "äöüÄÖÜßéèàçñ½¼απΣΩ±°"
    text = lacking + lacking[::-1]
else:
    chars = [chr(c) for c in range(0x21, 0x7F) if chr(c) not in "\"\\<"]
    text = "".join(chars[i % len(chars)] for i in range(255))
open("'"$work"'/text", "w", encoding="utf-8").write(text)
open("'"$work"'/table.mac", "wb").write(b"<F1>=\"" + text.encode("cp437") + b"\"\n")' "$kind"
"$build/vorn" "$work/table.mac" > /dev/null

"$build/vrx" --verbose 2> "$work/vrx.log" &
pids+=($!)
for _ in $(seq 200); do grep -q 'grab 3B00h' "$work/vrx.log" && break; sleep 0.05; done

"$build/bench/bench_vrx_latency" "$runs" "$work/text" "${4:-0}" || status=$?
echo "vrx's own keyboard mapping changes: $(grep -c 'keymap change' "$work/vrx.log" || true) in $runs runs"
exit "${status:-0}"
