#!/usr/bin/env bash
# Every place an installed tree states its version agrees with VERSION (the
# project's): the header's macros, velt --version, the Python module,
# veltplg.pc, the CMake package version file. The plug-in's SONAME is its
# unversioned file name.
# Usage: versions.sh PREFIX VERSION C_COMPILER WORK_DIR
set -euo pipefail
prefix=$1 want=$2 cc=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3  # Debian's, whatever else is on PATH
mkdir -p "$work"
fail=0
agree() {  # agree WHAT GOT
  if [ "$2" = "$want" ]; then
    echo "  $1: $2"
  else
    echo "FAILED: $1 says '$2', the project's version is '$want'" >&2
    fail=1
  fi
}

"$cc" -std=c90 -pedantic-errors -Wall -Werror -I"$prefix/include" "$here/header_version.c" \
  -o "$work/header_version"
agree "VeltPlg.h macros" "$("$work/header_version")"

got=$("$prefix/bin/velt" --version)
agree "velt --version" "${got#velt }"

# The module (veltplg.py) or the package (veltplg/__init__.py).
module=$(find "$prefix" \( -name veltplg.py -o -path '*/veltplg/__init__.py' \) -print -quit)
[ -n "$module" ] || { echo "FAILED: no Python module veltplg under $prefix" >&2; exit 1; }
pypath=$(dirname "$module")
[ "$(basename "$module")" = __init__.py ] && pypath=$(dirname "$pypath")
agree "veltplg.__version__" "$(PYTHONPATH=$pypath "$python" -B -c 'import veltplg; print(veltplg.__version__)')"

pc=$(find "$prefix" -name veltplg.pc -print -quit)
agree "veltplg.pc" "$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --modversion veltplg)"

config_version=$(find "$prefix" -name VeltPlgConfigVersion.cmake -print -quit)
printf 'set(PACKAGE_FIND_VERSION %s)\ninclude("%s")\nmessage("${PACKAGE_VERSION}")\n' \
  "$want" "$config_version" >"$work/config_version.cmake"
agree "VeltPlgConfigVersion.cmake" "$(cmake -P "$work/config_version.cmake" 2>&1)"

plugin=$(find "$prefix" -name libVeltPlg.so -print -quit)
soname=$(objdump -p "$plugin" | sed -n 's/^ *SONAME *//p')
if [ "$soname" = libVeltPlg.so ]; then
  echo "  SONAME: $soname"
else
  echo "FAILED: the plug-in's SONAME is '$soname', not its file name libVeltPlg.so" >&2
  fail=1
fi
exit $fail
