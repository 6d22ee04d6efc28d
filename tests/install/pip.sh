#!/usr/bin/env bash
# The Python package installed with the commands that docs/python.md gives
# for Debian, run as written from a copy of the source tree with a home of
# its own, then used with the built plug-in. The block's apt-get line is not
# run: its packages must be there already (tools/test.sh installs them);
# without them the test is skipped (77).
# Usage: pip.sh SOURCE_DIR WORK_DIR PLUGIN
set -euo pipefail
src=$1 work=$2 plugin=$3
source "$(dirname "$0")/check.sh"
rm -rf "$work" && mkdir -p "$work/home" "$work/tree/bindings"

# The sh block after the marker line.
block=$(awk '/<!-- tests\/install\/pip.sh runs this block as written -->/ { marked = 1; next }
             marked && /^```sh$/ { inside = 1; next }
             inside && /^```$/ { exit }
             inside' "$src/docs/python.md")
[ -n "$block" ] || fail "docs/python.md has no block after the pip.sh marker"

while IFS= read -r line; do
  case "$line" in apt-get\ install*)
    read -ra words <<<"${line%%#*}"
    for pkg in "${words[@]:2}"; do
      dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
        { echo "skipped: Debian package $pkg is not installed"; exit 77; }
    done ;;
  esac
done <<<"$block"

cp -r "$src/bindings/python" "$work/tree/bindings/"
rm -rf "$work/tree/bindings/python/build" "$work/tree/bindings/python/"*.egg-info
while IFS= read -r line; do
  case "$line" in apt-get\ install*) continue ;; esac
  echo "  \$ $line"
  (cd "$work/tree" && env -u VELTPLG_PLUGIN -u PYTHONPATH -u PIP_CONFIG_FILE HOME="$work/home" \
     bash -euo pipefail -c "$line") >"$work/out.log" 2>&1 || { cat "$work/out.log"; fail "$line"; }
done <<<"$block"

printf '[Net]\r\nPort = 8080 ; http\r\n' >"$work/app.ini"
venv_python=$(find "$work/home" -path '*/bin/python' -print -quit)
[ -n "$venv_python" ] || fail "no environment's python under the home"
check "the installed package" "True True 8080" \
  env -u PYTHONPATH VELTPLG_PLUGIN="$plugin" "$venv_python" -B -c \
  'import os, sys, veltplg
here = os.path.dirname(veltplg.__file__)
print(here.startswith(sys.prefix + os.sep), os.path.isfile(os.path.join(here, "py.typed")),
      veltplg.open(sys.argv[1]).getint("net", "port"))' "$work/app.ini"
package_complete "pip" "$(find "$work/home" -path '*/site-packages/veltplg' -type d -print -quit)"
echo "pip: all cases passed"
