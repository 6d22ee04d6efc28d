#!/usr/bin/env bash
# Builds the plug-in and its command-line host and runs them on examples/app.ini.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh cmake make g++ libc6-dev
cmake --preset release -DVELTPLG_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
if [ -x tools/demo.sh ]; then
  exec tools/demo.sh build
fi
./build/print_ini ./build/libVeltPlg.so examples/app.ini
