# Sourced by tests/cli/run.sh, in the order it gives, with its helpers and
# state: the library's messages, standard input, list --format, help, the C host.
# shellcheck shell=bash

# --- The library's messages: routed to velt, which prints them as notes ----------
# 150 lines without "=": the library reports 100 and sums up the rest; velt
# names the file and the line (from 1) of each, -q prints nothing, and a
# route the caller set for itself does not take velt's messages to stdout.
{ printf '[s]\r\nk=1\r\n'; for i in $(seq 1 150); do printf '# note %d\r\n' "$i"; done; } >"$work/hash.ini"
{ for i in $(seq 3 102); do printf "%s:%d: line without '=' kept as a keyless item\n" "$work/hash.ini" "$i"; done
  printf "%s: 50 more lines without '=' kept as keyless items\n" "$work/hash.ini"; } >"$work/want"
run get "$work/hash.ini" s k
[ "$rc" -eq 0 ] && [ "$(cat "$work/out")" = 1 ] || fail "get with 150 '#' lines: exit $rc"
same "$work/err" "$work/want" "the notes of 150 '#' lines"
VELTPLG_MESSAGE_FD=1 "$velt" get "$work/hash.ini" s k >"$work/out" 2>"$work/err"
[ "$(cat "$work/out")" = 1 ] || fail "VELTPLG_MESSAGE_FD=1 took messages to stdout: $(head -3 "$work/out")"
same "$work/err" "$work/want" "the notes with VELTPLG_MESSAGE_FD set by the caller"
for quiet in -q --quiet; do
  run $quiet get "$work/hash.ini" s k
  [ "$rc" -eq 0 ] && [ ! -s "$work/err" ] || fail "$quiet get with 150 '#' lines: $(head -3 "$work/err")"
done
run check - <"$work/hash.ini"
grep -qxF -- "-:3: line without '=' kept as a keyless item" "$work/err" || fail "check -: the notes name '-'"

# A backup an interrupted save left is reported once, the file named once (as
# the library names it, absolutely), and the read goes on.
printf '[s]\nk=1\n' >"$work/left.ini"
backup="$work/.left.ini.$(printf '%016x' "$(stat -c %i "$work/left.ini")").veltplg-old"
printf '[s]\nk=0\n' >"$backup"
run get "$work/left.ini" s k
printf '%s: a save of this file was interrupted; its content from before that save is in %s\n' \
  "$(realpath "$work/left.ini")" "$(realpath "$backup")" >"$work/want"
[ "$rc" -eq 0 ] && [ "$(cat "$work/out")" = 1 ] || fail "get beside a leftover backup: exit $rc"
same "$work/err" "$work/want" "the note of a leftover backup"
rm -f "$backup"

# --- "-" is standard input; set - writes standard output ------------------------
stdin_reads=(
  "get|Net|Port|8080"
  "sections|||General\nNet"
  "keys|net||Host\nPort\nTimeout"
)
for row in "${stdin_reads[@]}"; do
  IFS='|' read -r cmd a b want <<<"$row"
  args=()
  [ -n "$a" ] && args+=("$a")
  [ -n "$b" ] && args+=("$b")
  run $cmd - "${args[@]}" <"$fixtures/basic.ini"
  printf "$want\n" >"$work/want"
  [ "$rc" -eq 0 ] || fail "$cmd -: exit $rc"
  same "$work/out" "$work/want" "$cmd -"
done
run list - <"$fixtures/basic.ini"
same "$work/out" "$expected/basic.list" "list -"
run dump - <"$fixtures/tricky.ini"
same "$work/out" "$expected/tricky.dump" "dump -"
grep -qxF -- "-:8: line without '=' kept as a keyless item" "$work/err" || fail "dump -: the loader's message: $(cat "$work/err")"
mkdir -p "$work/cwd"
(cd "$work/cwd" && "$velt" -q set - Net Port 81 <"$fixtures/basic.ini" >"$work/out" 2>"$work/err")
[ -z "$(ls -A "$work/cwd")" ] || fail "set - created a file: $(ls -A "$work/cwd")"
grep -q $'^Port=81\r$' "$work/out" && grep -q $'^Host=tickets.example.org\r$' "$work/out" || fail "set - output"
(cd "$work/cwd" && "$velt" set --existing - Net Nokey 1 <"$fixtures/basic.ini" >"$work/out" 2>/dev/null)
[ $? -eq 1 ] && [ ! -s "$work/out" ] && [ -z "$(ls -A "$work/cwd")" ] || fail "set --existing - of a missing key"

# --- list --format ------------------------------------------------------------------
printf 'top=0\n[a b]\nq=it'"'"'s $(touch %s/pwned) `id`\nq=second\n[9x]\nk=\n' "$work" >"$work/evil.ini"
# The same without the second q, which would set the variable of the first.
printf 'top=0\n[a b]\nq=it'"'"'s $(touch %s/pwned) `id`\n[9x]\nk=\n' "$work" >"$work/evil-sh.ini"
run list --format=sh "$work/evil-sh.ini"
printf '%s\n' "INI_top='0'" "INI_a_b_q='it'\\''s \$(touch $work/pwned) \`id\`'" "INI_9x_k=''" >"$work/want"
same "$work/out" "$work/want" "list --format=sh"
( eval "$(cat "$work/out")"; [ "$INI_a_b_q" = "it's \$(touch $work/pwned) \`id\`" ] && [ "$INI_top" = 0 ] && [ -z "$INI_9x_k" ] ) ||
  fail "eval of --format=sh"
