#!/usr/bin/env bash
# The release packages, built and used as a user gets them:
#   veltplg_<version>_<arch>.deb  from a /usr build (cpack -G DEB), checked
#                                 by lintian and by tests/install/deb.sh
#   VeltPlg-<version>-win64.zip   from the mingw build (cpack -G ZIP), run
#                                 under Wine by tests/install/zip.sh
# The Windows stage runs first and leaves build-win built; run alone, this
# stage builds it.
set -euo pipefail
cd "$(dirname "$0")/../.."
tools/deps.sh cmake make g++ dpkg-dev file lintian pkgconf python3 binutils unzip \
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64 locales groff-base
jobs=$(nproc)

# Lintian warnings the package carries on purpose:
accepted=(
  # CPack writes postinst/postrm that run ldconfig whenever a package holds
  # a library; the package also activates dpkg's ldconfig trigger.
  maintscript-calls-ldconfig
  # The plug-in is opened by path: its SONAME is its unchanging file name,
  # libVeltPlg.so, with no version, and no package is named after it.
  shared-library-lacks-version
  package-name-doesnt-match-sonames
)

# --- Debian: prefix /usr, so the plug-in, the CMake package and veltplg.pc
# land in the multiarch folder (/usr/lib/x86_64-linux-gnu); built afresh
# with Debian's hardening flags, as dpkg-buildpackage would give them.
rm -rf build-deb
(
  eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
  CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS" \
    cmake --preset deb >/dev/null
)
cmake --build build-deb -j"$jobs" >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-deb/CMakeCache.txt)
rm -f build-deb/*.deb
(cd build-deb && cpack -G DEB >cpack.log 2>&1) || { cat build-deb/cpack.log; exit 1; }
deb=$PWD/build-deb/veltplg_${version}_$(dpkg --print-architecture).deb
echo "--- $(basename "$deb")"
dpkg-deb -f "$deb" Package Version Architecture Depends Suggests
dpkg -c "$deb"

# No manual page for velt yet: that warning is expected until one is installed.
dpkg -c "$deb" | grep -q '/man1/velt\.1' || accepted+=(no-manual-page)
echo "--- lintian"
report=$(lintian --display-info "$deb" 2>&1 | grep -v 'running with root privileges' || true)
echo "${report:-(nothing)}"
unexpected=$(echo "$report" | grep -E '^[EW]: ' | grep -v -w -F -f <(printf '%s\n' "${accepted[@]}") || true)
if [ -n "$unexpected" ]; then
  echo "FAILED: lintian: $unexpected" >&2
  exit 1
fi
echo "--- install"
bash tests/install/deb.sh "$deb" "$version" "$PWD/build-deb/deb-test" cc

# --- Windows: the zip from the mingw build.
# Wine runs under en_US.UTF-8 (code page 1252), as in the Windows stage.
locale -a 2>/dev/null | grep -qix 'en_US.utf-\?8' || [ "$(id -u)" -ne 0 ] ||
  localedef -i en_US -f UTF-8 en_US.UTF-8
[ -f build-win/CMakeCache.txt ] ||
  cmake --preset windows >/dev/null
cmake --build build-win -j"$jobs" >/dev/null
rm -f build-win/*.zip
(cd build-win && cpack -G ZIP >cpack.log 2>&1) || { cat build-win/cpack.log; exit 1; }
zip=$PWD/build-win/VeltPlg-$version-win64.zip
echo "--- $(basename "$zip")"
unzip -l "$zip"
wine=$(sed -n 's/^VELTPLG_WINE:FILEPATH=//p' build-win/CMakeCache.txt)
wineserver=$(sed -n 's/^VELTPLG_WINESERVER:FILEPATH=//p' build-win/CMakeCache.txt)
[ -n "$wine" ] && [ -n "$wineserver" ] || { echo "FAILED: build-win found no Wine" >&2; exit 1; }
WINEPREFIX=$PWD/build-win/wineprefix bash tests/install/zip.sh "$zip" "$version" \
  "$PWD/build-win/zip-test" "$wine" "$wineserver" "$PWD/build-win/veltplg_file_version.exe"
echo "packages: all cases passed"
