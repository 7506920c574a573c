#!/usr/bin/env bash
# Set up, build, and run every test: the lint checks (scripts/lint.sh), the C++ tests under
# AddressSanitizer and UndefinedBehaviorSanitizer (the toolkit-linked ones included) and the
# threaded ones under ThreadSanitizer, the toolkit-linked tests once more without sanitizers, the
# page's tests, the end-to-end tests of the real app, and the Debian package installed into this
# machine and removed again (scripts/deb-check.sh).
# The last line reads "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh || exit 1
echo "== building"
scripts/build.sh build -DNARVI_GUI=ON -DNARVI_SANITIZE=OFF || exit 1
# The sanitizer trees build the test executables only, not the app and its page.
NARVI_BUILD_TARGET=narvi_tests scripts/build.sh build-asan -DNARVI_SANITIZE=ON -DNARVI_GUI=ON || exit 1
NARVI_BUILD_TARGET=narvi_tests scripts/build.sh build-tsan -DNARVI_TSAN=ON -DNARVI_GUI=ON || exit 1

passed=0
failed=0
log=$(mktemp -d)
trap 'rm -rf "$log"' EXIT

count() {  # adds a suite's figures: count PASSED FAILED
  passed=$((passed + $1))
  failed=$((failed + $2))
}

ctest_counts() {  # adds the figures of a ctest log: ctest_counts LOG
  local total bad
  total=$(sed -nE 's/.*tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\2/p' "$1" | tail -1)
  bad=$(sed -nE 's/.*tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\1/p' "$1" | tail -1)
  if [[ -z $total ]]; then count 0 1; else count $((total - bad)) "$bad"; fi
}

echo "== lint (scripts/lint.sh)"
if scripts/lint.sh; then count 1 0; else count 0 1; fi

# Suppressions hold only what belongs to GLib, GTK or WebKit themselves (see the files).
sanitizers=$PWD/tests/sanitizers
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$sanitizers/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$sanitizers/ubsan.supp
export TSAN_OPTIONS=suppressions=$sanitizers/tsan.supp:halt_on_error=1:second_deadlock_stack=1

echo "== unit tests (ASan/UBSan)"
ctest --test-dir build-asan --output-on-failure -j2 -LE gui 2>&1 | tee "$log/unit"
ctest_counts "$log/unit"

# Deep stacks for every allocation (the toolkit's own leaks must match their suppressions), but
# only eight frames deep: full depth slowed the GTK chooser tests past their deadlines.
echo "== toolkit-linked tests (ASan/UBSan)"
ASAN_OPTIONS=$ASAN_OPTIONS:fast_unwind_on_malloc=0:malloc_context_size=8 \
  ctest --test-dir build-asan --output-on-failure -L gui 2>&1 | tee "$log/gui-asan"
ctest_counts "$log/gui-asan"

# The tests labelled "threaded": the worker queue and the router, the pickers and their GTK
# choosers, the media access scope, the media scheme's workers and the media route's thread.
echo "== threaded tests (ThreadSanitizer)"
ctest --test-dir build-tsan --output-on-failure -L threaded 2>&1 | tee "$log/tsan"
ctest_counts "$log/tsan"

if ctest --test-dir build -N -L gui 2>/dev/null | grep -q "Total Tests: [1-9]"; then
  echo "== unit tests that need the toolkit"
  ctest --test-dir build --output-on-failure -L gui 2>&1 | tee "$log/gui"
  ctest_counts "$log/gui"
fi

echo "== page tests"
npx vitest run --config page/vite.config.ts 2>&1 | tee "$log/page.raw"
sed -E 's/\x1b\[[0-9;]*m//g' "$log/page.raw" > "$log/page"
ok=$(sed -nE 's/^ *Tests +(([0-9]+) failed \| )?([0-9]+) passed.*/\3/p' "$log/page" | tail -1)
bad=$(sed -nE 's/^ *Tests +([0-9]+) failed.*/\1/p' "$log/page" | tail -1)
if [[ -z $ok && -z $bad ]]; then count 0 1; else count "${ok:-0}" "${bad:-0}"; fi

if [[ -x scripts/e2e.sh ]]; then
  echo "== end-to-end tests"
  scripts/e2e.sh 2>&1 | tee "$log/e2e"
  ok=$(sed -nE 's/^# pass ([0-9]+)$/\1/p' "$log/e2e" | tail -1)
  bad=$(sed -nE 's/^# fail ([0-9]+)$/\1/p' "$log/e2e" | tail -1)
  if [[ -z $ok && -z $bad ]]; then count 0 1; else count "${ok:-0}" "${bad:-0}"; fi
fi

# Installs the .deb into this machine and removes it again; skipped (77) without root or sudo.
echo "== Debian package"
scripts/deb-check.sh build 2>&1 | tee "$log/deb"
if [[ ${PIPESTATUS[0]} -ne 77 ]]; then
  ok=$(sed -nE 's/^deb-check: ([0-9]+) passed, ([0-9]+) failed$/\1/p' "$log/deb" | tail -1)
  bad=$(sed -nE 's/^deb-check: ([0-9]+) passed, ([0-9]+) failed$/\2/p' "$log/deb" | tail -1)
  if [[ -z $ok ]]; then count 0 1; else count "$ok" "$bad"; fi
fi

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
