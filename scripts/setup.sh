#!/usr/bin/env bash
# Installs whatever is missing for building, running and testing on Debian 12.
# Idempotent and quiet when everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++ pkg-config clang libclang-rt-14-dev clang-format
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libbrotli-dev libx11-dev
  nlohmann-json3-dev libgtest-dev libicu-dev
  xvfb xauth xdotool webkit2gtk-driver shared-mime-info
  # a private session bus for the settings-portal tests
  dbus-daemon
  # icon sizes, desktop-entry and AppStream checks, man page check, window properties, the .deb
  librsvg2-bin desktop-file-utils appstream groff-base x11-utils dpkg-dev file
  # the pictographs of the canvas's icon tiles
  fonts-noto-color-emoji
  # H.264 and AAC for the rehearsal's video (the demo's videos are H.264 in MP4); WebKit only
  # recommends them, and recommendations are not installed here
  gstreamer1.0-libav
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs npm); fi

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

node_major=$(node -p 'process.versions.node.split(".")[0]')
if ((node_major < 20)); then
  echo "setup: Node.js 20 or newer is needed (found $(node --version))" >&2
  exit 1
fi

# npm ci only when the lock file changed since the last install.
stamp=node_modules/.narvi-lock-stamp
if [[ ! -f $stamp ]] || ! cmp -s package-lock.json "$stamp"; then
  echo "setup: installing npm packages"
  npm ci --no-audit --no-fund --loglevel=error >/dev/null
  cp package-lock.json "$stamp"
fi
