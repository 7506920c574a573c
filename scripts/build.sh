#!/usr/bin/env bash
# Builds into the folder given as $1 (default build/); further arguments are CMake options.
# The page is built by Vite and embedded into narvi-author as part of the build.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
if [[ ! -f $dir/build.ninja || $# -gt 0 ]]; then
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
fi
cmake --build "$dir" -- --quiet
