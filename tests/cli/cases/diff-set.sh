# Sourced by tests/cli/run.sh, in the order it gives, with its helpers and
# state: check and diff, the note of set, --existing, missing sections and keys.
# shellcheck shell=bash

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
  cp "$f" "$work/diff/$name.set"
  "$velt" set "$work/diff/$name.set" "" k0 edited 2>"$work/err"
  untouched=$(( $(diff --minimal "$f" "$work/diff/$name.set" | grep -c '^<') - $(tr -d '\r' <"$f" | grep -cx 'k0=v') ))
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
