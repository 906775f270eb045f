#!/usr/bin/env bash
# Builds the page, then the host that embeds it. Usage: build.sh [build dir] [extra cmake args…]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
shift || true

echo "== building the page"
(cd page && npx tsc --noEmit -p . && npx vite build --logLevel warn && npx vite build -c vite.cli.config.ts --logLevel warn)

echo "== building the host in $BUILD_DIR"
# The "release" preset (host/CMakePresets.json); -B keeps the folder given here.
cmake -S host -B "$BUILD_DIR" --preset release $(bash scripts/launcher.sh) "$@" >/dev/null
cmake --build "$BUILD_DIR" -j2
