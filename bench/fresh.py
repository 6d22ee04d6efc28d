#!/usr/bin/env python3
"""Fresh-process measurements: one timed operation per new process.

usage: fresh.py --bin DIR --runs N --out FILE.json JOB...

A JOB is MODE:FILE (a load_once mode and a file). Every round starts one
process per job, in an order that changes from round to round, so that the
peers are interleaved and a busy moment of the machine hits them all alike.
Each process runs under /usr/bin/time -v: load_once prints the time of its
one operation, measured inside the process, and time gives the peak RSS.
The output holds every run; summary.py takes the medians.
"""
import argparse
import json
import random
import re
import subprocess
import sys

parser = argparse.ArgumentParser()
parser.add_argument("--bin", required=True)
parser.add_argument("--runs", type=int, default=7)
parser.add_argument("--out", required=True)
parser.add_argument("jobs", nargs="+")
args = parser.parse_args()

jobs = [tuple(j.split(":", 1)) for j in args.jobs]
runs = {"%s:%s" % j: {"ns": [], "rss_kb": []} for j in jobs}
rng = random.Random(7)
for r in range(args.runs):
    order = list(jobs)
    rng.shuffle(order)
    for mode, path in order:
        p = subprocess.run(["/usr/bin/time", "-v", args.bin + "/load_once", mode, path],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        ns = re.search(r"ns=(\d+)", p.stdout)
        rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", p.stderr)
        if p.returncode != 0 or not ns or not rss:
            sys.exit("load_once %s %s failed: %s" % (mode, path, p.stderr.strip()[-300:]))
        runs["%s:%s" % (mode, path)]["ns"].append(int(ns.group(1)))
        runs["%s:%s" % (mode, path)]["rss_kb"].append(int(rss.group(1)))
    print("round %d of %d done" % (r + 1, args.runs), file=sys.stderr)

with open(args.out, "w") as f:
    json.dump({"runs": args.runs, "jobs": runs}, f, indent=1)
