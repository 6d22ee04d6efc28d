#!/usr/bin/env bash
# Renders each manual page given with groff's man macros, every warning on,
# and fails on any message groff gives. Exit 77 (skipped) without groff.
set -uo pipefail
command -v groff >/dev/null || { echo "groff not found: the manual pages were not rendered"; exit 77; }
for page in "$@"; do
  err=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || { echo "FAILED: groff on $page: $err" >&2; exit 1; }
  [ -z "$err" ] || { echo "FAILED: groff on $page warns:" >&2; echo "$err" >&2; exit 1; }
  echo "$page: rendered, no warning"
done
