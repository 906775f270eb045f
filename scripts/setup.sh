#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks (as root), then the page's npm
# packages from the committed lock file.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake pkg-config g++ libgtest-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  libsecret-1-dev gnome-keyring libsecret-tools dbus dbus-x11
  nlohmann-json3-dev libcurl4-openssl-dev libsodium-dev libbrotli-dev libicu-dev
  minisign desktop-file-utils appstream dpkg-dev file x11-utils
  xvfb xauth xclip nodejs npm
  fonts-wqy-microhei clang-format ccache
)

missing=()
for pkg in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
# Node.js may come from elsewhere than Debian; only ask apt for it when absent.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for pkg in "${missing[@]}"; do [[ "$pkg" == nodejs || "$pkg" == npm ]] || filtered+=("$pkg"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi
if ((${#missing[@]})); then
  echo "== installing: ${missing[*]}"
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [[ ! -d page/node_modules ]] || [[ page/package-lock.json -nt page/node_modules/.package-lock.json ]]; then
  echo "== npm ci"
  (cd page && npm ci --no-audit --no-fund)
fi
