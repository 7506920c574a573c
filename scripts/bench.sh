#!/usr/bin/env bash
# Runs every benchmark, on demand only (the tests never do): each benchmark executable built from
# bench/, then the benchmarks that drive the real app. Every figure is printed as a ratio to a
# baseline measured in the same run and to its goal. The interactive ones (canvas, library, scan,
# pictures) time every launch in both drawing modes, composited and not, side by side. Takes the
# better part of an hour: NARVI_BENCH_RUNS, NARVI_BENCH_STEPS, NARVI_BENCH_SIZES, NARVI_BENCH_MIB
# and NARVI_BENCH_MODES make it shorter (each benchmark's head says which it reads).
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh || exit 1
for tool in Xvfb WebKitWebDriver; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

# The machine's cores are shared: two jobs at most. The tests are left out of this build; the
# test script builds and runs them.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2}
echo "== building build-bench"
scripts/build.sh build-bench -DNARVI_BENCH=ON -DNARVI_GUI=ON -DNARVI_SANITIZE=OFF \
  -DCMAKE_BUILD_TYPE=Release -DNARVI_TESTS=OFF || exit 1

failed=()
run() {  # run NAME COMMAND...
  local name=$1
  shift
  echo
  echo "== $name"
  "$@" || failed+=("$name")
}

# Whatever executables bench/<dir>/CMakeLists.txt defines land in build-bench/bench/<dir>/.
mapfile -t executables < <(find build-bench/bench -mindepth 2 -maxdepth 2 -type f -perm -u+x | sort)
if ((${#executables[@]} == 0)); then
  echo "bench: no benchmark executables under build-bench/bench" >&2
  failed+=(build-bench/bench)
fi
for exe in "${executables[@]}"; do
  run "${exe#build-bench/}" "$exe"
done

run "bench/asset_page (the app's page through WebDriver)" \
  node bench/asset_page/asset_page_bench.mjs "$PWD/build-bench/narvi-author"

run "bench/startup (the app against WebKitGTK's MiniBrowser)" \
  node bench/startup/startup_bench.mjs "$PWD/build-bench/narvi-author"

run "bench/show_memory (a 10,000-item show open and idle against a 200-item one)" \
  node bench/show_memory/show_memory_bench.mjs "$PWD/build-bench/narvi-author"

run "bench/bridge_page (the window's thread while copies of a 40,000-item show arrive, against a 200-item one)" \
  node bench/bridge_page/bridge_page_bench.mjs "$PWD/build-bench/narvi-author"

run "bench/canvas_page (200-, 2,000- and 10,000-item shows in the app's canvas, both drawing modes)" \
  node bench/canvas_page/canvas_page_bench.mjs "$PWD/build-bench/narvi-author"

run "bench/rehearsal_page (a show of short pictures and time triggers rehearsed while the canvas pans, both drawing modes)" \
  node bench/rehearsal_page/rehearsal_page_bench.mjs "$PWD/build-bench/narvi-author"

run "bench/library_page (libraries of 100, 10,000 and 150,000 files per folder in the app's panel, both drawing modes)" \
  node bench/library_page/library_page_bench.mjs "$PWD/build-bench/narvi-author"

run "bench/scan_page (play-roots of 1,000, 60,000 and 150,000 files per folder opened in the app, both drawing modes)" \
  node bench/scan_page/scan_page_bench.mjs "$PWD/build-bench/narvi-author"

run "bench/image_page (200 image nodes with 1920×1080 pictures: pan and drag steps, both drawing modes, each cache model)" \
  node bench/image_page/image_page_bench.mjs "$PWD/build-bench/narvi-author"

echo
if ((${#failed[@]})); then
  echo "bench: failed: ${failed[*]}" >&2
  exit 1
fi
echo "bench: all benchmarks ran"
