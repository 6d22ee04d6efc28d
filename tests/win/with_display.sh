#!/bin/sh
# Runs one Windows program in a Wine session of its own, on the X display
# the caller gives (xvfb-run):
#   with_display.sh WINE WINESERVER PROGRAM ARGS...   (WINEPREFIX set by the caller)
# Its own prefix and session: the session of the other tests has no display.
set -eu
wine=$1 wineserver=$2
shift 2
here=$(dirname "$0")
sh "$here/wine_session.sh" start "$wine" "$wineserver"
rc=0
"$wine" "$@" || rc=$?
sh "$here/wine_session.sh" stop "$wine" "$wineserver"
exit $rc
