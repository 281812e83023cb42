#!/usr/bin/env bash
# Builds every module (release, -O2) into build/modules and the runner into build/bin.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
