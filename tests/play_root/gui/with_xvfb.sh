#!/usr/bin/env bash
# Runs a command on a private Xvfb display and stops that display afterwards, whatever happens.
# The command is given a time limit (NARVI_GUI_TEST_TIMEOUT seconds, 120 by default).
set -uo pipefail
work=$(mktemp -d)
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
cleanup() {
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 200); do
  [[ -s $work/display ]] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.05
done
display=$(head -n1 "$work/display" 2>/dev/null)
if [[ -z $display ]]; then
  echo "with_xvfb: Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
timeout -k 5 "${NARVI_GUI_TEST_TIMEOUT:-120}" "$@"
