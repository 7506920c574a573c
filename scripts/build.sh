#!/usr/bin/env bash
# Builds the page and the executables into build/ (or the folder given as $1 with extra cmake options).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
if [[ ! -f $dir/build.ninja ]]; then
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
fi
cmake --build "$dir" -- --quiet
