#!/usr/bin/env bash
# Removes from PREFIX what `cmake --install BUILD --prefix PREFIX` put there:
#   scripts/uninstall.sh PREFIX [BUILD]        (BUILD defaults to build/)
# The list comes from installing BUILD once more into a scratch folder, not from
# BUILD/install_manifest.txt, which every later install and cpack run rewrites.
# Folders are left in place, since other programs may share them.
set -euo pipefail
if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: scripts/uninstall.sh PREFIX [BUILD]" >&2
  exit 2
fi
prefix=${1%/}
build=${2:-$(dirname "$0")/../build}
if [[ ! -f $build/cmake_install.cmake ]]; then
  echo "uninstall: $build is not a build folder" >&2
  exit 2
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Keep the manifest of the real install as it was.
manifest=$build/install_manifest.txt
if [[ -f $manifest ]]; then cp -p "$manifest" "$scratch/manifest"; fi
cmake --install "$build" --prefix "$scratch/root" >/dev/null
if [[ -f $scratch/manifest ]]; then mv "$scratch/manifest" "$manifest"; else rm -f "$manifest"; fi

removed=0
while IFS= read -r -d '' file; do
  target=$prefix/${file#"$scratch/root/"}
  if [[ -e $target || -L $target ]]; then
    rm -f -- "$target"
    echo "removed $target"
    removed=$((removed + 1))
  fi
done < <(find "$scratch/root" \( -type f -o -type l \) -print0)
echo "uninstall: $removed files removed from $prefix"
