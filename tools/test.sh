#!/usr/bin/env bash
# Builds and runs every test: the Linux build first, then each stage in
# tools/test.d in name order (each installs what it needs).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh cmake make g++ libc6-dev libgtest-dev libbenchmark-dev locales python3 python3-pip python3-setuptools pkgconf
# The save tests interrupt a host with strace's fault injection, loop-mount
# ext4 images, run as another user (setpriv, unshare) and set capabilities.
tools/deps.sh strace e2fsprogs util-linux mount libcap2-bin
jobs=$(nproc)
# Every build folder of CI is a preset of CMakePresets.json (warnings are errors).
cmake --preset release >/dev/null
cmake --build build -j"$jobs"
ctest --preset release -j"$jobs"
for stage in tools/test.d/*.sh; do
  [ -e "$stage" ] || continue
  echo "=== $(basename "$stage")"
  bash "$stage"
done
echo "all test stages passed"
