#!/usr/bin/env bash
# The DOS disk: a 1.44 MB FAT12 image whose directory lists exactly the three
# .COM files, SAMPLE.MAC and READ.ME; the programs on it are the built ones
# byte for byte, the text files those of the build with DOS line ends.
#   floppy_image_test.sh IMAGE DOS_OUT SAMPLE_MAC READ_ME
set -uo pipefail
image=$1 dos_out=$2 sample=$3 readme=$4
export MTOOLS_SKIP_CHECK=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[ -f "$image" ] || {
  echo "FAIL: no $image: mtools (mformat, mcopy) makes it; scripts/install-deps.sh test installs it"
  exit 1
}
size=$(stat -c %s "$image")
[ "$size" -eq 1474560 ] || fail "image size $size, not 1474560"
info=$(minfo -i "$image" ::) || fail "minfo cannot read the image"
[[ "$info" == *"small size: 2880 sectors"* && "$info" == *"sectors per fat: 9"* &&
  "$info" == *"media descriptor byte: 0xf0"* && "$info" == *'disk type="FAT12'* ]] || fail "not a 1.44 MB FAT12 boot sector: $info"

names=$(mdir -i "$image" -b :: | sed 's|^::/||' | sort | tr '\n' ' ')
[ "$names" = "FKEYLABL.COM READ.ME SAMPLE.MAC VORN.COM VR.COM " ] || fail "files on the disk: $names"

for f in VORN.COM FKEYLABL.COM VR.COM READ.ME SAMPLE.MAC; do
  mcopy -i "$image" "::$f" "$work/$f" || fail "mcopy $f"
done
for f in VORN.COM FKEYLABL.COM VR.COM; do
  cmp "$dos_out/$f" "$work/$f" || fail "$f differs from the built one"
done

# Every line of a text file ends with CR LF, and without the CRs it is the
# file of the tree.
crlf_of() { # crlf_of DISK_FILE TREE_FILE
  local lines bare
  lines=$(grep -c '' "$1")
  bare=$(grep -c $'\r$' "$1")
  [ "$lines" -gt 0 ] && [ "$lines" -eq "$bare" ] || fail "$(basename "$1"): $bare of $lines lines end with CR LF"
  tr -d '\r' <"$1" | cmp - "$2" || fail "$(basename "$1") is not $2 with DOS line ends"
}
crlf_of "$work/READ.ME" "$readme"
crlf_of "$work/SAMPLE.MAC" "$sample"

[ $failures -eq 0 ] && echo "floppy image: all checks passed"
[ $failures -eq 0 ]
