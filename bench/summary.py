#!/usr/bin/env python3
"""Prints the summary table of bench/run.sh from its result files.

usage: summary.py RESULTS_DIR DATA_DIR
"""
import json
import os
import sys

results, data = sys.argv[1], sys.argv[2]


def medians():
    with open(os.path.join(results, "bench.json")) as f:
        doc = json.load(f)
    out = {}
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    for b in doc["benchmarks"]:
        if b.get("aggregate_name", "median") != "median":
            continue
        name = b.get("run_name", b["name"]).split("/iterations:")[0]
        out[name] = b["real_time"] * scale[b["time_unit"]]
    return out, doc.get("context", {})


def hyperfine_mean(name):
    path = os.path.join(results, name)
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return json.load(f)["results"][0]["mean"]


def size(name):
    return os.path.getsize(os.path.join(data, name))


def mb(n):
    return "%.1f MB" % (n / 1e6) if n >= 1e6 else "%.0f kB" % (n / 1e3)


def fmt(seconds):
    if seconds >= 7200:
        return "%.1f h" % (seconds / 3600)
    if seconds >= 120:
        return "%.1f min" % (seconds / 60)
    if seconds >= 1:
        return "%.2f s" % seconds
    if seconds >= 1e-3:
        return "%.1f ms" % (seconds * 1e3)
    if seconds >= 1e-6:
        return "%.2f us" % (seconds * 1e6)
    return "%.0f ns" % (seconds * 1e9)


t, context = medians()
rss = {}
with open(os.path.join(results, "rss.txt")) as f:
    for line in f:
        fields = line.split()
        if len(fields) == 3:
            rss[(fields[0], fields[1])] = int(fields[2]) * 1024

cpu = "?"
try:
    with open("/proc/cpuinfo") as f:
        cpu = next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
except (OSError, StopIteration):
    pass
print("machine: %d CPUs (nproc), %s" % (os.cpu_count(), cpu))
print("times are medians of %s repetitions" % os.environ.get("BENCH_REPS", "5"))
print()
rows = []
for f, label in (("big.ini", "12 MB file"), ("s100k.ini", "100,000-section file")):
    v, i = t.get("CreateRelease/VeltPlg/" + f), t.get("CreateRelease/inih/" + f)
    s = t.get("CreateRelease/SimpleIni/" + f)
    if v and i:
        rows.append(("Create+Release, %s (%s)" % (label, mb(size(f))), fmt(v),
                     "inih %s, SimpleIni %s" % (fmt(i), fmt(s) if s else "?"),
                     "%.2fx faster than inih (goal >= 2x)" % (i / v)))
for f, label in (("big", "12 MB file"), ("s100k", "100,000-section file")):
    peak, base = rss.get((f, "veltplg")), rss.get((f, "none"))
    if peak:
        n = size(f + ".ini")
        rows.append(("peak RSS of Create, %s" % label, "%.1f MB" % (peak / 1e6),
                     "inih %.1f MB, SimpleIni %.1f MB, no document %.1f MB" % (
                         rss.get((f, "inih"), 0) / 1e6, rss.get((f, "simpleini"), 0) / 1e6, base / 1e6),
                     "%.2fx the file (%.2fx without the process baseline; goal <= 3x)" % (
                         peak / n, (peak - base) / n)))
for f, label in (("big.ini", "last key of the last section, 12 MB file"),
                 ("wide.ini", "last key of a 1,000-key section")):
    v, s = t.get("GetString/VeltPlg/" + f), t.get("GetString/SimpleIni/" + f)
    if v and s:
        rows.append(("GetString, %s" % label, fmt(v), "SimpleIni GetValue %s" % fmt(s),
                     "%.0fx slower than SimpleIni (linear scan vs its map)" % (v / s)))
for f, label in (("big.ini", "last section of the 12 MB file"), ("wide.ini", "the 1,000-key section")):
    v, s = t.get("WriteStringNewKey/VeltPlg/" + f), t.get("WriteStringNewKey/SimpleIni/" + f)
    if v and s:
        rows.append(("WriteString of a new key, %s" % label, fmt(v), "SimpleIni SetValue %s" % fmt(s), ""))
cw, cb = hyperfine_mean("crudini_wide.json"), hyperfine_mean("crudini_big.json")
sample = sum(1 for _ in open(os.path.join(results, "wide.sample")))
for f, per_call, label in (("wide.ini", cw / sample if cw else None, "%d-call sample" % sample),
                           ("big.ini", cb, "1 call, mean of the runs")):
    v = t.get("MixedReads10k/VeltPlg/" + f)
    if v and per_call:
        rows.append(("10,000 mixed reads after one Create, %s (%s)" % (f, mb(size(f))), fmt(v),
                     "crudini --get %s per call (%s), x10,000 = %s (extrapolated)" % (
                         fmt(per_call), label, fmt(per_call * 1e4)),
                     "%.0fx faster than crudini" % (per_call * 1e4 / v)))
w = max(len(r[0]) for r in rows)
for r in rows:
    print("%-*s  %-10s  %s%s" % (w, r[0], r[1], r[2], ("  => " + r[3]) if r[3] else ""))
