#!/bin/sh
# Runs a Windows program under Wine with one more drive letter, mapped to a
# folder of its own (a link in the prefix's dosdevices, which Wine reads at
# every open), and names both in the environment:
#   alias_drive.sh FOLDER WINE PROGRAM ARGS...   (WINEPREFIX set by the caller)
set -eu
folder=$1
shift
mkdir -p "$folder" "$WINEPREFIX/dosdevices"
ln -sfn "$folder" "$WINEPREFIX/dosdevices/v:"
VELT_ALIAS_DRIVE=v: VELT_ALIAS_FOLDER="Z:$(printf '%s' "$folder" | tr / '\\')" exec "$@"
