#!/usr/bin/env bash
# vrx's typing time on a private Xvfb display: starts Xvfb, a private vr
# with F1 holding a 255-character macro, and vrx, then runs
# bench_vrx_latency against them.
#   bench/vrx_latency.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$(cd "$1" && pwd)
runs=${2:-1000}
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

# 255 printable characters, every one the US layout types, none a quote
# or a backslash (which the macro file would take as escapes).
python3 -c '
chars = [chr(c) for c in range(0x21, 0x7F) if chr(c) not in "\"\\<"]
text = "".join(chars[i % len(chars)] for i in range(255))
open("'"$work"'/text", "w").write(text)
open("'"$work"'/table.mac", "w").write("<F1>=\"" + text + "\"\n")'
"$build/vorn" "$work/table.mac" > /dev/null

"$build/vrx" --verbose 2> "$work/vrx.log" &
pids+=($!)
for _ in $(seq 200); do grep -q 'grab 3B00h' "$work/vrx.log" && break; sleep 0.05; done

"$build/bench/bench_vrx_latency" "$runs" "$work/text"
