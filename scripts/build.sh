#!/usr/bin/env bash
# Builds into the folder given as $1 (default build/); further arguments are CMake options.
# The page is built by Vite and embedded into narvi-author as part of the build.
# NARVI_BUILD_TARGET names one target to build instead of everything (the sanitizer builds of the
# test script build only `narvi_tests`, every test executable).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
launcher=()
# Several checkouts on one machine share compiled objects when ccache is there; CI has none.
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [[ ! -f $dir/build.ninja || $# -gt 0 ]]; then
  cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
fi
cmake --build "$dir" ${NARVI_BUILD_TARGET:+--target "$NARVI_BUILD_TARGET"} -- --quiet
