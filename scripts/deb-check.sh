#!/usr/bin/env bash
# Builds the Debian package from the build folder $1 (default build/, built with the app), installs
# it into this machine with dpkg, opens the demo play-root in the installed narvi-author under
# Xvfb, removes the package again and checks that no file it installed is left behind.
#
# Needs root or password-less sudo; without either it does nothing and exits with 77, as it does
# when a narvi-author package is already installed (not its own to touch). The package it
# installed is removed whatever happens.
# The last line reads "deb-check: N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
package=narvi-author

as_root=()
if [[ $(id -u) -ne 0 ]]; then
  if sudo -n true 2>/dev/null; then
    as_root=(sudo -n)
  else
    echo "deb-check: skipped: installing a package needs root or password-less sudo"
    exit 77
  fi
fi

# Checkouts on one machine take turns: each installs and removes the same package.
lock=${TMPDIR:-/tmp}/narvi-deb-check.lock
if exec 9>>"$lock" 2>/dev/null; then
  flock -w 1800 9 || { echo "deb-check: another deb-check holds $lock" >&2; exit 1; }
fi

# Any state but "not installed" (or only configuration left, which this package has none of)
# means someone else's copy: not ours to replace or remove.
state=$(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null || true)
if [[ -n ${state// /} && $state != un* && $state != rc* ]]; then
  echo "deb-check: skipped: a $package package is already installed here ($state), and it is not" \
    "this check's to replace; remove it first (dpkg -r $package)" >&2
  exit 77
fi

passed=0
failed=0
work=$(mktemp -d)
installed=0
cleanup() {
  if ((installed)); then
    "${as_root[@]}" dpkg -r "$package" >/dev/null 2>&1 || echo "deb-check: dpkg -r $package failed" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
fail() {
  echo "deb-check: FAILED: $*" >&2
  failed=$((failed + 1))
}
finish() {
  echo "deb-check: $passed passed, $failed failed"
  [[ $failed -eq 0 ]]
  exit
}

if [[ ! -x $build/narvi-author ]]; then
  fail "$build/narvi-author is missing: build the app first (scripts/build.sh $build)"
  finish
fi
# cpack rewrites the build folder's install manifest, which belongs to the developer's install.
manifest=$build/install_manifest.txt
if [[ -f $manifest ]]; then cp -p "$manifest" "$work/manifest"; fi
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1)
packed=$?
if [[ -f $work/manifest ]]; then mv "$work/manifest" "$manifest"; else rm -f "$manifest"; fi
if ((packed != 0)); then
  cat "$work/cpack.log" >&2
  fail "cpack -G DEB"
  finish
fi
deb=$(find "$work" -maxdepth 1 -name "${package}_*.deb" | head -1)
if [[ -z $deb ]]; then
  fail "cpack made no ${package}_*.deb"
  finish
fi
echo "deb-check: $(basename "$deb")"
dpkg-deb -f "$deb" Package Version Architecture Installed-Size Depends Recommends | sed 's/^/  /'

# The package's own files (not its folders, which other packages may share).
# Listed as "./usr/bin/narvi-author" in the sixth column; a link's target follows it.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { name = $6; sub(/^\./, "", name); print name }' >"$work/files"
if ! grep -qx /usr/bin/narvi-author "$work/files" || grep -v '^/usr/' "$work/files" | grep -q .; then
  fail "the package does not install narvi-author below /usr: $(tr '\n' ' ' <"$work/files")"
fi
depends=$(dpkg-deb -f "$deb" Depends)
for library in libgtk-3-0 libwebkit2gtk-4.1-0 libc6; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
[[ $recommends == *gstreamer1.0-libav* ]] || fail "Recommends lacks gstreamer1.0-libav: $recommends"

# dpkg does not wait while apt or dpkg run elsewhere; give them a moment instead of failing.
dpkg_with_retry() {
  for attempt in 1 2 3 4 5 6; do
    "${as_root[@]}" dpkg "$@" >"$work/dpkg.log" 2>&1 && return 0
    grep -q 'lock' "$work/dpkg.log" || return 1
    sleep $((attempt * 5))
  done
  return 1
}

installed=1
if dpkg_with_retry -i "$deb"; then
  passed=$((passed + 1))
  # The test itself is run as the calling user: only installing needs root.
  NARVI_INSTALLED_APP=/usr/bin/narvi-author node --test tests/e2e/deb_installed.mjs 2>&1 | tee "$work/e2e"
  ok=$(sed -nE 's/^# pass ([0-9]+)$/\1/p' "$work/e2e" | tail -1)
  bad=$(sed -nE 's/^# fail ([0-9]+)$/\1/p' "$work/e2e" | tail -1)
  if [[ -z $ok && -z $bad ]]; then
    fail "the installed app's tests did not run"
  else
    passed=$((passed + ok))
    failed=$((failed + bad))
  fi
else
  cat "$work/dpkg.log" >&2
  fail "dpkg -i $(basename "$deb")"
fi

if dpkg_with_retry -r "$package"; then
  installed=0
  left=()
  while IFS= read -r file; do
    if [[ -e $file || -L $file ]]; then left+=("$file"); fi
  done <"$work/files"
  if ((${#left[@]})); then fail "left behind by dpkg -r: ${left[*]}"; else passed=$((passed + 1)); fi
else
  cat "$work/dpkg.log" >&2
  fail "dpkg -r $package"
fi
finish
