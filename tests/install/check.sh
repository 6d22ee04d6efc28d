# Sourced by the install tests: fail stops the test with a reason; check
# runs a command and compares its output with what is wanted.
fail() { echo "FAILED: $*" >&2; exit 1; }
check() {  # check WHAT EXPECTED COMMAND...
  local what=$1 expected=$2 got
  shift 2
  got=$("$@") || fail "$what: exit $?"
  [ "$got" = "$expected" ] || fail "$what: got '$got', wanted '$expected'"
  echo "  $what: ${got//$'\n'/ }"
}
# Every file of the Python package in the source tree is in the installed
# package folder DIR (the package is several modules: one left out breaks the
# import only where it is missing).
package_complete() {  # package_complete LABEL DIR
  local f package
  package=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../bindings/python/veltplg" && pwd)
  for f in "$package"/*.py "$package"/py.typed; do
    [ -f "$2/${f##*/}" ] || fail "$1: the Python package lacks ${f##*/}"
  done
  echo "  $1: every file of the Python package is installed"
}
