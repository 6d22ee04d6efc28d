#!/usr/bin/env python3
"""Prints the summary tables of bench/run.sh from its result files, and
writes throughput.dat (the data of the chart) into RESULTS_DIR.

usage: summary.py RESULTS_DIR DATA_DIR

Fresh process: one operation per new process (fresh.json, medians).
Warm loop: Google Benchmark repeating the operation in one process
(bench.json, medians). Per call: percall.json.
"""
import json
import os
import statistics
import sys

results, data = sys.argv[1], os.path.abspath(sys.argv[2])
PEERS = ["veltplg", "inih", "simpleini", "gkeyfile", "memchr"]
LABEL = {"veltplg": "VeltPlg", "inih": "inih", "simpleini": "SimpleIni", "gkeyfile": "GKeyFile",
         "memchr": "read+memchr"}


def load(name):
    path = os.path.join(results, name)
    if not os.path.exists(path):
        return None
    with open(path) as f:
        if name.endswith(".jsonl") or name == "percall.json":
            return [json.loads(l) for l in f if l.strip()]
        return json.load(f)


def size(name):
    return os.path.getsize(os.path.join(data, name))


def fmt(seconds):
    if seconds is None:
        return "?"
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


def mb(n):
    if n >= 1e6:
        return "%.1f MB" % (n / 1e6)
    if n >= 1e3:
        return "%.1f kB" % (n / 1e3)
    return "%d B" % n


# ---- fresh process ----
fresh = load("fresh.json") or {"jobs": {}, "runs": 0}


def fresh_time(mode, f):
    j = fresh["jobs"].get("%s:%s" % (mode, os.path.join(data, f)))
    return statistics.median(j["ns"]) * 1e-9 if j else None


def fresh_range(mode, f):
    j = fresh["jobs"].get("%s:%s" % (mode, os.path.join(data, f)))
    return "%s to %s" % (fmt(min(j["ns"]) * 1e-9), fmt(max(j["ns"]) * 1e-9)) if j else "?"


def fresh_rss(mode, f):
    j = fresh["jobs"].get("%s:%s" % (mode, os.path.join(data, f)))
    return statistics.median(j["rss_kb"]) * 1024 if j else None


# ---- warm loop ----
warm = {}
bench = load("bench.json")
if bench:
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    for b in bench["benchmarks"]:
        if b.get("aggregate_name", "median") != "median":
            continue
        name = b.get("run_name", b["name"]).split("/iterations:")[0]
        warm[name] = b["real_time"] * scale[b["time_unit"]]


def warm_time(mode, f):
    return warm.get("CreateRelease/%s/%s" % (LABEL[mode], f))


percall = {r["name"]: r for r in (load("percall.json") or [])}

cpu = "?"
try:
    with open("/proc/cpuinfo") as fh:
        cpu = next(l.split(":", 1)[1].strip() for l in fh if l.startswith("model name"))
except (OSError, StopIteration):
    pass
print("machine: %d CPUs (nproc), %s; load average now %.1f" % (os.cpu_count(), cpu, os.getloadavg()[0]))
print("fresh process: median of %d new processes per cell; warm loop: median of %s repetitions" % (
    fresh.get("runs", 0), os.environ.get("BENCH_REPS", "5")))

loads = [f for f in ["app.ini"] + ["size-%d.ini" % n for n in (1, 8, 64, 512, 4096, 100000)] +
         ["big.ini", "s100k.ini", "shape-small-sections.ini", "shape-huge-sections.ini", "shape-long-values.ini",
          "shape-comments.ini", "shape-blank-lines.ini"] if os.path.exists(os.path.join(data, f))]


def table(title, timer):
    print()
    print("**%s**" % title)
    print()
    print("| file | size | " + " | ".join(LABEL[p] for p in PEERS) + " | VeltPlg vs inih | VeltPlg / read+memchr |")
    print("|---|---:|" + "---:|" * (len(PEERS) + 2))
    for f in loads:
        t = {p: timer(p, f) for p in PEERS}
        if t["veltplg"] is None:
            continue
        vs = "%.2fx faster" % (t["inih"] / t["veltplg"]) if t["inih"] else "?"
        if t["inih"] and t["inih"] < t["veltplg"]:
            vs = "%.2fx slower" % (t["veltplg"] / t["inih"])
        lim = "%.2fx" % (t["veltplg"] / t["memchr"]) if t["memchr"] else "?"
        print("| %s | %s | %s | %s | %s |" % (f, mb(size(f)), " | ".join(fmt(t[p]) for p in PEERS), vs, lim))


