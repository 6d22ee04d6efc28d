#!/usr/bin/env bash
# Builds the benchmarks (Release, build-bench/), makes the INI files, runs
# every measurement and prints a summary. Not part of tools/test.sh.
#
#   bench/run.sh             everything (about 6 minutes)
#   bench/run.sh --profile   also profiles Create on the 12 MB file
#
# Environment: BENCH_REPS (repetitions per benchmark, 5), CRUDINI_SAMPLE
# (crudini calls timed on the small file, 100), CRUDINI_BIG_RUNS (single
# crudini calls timed on the 12 MB file, 3; 0 skips them).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
profile=0
[ "${1:-}" = "--profile" ] && profile=1

tools/deps.sh cmake make g++ libc6-dev pkg-config python3 libbenchmark-dev libinih-dev \
  libsimpleini-dev crudini hyperfine time
[ $profile = 1 ] && { tools/deps.sh linux-perf || tools/deps.sh valgrind; }

build=$root/build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELTPLG_BUILD_BENCH=ON \
  -DVELTPLG_BUILD_TESTS=OFF -DVELTPLG_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
bin=$build/bench
data=$bin/data
out=$bin/results
mkdir -p "$data" "$out"

echo "=== generating files in $data"
"$bin/gen_ini" "$data/big.ini" 20000 25 --reads "$data/big.reads" 10000
"$bin/gen_ini" "$data/s100k.ini" 100000 5
"$bin/gen_ini" "$data/wide.ini" 50 25 --wide 1000 --reads "$data/wide.reads" 10000
ls -l "$data"/*.ini

echo "=== Google Benchmark (through dlopen + GetInterface)"
"$bin/veltplg_bench" --data="$data" --benchmark_repetitions="${BENCH_REPS:-5}" \
  --benchmark_report_aggregates_only=true \
  --benchmark_out="$out/bench.json" --benchmark_out_format=json

echo "=== peak memory (/usr/bin/time -v)"
: >"$out/rss.txt"
for f in big s100k; do
  for mode in none veltplg inih simpleini; do
    kb=$(/usr/bin/time -v "$bin/load_once" $mode "$data/$f.ini" 2>&1 >/dev/null |
      awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}')
    echo "$f $mode $kb" | tee -a "$out/rss.txt"
  done
done

echo "=== crudini --get, one process per read"
sample=$out/wide.sample
head -n "${CRUDINI_SAMPLE:-100}" "$data/wide.reads" >"$sample"
hyperfine --runs 3 --warmup 1 --export-json "$out/crudini_wide.json" \
  "bench/crudini_reads.sh $data/wide.ini $sample"
if [ "${CRUDINI_BIG_RUNS:-3}" -gt 0 ]; then
  head -n 1 "$data/big.reads" >"$out/big.sample"
  hyperfine --runs "${CRUDINI_BIG_RUNS:-3}" --export-json "$out/crudini_big.json" \
    "bench/crudini_reads.sh $data/big.ini $out/big.sample"
fi

if [ $profile = 1 ]; then
  echo "=== profile of Create + Release on big.ini"
  if perf stat -e cpu-clock true >/dev/null 2>&1; then
    # Software clock samples: hardware counters are often missing in VMs.
    perf record -q -e cpu-clock -F 10000 -o "$out/perf.data" "$bin/veltplg_bench" --data="$data" \
      --benchmark_filter='CreateRelease/VeltPlg/big' --benchmark_min_time=3 >/dev/null 2>&1
    { perf report -i "$out/perf.data" --no-children --stdio 2>/dev/null | grep -E '^ +[0-9]' | head -20; } || true
  else
    "$bin/gen_ini" "$data/small.ini" 2000 25
    valgrind --tool=callgrind --callgrind-out-file="$out/callgrind.out" \
      "$bin/load_once" veltplg "$data/small.ini" >/dev/null 2>&1
    { callgrind_annotate "$out/callgrind.out" 2>/dev/null | head -30; } || true
  fi
fi

echo
python3 bench/summary.py "$out" "$data"
