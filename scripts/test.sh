#!/usr/bin/env bash
# Sets up, builds and runs every test: page unit tests, host tests (release and
# sanitizer builds) on a private D-Bus session with an unlocked gnome-keyring,
# and end-to-end tests in the real window under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build
# Sanitizer build of the host tests only (the window runs from the release build).
cmake -S host -B build-asan --preset asan $(bash scripts/launcher.sh) >/dev/null
cmake --build build-asan -j2 --target host_tests pelleditor

TMP_STATE="$(mktemp -d)"
trap 'rm -rf "$TMP_STATE"' EXIT
export XDG_RUNTIME_DIR="$TMP_STATE/runtime" XDG_DATA_HOME="$TMP_STATE/data" XDG_CACHE_HOME="$TMP_STATE/cache"
export XDG_CONFIG_HOME="$TMP_STATE/config"
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME"
chmod 700 "$XDG_RUNTIME_DIR"

exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" dbus-run-session -- bash scripts/test-inner.sh