table("Load (Create+Release; peers: their whole load), FRESH PROCESS, median time:", fresh_time)
table("Load, WARM LOOP (Google Benchmark, one process), median time:", warm_time)

print()
base = fresh_rss("none", "app.ini")
print("**Peak RSS of the fresh-process load (/usr/bin/time -v), MB and times the file size.** "
      "Process baseline (plug-in loaded, no document): %s." % ("%.1f MB" % (base / 1e6) if base else "?"))
print()
print("| file | size | " + " | ".join(LABEL[p] for p in PEERS) + " |")
print("|---|---:|" + "---:|" * len(PEERS))
for f in loads:
    if size(f) < 1e6:
        continue
    cells = []
    for p in PEERS:
        r = fresh_rss(p, f)
        cells.append("%.1f MB (%.2fx)" % (r / 1e6, r / size(f)) if r else "?")
    print("| %s | %s | %s |" % (f, mb(size(f)), " | ".join(cells)))

save, wr = fresh_time("veltplg-save", "save.ini"), fresh_time("write-rename", "save.ini")
release = fresh_time("veltplg-release", "save.ini")
if save and wr:
    print()
    print("**Save** of the 12 MB file, fresh process: Release(h, 1) %s; one write+fsync+rename of the same bytes %s: %.2fx"
          % (fmt(save), fmt(wr), save / wr))
    if release:
        print("(Release(h, 0) of the same document, the teardown inside Release(h, 1): %s)" % fmt(release))
wsave, wwr = warm.get("Save/VeltPlg/save.ini"), warm.get("Save/write+fsync+rename/save.ini")
if wsave and wwr:
    print("**Save**, warm loop: Release(h, 1) %s; write+fsync+rename %s: %.2fx; Release(h, 0) %s; SaveToBuffer %s"
          % (fmt(wsave), fmt(wwr), wsave / wwr, fmt(warm.get("Save/VeltPlg-release-only/save.ini")),
             fmt(warm.get("Save/VeltPlg-SaveToBuffer/save.ini"))))

if percall:
    print()
    print("**Per call** (percall, cap %s): per call = time of the calls that ran / their number; "
          "first/last = mean of the first and of the last 1,000 calls." % (os.environ.get("PERCALL_CAP", "10") + " s"))
    print()
    print("| measurement | calls run | total | per call | first 1k | last 1k |")
    print("|---|---:|---:|---:|---:|---:|")
    for name, r in percall.items():
        if "first_tenth" in r:
            # The first and the last tenth of a run reported above it.
            longest = "; the longest call %s" % fmt(r["longest"]) if "longest" in r else ""
            print("| %s | | | first tenth %s, last tenth %s: %.2fx%s | | |"
                  % (name, fmt(r["first_tenth"]), fmt(r["last_tenth"]),
                     r["last_tenth"] / r["first_tenth"] if r["first_tenth"] else 0.0, longest))
            continue
        if "done" not in r:
            print("| %s | | | %s (median) | | |" % (name, fmt(r["per_call"])))
            continue
        runs = "%d of %d%s" % (r["done"], r["total"], " **capped**" if r["capped"] else "")
        print("| %s | %s | %s | %s | %s | %s |" % (name, runs, fmt(r["seconds"]), fmt(r["per_call"]),
                                                   fmt(r["first"]), fmt(r["last"])))

# ---- the chart's data: throughput of the fresh-process load against size ----
chart = sorted((f for f in loads if f == "app.ini" or f.startswith("size-") or f == "big.ini"), key=size)
with open(os.path.join(results, "throughput.dat"), "w") as out:
    out.write("# size_bytes " + " ".join(LABEL[p] for p in PEERS) + "  (MB/s, fresh process, median)\n")
    for f in chart:
        cells = []
        for p in PEERS:
            t = fresh_time(p, f)
            cells.append("%.3f" % (size(f) / t / 1e6) if t else "NaN")
        out.write("%d %s  # %s\n" % (size(f), " ".join(cells), f))

