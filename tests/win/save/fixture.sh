#!/bin/sh
# Makes what the Windows save tests need of the Unix side, which a Windows
# program under Wine cannot make itself:
#   fixture.sh setup|cleanup DIR     (WINEPREFIX set by the caller)
#   DIR/links/link.ini   a symbolic link to real.ini beside it (Wine shows
#                        it as a plain file), and dir.lnk, one to the folder
#   DIR/small            a 256 KiB tmpfs, drive S: of the prefix, for a full
#                        drive; only where mounting works (root)
set -eu
action=$1 dir=$2
case "$action" in
setup)
  sh "$0" cleanup "$dir"
  mkdir -p "$dir/links" "$dir/small"
  printf '[s]\r\nk=old\r\n' >"$dir/links/real.ini"
  ln -s real.ini "$dir/links/link.ini"
  ln -s . "$dir/links/dir.lnk"
  if mount -t tmpfs -o size=256k,mode=0777 tmpfs "$dir/small" 2>/dev/null; then
    mkdir -p "$WINEPREFIX/dosdevices"
    ln -sfn "$dir/small" "$WINEPREFIX/dosdevices/s:"
  else
    echo "no small drive: cannot mount a tmpfs here" >&2
  fi
  ;;
cleanup)
  rm -f "$WINEPREFIX/dosdevices/s:"
  if [ -d "$dir/small" ] && mountpoint -q "$dir/small"; then umount "$dir/small"; fi
  rm -rf "$dir"
  ;;
*)
  echo "usage: $0 setup|cleanup DIR" >&2
  exit 2
  ;;
esac
