#!/usr/bin/env bash
# Installs the build into a fresh prefix and uses it from outside the source
# tree: a CMake project through find_package, a compile through pkg-config,
# and the installed velt, before and after the tree is moved.
# Usage: run.sh BUILD_DIR WORK_DIR C_COMPILER GENERATOR CXX_COMPILER VERSION
set -euo pipefail
build=$1 work=$2 cc=$3 generator=$4 cxx=$5 version=$6
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work"
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
printf '[Net]\r\nPort = 8080 ; http\r\n' >"$work/app.ini"

source "$here/check.sh"

# find_package(VeltPlg) and VeltPlg::VeltPlg / VeltPlg::Plugin.
cmake -S "$here/consumer" -B "$work/cmake-build" -G "$generator" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >"$work/configure.log"
cmake --build "$work/cmake-build" >"$work/build.log"
check "find_package consumer" "8080 " "$work/cmake-build/consumer" "$work/app.ini" net port
# The C++ wrapper (VeltPlg.hpp) against the installed plug-in.
check "C++ wrapper" "wrapper: all checks passed" "$work/cmake-build/wrapper" \
  "$(find "$prefix" -name 'libVeltPlg.so')" "$work"

# pkg-config: flags for the header, the plug-in's path as a variable.
pcdir=$(dirname "$(find "$prefix" -name veltplg.pc)")
pc() { PKG_CONFIG_PATH=$pcdir pkg-config "$@" veltplg; }
build_pc() {
  # shellcheck disable=SC2046
  "$cc" -std=c90 -pedantic-errors -Wall -Werror $(pc --cflags) \
    -DVELTPLG_PLUGIN_FILE="\"$(pc --variable=plugin)\"" \
    "$here/consumer/consumer.c" -o "$1" $(pc --libs)
}
build_pc "$work/pc-consumer"
check "pkg-config consumer" "8080 " "$work/pc-consumer" "$work/app.ini" Net Port
check "pkg-config version" "$(pc --modversion)" pc --modversion

# The wrapper (and the header of texts it includes) beside the C header, the manual pages of velt and of the
# table where man finds them.
for f in include/VeltPlg.h include/VeltPlg.hpp include/VeltPlgTexts.hpp share/man/man1/velt.1 share/man/man3/veltplg.3; do
  [ -f "$prefix/$f" ] || { echo "FAILED: $f is not installed" >&2; exit 1; }
done
if command -v man >/dev/null; then
  check "man veltplg" "VELTPLG(3)" sh -c 'MANPATH="$1" MANWIDTH=80 man 3 veltplg 2>&1 | head -1 | cut -d" " -f1' sh "$prefix/share/man"
fi

# The installed Python package finds the installed plug-in beside itself.
if command -v python3 >/dev/null; then
  py_check() {
    env -u VELTPLG_PLUGIN PYTHONPATH="$prefix/lib" LC_ALL=C.UTF-8 python3 -B -c \
      'import sys, veltplg; print(veltplg.load_plugin().path == sys.argv[1], veltplg.open(sys.argv[2])["net"]["port"])' \
      "$prefix/lib/libVeltPlg.so" "$work/app.ini"
  }
  check "installed Python package" "True 8080 " py_check
  package_complete "installed" "$prefix/lib/veltplg"
fi

# The installed velt finds the installed plug-in by itself.
check "installed velt" "8080 " "$prefix/bin/velt" get "$work/app.ini" Net Port

# One version in every file that states it.
bash "$here/versions.sh" "$prefix" "$version" "$cc" "$work/versions"

# Moved elsewhere, the tree still works: nothing in it names the old prefix.
mv "$prefix" "$work/moved"
prefix=$work/moved
pcdir=$(dirname "$(find "$prefix" -name veltplg.pc)")
build_pc "$work/pc-consumer-moved"
check "moved pkg-config consumer" "8080 " "$work/pc-consumer-moved" "$work/app.ini" Net Port
check "moved velt" "8080 " "$prefix/bin/velt" get "$work/app.ini" Net Port
command -v python3 >/dev/null && check "moved Python package" "True 8080 " py_check
echo "install: all cases passed"
