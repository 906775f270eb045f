#!/usr/bin/env bash
# Prints the CMake flags that put ccache in front of the compilers when it is
# installed, so repeated builds on one machine reuse earlier work.
if command -v ccache >/dev/null; then
  echo "-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
fi
