#!/usr/bin/env bash
# Builds everything and runs every test: unit and end-to-end tests of both
# targets (Linux and DOS under DOSBox), through ctest.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