# ---- crudini ----
def hyperfine_mean(name):
    d = load(name)
    return d["results"][0]["mean"] if d else None


cw, cb = hyperfine_mean("crudini_wide.json"), hyperfine_mean("crudini_big.json")
sample_path = os.path.join(results, "wide.sample")
if cw and os.path.exists(sample_path):
    sample = sum(1 for _ in open(sample_path))
    print()
    for f, per_call, label in (("wide.ini", cw / sample, "%d-call sample" % sample), ("big.ini", cb, "1 call")):
        v = warm.get("MixedReads10k/VeltPlg/" + f)
        if v and per_call:
            print("- 10,000 mixed reads after one Create, %s: VeltPlg %s (warm loop); crudini --get %s per call (%s), "
                  "x10,000 = %s (extrapolated): %.0fx" % (f, fmt(v), fmt(per_call), label, fmt(per_call * 1e4),
                                                          per_call * 1e4 / v))


# ---- the goals of the performance issue, filled in ----
def pc(name):
    return percall.get(name)


def run_text(r, linear=False):
    """A per-call run: its total when it finished, else what ran and an estimate."""
    if r is None:
        return "?"
    if "done" not in r:
        return fmt(r["per_call"])
    if not r["capped"]:
        return "%s (%s a call)" % (fmt(r["seconds"]), fmt(r["per_call"]))
    # A capped run: a flat cost extrapolates linearly; one that grows with the
    # document (its last calls slower than its first) as the square.
    grows = not linear and r["last"] > 2 * r["first"]
    est = r["seconds"] * (r["total"] / r["done"]) ** (2 if grows else 1)
    return "**capped**: %d of %d calls in %s (%s a call first, %s last); all ≈ %s (extrapolated%s)" % (
        r["done"], r["total"], fmt(r["seconds"]), fmt(r["first"]), fmt(r["last"]), fmt(est),
        ", growing" if grows else "")


def ratio(a, b):
    return "%.2fx" % (a / b) if a and b else "?"


print()
print("**Against the goals** (fresh = fresh process, warm = warm loop):")
print()
print("| what | VeltPlg | peers, limit | goal |")
print("|---|---|---|---|")
v, i, m = fresh_time("veltplg", "big.ini"), fresh_time("inih", "big.ini"), fresh_time("memchr", "big.ini")
wv, wi, wm = warm_time("veltplg", "big.ini"), warm_time("inih", "big.ini"), warm_time("memchr", "big.ini")
print("| load, 12.9 MB | fresh %s (runs: %s): %s faster than inih, %s read+memchr; warm %s: %s faster than inih "
      "| fresh: inih %s (%s), SimpleIni %s, GKeyFile %s, read+memchr %s; warm: inih %s, read+memchr %s "
      "| >= 3x faster than inih; <= 2x read+memchr |" % (
          fmt(v), fresh_range("veltplg", "big.ini"), ratio(i, v), ratio(v, m), fmt(wv), ratio(wi, wv), fmt(i),
          fresh_range("inih", "big.ini"),
                         fmt(fresh_time("simpleini", "big.ini")), fmt(fresh_time("gkeyfile", "big.ini")), fmt(m),
                         fmt(wi), fmt(wm)))
print("| load, 0.5 kB (app.ini), Create+Release | warm %s; fresh %s (runs: %s) | warm: inih %s, SimpleIni %s, "
      "GKeyFile %s, read+memchr %s; fresh: inih %s, SimpleIni %s, read+memchr %s | at or below inih |" % (
          fmt(warm_time("veltplg", "app.ini")), fmt(fresh_time("veltplg", "app.ini")),
          fresh_range("veltplg", "app.ini"),
          fmt(warm_time("inih", "app.ini")), fmt(warm_time("simpleini", "app.ini")),
          fmt(warm_time("gkeyfile", "app.ini")), fmt(warm_time("memchr", "app.ini")),
          fmt(fresh_time("inih", "app.ini")), fmt(fresh_time("simpleini", "app.ini")),
          fmt(fresh_time("memchr", "app.ini"))))
