#!/usr/bin/env bash
# Set up, build, and start Narvi Author.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
exec build/narvi-author
