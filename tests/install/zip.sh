#!/usr/bin/env bash
# Unpacks the Windows zip and uses it as a Windows host author would, under
# Wine: velt.exe from the zip on the zip's example, a host compiled against
# the zip's header that loads the zip's DLL, and the version everywhere.
# Usage: zip.sh ZIP VERSION WORK_DIR WINE WINESERVER FILE_VERSION_EXE
set -euo pipefail
zip=$1 want=$2 work=$3 wine=$4 wineserver=$5 file_version=$6
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
rm -rf "$work" && mkdir -p "$work"

source "$here/check.sh"

name=$(basename "$zip" .zip)
[ "$name" = "VeltPlg-$want-win64" ] || fail "zip named $name, the version is $want"
(cd "$work" && unzip -q "$zip")
top=$work/$name
[ -d "$top" ] || fail "the zip has no top folder $name"

# What a Windows host author needs, and nothing built for Linux.
wanted=(bin/VeltPlg.dll bin/velt.exe include/VeltPlg.h README.txt LICENSE.txt examples/app.ini)
[ -e "$source/include/VeltPlg.hpp" ] && wanted+=(include/VeltPlg.hpp include/VeltPlgTexts.hpp)
for f in "${wanted[@]}"; do
  [ -f "$top/$f" ] || fail "the zip lacks $f"
done
package_complete "zip" "$top/bin/veltplg"
! find "$top" \( -name '*.so' -o -name velt \) -type f | grep -q . || fail "Linux files in the zip"
grep -q 'HeapFree(GetProcessHeap(), 0, p)' "$top/README.txt" || fail "README.txt says nothing of HeapFree"
[ "$(head -c 100 "$top/README.txt" | tr -d -c '\r' | wc -c)" -gt 0 ] || fail "README.txt lacks CR LF"
cmp -s <(tr -d '\r' <"$top/LICENSE.txt") "$source/LICENSE" || fail "LICENSE.txt is not the project's LICENSE"

# A host built with the zip's header alone, run beside the zip's DLL.
x86_64-w64-mingw32-gcc -std=c99 -Wall -Wextra -Werror -I"$top/include" \
  "$here/consumer/win_consumer.c" -o "$top/bin/win_consumer.exe"
cp "$file_version" "$top/bin/file_version.exe"

export WINEPREFIX=${WINEPREFIX:-$work/wineprefix} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
unset DISPLAY WAYLAND_DISPLAY
# Code page 1252: Wine takes it from the Unix locale.
session() { env LC_ALL=en_US.UTF-8 sh "$source/tests/win/wine_session.sh" "$1" "$wine" "$wineserver"; }
session start
trap 'session stop' EXIT
# Wine writes CR LF for the programs' LF: compare without the CR.
run() { env LC_ALL=en_US.UTF-8 "$wine" "$@" </dev/null | tr -d '\r'; }

cd "$top"
check "velt.exe get" "8080" run bin/velt.exe get 'examples\app.ini' Net Port
check "velt.exe sections" "$(printf 'General\nNet\nPaths\nUsers')" run bin/velt.exe sections 'examples\app.ini'
check "velt.exe --version" "velt $want" run bin/velt.exe --version
size=$(wc -c <"$source/examples/app.ini")
out=$(run bin/win_consumer.exe 'examples\app.ini' Net Port) || fail "win_consumer: exit $?"
[ "${out% *}" = 8080 ] && [ "${out#* }" -gt 0 ] || fail "win_consumer printed '$out'"
echo "  host built against the zip: $out (value, bytes of the slot-8 buffer, freed with HeapFree)"
versions=$(run bin/file_version.exe "$want" 'bin\VeltPlg.dll' 'bin\velt.exe') ||
  fail "version resources: $versions"
echo "$versions" | sed 's/^/  /'
echo "zip: all cases passed"
