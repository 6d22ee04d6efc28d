#!/usr/bin/env bash
# Builds the benchmarks (Release, build-bench/), makes the INI files, runs
# every measurement, prints a summary and draws bench/throughput.png.
# Not part of tools/test.sh: these are measurements, not tests.
#
#   bench/run.sh             everything (about 8 minutes)
#   bench/run.sh --profile   also profiles Create on the 12 MB file
#
# Environment: FRESH_RUNS (new processes per fresh-process measurement, 7),
# BENCH_REPS (warm-loop repetitions per benchmark, 5), PERCALL_CAP (seconds
# a per-call measurement may take before it stops, 10), CRUDINI_SAMPLE
# (crudini calls timed on the small file, 100), CRUDINI_BIG_RUNS (single
# crudini calls timed on the 12 MB file, 1; 0 skips them).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
profile=0
[ "${1:-}" = "--profile" ] && profile=1

tools/deps.sh cmake make g++ libc6-dev pkg-config python3 libbenchmark-dev libinih-dev \
  libsimpleini-dev libglib2.0-dev crudini hyperfine time gnuplot-nox
[ $profile = 1 ] && { tools/deps.sh linux-perf || tools/deps.sh valgrind; }

build=$root/build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELTPLG_BUILD_BENCH=ON -DVELTPLG_WERROR=ON \
  -DVELTPLG_BUILD_TESTS=OFF -DVELTPLG_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
bin=$build/bench
data=$bin/data
out=$bin/results
mkdir -p "$data" "$out"

echo "=== generating files in $data"
gen=$bin/gen_ini
"$gen" "$data/big.ini" 20000 25 --reads "$data/big.reads" 10000 --all-keys "$data/big.keys"
"$gen" "$data/s100k.ini" 100000 5
"$gen" "$data/wide.ini" 50 25 --wide 1000 --reads "$data/wide.reads" 10000
cp examples/app.ini "$data/app.ini"
# Shapes, each about 12 MB.
"$gen" "$data/shape-small-sections.ini" 300000 1
"$gen" "$data/shape-huge-sections.ini" 4 125000
"$gen" "$data/shape-long-values.ini" 2000 10 --value-len 600
"$gen" "$data/shape-comments.ini" 4000 25 --comments 3
"$gen" "$data/shape-blank-lines.ini" 10 25 --blank-flood 12000000
# Sizes for the chart: 1 to 100,000 sections of 25 keys (2.7 kB to 65 MB).
sizes=""
for n in 1 8 64 512 4096 100000; do
  "$gen" "$data/size-$n.ini" $n 25
  sizes="$sizes size-$n.ini"
done
# Per-call files: 1 thousand and 1 million items.
"$gen" "$data/pc1k.ini" 40 25 --all-keys "$data/pc1k.keys"
"$gen" "$data/pc1m.ini" 40000 25 --all-keys "$data/pc1m.keys"
"$gen" "$data/one1k.ini" 1 1000
"$gen" "$data/one1m.ini" 1 1000000
"$gen" "$data/s1m.ini" 1000000 1
"$gen" "$data/huge.ini" 4 125000 --all-keys "$data/huge.keys"
"$gen" "$data/same1m.ini" 1000000 1 --one-name same
"$gen" "$data/small.ini" 300000 1 --all-keys "$data/small.keys"
# GKeyFile rejects ";" comment lines: it reads a twin with "#" in their place.
for f in "$data"/*.ini; do sed 's/^;/#/' "$f" >"$f.hash"; done
ls -l "$data"/*.ini

loads="app.ini $sizes big.ini s100k.ini shape-small-sections.ini shape-huge-sections.ini
  shape-long-values.ini shape-comments.ini shape-blank-lines.ini"

echo "=== fresh process: one operation per new process, ${FRESH_RUNS:-7} runs, peers interleaved"
# A save writes the text as the plug-in renders it (blank lines as " ", no
# blanks around "="); one untimed save first, so that both save modes then
# write the same 12 MB of bytes in every round.
cp "$data/big.ini" "$data/save.ini"
"$bin/load_once" veltplg-save "$data/save.ini" >/dev/null
cp "$data/save.ini" "$data/saved-once.ini"
jobs="none:$data/app.ini veltplg-save:$data/save.ini veltplg-release:$data/save.ini write-rename:$data/save.ini"
for f in $loads; do
  for mode in veltplg inih simpleini gkeyfile memchr; do jobs="$jobs $mode:$data/$f"; done
done
# shellcheck disable=SC2086
python3 bench/fresh.py --bin "$bin" --runs "${FRESH_RUNS:-7}" --out "$out/fresh.json" $jobs
cmp -s "$data/saved-once.ini" "$data/save.ini" || echo "note: a second save changed the bytes of save.ini"

echo "=== warm loop: Google Benchmark, every operation repeated in one process"
"$bin/veltplg_bench" --data="$data" --benchmark_repetitions="${BENCH_REPS:-5}" \
  --benchmark_report_aggregates_only=true \
  --benchmark_out="$out/bench.json" --benchmark_out_format=json

echo "=== per call, at 1 thousand and 1 million items (cap ${PERCALL_CAP:-10} s a measurement)"
"$bin/percall" --data="$data" --cap="${PERCALL_CAP:-10}" --json="$out/percall.json"

echo "=== crudini --get, one process per read"
sample=$out/wide.sample
head -n "${CRUDINI_SAMPLE:-100}" "$data/wide.reads" >"$sample"
hyperfine --runs 3 --warmup 1 --export-json "$out/crudini_wide.json" \
  "bench/crudini_reads.sh $data/wide.ini $sample"
if [ "${CRUDINI_BIG_RUNS:-1}" -gt 0 ]; then
  head -n 1 "$data/big.reads" >"$out/big.sample"
  hyperfine --runs "${CRUDINI_BIG_RUNS:-1}" --export-json "$out/crudini_big.json" \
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
python3 bench/summary.py "$out" "$data" | tee "$out/summary.txt"
gnuplot -e "datafile='$out/throughput.dat'; outfile='$root/bench/throughput.png'" bench/throughput.gp
echo "chart: bench/throughput.png"
