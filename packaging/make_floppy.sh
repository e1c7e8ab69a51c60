#!/usr/bin/env bash
# Makes the kit's DOS disk: a 1.44 MB FAT12 image holding the .COM files,
# the sample macro file and READ.ME, the text files with DOS line ends.
#   make_floppy.sh IMAGE STAGING READ.ME SAMPLE.MAC COM-FILE...
set -euo pipefail
image=$1 staging=$2 readme=$3 sample=$4
shift 4

rm -rf "$staging"
mkdir -p "$staging"
# CR LF for DOS; a file that has them already keeps one CR per line.
sed 's/\r$//; s/$/\r/' "$readme" >"$staging/READ.ME"
sed 's/\r$//; s/$/\r/' "$sample" >"$staging/SAMPLE.MAC"
cp "$@" "$staging/"

# Built afresh beside the target and moved in place, so that a failed run
# leaves no half-written disk. A fixed serial number: the same files give
# the same boot sector.
export MTOOLS_SKIP_CHECK=1
rm -f "$image.tmp"
mformat -i "$image.tmp" -C -f 1440 -v VORNKIT -N 564f524e ::
for f in "$staging"/*; do
  mcopy -i "$image.tmp" -m "$f" "::$(basename "$f")"
done
mv -f "$image.tmp" "$image"
