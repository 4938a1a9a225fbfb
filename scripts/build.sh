#!/usr/bin/env bash
# Installs the packages and builds the programs (optimised, in build/release):
# the targets named, or everything (tests, benchmarks, fuzz targets too).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build/release --parallel "$(nproc 2>/dev/null || echo 2)" "${targets[@]}"
