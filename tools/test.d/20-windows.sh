#!/usr/bin/env bash
# The 64-bit Windows DLL: cross-built with mingw-w64 from the same sources,
# every test executable run once under Wine by ctest.
set -euo pipefail
cd "$(dirname "$0")/../.."
tools/deps.sh cmake make g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64 googletest locales \
  xvfb xauth

# Wine takes the ANSI code page from the Unix locale it starts under, and
# maps file names through that locale's character set: both locales the
# tests start Wine under must exist, or non-ASCII file names cannot open.
for loc in en_US ja_JP; do
  if ! locale -a 2>/dev/null | grep -qix "$loc.utf-\?8"; then
    if [ "$(id -u)" -ne 0 ]; then
      echo "missing locale $loc.UTF-8 (as root: localedef -i $loc -f UTF-8 $loc.UTF-8)" >&2
      exit 1
    fi
    localedef -i "$loc" -f UTF-8 "$loc.UTF-8"
  fi
done

jobs=$(nproc)
cmake --preset windows >/dev/null
cmake --build build-win -j"$jobs" >/dev/null
ctest --preset windows -j"$jobs"
