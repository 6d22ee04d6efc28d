#!/usr/bin/env bash
# Beyond x86-64: the plug-in and its tests cross-built for arm64 Linux and for
# s390x Linux (big-endian) with Debian's cross compilers, each test
# executable run once under qemu-user by ctest (unit, e2e, locale, C host,
# CLI, fuzz replay, exports); then, on x86-64, a build that takes the
# loader's portable scans instead of SSE2, with the whole native suite.
# Every build folder is under build-cross/ (the portable run also uses the
# sanitizer stage's build-asan/).
set -euo pipefail
cd "$(dirname "$0")/../.."
tools/deps.sh cmake make g++ libc6-dev libgtest-dev googletest locales python3 pkgconf qemu-user \
  g++-aarch64-linux-gnu g++-s390x-linux-gnu
jobs=$(nproc)
out=build-cross
mkdir -p "$out"

# The cross packages carry no gconv modules (code page converters), and the
# Shift-JIS tests need the target's own: they are unpacked from Debian's libc6
# for each target into the build tree, nothing installed. apt works on a
# private state folder there, so the machine's package lists and
# architectures stay as they are.
libc=$PWD/$out/target-libc
if [ ! -e "$libc/unpacked" ]; then
  rm -rf "$libc"
  mkdir -p "$libc/lists/partial" "$libc/cache/archives/partial" "$libc/debs"
  {
    echo "Dir::State::Lists \"$libc/lists\";"
    echo "Dir::Cache \"$libc/cache\";"
    echo '#clear APT::Architectures;'
    echo 'APT::Architectures { "arm64"; "s390x"; };'
    echo 'Acquire::Languages "none";'
    [ "$(id -u)" -ne 0 ] || echo 'APT::Sandbox::User "root";'
  } >"$libc/apt.conf"
  export APT_CONFIG=$libc/apt.conf
  apt-get -qq update </dev/null >/dev/null
  (cd "$libc/debs" && apt-get -qq download libc6:arm64 libc6:s390x </dev/null >/dev/null)
  unset APT_CONFIG
  for arch in arm64 s390x; do
    mkdir -p "$libc/$arch"
    dpkg-deb --fsys-tarfile "$libc"/debs/libc6_*_"$arch".deb | tar -x -C "$libc/$arch" --wildcards './usr/lib/*/gconv'
  done
  rm -rf "$libc/lists" "$libc/cache" "$libc/debs"
  touch "$libc/unpacked"
fi

declare -A triple=([arm64]=aarch64-linux-gnu [s390x]=s390x-linux-gnu)
declare -A took=()
for arch in arm64 s390x; do
  start=$SECONDS
  t=${triple[$arch]}
  echo "--- $arch ($t, under $(basename "$(command -v qemu-"${t%%-*}")"))"
  # The preset names the code page converters unpacked above ($libc/$arch).
  cmake --preset "$arch" >/dev/null
  cmake --build "$out/$arch" -j"$jobs" >/dev/null
  # The exports check must be there for every target.
  (cd "$out/$arch" && ctest -N -R '^exports$' | grep -q 'Total Tests: 1') ||
    { echo "$arch: no exports check (nm not found)" >&2; exit 1; }
  (cd "$out/$arch" && ctest --output-on-failure --no-tests=error -j"$jobs")
  sed 's/^/skipped under qemu: /' "$out/$arch/emulator-skips.txt"
  took[$arch]=$((SECONDS - start))
done

# Under AddressSanitizer and UndefinedBehaviorSanitizer, whose alignment
# check stands in for a target that faults on a misaligned load.
start=$SECONDS
echo "--- x86-64, portable scans (VELTPLG_PORTABLE_SCAN), ASan + UBSan"
# The end-to-end executable does not change with the scans, only the plug-in
# it loads: the preset runs the sanitizer stage's (build-asan/, built here
# when this stage runs alone) on this build's plug-in.
[ -f build-asan/CMakeCache.txt ] || cmake --preset sanitizers >/dev/null
cmake --build build-asan -j"$jobs" --target veltplg_e2e >/dev/null
cmake --preset portable >/dev/null
cmake --build "$out/portable" -j"$jobs" >/dev/null
ctest --preset portable -j"$jobs"
took[portable]=$((SECONDS - start))

echo "cross stage: arm64 ${took[arm64]} s, s390x ${took[s390x]} s, x86-64 portable ${took[portable]} s" \
  "(build and tests each), ${SECONDS} s in all; no test skipped for being slow under qemu"
