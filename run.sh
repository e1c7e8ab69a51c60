#!/usr/bin/env bash
# Builds the kit, starts the stand-in resident enhancer if none is running,
# and loads the sample macro file with vorn, which ends with the listing.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target vorn vr fkeylabel

if build/vorn | grep -q 'has not been installed'; then
  build/vr
fi
build/vorn examples/sample.mac
