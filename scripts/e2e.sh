#!/usr/bin/env bash
# Runs the end-to-end tests against the real executable: build/narvi-author (set up and built
# first), or $NARVI_APP when given, with the helper wm_delete_window next to it unless
# $NARVI_WM_DELETE_WINDOW names it. Needs no display: the tests start their own X server.
# Extra arguments go to `node --test` (for example --test-name-pattern=closing).
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ -z ${NARVI_APP:-} ]]; then
  scripts/setup.sh
  scripts/build.sh build
  export NARVI_APP=$PWD/build/narvi-author
fi
helper=${NARVI_WM_DELETE_WINDOW:-$(dirname "$NARVI_APP")/wm_delete_window}
if [[ ! -x $helper ]]; then
  echo "e2e: $helper is missing (the tools/ target wm_delete_window builds it)" >&2
  exit 1
fi
for tool in Xvfb xdotool WebKitWebDriver; do
  command -v "$tool" >/dev/null || { echo "e2e: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

# One file at a time: each starts its own X server and app, and the machine may have two cores.
exec node --test --test-concurrency=1 "$@" tests/e2e/
