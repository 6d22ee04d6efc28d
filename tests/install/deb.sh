#!/usr/bin/env bash
# The Debian package, as a user gets it: its control fields, then its files
# unpacked into a throwaway root and used from there (the installed velt, a
# host built against the installed header, CMake package and veltplg.pc, the
# Python module, one version everywhere). As root, with no veltplg installed
# yet, it also goes through dpkg -i: the same checks on the files dpkg put
# in /usr, found without any path given, then dpkg --purge.
# Usage: deb.sh DEB VERSION WORK_DIR C_COMPILER
set -euo pipefail
deb=$1 want=$2 work=$3 cc=$4
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3  # Debian's, whatever else is on PATH
rm -rf "$work" && mkdir -p "$work"
printf '[Net]\r\nPort = 8080 ; http\r\n' >"$work/app.ini"

source "$here/check.sh"

field() { dpkg-deb -f "$deb" "$1"; }
check "Package" veltplg field Package
check "Version" "$want" field Version
check "file name" "veltplg_${want}_$(field Architecture).deb" basename "$deb"
depends=$(field Depends)
case "$depends" in *libc6*) echo "  Depends: $depends" ;; *) fail "Depends lacks libc6: '$depends'" ;; esac

# The host and the build of a consumer, against the tree under PREFIX. With
# SEARCH set, nothing names PREFIX: the tools' own default search paths
# must find it (dpkg installed to /usr).
use_tree() {  # use_tree PREFIX LABEL [SEARCH]
  local prefix=$1 label=$2 search=${3:-} velt pcdir env_py=()
  velt=$prefix/bin/velt
  [ -n "$search" ] && velt=velt
  check "$label: velt get" "8080 " "$velt" get "$work/app.ini" Net Port
  check "$label: velt on the shipped example" "tickets.example.org" \
    "$velt" get "$prefix/share/doc/veltplg/examples/app.ini" Net Host

  local cmake_args=(-DCMAKE_C_COMPILER="$cc" -DCMAKE_BUILD_TYPE=Release)
  [ -z "$search" ] && cmake_args+=(-DCMAKE_PREFIX_PATH="$prefix")
  cmake -S "$here/consumer" -B "$work/$label-cmake" "${cmake_args[@]}" >"$work/$label-configure.log"
  cmake --build "$work/$label-cmake" >"$work/$label-build.log"
  check "$label: find_package consumer" "8080 " "$work/$label-cmake/consumer" "$work/app.ini" Net Port
  if [ -x "$work/$label-cmake/wrapper" ]; then  # VeltPlg.hpp, when the package has it
    mkdir -p "$work/$label-wrapper"
    check "$label: C++ wrapper" "wrapper: all checks passed" "$work/$label-cmake/wrapper" \
      "$(find "$prefix" -name libVeltPlg.so -print -quit)" "$work/$label-wrapper"
  fi

  if [ -z "$search" ]; then
    pcdir=$(dirname "$(find "$prefix" -name veltplg.pc)")
    export PKG_CONFIG_PATH=$pcdir
    env_py=(env "PYTHONPATH=$prefix/lib/python3/dist-packages"
            "VELTPLG_PLUGIN=$(find "$prefix" -name libVeltPlg.so)")
  fi
  # shellcheck disable=SC2046
  "$cc" -std=c90 -pedantic-errors -Wall -Werror $(pkg-config --cflags veltplg) \
    -DVELTPLG_PLUGIN_FILE="\"$(pkg-config --variable=plugin veltplg)\"" \
    "$here/consumer/consumer.c" -o "$work/$label-pc-consumer" $(pkg-config --libs veltplg)
  unset PKG_CONFIG_PATH
  check "$label: pkg-config consumer" "8080 " "$work/$label-pc-consumer" "$work/app.ini" Net Port

  check "$label: python3 -c 'import veltplg'" "8080 " "${env_py[@]}" "$python" -B -c \
    'import sys, veltplg
with veltplg.open(sys.argv[1]) as doc: value = doc.get("Net", "Port")
print(value.decode() if isinstance(value, bytes) else value)' "$work/app.ini"
}

root=$work/root
dpkg-deb -x "$deb" "$root"
use_tree "$root/usr" unpacked
package_complete "unpacked" "$root/usr/lib/python3/dist-packages/veltplg"
# Both manual pages, compressed as Debian ships them; veltplg(3) renders.
for page in man1/velt.1.gz man3/veltplg.3.gz; do
  [ -f "$root/usr/share/man/$page" ] || fail "share/man/$page is not in the package"
done
check "veltplg(3) renders without a warning" "" sh -c 'zcat "$1" | groff -man -Tutf8 -ww -z 2>&1' sh \
  "$root/usr/share/man/man3/veltplg.3.gz"
bash "$here/versions.sh" "$root/usr" "$want" "$cc" "$work/versions"

if [ "$(id -u)" -ne 0 ]; then
  echo "deb: not root, dpkg -i left out"
elif dpkg-query -W veltplg >/dev/null 2>&1; then
  echo "deb: a veltplg package is installed already; dpkg -i left out"
else
  trap 'dpkg --purge veltplg >/dev/null' EXIT
  dpkg -i "$deb" >"$work/dpkg.log"
  check "dpkg -s" "install ok installed" dpkg-query -W -f='${Status}' veltplg
  [ "$(command -v velt)" = /usr/bin/velt ] || fail "velt on PATH is $(command -v velt), not /usr/bin/velt"
  use_tree /usr installed search
  dpkg --purge veltplg >"$work/dpkg-purge.log"
  trap - EXIT
  [ ! -e /usr/bin/velt ] || fail "/usr/bin/velt left after dpkg --purge"
  echo "  dpkg --purge: no file left"
fi
echo "deb: all cases passed"
