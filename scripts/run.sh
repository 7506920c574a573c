#!/usr/bin/env bash
# Set up, build, and start Narvi Author.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build -DNARVI_GUI=ON -DNARVI_SANITIZE=OFF
exec build/narvi-author
