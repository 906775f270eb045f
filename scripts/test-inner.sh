#!/usr/bin/env bash
# Runs inside Xvfb and a private D-Bus session (see test.sh).
set -uo pipefail
cd "$(dirname "$0")/.."
echo -n pell-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
export PELL_REQUIRE_KEYRING=1

status=0
step() {
  echo "== $1"
  shift
  "$@" || status=1
}

step "page lint" bash -c 'cd page && npm run --silent lint'
step "page formatting" bash -c 'cd page && npx prettier --check . >/dev/null || { npx prettier --list-different .; exit 1; }'
step "host include rules" bash scripts/check-includes.sh
step "host formatting" bash -c 'git ls-files "host/*.cpp" "host/*.hpp" | xargs clang-format --dry-run -Werror'
step "page unit tests" bash -c 'cd page && npx vitest run'
step "host tests" ctest --test-dir build --output-on-failure -j2
step "Debian package" bash scripts/package-test.sh build
step "host tests (address and undefined-behaviour sanitizers)" \
  env ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build-asan --output-on-failure -j2
step "end-to-end tests in the real window" \
  bash -c 'cd page && PELL_EXECUTABLE="$PWD/../build/pelleditor" npx vitest run -c vitest.e2e.config.ts'

if ((status)); then echo "== some tests failed"; else echo "== all tests passed"; fi
exit $status
