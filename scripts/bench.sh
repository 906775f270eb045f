#!/usr/bin/env bash
# Builds the application and runs every benchmark, then prints a summary table:
# start-up and memory against a bare WebKitGTK window, opening a workspace of
# 50 and of 2,000 drafts, the window's invoke round trip, workspaces by size
# (20 drafts, 1,000 drafts with 600 photos, 10,000 drafts), the compile against
# bare markdown-it, vault_load against its floor, and typing against a bare
# CodeMirror page. Usage: bench.sh [rounds] [typing] (typing: that part alone)
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS="${1:-7}"
ONLY="${2:-}"
bash scripts/setup.sh
bash scripts/build.sh build >/dev/null
cc -O2 -Wall -Wextra host/bench/bare_window.c $(pkg-config --cflags --libs webkit2gtk-4.1) -o build/bench/bare_window
cc -O2 -Wall -Wextra host/bench/make_photos.c $(pkg-config --cflags --libs gdk-pixbuf-2.0) -o build/bench/make_photos
export PELL_MAKE_PHOTOS="$PWD/build/bench/make_photos"

OUT="$(mktemp -d)"
trap 'rm -rf "$OUT"' EXIT
export XDG_RUNTIME_DIR="$OUT/runtime" XDG_DATA_HOME="$OUT/data" XDG_CACHE_HOME="$OUT/cache" XDG_CONFIG_HOME="$OUT/config"
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
APP="$PWD/build/pelleditor"
BARE="$PWD/build/bench/bare_window"

if [ "$ONLY" != typing ]; then
  echo "== window: start-up, opening a workspace, invoke round trip, workspaces by size"
  xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" dbus-run-session -- bash -c '
    echo -n pell-bench | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    cd page && npx tsx bench/window-bench.ts "$1" "$2" "$3"' _ "$APP" "$BARE" "$ROUNDS" >"$OUT/window.txt" 2>"$OUT/window.err" ||
    { cat "$OUT/window.txt" "$OUT/window.err"; exit 1; }
  cat "$OUT/window.txt"

  echo "== compile against bare markdown-it"
  (cd page && npx tsx bench/compile-ratio-bench.ts) | tee "$OUT/compile.txt"

  echo "== vault_load against its floor"
  ./build/bench/vault_bench | tee "$OUT/vault.txt"
fi

echo "== typing: key to drawn frame against bare CodeMirror, preview lag, held key"
xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" dbus-run-session -- bash -c '
  echo -n pell-bench | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  cd page && npx tsx bench/typing-bench.ts "$1" "$2" "$3"' _ "$APP" "$BARE" "$ROUNDS" >"$OUT/typing.txt" 2>"$OUT/typing.err" ||
  { cat "$OUT/typing.txt" "$OUT/typing.err"; exit 1; }
grep -v '^RESULT' "$OUT/typing.txt"

echo
echo "== summary ($(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg))"
cat "$OUT"/*.txt | (cd page && npx tsx bench/bench-table.ts)
