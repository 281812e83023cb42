#!/usr/bin/env bash
# Installs the dependencies, builds every module and makes one call through
# the host's runner.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --if-missing
scripts/build.sh
echo "--- xtnrun directtwo: y = filter([1 1]/2, [1 -0.5], x) over two channels"
build/bin/xtnrun --nargout 3 directtwo "[0.5 0.5]" "[1 -0.5]" "[1 0; 0 1; 0 0; 0 0]" "[0 0; 0 0]" 0
