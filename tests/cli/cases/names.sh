# Sourced by tests/cli/run.sh, in the order it gives, with its helpers and
# state: names matched in the locale's code page.
# shellcheck shell=bash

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
