#!/usr/bin/env python3
"""Fresh-process measurements: one timed operation per new process.

usage: fresh.py --bin DIR --runs N --out FILE.json JOB...

A JOB is MODE:FILE (a load_once mode and a file; the "c-" modes are load_c's,
the same from a C host), or MODE@LIB:FILE to run
it with another build of the plug-in (VELTPLG_PLUGIN=LIB), for before/after
comparisons in the same interleaved rounds. Every round starts one
process per job, in an order that changes from round to round, so that the
peers are interleaved and a busy moment of the machine hits them all alike.
Each process runs under /usr/bin/time -v: load_once prints the time of its
one operation, measured inside the process, and time gives the peak RSS.
The output holds every run; summary.py takes the medians.

--given-back S runs the memory-hungry peers (SimpleIni, then GKeyFile, on
the job's file) before each timed process and then waits S seconds: on a
virtual machine whose balloon reports free memory to its host (free page
reporting, after about 2 s), the memory they gave back is then the host's
again, as it is for most loads of a full bench/run.sh.

--ratio A B (repeatable; A and B are jobs as given) also prints the median
of the per-round ratios of A's time over B's: on a shared machine the two jobs of one round
meet the same load, so this ratio moves less than the ratio of the medians.
"""
import argparse
import json
import os
import random
import re
import subprocess
import sys
import time

parser = argparse.ArgumentParser()
parser.add_argument("--bin", required=True)
parser.add_argument("--runs", type=int, default=7)
parser.add_argument("--out", required=True)
parser.add_argument("--given-back", type=float, default=None, metavar="S")
parser.add_argument("--ratio", nargs=2, action="append", default=[], metavar=("A", "B"))
parser.add_argument("jobs", nargs="+")
args = parser.parse_args()

jobs = [tuple(j.split(":", 1)) for j in args.jobs]
for a, b in args.ratio:
    if a not in args.jobs or b not in args.jobs:
        sys.exit("--ratio %s %s: both must be among the jobs" % (a, b))
runs = {"%s:%s" % j: {"ns": [], "rss_kb": [], "faults": []} for j in jobs}
rng = random.Random(7)
for r in range(args.runs):
    order = list(jobs)
    rng.shuffle(order)
    for job, path in order:
        mode, _, lib = job.partition("@")
        env = dict(os.environ, VELTPLG_PLUGIN=lib) if lib else None
        exe = "/load_c" if mode.startswith("c-") else "/load_once"
        if args.given_back is not None:
            for peer in ("simpleini", "gkeyfile"):
                subprocess.run([args.bin + "/load_once", peer, path], stdout=subprocess.DEVNULL, check=True)
            time.sleep(args.given_back)
        p = subprocess.run(["/usr/bin/time", "-v", args.bin + exe, mode, path],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        ns = re.search(r"ns=(\d+)", p.stdout)
        faults = re.search(r"faults=(\d+)", p.stdout)
        rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", p.stderr)
        if p.returncode != 0 or not ns or not rss:
            sys.exit("load_once %s %s failed: %s" % (job, path, p.stderr.strip()[-300:]))
        run = runs["%s:%s" % (job, path)]
        run["ns"].append(int(ns.group(1)))
        run["rss_kb"].append(int(rss.group(1)))
        run["faults"].append(int(faults.group(1)) if faults else -1)
    print("round %d of %d done" % (r + 1, args.runs), file=sys.stderr)

with open(args.out, "w") as f:
    json.dump({"runs": args.runs, "jobs": runs}, f, indent=1)
for name, run in runs.items():
    ns = sorted(run["ns"])
    print("%-60s median %10.1f us  (min %.1f, max %.1f)" % (name, ns[len(ns) // 2] / 1e3, ns[0] / 1e3, ns[-1] / 1e3))
for a, b in args.ratio:
    per = sorted(x / y for x, y in zip(runs[a]["ns"], runs[b]["ns"]))
    print("%s over %s: per-round ratio, median of %d: %.2f  (min %.2f, max %.2f)" % (
        a, b, len(per), per[len(per) // 2], per[0], per[-1]))
