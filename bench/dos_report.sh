#!/usr/bin/env bash
# Figures of the DOS build: the sizes of VORN.COM and FKEYLABL.COM, the
# memory VR.COM keeps resident (its code and data, and its table, apart),
# measured in DOSBox as well, and how long the DOSBox test runs take.
# usage: bench/dos_report.sh [BUILD_DIR]   (default: build; built if needed)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
export PYTHONDONTWRITEBYTECODE=1

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j2 --target vorn_com_file fkeylabel_com_file vr_com_file vrcheck_com_file keyfeed_com_file nesttest_com_file >/dev/null
vr_elf=$build/programs/vr/vr_com.elf
dos_tests=$build/tests/dos
out=$(sed -n 's/^KIT_DOS_OUT:PATH=//p' "$build/CMakeCache.txt")
out=${out:-$root/build-dos}

size_of() { stat -c %s "$1"; }
kib() { awk -v b="$1" 'BEGIN { printf "%.1f KiB", b / 1024 }'; }
verdict() { if [ "$1" -le "$2" ]; then echo "within the goal of $(kib "$2")"; else echo "OVER the goal of $(kib "$2")"; fi; }
symbol() { echo $((0x$(nm "$vr_elf" | awk -v s="$1" '$3 == s { print $1 }'))); }
section() { echo $((0x$(objdump -h "$vr_elf" | awk -v s="$1" '$2 == s { print $3 }'))); }

vorn=$(size_of "$out/VORN.COM")
fkey=$(size_of "$out/FKEYLABL.COM")
echo "VORN.COM      $vorn bytes ($(kib "$vorn")), $(verdict "$vorn" 16384)"
echo "FKEYLABL.COM  $fkey bytes ($(kib "$fkey")), $(verdict "$fkey" 24576)"
echo "VR.COM file   $(size_of "$out/VR.COM") bytes"

resident_end=$(symbol __resident_end)
code=$(section .resident_text)
data=$(section .resident_data)
kept=$((resident_end - 0x100))
code_of() {
  local total=0 hex
  for hex in $(nm -S "$vr_elf" | awk -v s="$1" '$4 ~ s && $3 ~ /[Tt]/ { print $2 }'); do
    total=$((total + 0x$hex))
  done
  echo $total
}
table_code=$(code_of ResidentTable)
player_code=$(code_of 'MacroPlayer|text_byte_key|char_scan|key_00h_form|vr_pump')
echo "VR.COM resident, besides its table: $kept bytes ($(kib "$kept")), $(verdict "$kept" 3072)"
echo "    code $code bytes (of which the shared table code $table_code, the player $player_code), data $data bytes"
echo "    (256-byte copy buffer, table and player state with its queue of held keys, the key table of the player)"
echo "    plus the PSP, 256 bytes, which also holds the resident stack and its guard,"
echo "    and the table itself: /S:n keeps n bytes more"

# What DOS itself counts, and the time of the DOSBox runs.
cases=$root/tests/cases
e2e=$root/tests/dos
timed() {
  local start end
  start=$(date +%s.%N)
  "$@" >/tmp/dos_report.$$ 2>&1 || { cat /tmp/dos_report.$$; rm -f /tmp/dos_report.$$; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f s", b - a }'
}
t_vr=$(timed python3 "$e2e/run_vr_checks.py" "$out/VR.COM" "$vr_elf" "$dos_tests/VRCHECK.COM" "$dos_tests/KEYFEED.COM" "$dos_tests/NESTTEST.COM")
measured=$(grep -o 'keeps [0-9]* paragraphs ([0-9]* bytes)' /tmp/dos_report.$$ || true)
echo "VR.COM /S:1000 in DOSBox: $measured, the block header included"
t_vorn=$(timed python3 "$e2e/run_vorn_cases.py" "$out/VORN.COM" "$out/VR.COM" "$cases/vorn")
n_vorn=$(tail -1 /tmp/dos_report.$$)
t_fkey=$(timed python3 "$e2e/run_fkeylabel_cases.py" "$out/FKEYLABL.COM" "$dos_tests/KEYFEED.COM" "$cases/fkeylabel")
n_fkey=$(tail -1 /tmp/dos_report.$$)
rm -f /tmp/dos_report.$$
echo "DOSBox runs: vorn cases $t_vorn ($n_vorn), fkeylabel cases $t_fkey ($n_fkey), VR.COM checks $t_vr"
