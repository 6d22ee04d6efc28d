#!/usr/bin/env bash
# The whole suite under AddressSanitizer + UndefinedBehaviorSanitizer (any
# report fails the run; LeakSanitizer, part of ASan here, fails it on a leak
# at the exit of every test program), then the threads test under
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/../.."
tools/deps.sh cmake make g++ libc6-dev libgtest-dev
jobs=$(nproc)

# The flags and the sanitizers' options are in the presets (CMakePresets.json).
cmake --preset sanitizers >/dev/null
cmake --build build-asan -j"$jobs" >/dev/null
ctest --preset sanitizers -j"$jobs"

cmake --preset tsan >/dev/null
# The threads case alone (veltplg_threads: the e2e suite's threads_test.cpp).
cmake --build build-tsan -j"$jobs" --target veltplg_threads >/dev/null
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build-tsan/veltplg_threads --gtest_filter='Threads.*'