[ -e "$work/pwned" ] && fail "eval of --format=sh ran a command"
# Nothing the file holds names a variable outside the prefix: PATH, IFS and
# friends in the unnamed section become INI_PATH...; --prefix chooses the start.
printf 'PATH=/evil\nIFS=x\n[Net]\nPort=81\n' >"$work/path.ini"
run list --format=sh "$work/path.ini"
printf '%s\n' "INI_PATH='/evil'" "INI_IFS='x'" "INI_Net_Port='81'" >"$work/want"
same "$work/out" "$work/want" "list --format=sh of a key PATH"
( eval "$(cat "$work/out")"; [ "$PATH" != /evil ] && [ "$INI_PATH" = /evil ] && [ "$INI_Net_Port" = 81 ] ) ||
  fail "eval of a key PATH"
run list --format=sh --prefix=app_ "$work/path.ini"
printf '%s\n' "app_PATH='/evil'" "app_IFS='x'" "app_Net_Port='81'" >"$work/want"
same "$work/out" "$work/want" "list --format=sh --prefix=app_"
run list --format sh --prefix CFG "$work/path.ini"
[ "$rc" -eq 0 ] && grep -qx "CFGPATH='/evil'" "$work/out" || fail "--prefix CFG: exit $rc"
# Names that map to one variable: exit 8, nothing on stdout, both named.
# file lines | the message after "velt: FILE: "
clashes=(
  "[a b]\nq=1\n[a_b]\nq=2|section 'a b' key 'q' and section 'a_b' key 'q' would both set INI_a_b_q; nothing printed (--format=json or null lists every key)"
  "[a]\nb_c=1\n[a_b]\nc=2|section 'a' key 'b_c' and section 'a_b' key 'c' would both set INI_a_b_c; nothing printed (--format=json or null lists every key)"
  "[s]\nk=1\nk=2|section 's' key 'k' and section 's' key 'k' would both set INI_s_k; nothing printed (--format=json or null lists every key)"
  "s_k=1\n[s]\nk=2|section '' key 's_k' and section 's' key 'k' would both set INI_s_k; nothing printed (--format=json or null lists every key)"
  "[\xc3\xa4]\nk=1\n[\xc3\xb6]\nk=2|section '\xc3\xa4' key 'k' and section '\xc3\xb6' key 'k' would both set INI____k; nothing printed (--format=json or null lists every key)"
)
for row in "${clashes[@]}"; do
  IFS='|' read -r lines msg <<<"$row"
  printf "$lines\n" >"$work/clash.ini"
  run list --format=sh "$work/clash.ini"
  printf "velt: %s: $msg\n" "$work/clash.ini" >"$work/want"
  [ "$rc" -eq 8 ] && [ ! -s "$work/out" ] || fail "clash $lines: exit $rc, out $(cat "$work/out")"
  same "$work/err" "$work/want" "the message of clash $lines"
done
run list --format=sh "$work/evil.ini"
[ "$rc" -eq 8 ] && [ ! -s "$work/out" ] || fail "list --format=sh of a duplicate key: exit $rc"
# The prefix must be a shell name itself.
for prefix in "" 9x "a-b" "PATH=x;" "a b" $'\xc3\xa4'; do
  run list --format=sh --prefix="$prefix" "$work/path.ini"
  [ "$rc" -eq 2 ] && [ ! -s "$work/out" ] && grep -q "is not a shell name" "$work/err" || fail "--prefix='$prefix': exit $rc"
done
run list --prefix=x_ "$work/path.ini"
[ "$rc" -eq 2 ] || fail "--prefix without --format=sh: exit $rc"
run list --format=json "$work/evil.ini"
printf '[\n  {"section": "", "keys": [["top", "0"]]},\n  {"section": "a b", "keys": [["q", "it'"'"'s $(touch %s/pwned) `id`"], ["q", "second"]]},\n  {"section": "9x", "keys": [["k", ""]]}\n]\n' "$work" >"$work/want"
same "$work/out" "$work/want" "list --format=json"
if command -v python3 >/dev/null; then
  for ini in "$fixtures"/*.ini; do
    "$velt" -q list --format=json "$ini" | python3 -c 'import json,sys; json.load(sys.stdin)' ||
      fail "list --format=json $(basename "$ini") is not valid JSON"
  done
fi
run list --format=null "$work/evil.ini"
printf '\ntop\n0\0a b\nq\nit'"'"'s $(touch %s/pwned) `id`\0a b\nq\nsecond\0009x\nk\n\0' "$work" >"$work/want"
same "$work/out" "$work/want" "list --format=null"
run list --format=lines "$fixtures/basic.ini"
same "$work/out" "$expected/basic.list" "list --format=lines"
run list --format=xml "$fixtures/basic.ini"
[ "$rc" -eq 2 ] || fail "list --format=xml: exit $rc"

# --- help and version go to stdout ---------------------------------------------
run --help
[ "$rc" -eq 0 ] && grep -q '^exit codes:' "$work/out" || fail "--help"
cp "$work/out" "$work/help"
run -h
same "$work/out" "$work/help" "-h"
grep -q 'cannot be deleted' "$work/help" || fail "--help does not say that keys and sections cannot be deleted"
run --version
grep -Eqx 'velt [0-9]+\.[0-9]+\.[0-9]+' "$work/out" || fail "--version: $(cat "$work/out")"

# --- The C example host ------------------------------------------------------
if [ "$print_ini" != - ]; then
  "$print_ini" "$(dirname "$velt")/libVeltPlg.so" "$here/../../examples/app.ini" >"$work/out" 2>"$work/err"
  rc=$?
  [ "$rc" -eq 0 ] || fail "print_ini: exit $rc"
  same "$work/out" "$expected/app.print_ini" "print_ini"
fi
