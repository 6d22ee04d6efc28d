#!/usr/bin/env bash
# Builds and runs every test: the Linux build first, then each stage in
# tools/test.d in name order (each installs what it needs).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh cmake make g++ libc6-dev libgtest-dev libbenchmark-dev locales python3 python3-pip python3-setuptools \
  python3-venv python3-wheel mypy pkgconf groff-base
# The save tests interrupt a host with strace's fault injection, loop-mount
# ext4 images, run as another user (setpriv, unshare) and set capabilities.
tools/deps.sh strace e2fsprogs util-linux mount libcap2-bin
jobs=$(nproc)
# Every build folder of CI is a preset of CMakePresets.json (warnings are errors).
cmake --preset release >/dev/null
cmake --build build -j"$jobs"
ctest --preset release -j"$jobs"
echo "--- linux: ${SECONDS}s so far"
for stage in tools/test.d/*.sh; do
  [ -e "$stage" ] || continue
  echo "=== $(basename "$stage")"
  start=$SECONDS
  bash "$stage"
  # Each stage's wall time, so that CI's budget can be followed stage by stage.
  echo "--- $(basename "$stage"): $((SECONDS - start))s"
done
echo "all test stages passed in ${SECONDS}s"
