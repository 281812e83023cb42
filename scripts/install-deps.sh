#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need.
#   scripts/install-deps.sh            install (apt-get update first)
#   scripts/install-deps.sh --if-missing   only when a package is missing
#   scripts/install-deps.sh --bench    also the peers the benchmarks compare with
set -euo pipefail

packages=(build-essential cmake ninja-build g++ gfortran
          liblapack-dev libblas-dev libslicot-dev libtbb-dev libboost-dev
          libgtest-dev libbenchmark-dev libsleef-dev clang libclang-rt-14-dev python3 python3-numpy)
if_missing=0
for arg in "$@"; do
  case "$arg" in
    --if-missing) if_missing=1 ;;
    --bench) packages+=(python3-scipy python3-opencv) ;;
    *) echo "install-deps: unknown option $arg" >&2; exit 2 ;;
  esac
done

if [ "$if_missing" = 1 ]; then
  missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ "${#missing[@]}" -eq 0 ] && exit 0
  packages=("${missing[@]}")
fi

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${packages[@]}"
