#!/usr/bin/env bash
# Drives the built velt the way a user does and compares what it prints with
# the checked-in expected outputs, byte for byte.
# Usage: run.sh VELT PRINT_INI WORKDIR   (PRINT_INI may be "-" when not built)
set -uo pipefail
velt=$1
print_ini=$2
work=$3
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$here/fixtures
expected=$here/expected
failures=0

rm -rf "$work" && mkdir -p "$work" || exit 1

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# run ARGS...: runs velt, leaving stdout in $work/out, stderr in $work/err, exit code in $rc.
run() {
  "$velt" "$@" >"$work/out" 2>"$work/err"
  rc=$?
}

# same FILE EXPECTED WHAT: byte-for-byte comparison.
same() {
  if ! cmp -s "$1" "$2"; then
    fail "$3: output differs from $(basename "$2")"
    diff <(od -c "$2") <(od -c "$1") | head -20 >&2
  fi
}

# The cases, by concern, in this order: each may use files an earlier one left.
for part in reads-edits diff-set names saves-lock notes-stdin-formats; do
  # shellcheck source=/dev/null
  source "$here/cases/$part.sh"
done

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "cli: all cases passed"
