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
      printf "%s:8: line without '=' kept as a keyless item\n" "$ini" >"$work/want"
      cmp -s "$work/err" "$work/want" ||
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
  "keys|tricky.ini|Dup|Key\nkey\nurl\nmykey\nq"   # [Dup] and [dup], as get finds them
  "keys|basic.ini|net|Host\nPort\nTimeout"
  "keys|basic.ini||mode"
  "get --all|tricky.ini|DUP|key|first\nsecond"
  "get --all|tricky.ini|dup|q|6"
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
  # stderr: nothing, or the one note that the save rewrites other lines too.
  [ "$rc" -eq 0 ] && [ ! -s "$work/out" ] || fail "$row: exit $rc, out $(cat "$work/out") err $(cat "$work/err")"
  [ ! -s "$work/err" ] || grep -Eqx "velt: $copy: the save also rewrites [0-9]+ lines? you did not edit; see velt check $copy" "$work/err" ||
    fail "$row: stderr $(cat "$work/err")"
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
mkfifo "$work/fifo"
printf 'not a library\n' >"$work/fake.so"
cp "$fixtures/basic.ini" "$work/keep.ini"
errors=(
  "1|get|@basic.ini|Net|Missing"
  "1|get|@basic.ini|Missing|Port"
  "1|keys|@basic.ini|nowhere"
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
  "3|get|@fifo|a|b"                          # not opened: the open would block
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
# A text the next load would read differently: exit 7, the reason, the file
# unchanged; --raw writes it as given. (tests/readback holds the whole rule.)
# options | section | key | value | the message after "velt: FILE: not set: "
refusals=(
  "|S|url|http://[::1]:8080/|the value 'http://[::1]:8080/' would not read back as given: it holds \"[\", which makes its line a section header (--raw writes it anyway)"
  "|S|pw|a;b|the value 'a;b' would not read back as given: it holds \";\", which would start an inline comment (--raw writes it anyway)"
  "|S|my key|v|the key 'my key' would not read back as given: it holds a blank, which the next load removes from a key (--raw writes it anyway)"
  "|a]b|k|v|the section 'a]b' would not read back as given: it holds \"]\", which would end the section name (--raw writes it anyway)"
  "|S|k| padded|the value ' padded' would not read back as given: it begins or ends with a blank or a tab, which the next load trims (--raw writes it anyway)"
  "|S|a=b|v|the key 'a=b' would not read back as given: it holds \"=\", which would end the key (--raw writes it anyway)"
  "--index|0|;k|v|the key ';k' would not read back as given: it begins with \";\", which makes its line a comment (--raw writes it anyway)"
  "--index --key-index|0|0|x[y]|the value 'x[y]' would not read back as given: it holds \"[\", which makes its line a section header (--raw writes it anyway)"
)
for row in "${refusals[@]}"; do
  IFS='|' read -r opts sec key value msg <<<"$row"
  run set $opts "$work/keep.ini" "$sec" "$key" "$value"
  [ "$rc" -eq 7 ] && [ ! -s "$work/out" ] && grep -qxF "velt: $work/keep.ini: not set: $msg" "$work/err" ||
    fail "set $row: exit $rc, $(cat "$work/err")"
  same "$work/keep.ini" "$fixtures/basic.ini" "the file after a refused set $key"
done
run set "$work/readback.ini" S url 'http://[::1]:8080/'
[ "$rc" -eq 7 ] && [ ! -e "$work/readback.ini" ] || fail "a refused set created the file"
# --raw: today's texts, as given; a save that the next load reads as the format does.
run set --raw "$work/readback.ini" S url 'http://[::1]:8080/'
printf '[S]\r\nurl=http://[::1]:8080/\r\n' >"$work/want"
[ "$rc" -eq 0 ] || fail "set --raw: exit $rc $(cat "$work/err")"
same "$work/readback.ini" "$work/want" "set --raw"
run sections "$work/readback.ini"
printf 'S\n::1\n' >"$work/want"
same "$work/out" "$work/want" "set --raw wrote a header, as asked"
run set --raw "$work/keep.ini" Net Port $'80\n[evil]'
[ "$rc" -eq 2 ] || fail "set --raw with a line break: exit $rc"
run get --raw "$fixtures/basic.ini" Net Port
[ "$rc" -eq 2 ] || fail "get --raw: exit $rc"

# --- check / diff: what a save would change, as a unified diff ---------------
(cd "$fixtures" && "$velt" check basic.ini >"$work/out" 2>"$work/err")
[ $? -eq 1 ] || fail "check of a file a save would change: exit not 1"
same "$work/out" "$expected/basic.check" "check basic"
grep -qx "velt: basic.ini: a save would rewrite 11 of 14 lines (5 only from LF to CR LF)" "$work/err" ||
  fail "check summary: $(cat "$work/err")"
(cd "$fixtures" && "$velt" diff basic.ini >"$work/out" 2>/dev/null)
same "$work/out" "$expected/basic.check" "diff is check"
"$velt" dump "$fixtures/basic.ini" >"$work/saved.ini"
run check "$work/saved.ini"
[ "$rc" -eq 0 ] && [ ! -s "$work/out" ] && [ ! -s "$work/err" ] || fail "check of a saved file: exit $rc $(cat "$work/out")"
run check - <"$fixtures/basic.ini"
[ "$rc" -eq 1 ] && grep -qx -- '--- -' "$work/out" || fail "check -: exit $rc"
# Only line ends differ: the diff shows the CR it adds.
printf '[s]\nk=1' >"$work/lf.ini"
run check "$work/lf.ini"
printf -- '--- %s\n+++ %s (as velt would save it)\n@@ -1,2 +1,2 @@\n-[s]\n-k=1\n\\ No newline at end of file\n+[s]\r\n+k=1\r\n' \
  "$work/lf.ini" "$work/lf.ini" >"$work/want"
same "$work/out" "$work/want" "check of line ends only"

# The diff is exact at any size: the count of lines a save rewrites is GNU
# diff --minimal's count against the saved text, and the printed diff turns
# the file into that text. set's note counts the same way, less the edited line.
mkdir -p "$work/diff"
python3 - "$work/diff" <<'PY'
import random, sys
d = sys.argv[1]
def write(name, lines):
    open(f"{d}/{name}.ini", "wb").write(b"".join(lines))
write("crlf-ends", [b"# first\r\n"] + [b"k%d=v\r\n" % i for i in range(2998)] + [b"# last\r\n"])
write("lf-all", [b"k%d=v\n" % i for i in range(3000)])
write("same-lines", [b"k=1\r\n" if i % 2 else b"k = 1\r\n" for i in range(6000)])
rng = random.Random(7)
pool = [b"\r\n", b"\n", b"; note\r\n", b"[s]\r\n", b"[t]\n", b"k=v\r\n", b"k = v\r\n", b"x=1\r\n",
        b"x=1\n", b"# hash\r\n", b"y =2\r\n", b"y=2\r\n", b" \r\n"]
write("shuffled", [rng.choice(pool) for _ in range(4000)])
write("no-end", [b"[s]\r\n", b"a = 1\r\n", b"b=2\r\n", b"c=3"])
PY
# name | lines | changed (- : GNU diff --minimal's count)
diffs=(
  "crlf-ends|3000|2"
  "lf-all|3000|3000"
  "same-lines|6000|-"
  "shuffled|4000|-"
  "no-end|4|-"
)
for row in "${diffs[@]}"; do
  IFS='|' read -r name lines want <<<"$row"
  f=$work/diff/$name.ini
  "$velt" -q dump "$f" >"$work/diff/$name.saved"
  [ "$want" = - ] && want=$(diff --minimal "$f" "$work/diff/$name.saved" | grep -c '^<')
  "$velt" check "$f" >"$work/diff/$name.diff" 2>"$work/err"
  rc=$?
  [ "$rc" -eq 1 ] && grep -q "^velt: $f: a save would rewrite $want of $lines lines" "$work/err" ||
    fail "check $name: exit $rc, wanted $want of $lines: $(grep -v "line without" "$work/err")"
  python3 - "$f" "$work/diff/$name.diff" "$work/diff/$name.patched" <<'PY' || fail "check $name: the diff does not apply"
import re, sys
lines = lambda b: re.findall(rb"[^\n]*\n|[^\n]+\Z", b)
a, d = lines(open(sys.argv[1], "rb").read()), lines(open(sys.argv[2], "rb").read())
out, at, i = [], 0, 2
while i < len(d):
    m = re.match(rb"@@ -(\d+),(\d+) \+\d+,\d+ @@\n", d[i])
    start = int(m.group(1)) - (1 if int(m.group(2)) else 0)
    out += a[at:start]
    at, i, body = start, i + 1, []
    while i < len(d) and not d[i].startswith(b"@@"):
        if d[i] == b"\\ No newline at end of file\n":
            body[-1] = body[-1][:-1]
        else:
            body.append(d[i])
        i += 1
    for line in body:
        if line[:1] in b" -":
            assert a[at] == line[1:], (at, a[at], line)
            at += 1
        if line[:1] in b" +":
            out.append(line[1:])
open(sys.argv[3], "wb").write(b"".join(out + a[at:]))
PY
  same "$work/diff/$name.patched" "$work/diff/$name.saved" "check $name, the diff applied"
  # set: the same count from the file and what landed, less the line it edits.
  # (grep reads to the end: with -q it could quit early, tr would die of
  # SIGPIPE, and pipefail would count the line as missing.)
  cp "$f" "$work/diff/$name.set"
  "$velt" set "$work/diff/$name.set" "" k0 edited 2>"$work/err"
  untouched=$(( $(diff --minimal "$f" "$work/diff/$name.set" | grep -c '^<') - $(tr -d '\r' <"$f" | grep -x 'k0=v' >/dev/null && echo 1 || echo 0) ))
  if [ "$untouched" -gt 0 ]; then
    grep -q "^velt: $work/diff/$name.set: the save also rewrites $untouched lines\? you did not edit" "$work/err" ||
      fail "set's note on $name: wanted $untouched, $(grep -v "line without" "$work/err")"
  else
    grep -q "you did not edit" "$work/err" && fail "set's note on $name: $(cat "$work/err")"
  fi
done
"$velt" check "$work/diff/shuffled.saved" >"$work/out" 2>"$work/err"
[ $? -eq 0 ] && [ ! -s "$work/out" ] || fail "check of a saved file with duplicate lines: $(cat "$work/err")"

# --- set: the note on rewritten lines, --strict, --existing -----------------
# edited | file before | stderr after "velt: FILE: " (empty: nothing)
cp "$fixtures/basic.ini" "$work/note.ini"
run set "$work/note.ini" Net Port 81
[ "$rc" -eq 0 ] && grep -qx "velt: $work/note.ini: the save also rewrites 10 lines you did not edit; see velt check $work/note.ini" "$work/err" ||
  fail "set on an unsaved file: exit $rc, stderr $(cat "$work/err")"
run set "$work/note.ini" Net Port 82
[ "$rc" -eq 0 ] && [ ! -s "$work/err" ] || fail "set on a saved file notes: $(cat "$work/err")"
run set -q "$work/saved2.ini" s k v
[ ! -s "$work/err" ] || fail "set on a new file notes: $(cat "$work/err")"
cp "$fixtures/basic.ini" "$work/strict.ini"
run set --strict "$work/strict.ini" Net Port 81
[ "$rc" -eq 6 ] && grep -q 'not saved (--strict): the save would also rewrite 10 lines' "$work/err" || fail "set --strict: exit $rc"
same "$work/strict.ini" "$fixtures/basic.ini" "the file after set --strict refused"
run set --strict "$work/note.ini" Net Port 83
[ "$rc" -eq 0 ] || fail "set --strict on a saved file: exit $rc"
run set -q "$work/strict.ini" Net Port 81   # a key whose line is rewritten anyway: 10, not 11
# --existing: exit | args | message
cp "$work/note.ini" "$work/exist.ini"
cp "$work/note.ini" "$work/exist.orig"
existing=(
  "1|net|nokey|v|no key 'nokey' in section 'net'"
  "1|Nowhere|Port|v|no section 'Nowhere'"
)
for row in "${existing[@]}"; do
  IFS='|' read -r want sec key value msg <<<"$row"
  run set --existing "$work/exist.ini" "$sec" "$key" "$value"
  [ "$rc" -eq "$want" ] && grep -qxF "velt: $work/exist.ini: $msg" "$work/err" || fail "set --existing $row: exit $rc $(cat "$work/err")"
  same "$work/exist.ini" "$work/exist.orig" "set --existing $row leaves the file"
done
run set --existing "$work/exist.ini" NET port 99
[ "$rc" -eq 0 ] && [ "$("$velt" get "$work/exist.ini" Net Port)" = 99 ] || fail "set --existing of a key that is there"
run set --existing "$work/never.ini" s k v
[ "$rc" -eq 1 ] && [ ! -e "$work/never.ini" ] || fail "set --existing on a missing file: exit $rc"

# --- Messages: a missing section is not a missing key -------------------------
messages=(
  "get|Missing|Port|no section 'Missing'"
  "get|Net|Missing|no key 'Missing' in section 'Net'"
  "get --all|Missing|Port|no section 'Missing'"
  "get --all|net|Missing|no key 'Missing' in section 'net'"
  "keys|Missing||no section 'Missing'"
)
for row in "${messages[@]}"; do
  IFS='|' read -r cmd sec key msg <<<"$row"
  args=("$sec")
  [ -n "$key" ] && args+=("$key")
  run $cmd "$fixtures/basic.ini" "${args[@]}"
  [ "$rc" -eq 1 ] && grep -qxF "velt: $fixtures/basic.ini: $msg" "$work/err" || fail "$row: exit $rc, $(cat "$work/err")"
done
run --quiet list "$fixtures/tricky.ini"
[ "$rc" -eq 0 ] && [ ! -s "$work/err" ] || fail "--quiet list: $(cat "$work/err")"
printf '[s]\nk=1\n\nno equals here\nk2=2\nalso none\n' >"$work/noeq.ini"
run get "$work/noeq.ini" s k2
printf "%s:4: line without '=' kept as a keyless item\n%s:6: line without '=' kept as a keyless item\n" \
  "$work/noeq.ini" "$work/noeq.ini" >"$work/want"
same "$work/err" "$work/want" "the loader's messages, 1-based"

# --- Names match as the library matches them, in the locale's code page -------
# get finds through the library's lookups; get --all and keys walk the sections
# and must match the same names: Latin-1 letters lowered in an ISO-8859-1
# locale (not in C), Shift-JIS characters compared whole (a trail byte "A" is
# no letter). Locales that cannot be made here are skipped, and said so.
# A locale counts as made when velt's own get (the library's lookup) shows
# it in force: under qemu-user the target's C library may not read it.
mkdir -p "$work/locale"
printf '[\xc4]\nk=1\n' >"$work/probe-latin1.ini"
printf '[\x83\x41]\nk=1\n' >"$work/probe-sjis.ini"
for made in "de_DE ISO-8859-1 de_DE.ISO-8859-1 latin1 \xe4 0" "ja_JP SHIFT_JIS ja_JP.SJIS sjis \x83\x61 1"; do
  set -- $made
  localedef -c -i "$1" -f "$2" "$work/locale/$3" >/dev/null 2>&1
  LOCPATH="$work/locale" LC_ALL=$3 "$velt" -q get "$work/probe-$4.ini" "$(printf "$5")" k >/dev/null 2>&1
  if [ $? -ne "$6" ]; then
    echo "cli: the locale $3 cannot be made or used here, its name cases are skipped"
    rm -rf "${work:?}/locale/$3"
  fi
done
set --
printf '[\xc4]\nk=1\n[\xe4]\nk=2\n[s]\n\xc4=3\n\xe4=4\n' >"$work/latin1.ini"
printf '[\x83\x41X]\nk=1\n[\x83\x61x]\nk=2\n[s]\n\x83\x41=3\n\x83\x61=4\n' >"$work/sjis.ini"
# locale | file | command | section | key | stdout
names=(
  "de_DE.ISO-8859-1|latin1|get|\xe4|k|1"
  "de_DE.ISO-8859-1|latin1|get --all|\xe4|k|1\n2"
  "de_DE.ISO-8859-1|latin1|get --all|\xc4|K|1\n2"
  "de_DE.ISO-8859-1|latin1|keys|\xe4||k\nk"
  "de_DE.ISO-8859-1|latin1|get|s|\xe4|3"
  "de_DE.ISO-8859-1|latin1|get --all|s|\xe4|3\n4"
  "C|latin1|get|\xe4|k|2"
  "C|latin1|get --all|\xe4|k|2"
  "C|latin1|keys|\xc4||k"
  "C|latin1|get --all|s|\xe4|4"
  "ja_JP.SJIS|sjis|get|\x83\x41x|k|1"
  "ja_JP.SJIS|sjis|get --all|\x83\x41x|k|1"
  "ja_JP.SJIS|sjis|get --all|\x83\x61X|k|2"
  "ja_JP.SJIS|sjis|keys|\x83\x41x||k"
  "ja_JP.SJIS|sjis|get --all|s|\x83\x61|4"
)
for row in "${names[@]}"; do
  IFS='|' read -r loc file cmd sec key want <<<"$row"
  [ "$loc" = C ] || [ -d "$work/locale/$loc" ] || continue
  args=("$(printf "$sec")")
  [ -n "$key" ] && args+=("$(printf "$key")")
  LOCPATH="$work/locale" LC_ALL=$loc "$velt" $cmd "$work/$file.ini" "${args[@]}" >"$work/out" 2>"$work/err"
  rc=$?
  printf "$want\n" >"$work/want"
  [ "$rc" -eq 0 ] || fail "names $row: exit $rc $(cat "$work/err")"
  same "$work/out" "$work/want" "names $row"
done

# --- Failed saves name their cause ---------------------------------------------
# Permissions bind only a user other than root: as root, velt runs as nobody here.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  "${as_user[@]}" "$velt" --version >/dev/null 2>&1 || as_user=(skip)  # nobody may not reach the build
fi
if [ "${as_user[0]:-}" != skip ]; then
  mkdir -p "$work/perm" && chmod 777 "$work/perm"
  cp "$fixtures/basic.ini" "$work/perm/ro.ini" && chmod 444 "$work/perm/ro.ini"
  "${as_user[@]}" "$velt" -q set "$work/perm/ro.ini" Net Port 1 >"$work/out" 2>"$work/err"
  rc=$?
  [ "$rc" -eq 5 ] && grep -qx "velt: $work/perm/ro.ini: not saved: Permission denied" "$work/err" ||
    fail "read-only: exit $rc $(cat "$work/err")"
  same "$work/perm/ro.ini" "$fixtures/basic.ini" "a read-only file after a refused save"
  chmod 555 "$work/perm"
  "${as_user[@]}" "$velt" set "$work/perm/new.ini" s k v >"$work/out" 2>"$work/err"
  rc=$?
  [ "$rc" -eq 5 ] && grep -qx "velt: $work/perm/new.ini: not saved: Permission denied" "$work/err" ||
    fail "a new file in a read-only folder: exit $rc $(cat "$work/err")"
  chmod 755 "$work/perm"
else
  echo "cli: cannot run as another user here, the permission cases are skipped"
fi
run set "$work/folder/no/such/x.ini" a b c
grep -qx "velt: $work/folder/no/such/x.ini: not saved: No such file or directory" "$work/err" || fail "missing folder: $(cat "$work/err")"
# A full disk: a tiny tmpfs, when this machine lets us mount one.
mkdir -p "$work/full"
if mount -t tmpfs -o size=16k tmpfs "$work/full" 2>/dev/null; then
  printf '[s]\nk=1\n' >"$work/full/a.ini"
  head -c 65536 /dev/zero >"$work/full/filler" 2>/dev/null
  run set "$work/full/a.ini" s k "$(head -c 3000 /dev/zero | tr '\0' x)"
  [ "$rc" -eq 5 ] && grep -q "not saved: No space left on device" "$work/err" || fail "full disk: exit $rc $(cat "$work/err")"
  [ "$(cat "$work/full/a.ini")" = "$(printf '[s]\nk=1')" ] || fail "full disk: the file changed"
  umount "$work/full"
else
  echo "cli: no tmpfs mount here, the full-disk case is skipped"
fi

# --- Parallel sets queue up on the lock: none is lost ----------------------------
for start in missing existing; do
  rm -f "$work/par.ini"
  [ $start = existing ] && cp "$fixtures/basic.ini" "$work/par.ini"
  for i in $(seq 1 40); do ("$velt" -q set --wait 300 "$work/par.ini" P "k$i" "$i"; echo $? >"$work/par.rc.$i") & done
  wait
  kept=$("$velt" keys "$work/par.ini" P | wc -l)
  ok=$(cat "$work"/par.rc.* | grep -cx 0)
  [ "$kept" -eq 40 ] && [ "$ok" -eq 40 ] || fail "40 parallel sets ($start file): $kept kept, $ok exited 0"
  rm -f "$work"/par.rc.*
done
ls "$work" | grep -q 'velt-probe' && fail "a probe file was left behind"
# Three spellings of one file (a linked folder, "..") queue on one lock.
mkdir -p "$work/alias" && ln -sfn "$work/alias" "$work/alias-link"
rm -f "$work/alias/a.ini"
spellings=("$work/alias/a.ini" "$work/alias-link/a.ini" "$work/alias/../alias/./a.ini")
for i in $(seq 1 36); do
  ("$velt" -q set --wait 300 "${spellings[$((i % 3))]}" P "k$i" "$i"; echo $? >"$work/par.rc.$i") &
done
wait
kept=$("$velt" keys "$work/alias/a.ini" P | wc -l)
ok=$(cat "$work"/par.rc.* | grep -cx 0)
[ "$kept" -eq 36 ] && [ "$ok" -eq 36 ] || fail "36 parallel sets through three spellings: $kept kept, $ok exited 0"
rm -f "$work"/par.rc.*

# --- The lock's wait is bounded ---------------------------------------------------
# Another user who can read the file holds an flock on it (as crudini or
# flock(1) would): set waits --wait seconds, exits 9 and leaves the file. That
# user's lock on the folder holds nothing up: velt's own queue is a lock file
# no other user can open.
held_by() {  # held_by FILE: waits until another process holds an flock on FILE
  for _ in $(seq 1 100); do flock -n "$1" true 2>/dev/null || return 0; sleep 0.05; done
  return 1
}
# hold FILE: the other user holds an flock on FILE in one process (no child
# left holding it when that one is killed); its id in $holder.
hold() {
  "${as_user[@]}" bash -c 'exec 9<"$1" && flock -x 9 && exec sleep 120' _ "$1" &
  holder=$!
  held_by "$1" || fail "the other user's flock on $1 was not taken"
}
if [ "${as_user[0]:-}" != skip ]; then
  mkdir -p "$work/lock" && chmod 755 "$work/lock"
  cp "$fixtures/basic.ini" "$work/lock/held.ini" && chmod 644 "$work/lock/held.ini"
  hold "$work/lock/held.ini"
  # --wait | exit | stderr
  waits=(
    "1|9|velt: $work/lock/held.ini: locked by another process; not changed (waited 1 s, --wait sets how long)"
    "0|9|velt: $work/lock/held.ini: locked by another process; not changed (waited 0 s, --wait sets how long)"
    "0.3|9|velt: $work/lock/held.ini: locked by another process; not changed (waited 0.3 s, --wait sets how long)"
  )
  for row in "${waits[@]}"; do
    IFS='|' read -r wait want msg <<<"$row"
    start=$(date +%s)
    run set --wait "$wait" "$work/lock/held.ini" Net Port 1
    took=$(( $(date +%s) - start ))
    [ "$rc" -eq "$want" ] && grep -qxF "$msg" "$work/err" || fail "set --wait $wait on a held file: exit $rc, $(cat "$work/err")"
    [ "$took" -lt 30 ] || fail "set --wait $wait on a held file returned after ${took}s"
    same "$work/lock/held.ini" "$fixtures/basic.ini" "a held file after set --wait $wait"
  done
  kill "$holder" 2>/dev/null
  wait "$holder" 2>/dev/null
  hold "$work/lock"
  run -q set --wait 5 "$work/lock/held.ini" Net Port 2
  [ "$rc" -eq 0 ] && [ "$("$velt" get "$work/lock/held.ini" Net Port)" = 2 ] ||
    fail "set with another user's flock on the folder: exit $rc $(cat "$work/err")"
  run -q set --wait 5 "$work/lock/new.ini" s k v
  [ "$rc" -eq 0 ] || fail "set of a new file with another user's flock on the folder: exit $rc $(cat "$work/err")"
  kill "$holder" 2>/dev/null
  wait "$holder" 2>/dev/null
fi
# --wait takes a number of seconds, and only set takes it.
for bad in "set|--wait|-1" "set|--wait|soon" "set|--wait=" "set|--wait|inf" "get|--wait|1" "set|--wait"; do
  IFS='|' read -r cmd opt value <<<"$bad"
  args=("$opt")
  [ -n "$value" ] && args+=("$value")
  if [ "$cmd" = get ]; then run "${args[@]}" get "$fixtures/basic.ini" Net Port; else run "${args[@]}" set "$work/keep.ini" Net Port 1; fi
  [ "$rc" -eq 2 ] && grep -q '^velt: ' "$work/err" || fail "$bad: exit $rc"
done
same "$work/keep.ini" "$fixtures/basic.ini" "the file after refused --wait options"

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

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "cli: all cases passed"
