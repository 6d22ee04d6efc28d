#!/usr/bin/env bash
# Shows what the library does, through velt, on examples/app.ini.
# Usage: tools/demo.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
velt=$(cd "${1:-build}" && pwd)/velt
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp examples/app.ini "$tmp/app.ini"

show() {
  echo "\$ velt $*"
  "$velt" "$@"
}

show sections examples/app.ini
show get examples/app.ini net port
show keys examples/app.ini Users
# Edits go to a copy; set saves through the library.
cd "$tmp"
show set app.ini Net Port 8443
show set app.ini Net Retries 3
show set app.ini Cache Size 64MB
show get app.ini Net Port
echo "\$ velt dump app.ini | tr -d '\\r' | sed -n '/^\[Net\]/,\$p'    # from [Net] on"
"$velt" dump app.ini | tr -d '\r' | sed -n '/^\[Net\]/,$p'
