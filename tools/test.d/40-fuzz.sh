#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs both for a bounded time on a copy
# of the seed corpus, each twice at once: in the C locale and in a Shift-JIS
# locale, where the documents take the double-byte paths of the text rules
# and the loader. A crash, a failed check or a leak fails the run; the input
# that caused it is kept in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/../.."
tools/deps.sh cmake make clang-14 libclang-rt-14-dev locales
seconds=60

cmake --preset fuzz >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target veltplg_fuzz_render veltplg_fuzz_slots >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The Shift-JIS locale, made into the build tree (no root needed); localedef
# exits with 1 for SHIFT_JIS (the map is not ASCII compatible) but makes it.
locales=build-fuzz/locale
mkdir -p "$locales/ja_JP.SJIS"
[ -e "$locales/ja_JP.SJIS/LC_CTYPE" ] || localedef --no-archive -c -f SHIFT_JIS -i ja_JP "$locales/ja_JP.SJIS" >/dev/null 2>&1 || true
[ -e "$locales/ja_JP.SJIS/LC_CTYPE" ] || { echo "fuzz: localedef could not make ja_JP.SJIS" >&2; exit 1; }

mkdir -p build-fuzz/findings
runs="render:C slots:C render:sjis slots:sjis"
for run in $runs; do
  name=${run%%:*} locale=${run#*:}
  mkdir -p "$work/$run"
  cp fuzz/corpus/"$name"/* examples/app.ini "$work/$run/"
  if [ "$locale" = sjis ]; then env=(LOCPATH="$PWD/$locales" LC_ALL=ja_JP.SJIS); else env=(LC_ALL=C); fi
  (
    rc=0
    env "${env[@]}" build-fuzz/veltplg_fuzz_"$name" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
      -artifact_prefix="build-fuzz/findings/$name-$locale-" "$work/$run" >"$work/$run.log" 2>&1 || rc=$?
    echo "$rc" >"$work/$run.rc"
  ) &
done
wait

failed=0
for run in $runs; do
  name=${run%%:*} locale=${run#*:}
  rc=$(cat "$work/$run.rc")
  execs=$(grep -o 'number_of_executed_units: [0-9]*' "$work/$run.log" | grep -o '[0-9]*$' || echo "?")
  page=$(grep -o -m1 '[a-z-]* code page' "$work/$run.log" || echo "no code page reported")
  echo "fuzz $name ($locale locale, $page): $execs executions in ${seconds}s, exit $rc"
  want="single-byte code page"
  [ "$locale" = sjis ] && want="double-byte code page"
  if [ "$page" != "$want" ]; then
    echo "fuzz $name: the $locale run did not get a $want" >&2
    failed=1
  fi
  if [ "$rc" != 0 ]; then
    failed=1
    tail -n 60 "$work/$run.log"
  fi
done
exit "$failed"
