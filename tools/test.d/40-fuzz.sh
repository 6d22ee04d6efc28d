#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs both at once for a bounded time on
# a copy of the seed corpus. A crash, a failed check or a leak fails the run;
# the input that caused it is kept in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/../.."
tools/deps.sh cmake make clang-14 libclang-rt-14-dev
seconds=60

cmake --preset fuzz >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target veltplg_fuzz_render veltplg_fuzz_slots >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p build-fuzz/findings
for name in render slots; do
  mkdir -p "$work/$name"
  cp fuzz/corpus/"$name"/* examples/app.ini "$work/$name/"
  (
    rc=0
    build-fuzz/veltplg_fuzz_"$name" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
      -artifact_prefix="build-fuzz/findings/$name-" "$work/$name" >"$work/$name.log" 2>&1 || rc=$?
    echo "$rc" >"$work/$name.rc"
  ) &
done
wait

failed=0
for name in render slots; do
  rc=$(cat "$work/$name.rc")
  runs=$(grep -o 'number_of_executed_units: [0-9]*' "$work/$name.log" | grep -o '[0-9]*$' || echo "?")
  echo "fuzz $name: $runs executions in ${seconds}s, exit $rc"
  if [ "$rc" != 0 ]; then
    failed=1
    tail -n 60 "$work/$name.log"
  fi
done
exit "$failed"
