#!/usr/bin/env bash
# Times lptrender on overlay copies of 1k, 10k and 100k printer lines in each
# format, and reports seconds and peak memory: time should grow with the
# input (about 10x a step) and memory not at all. Builds nothing: expects
# lptrender in the build folder.
# usage: bench/lptrender_scaling.sh [BUILD_DIR]   (default: build)
# PNG is drawn at 10 dpi so that the stacked sheets fit an image; past 32767
# pixels lptrender refuses it by design, which the table shows as such.
# The figures are wall time: run it on a quiet machine.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
lptrender=$(realpath "$build/lptrender")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Copies of the label overlay as fkeylabel prints it (28 lines each), cut
# to LINES lines.
make_input() { # make_input LINES FILE
  python3 - "$1" "$2" <<'PY'
import sys
lines, path = int(sys.argv[1]), sys.argv[2]
si, dc2, so = b"\x0f", b"\x12", b"\x0e"
border = b" " + b"-" * 25 + b" "
rule = b"|      --------------     |"
cell = b"| " + si + b"INDEX  " + dc2 + b"|              |" + si + b"SAVE   " + dc2 + b"|"
copy = [border, rule] + [cell] * 22 + [rule, b"|" + b" " * 25 + b"|", b"|   " + so + b"EDITOR",
                                       border]
with open(path, "wb") as f:
    f.write(b"".join(copy[i % 28] + b"\r\n" for i in range(lines)))
PY
}

printf '%-8s %-6s %10s %10s %12s\n' lines format seconds "us/line" "peak KiB"
for lines in 1000 10000 100000; do
  make_input "$lines" "$tmp/in.prn"
  for format in pdf svg png; do
    extra=()
    [ "$format" = png ] && extra=(-r 10)
    if /usr/bin/time -f '%e %M' -o "$tmp/time" \
        "$lptrender" "${extra[@]}" -o "$tmp/out.$format" "$tmp/in.prn" 2>"$tmp/err"; then
      read -r seconds kib <"$tmp/time"
      printf '%-8s %-6s %10s %10.1f %12s\n' "$lines" "$format" "$seconds" \
        "$(echo "$seconds * 1000000 / $lines" | bc -l)" "$kib"
    else
      printf '%-8s %-6s %s\n' "$lines" "$format" "refused: $(head -n1 "$tmp/err")"
    fi
  done
done
