#!/usr/bin/env bash
# velt set against the library's own set and save (bench/lib_set.c: Create,
# WriteString, Release with save) on the 12.9 MB benchmark file, each in a
# fresh process: the time with hyperfine, the peak memory with /usr/bin/time.
# Two files: big.ini as gen_ini writes it (most lines in another spelling
# than a save's, so set's note compares half a million changed lines) and
# save.ini, the same file saved once (the diff is the edited line).
#
#   bench/velt_set.sh        (RUNS: hyperfine runs per command, 30)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh cmake make g++ libc6-dev hyperfine time libbenchmark-dev libinih-dev libsimpleini-dev \
  libglib2.0-dev pkg-config
runs=${RUNS:-30}
cmake --preset release >/dev/null
cmake --build build -j"$(nproc)" --target velt VeltPlg >/dev/null
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVELTPLG_BUILD_BENCH=ON -DVELTPLG_WERROR=ON \
  -DVELTPLG_BUILD_TESTS=OFF -DVELTPLG_BUILD_TOOLS=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" --target gen_ini lib_set >/dev/null
velt=$PWD/build/velt
lib=$PWD/build/libVeltPlg.so
libset=$PWD/build-bench/bench/lib_set
data=$PWD/build-bench/bench/data
mkdir -p "$data"
[ -s "$data/big.ini" ] || build-bench/bench/gen_ini "$data/big.ini" 20000 25 >/dev/null
"$velt" -q dump "$data/big.ini" >"$data/save.ini"
cd "$data"
for file in big.ini save.ini; do
  echo "=== $file ($(stat -c %s "$file") bytes), fresh processes"
  hyperfine -N -w 3 -r "$runs" \
    --prepare "cp $file velt-set.ini" -n "velt set" "$velt -q set velt-set.ini bench k 1" \
    --prepare "cp $file lib-set.ini" -n "library set+save" "$libset $lib lib-set.ini bench k 1"
  for name in velt lib; do
    peak=0
    for _ in 1 2 3 4 5; do
      cp "$file" run.ini
      if [ $name = velt ]; then
        kb=$(/usr/bin/time -f %M "$velt" -q set run.ini bench k 1 2>&1 >/dev/null | tail -1)
      else
        kb=$(/usr/bin/time -f %M "$libset" "$lib" run.ini bench k 1 2>&1 >/dev/null | tail -1)
      fi
      [ "$kb" -gt "$peak" ] && peak=$kb
    done
    awk -v n="$name" -v kb="$peak" -v size="$(stat -c %s "$file")" \
      'BEGIN { printf "%s: peak RSS %d KB, %.2fx the file (the highest of 5 runs)\n", n, kb, kb * 1024 / size }'
  done
done
rm -f velt-set.ini lib-set.ini run.ini
