#!/usr/bin/env bash
# Builds the Debian package from an already-built tree, unpacks it and checks
# what a desktop needs: the executable, the desktop entry, the AppStream
# metainfo, the icons and the computed dependencies. Usage: package-test.sh [build dir]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="$(cd "${1:-build}" && pwd)"
APP_ID=com.tarn-editor.app

cmake --build "$BUILD_DIR" --target pelleditor >/dev/null
OUT="$(mktemp -d)"
trap 'rm -rf "$OUT"' EXIT
# cpack on the configured tree reuses the built executable instead of building `all`.
(cd "$OUT" && cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$OUT/pkg" >/dev/null)
DEB="$(ls "$OUT"/pkg/*.deb)"
echo "package: $(basename "$DEB")"

fail=0
check() {
  if "$@"; then echo "ok   $*"; else echo "FAIL $*"; fail=1; fi
}
field() { dpkg-deb -f "$DEB" "$1"; }

check test "$(field Package)" = pelleditor
check test "$(field Version)" = "$(sed -n 's/^project(pelleditor VERSION \([0-9.]*\).*/\1/p' host/CMakeLists.txt)"
check grep -q 'libwebkit2gtk-4.1' <<<"$(field Depends)"
check grep -q 'libsodium' <<<"$(field Depends)"

ROOT="$OUT/root"
dpkg-deb -x "$DEB" "$ROOT"
DESKTOP="$ROOT/usr/share/applications/$APP_ID.desktop"
META="$ROOT/usr/share/metainfo/$APP_ID.metainfo.xml"
check test -x "$ROOT/usr/bin/pelleditor"
check test -x "$ROOT/usr/libexec/pelleditor/pelleditor-window"
check test -x "$ROOT/usr/libexec/pelleditor/pelleditor-command"
# The command line from the unpacked tree, and without the window's libraries.
check grep -q 'pelleditor render' <<<"$("$ROOT/usr/bin/pelleditor" --help)"
check test -z "$(ldd "$ROOT/usr/libexec/pelleditor/pelleditor-command" | grep -E 'libgtk|libwebkit2gtk')"
check test -f "$DESKTOP"
check test -f "$META"
for size in 32 128 256; do
  icon="$ROOT/usr/share/icons/hicolor/${size}x${size}/apps/$APP_ID.png"
  check grep -q "PNG image data, $size x $size" <<<"$(file "$icon")"
done
check desktop-file-validate "$DESKTOP"
check appstreamcli validate --no-net "$META"
check grep -qx 'Name=PellEditor' "$DESKTOP"
check grep -q '^Name\[zh_CN\]=' "$DESKTOP"
check grep -qx 'Categories=Office;TextEditor;' "$DESKTOP"
check grep -qx 'MimeType=text/markdown;' "$DESKTOP"
check grep -qx 'Exec=pelleditor %f' "$DESKTOP"
check grep -qx 'Icon=com.tarn-editor.app' "$DESKTOP"
check grep -qx 'StartupWMClass=PellEditor' "$DESKTOP"
check grep -q "<launchable type=\"desktop-id\">$APP_ID.desktop</launchable>" "$META"

# The unpacked executable answers on the headless bridge.
ANSWER="$(printf '%s\n' '{"id":1,"cmd":"plugin:app|version","args":{}}' | "$ROOT/usr/bin/pelleditor" --bridge)"
check grep -q '"id":1,"ok":true,"value":"0.1.3"' <<<"$ANSWER"

# Under a display: the unpacked executable's window carries the WM class the
# desktop entry names.
if [[ -n "${DISPLAY:-}" ]] && command -v xprop >/dev/null; then
  mkdir -p "$OUT/config"
  XDG_CONFIG_HOME="$OUT/config" "$ROOT/usr/bin/pelleditor" >/dev/null 2>&1 &
  app=$!
  wm=""
  for _ in $(seq 1 120); do
    wm="$(xprop -name PellEditor WM_CLASS 2>/dev/null || true)"
    [[ -n "$wm" ]] && break
    sleep 0.5
  done
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  want="$(sed -n 's/^StartupWMClass=//p' "$DESKTOP")"
  check grep -q "\"$want\"\$" <<<"$wm"
fi

exit $fail
