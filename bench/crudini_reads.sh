#!/usr/bin/env bash
# Runs `crudini --get FILE SECTION KEY` once per line of READS (section TAB
# key TAB ...), one process each, as a shell script reading a setting does.
# Fails if any read finds nothing.
set -euo pipefail
file=$1 reads=$2
while IFS=$'\t' read -r sec key _; do
  crudini --get "$file" "$sec" "$key" >/dev/null
done <"$reads"
