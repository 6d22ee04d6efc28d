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

# --- Golden files: list and dump of every fixture ---------------------------
# stderr must stay empty except for the loader's message for a line without
# "=" (tricky.ini has one), which arrives as exactly one line.
for ini in "$fixtures"/*.ini; do
  name=$(basename "$ini" .ini)
  for cmd in list dump; do
    run "$cmd" "$ini"
    [ "$rc" -eq 0 ] || fail "$cmd $name: exit $rc"
    same "$work/out" "$expected/$name.$cmd" "$cmd $name"
    if [ "$name" = tricky ]; then
      grep -Eqx 'Error In .+ Ln:[0-9]+  i = 7 count = 17' "$work/err" && [ "$(wc -l <"$work/err")" -eq 1 ] ||
        fail "$cmd $name: the loader's message is not one line on stderr: $(cat "$work/err")"
    else
      [ -s "$work/err" ] && fail "$cmd $name: unexpected stderr: $(cat "$work/err")"
    fi
  done
done

# --- Reads print the value and one line end, nothing else --------------------
# args | expected stdout
reads=(
  "get|basic.ini|net|PORT|8080"
  "get|basic.ini|General|Language|en-GB "
  "get|basic.ini||mode|fast"
  "get|tricky.ini|dup|q|6"
  "get|tricky.ini|Dup|KEY|first"
  "get --index|tricky.ini|1|key|second"
  "get --index --key-index|tricky.ini|1|2|http://x/?a=b"
  "get --key-index|tricky.ini|dup|3|mykey=two words"
  "sections|basic.ini|General\nNet"
  "keys|tricky.ini|Dup|Key\nkey\nurl\nmykey"
  "keys --index|basic.ini|1|Host\nPort\nTimeout"
)
for row in "${reads[@]}"; do
  IFS='|' read -r -a f <<<"$row"
  want=${f[-1]}
  unset 'f[-1]'
  cmd=(${f[0]})
  args=("${f[@]:1}")
  args[0]=$fixtures/${args[0]}
  run "${cmd[@]}" "${args[@]}"
  printf "$want\n" >"$work/want"
  [ "$rc" -eq 0 ] || fail "${row}: exit $rc"
  same "$work/out" "$work/want" "$row"
done
run get "$fixtures/long.ini" Big big
[ "$(wc -c <"$work/out")" -eq 6001 ] || fail "a 6000-byte value is not printed whole"

# --- Edits: set, then get and dump --------------------------------------------
copy=$work/edited.ini
cp "$fixtures/basic.ini" "$copy"
edits=(
  "set|Net|Port|81"                      # replace, the key found ignoring case below
  "set|net|timeout|45"                   # keeps the comment
  "set|General|Added|new value"          # appended to its section
  "set|Extra|k|1"                        # a new section at the end
  "set|--|General|Name|--dashes--"       # a value that begins with --
  "set --index|1|Host|example.net"       # SetValue: exact key
  "set --index|1|Retry|3"                # SetValue: inserted behind the last key
  "set --index --key-index|0|2|0"        # SetValueByIndex: General's third key, Empty
)
for row in "${edits[@]}"; do
  row=${row%%#*}
  row=${row%"${row##*[! ]}"}
  IFS='|' read -r -a f <<<"$row"
  cmd=(${f[0]})
  args=("${f[@]:1}")
  if [ "${args[0]}" = -- ]; then
    run "${cmd[@]}" -- "$copy" "${args[@]:1}"
  else
    run "${cmd[@]}" "$copy" "${args[@]}"
  fi
  [ "$rc" -eq 0 ] && [ ! -s "$work/out" ] && [ ! -s "$work/err" ] || fail "$row: exit $rc, out $(cat "$work/out") err $(cat "$work/err")"
done
run get "$copy" NET port
printf '81\n' >"$work/want"
same "$work/out" "$work/want" "get after set"
run get "$copy" General Name
printf -- '--dashes--\n' >"$work/want"
same "$work/out" "$work/want" "get after set --"
run dump "$copy"
same "$work/out" "$expected/edited.dump" "dump after set"
same "$copy" "$expected/edited.dump" "the saved file"

# set on a missing file creates it.
run set "$work/new.ini" s k v
printf '[s]\r\nk=v\r\n' >"$work/want"
[ "$rc" -eq 0 ] || fail "set on a missing file: exit $rc"
same "$work/new.ini" "$work/want" "set on a missing file"

# --- Errors: exit code, nothing on stdout, a message on stderr ----------------
mkdir -p "$work/folder"
printf 'not a library\n' >"$work/fake.so"
cp "$fixtures/basic.ini" "$work/keep.ini"
errors=(
  "1|get|@basic.ini|Net|Missing"
  "1|get|@basic.ini|Missing|Port"
  "1|keys|@basic.ini|net"                    # keys go by exact name
  "1|get --index|@basic.ini|5|Port"
  "1|get --index|@basic.ini|1|port"          # exact key
  "1|set --index --key-index|@keep.ini|0|9|v"
  "1|set --index|@keep.ini|7|k|v"
  "2|"
  "2|get|@basic.ini|Net"
  "2|get --index|@basic.ini|one|Port"
  "2|get --index|@basic.ini|99999999999|Port"
  "2|frobnicate|@basic.ini"
  "2|--frobnicate|list|@basic.ini"
  "2|list --index|@basic.ini"
  "2|set --key-index|@keep.ini|s|0|v"
  "2|--plugin"
  "3|list|@missing.ini"
  "3|get|@folder|a|b"
  "3|set|@folder|a|b|c"
  "4|--plugin|@fake.so|list|@basic.ini"
  "4|--plugin|@nothing-here.so|list|@basic.ini"
  "5|set|@folder/no/such/x.ini|a|b|c"
)
for row in "${errors[@]}"; do
  row=${row%%#*}
  row=${row%"${row##*[! ]}"}
  IFS='|' read -r -a f <<<"$row"
  want=${f[0]}
  args=()
  for a in "${f[@]:1}"; do
    case $a in
      @basic.ini) args+=("$fixtures/basic.ini") ;;
      @*) args+=("$work/${a#@}") ;;
      *\ *) args+=($a) ;;
      *) args+=("$a") ;;
    esac
  done
  run "${args[@]}"
  [ "$rc" -eq "$want" ] || fail "$row: exit $rc, wanted $want ($(cat "$work/err"))"
  [ -s "$work/out" ] && fail "$row: stdout not empty: $(cat "$work/out")"
  grep -q '^velt: ' "$work/err" || fail "$row: no message on stderr"
done
# A file the library did not read whole (its data ends at a NUL) is never replaced.
printf '[Net]\nPort=1\n\0tail' >"$work/nul.ini"
cp "$work/nul.ini" "$work/nul.orig"
run set "$work/nul.ini" Net Port 2
[ "$rc" -eq 5 ] && grep -q '^velt: ' "$work/err" || fail "set on a file with a NUL byte: exit $rc"
same "$work/nul.ini" "$work/nul.orig" "a file with a NUL byte after a refused save"
# A line break would split the line it goes into: refused, file unchanged.
run set "$work/keep.ini" Net Port $'80\n[evil]'
[ "$rc" -eq 2 ] || fail "set with a line break: exit $rc"
same "$work/keep.ini" "$fixtures/basic.ini" "a refused or failed set"

# --- help and version go to stdout ---------------------------------------------
run --help
[ "$rc" -eq 0 ] && grep -q '^exit codes:' "$work/out" || fail "--help"
run --version
grep -Eqx 'velt [0-9]+\.[0-9]+\.[0-9]+' "$work/out" || fail "--version: $(cat "$work/out")"

# --- The C example host ------------------------------------------------------
if [ "$print_ini" != - ]; then
  "$print_ini" "$(dirname "$velt")/libVeltPlg.so" "$here/../../examples/app.ini" >"$work/out" 2>"$work/err"
  rc=$?
  [ "$rc" -eq 0 ] || fail "print_ini: exit $rc"
  same "$work/out" "$expected/app.print_ini" "print_ini"
fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "cli: all cases passed"
