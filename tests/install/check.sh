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
