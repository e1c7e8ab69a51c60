#!/usr/bin/env bash
# Builds every program (the Linux ones, lptrender and the three .COM files
# with the DOS disk), starts the stand-in resident enhancer if none is
# running, and loads the sample macro file with vorn, which ends with the
# listing.
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")"
scripts/install-deps.sh run

cmake --preset default >/dev/null
cmake --build build -j"$(nproc)" --target kit_programs

# A quiet look for a running resident: vorn's reason on standard error is
# for a user who asked, and here vr is started next when there is none.
listing=$(build/vorn 2>/dev/null || true)
if grep -q 'has not been installed' <<<"$listing"; then
  build/vr
fi
build/vorn examples/sample.mac
echo
echo "vr, the resident enhancer, is running in the background; build/vr -u stops it."
