#!/usr/bin/env bash
# Times resident calls over vr's socket: vorn loads a macro file that fills
# the largest table (65534 bytes) and lists it, against `vr -f -s 65534` on
# a private socket. Builds nothing: expects vorn and vr in the build folder.
# usage: bench/vr_calls.sh [BUILD_DIR]   (default: build)
# Goals: at most 20 microseconds per resident call, and the whole fill at
# most 8 times a run of /bin/true, measured in the same run. The figures
# are wall time, so other work on the machine shows in them: run it on a
# quiet one.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
vorn=$(realpath "$build/vorn")
vr=$(realpath "$build/vr")
runs=${RUNS:-30}

tmp=$(mktemp -d)
vr_pid=
cleanup() {
  [ -n "$vr_pid" ] && kill "$vr_pid" 2>/dev/null && wait "$vr_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
export VR_SOCKET=$tmp/vr.sock

# 252 records of 260 bytes (5 + a 255-byte text) and one of 14 bytes fill
# 65534 bytes exactly, so 253 distinct triggers are needed.
triggers() {
  local c
  for c in 1 2 3 4 5 6 7 8 9 10; do
    printf '%s\n' "F$c" "^F$c" "ALT F$c" "SHIFT F$c"
  done
  for c in {A..Z}; do printf '%s\n' "ALT $c" "^$c"; done
  for c in {0..9} - =; do printf '%s\n' "ALT $c"; done
  printf '%s\n' TAB RETURN ESC BACKSPACE HOME UP PGUP LEFT RIGHT END DOWN PGDN INS DEL \
    "SHIFT TAB" ^PRTSC ^LEFT ^RIGHT ^END ^PGDN ^HOME ^PGUP ^BACKSPACE
  for c in 0 1 2 3 4 5 6 7 8 9 + - .; do printf '%s\n' "KP$c"; done
  printf '%s\n' '^@' '^[' '^\' '^]' '^^' '^_' '^`' '^{' '^|' '^}' '^~'
  # Every printable character but ">" stands for its own key, and after
  # "^" for one more.
  for code in $(seq 33 126); do
    [ "$code" -eq 62 ] || printf "\\$(printf '%03o' "$code")\n"
  done
  for code in $(seq 33 63); do
    [ "$code" -eq 62 ] || printf "^\\$(printf '%03o' "$code")\n"
  done
}
long_text=$(printf 'x%.0s' $(seq 255))
records=0
while IFS= read -r key && [ $records -lt 253 ]; do
  if [ $records -lt 252 ]; then text=$long_text; else text=123456789; fi
  printf '<%s>="%s"\n' "$key" "$text"
  records=$((records + 1))
done < <(triggers) >"$tmp/FILL.MAC"
[ $records -eq 253 ] || { echo "only $records triggers"; exit 1; }

"$vr" -f -s 65534 >"$tmp/vr.out" 2>&1 &
vr_pid=$!
for _ in $(seq 500); do
  grep -q '^VR installed' "$tmp/vr.out" 2>/dev/null && break
  sleep 0.01
done

# vorn takes a word that begins with "/" for an option: load by a relative name.
cd "$tmp"
"$vorn" FILL.MAC >listing.out
if ! grep -q 'Remaining space =     0 bytes' "$tmp/listing.out"; then
  echo "the macro file did not fill the table:"
  tail -3 listing.out
  exit 1
fi

# One round trip per call: the installation test crosses the socket once
# per connection. One load: table size, reset, one define per record, then
# the listing's table size and one fetch per record plus the one past the
# last.
calls=$((1 + 1 + 1 + records + 1 + (records + 1)))

# hyperfine times whole processes (no shell between: -N), the load and its
# two baselines in one run: vorn's start alone (no resident to reach, it
# ends at once) and /bin/true, the floor of any program's run here.
none=$tmp/none.sock
hyperfine -N --style basic --warmup 3 --runs "$runs" --export-json "$tmp/times.json" \
  --command-name load "'$vorn' FILL.MAC" \
  --command-name start "env 'VR_SOCKET=$none' '$vorn' FILL.MAC" \
  --command-name true /bin/true

python3 - "$calls" "$records" "$runs" "$tmp/times.json" <<'PY'
import json, sys
calls, records, runs = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
results = {r["command"]: r for r in json.load(open(sys.argv[4]))["results"]}
load, start, true = results["load"], results["start"], results["true"]
mean, median, least = load["mean"], load["median"], load["min"]
print()
print(f"records loaded and listed: {records} (table of 65534 bytes, filled)")
print(f"resident calls per run:    {calls}")
print(f"vorn run over {runs} runs:     mean {mean * 1e3:.2f} ms, median {median * 1e3:.2f} ms, "
      f"best {least * 1e3:.2f} ms (program start alone: median {start['median'] * 1e3:.2f} ms)")
for name, value in (("mean", mean), ("median", median), ("best", least)):
    print(f"per resident call, {name + ':':8} {value / calls * 1e6:6.1f} us "
          f"(whole run / calls; {(value - start['median']) / calls * 1e6:.1f} us net of "
          "program start)")
print("goal, at most 20 us per resident call (median):",
      "met" if median / calls * 1e6 <= 20 else "NOT met")
ratio = median / true["median"]
print(f"fill of the 65534-byte table: median {median * 1e3:.2f} ms against /bin/true "
      f"{true['median'] * 1e3:.2f} ms: {ratio:.1f}x (goal at most 8x: "
      f"{'met' if ratio <= 8 else 'NOT met'})")
PY
