#!/usr/bin/env bash
# Times lptrender on bytes from 80h (box drawing, accents, Greek) and on
# random bytes against printable ASCII of the same size, in each format.
# Goal: high bytes and random input within 2x the time of the ASCII.
# Builds nothing: expects lptrender in the build folder.
# usage: bench/lptrender_bytes.sh [BUILD_DIR] [BYTES]   (default: build 400000)
# Each format's three inputs go to one hyperfine run, and the runs are
# repeated in ROUNDS rounds (3 unless set), so that the figures and their
# ASCII baseline share the machine's load; each figure is the median over
# all rounds. PNG is drawn at 20 dpi, so that the pages of a large input fit
# one image. The figures are wall time: run it on a quiet machine.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bytes=${2:-400000}
rounds=${ROUNDS:-3}
runs=${RUNS:-3}
lptrender=$(realpath "$build/lptrender")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# ascii: lines of 78 random printable characters; high: the same lines of
# bytes 80h-FFh; random: any byte, controls and escape sequences among them.
python3 - "$bytes" "$tmp" <<'PY'
import random, sys
size, folder = int(sys.argv[1]), sys.argv[2]
rng = random.Random(25)
def lines(low, high):
    out = bytearray()
    while len(out) < size:
        out += bytes(rng.randrange(low, high) for _ in range(78)) + b"\r\n"
    return bytes(out[:size])
open(f"{folder}/ascii.prn", "wb").write(lines(0x21, 0x7F))
open(f"{folder}/high.prn", "wb").write(lines(0x80, 0x100))
open(f"{folder}/random.prn", "wb").write(rng.randbytes(size))
PY

for format in pdf svg png; do
  extra=()
  [ "$format" = png ] && extra=(-r 20)
  for round in $(seq "$rounds"); do
    commands=()
    for input in ascii high random; do
      commands+=(--command-name "$input" "'$lptrender' ${extra[*]} -o '$tmp/$input.$format' '$tmp/$input.prn'")
    done
    hyperfine -N --style none --warmup 1 --runs "$runs" \
      --export-json "$tmp/$format-$round.json" "${commands[@]}" >/dev/null
  done
done

python3 - "$tmp" "$bytes" "$rounds" <<'PY'
import glob, json, statistics, sys
folder, size, rounds = sys.argv[1], int(sys.argv[2]), sys.argv[3]
print(f"{size} bytes an input, {rounds} rounds; median seconds, and the ratio to ASCII "
      "(goal at most 2x)")
print(f"{'format':8}{'ascii':>10}{'high':>10}{'ratio':>8}{'random':>10}{'ratio':>8}")
worst = 0
for fmt in ("pdf", "svg", "png"):
    times = {}
    for path in glob.glob(f"{folder}/{fmt}-*.json"):
        for result in json.load(open(path))["results"]:
            times.setdefault(result["command"], []).extend(result["times"])
    ascii_, high, rand = (statistics.median(times[n]) for n in ("ascii", "high", "random"))
    worst = max(worst, high / ascii_, rand / ascii_)
    print(f"{fmt:8}{ascii_:10.3f}{high:10.3f}{high / ascii_:7.2f}x{rand:10.3f}"
          f"{rand / ascii_:7.2f}x")
print("goal, within 2x of ASCII:", "met" if worst <= 2 else f"NOT met (worst {worst:.2f}x)")
PY