for label, sfx in (("500,000 keys of the 12 MB file", "12MB"), ("1 million keys", "1M"), ("1 thousand keys", "1k")):
    print("| read every key once by name (GetString), %s, file order | %s | SimpleIni %s; GKeyFile %s | >= 2x faster "
          "than SimpleIni |" % (label, run_text(pc("read every key by name, file order/VeltPlg/" + sfx)),
                                run_text(pc("read every key by name, file order/SimpleIni/" + sfx)),
                                run_text(pc("read every key by name, file order/GKeyFile/" + sfx))))
print("| GetString, last key of the last section: 12 MB / 1 thousand / 1 million keys | %s |"
      " SimpleIni %s; GKeyFile %s | <= 0.5 us |" % (
          " / ".join(fmt((pc("GetString last key/VeltPlg/" + s) or {}).get("per_call")) for s in ("12MB", "1k", "1M")),
          " / ".join(fmt((pc("GetValue last key/SimpleIni/" + s) or {}).get("per_call")) for s in ("12MB", "1k", "1M")),
          " / ".join(fmt((pc("get_value last key/GKeyFile/" + s) or {}).get("per_call")) for s in ("12MB", "1k", "1M"))))
for what, vn, sn, gn, goal in (
        ("WriteString of new keys into one section", "WriteString new keys, one section/VeltPlg/",
         "SetValue new keys, one section/SimpleIni/", "set_value new keys, one group/GKeyFile/",
         "flat; 1 million new keys in <= 2 s"),
        ("WriteString adding a new section each call", "WriteString new section each call/VeltPlg/",
         "SetValue new section each call/SimpleIni/", "set_value new group each call/GKeyFile/", "flat")):
    for sfx, n in (("1k", "1 thousand"), ("1M", "1 million")):
        print("| %s, %s calls | %s | SimpleIni %s; GKeyFile %s | %s |" % (
            what, n, run_text(pc(vn + sfx)), run_text(pc(sn + sfx)), run_text(pc(gn + sfx)), goal))
print("| 100,000 new sections x 10 keys (1 million WriteString) | %s | SimpleIni %s | <= 2 s |" % (
    run_text(pc("WriteString 100,000 sections x 10 keys/VeltPlg")),
    run_text(pc("WriteString 100,000 sections x 10 keys/SimpleIni"))))
for sfx, n in (("1k", "1 thousand"), ("1M", "1 million")):
    print("| SetValue inserting 1,000 keys into a section of %s items | %s | SimpleIni %s | flat |" % (
        n, run_text(pc("SetValue inserting, 1,000 calls/VeltPlg/" + sfx)),
        run_text(pc("SetValue inserting, 1,000 calls/SimpleIni/" + sfx))))
for sfx, n in (("1k", "40 sections x 25 keys"), ("1M", "40,000 sections x 25 keys"), ("1M sections", "1 million sections")):
    print("| listing by index (GetSectionName, GetKeyCount, every GetKeyName), %s; calls = sections | %s | | "
          "1 million sections in <= 1 s |" % (n, run_text(pc("listing by index, per section/VeltPlg/" + sfx))))
if save and wr:
    print("| Save (Release with save), 12 MB | fresh %s: %s one write+fsync+rename | write+fsync+rename of the same "
          "bytes %s | <= 1.5x |" % (fmt(save), ratio(save, wr), fmt(wr)))
cells = []
for f in loads:
    r = fresh_rss("veltplg", f)
    if r and size(f) >= 1e6:
        cells.append("%s %.2fx" % (f, r / size(f)))
blank = fresh_rss("veltplg", "shape-blank-lines.ini")
per_line = ""
if blank and base:
    with open(os.path.join(data, "shape-blank-lines.ini"), "rb") as fh:
        lines = fh.read().count(b"\n")
    per_line = "; blank-line flood: %.0f bytes a line beyond the file and the baseline" % (
        (blank - base - size("shape-blank-lines.ini")) / lines)
print("| peak RSS / file size (fresh, /usr/bin/time -v) | %s%s | SimpleIni %s, GKeyFile %s on big.ini | <= 2.5x on "
      "every realistic shape; <= 16 bytes a line beyond the file for the worst |" % (
          "; ".join(cells), per_line, ratio(fresh_rss("simpleini", "big.ini"), size("big.ini")),
          ratio(fresh_rss("gkeyfile", "big.ini"), size("big.ini"))))
