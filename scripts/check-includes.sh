#!/usr/bin/env bash
# The product library and the neutral shell include no platform header: only
# host/shell/linux/ and host/shell/gtk/ (the backends) may. Also nothing
# outside them includes a backend's own headers.
set -uo pipefail
cd "$(dirname "$0")/.."
system='#include <(sys/|linux/|unistd\.h|fcntl\.h|dirent\.h|poll\.h|spawn\.h|signal\.h|pwd\.h|termios\.h|pthread\.h|dlfcn\.h|errno\.h|syscall\.h|gtk|gdk|glib|gio/|jsc/|webkit|libsecret|windows\.h|CoreFoundation|Cocoa|AppKit)'
backend='#include "([^"]*/)?(gtk|linux)/'
files=$(git ls-files 'host/src/*.cpp' 'host/src/*.hpp' 'host/shell/*.cpp' 'host/shell/*.hpp' |
  grep -vE '^host/shell/(gtk|linux)/')
found=$(echo "$files" | xargs grep -nE "$system|$backend" || true)
if [[ -n "$found" ]]; then
  echo "platform headers outside host/shell/linux and host/shell/gtk:"
  echo "$found"
  exit 1
fi
echo "include rules hold ($(echo "$files" | wc -l) files)"
