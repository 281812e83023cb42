#!/usr/bin/env bash
# Builds every module (release, -O2) into build/modules and the runners into
# build/bin. CALVORA_JOBS sets the parallel build jobs (default: the cores).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${CALVORA_JOBS:-$(nproc)}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
