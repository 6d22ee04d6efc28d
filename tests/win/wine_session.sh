#!/bin/sh
# Starts or ends the Wine session the Windows tests run in:
#   wine_session.sh start|stop WINE WINESERVER   (WINEPREFIX set by the caller)
# Wine's helper processes live as long as the session. Started here with
# their output on /dev/null, they hold no pipe of the test runner, so every
# test ends when its own process does rather than when Wine winds down.
set -eu
action=$1 wine=$2 wineserver=$3
case "$action" in
start)
  mkdir -p "$WINEPREFIX"
  # Stays up while tests come and go; gone a minute after the last one even
  # if the stop step never runs. A session left by an earlier run is reused.
  "$wineserver" -p60 </dev/null >/dev/null 2>&1 || true
  "$wine" wineboot -i </dev/null >/dev/null 2>&1
  ;;
stop)
  "$wineserver" -k </dev/null >/dev/null 2>&1 || true
  ;;
*)
  echo "usage: $0 start|stop WINE WINESERVER" >&2
  exit 2
  ;;
esac
