#!/usr/bin/env bash
# The lines a change touches follow .clang-format (clang-format 14): git
# clang-format over the diff from where the change began, the merge base
# with origin/main (else with main, else the first parent). A base of HEAD
# itself (a clone of main as it stands) leaves nothing to check, and neither
# does a tree outside git. FORMAT_BASE=REV names another base, e.g. to check
# a whole branch before it is merged: FORMAT_BASE=main bash tools/test.d/10-format.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
tools/deps.sh git clang-format-14

if ! git rev-parse --verify -q HEAD >/dev/null 2>&1; then
  echo "format: not a git checkout with a commit, nothing to check"
  exit 0
fi
base=${FORMAT_BASE:-}
if [ -z "$base" ]; then
  for upstream in origin/main main; do
    if git rev-parse --verify -q "$upstream" >/dev/null; then
      base=$(git merge-base HEAD "$upstream" || true)
      break
    fi
  done
fi
if [ -z "$base" ]; then
  base=$(git rev-parse --verify -q HEAD^1 || true)
fi
if [ -z "$base" ]; then
  echo "format: no base to compare with, nothing to check"
  exit 0
fi
base=$(git rev-parse --verify "$base^{commit}")
if [ "$base" = "$(git rev-parse HEAD)" ] && git diff --quiet HEAD --; then
  echo "format: no change since $(git rev-parse --short "$base"), nothing to check"
  exit 0
fi

echo "format: the lines changed since $(git rev-parse --short "$base")"
# Its exit status does not tell (clang-format 14 exits 0 with a diff too):
# any output but its two "nothing to do" lines is a finding.
out=$(git clang-format-14 --binary clang-format-14 --diff "$base" 2>&1) || true
case "$out" in
  "" | "no modified files to format" | "clang-format did not modify any files") found=0 ;;
  *) found=1 ;;
esac
if [ "$found" -ne 0 ]; then
  echo "$out"
  echo "format: the lines above are not as .clang-format has them; run: git clang-format-14 $base" >&2
  exit 1
fi
echo "format: clean"
