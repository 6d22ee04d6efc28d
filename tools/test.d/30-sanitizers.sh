#!/usr/bin/env bash
# The whole suite under AddressSanitizer + UndefinedBehaviorSanitizer (any
# report fails the run; LeakSanitizer, part of ASan here, fails it on a leak
# at the exit of every test program), then the threads test under
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/../.."
tools/deps.sh cmake make g++ libc6-dev libgtest-dev
jobs=$(nproc)

san="-O1 -g1 -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_C_FLAGS="$san" -DCMAKE_CXX_FLAGS="$san" \
  -DCMAKE_EXE_LINKER_FLAGS="$san" -DCMAKE_SHARED_LINKER_FLAGS="$san" >/dev/null
cmake --build build-asan -j"$jobs" >/dev/null
(cd build-asan &&
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j"$jobs")

tsan="-O1 -g1 -fsanitize=thread -fno-omit-frame-pointer"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_C_FLAGS="$tsan" -DCMAKE_CXX_FLAGS="$tsan" \
  -DCMAKE_EXE_LINKER_FLAGS="$tsan" -DCMAKE_SHARED_LINKER_FLAGS="$tsan" >/dev/null
cmake --build build-tsan -j"$jobs" --target veltplg_e2e >/dev/null
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build-tsan/veltplg_e2e --gtest_filter='Threads.*'
