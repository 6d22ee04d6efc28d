# Sourced by tests/cli/run.sh, in the order it gives, with its helpers and
# state: Golden files, reads, edits, errors and refused texts.
# shellcheck shell=bash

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
