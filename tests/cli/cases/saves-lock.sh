# Sourced by tests/cli/run.sh, in the order it gives, with its helpers and
# state: failed saves, parallel sets and the lock.
# shellcheck shell=bash

# --- Failed saves name their cause ---------------------------------------------
# Permissions bind only a user other than root: as root, velt runs as nobody here.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  "${as_user[@]}" "$velt" --version >/dev/null 2>&1 || as_user=(skip)  # nobody may not reach the build
fi
if [ "${as_user[0]:-}" != skip ]; then
  mkdir -p "$work/perm" && chmod 777 "$work/perm"
  cp "$fixtures/basic.ini" "$work/perm/ro.ini" && chmod 444 "$work/perm/ro.ini"
  "${as_user[@]}" "$velt" -q set "$work/perm/ro.ini" Net Port 1 >"$work/out" 2>"$work/err"
  rc=$?
  [ "$rc" -eq 5 ] && grep -qx "velt: $work/perm/ro.ini: not saved: Permission denied" "$work/err" ||
    fail "read-only: exit $rc $(cat "$work/err")"
  same "$work/perm/ro.ini" "$fixtures/basic.ini" "a read-only file after a refused save"
  chmod 555 "$work/perm"
  "${as_user[@]}" "$velt" set "$work/perm/new.ini" s k v >"$work/out" 2>"$work/err"
  rc=$?
  [ "$rc" -eq 5 ] && grep -qx "velt: $work/perm/new.ini: not saved: Permission denied" "$work/err" ||
    fail "a new file in a read-only folder: exit $rc $(cat "$work/err")"
  chmod 755 "$work/perm"
else
  echo "cli: cannot run as another user here, the permission cases are skipped"
fi
run set "$work/folder/no/such/x.ini" a b c
grep -qx "velt: $work/folder/no/such/x.ini: not saved: No such file or directory" "$work/err" || fail "missing folder: $(cat "$work/err")"
# A full disk: a tiny tmpfs, when this machine lets us mount one.
mkdir -p "$work/full"
if mount -t tmpfs -o size=16k tmpfs "$work/full" 2>/dev/null; then
  printf '[s]\nk=1\n' >"$work/full/a.ini"
  head -c 65536 /dev/zero >"$work/full/filler" 2>/dev/null
  run set "$work/full/a.ini" s k "$(head -c 3000 /dev/zero | tr '\0' x)"
  [ "$rc" -eq 5 ] && grep -q "not saved: No space left on device" "$work/err" || fail "full disk: exit $rc $(cat "$work/err")"
  [ "$(cat "$work/full/a.ini")" = "$(printf '[s]\nk=1')" ] || fail "full disk: the file changed"
  umount "$work/full"
else
  echo "cli: no tmpfs mount here, the full-disk case is skipped"
fi

# --- Parallel sets queue up on the lock: none is lost ----------------------------
for start in missing existing; do
  rm -f "$work/par.ini"
  [ $start = existing ] && cp "$fixtures/basic.ini" "$work/par.ini"
  for i in $(seq 1 40); do ("$velt" -q set --wait 300 "$work/par.ini" P "k$i" "$i"; echo $? >"$work/par.rc.$i") & done
  wait
  kept=$("$velt" keys "$work/par.ini" P | wc -l)
  ok=$(cat "$work"/par.rc.* | grep -cx 0)
  [ "$kept" -eq 40 ] && [ "$ok" -eq 40 ] || fail "40 parallel sets ($start file): $kept kept, $ok exited 0"
  rm -f "$work"/par.rc.*
done
ls "$work" | grep -q 'velt-probe' && fail "a probe file was left behind"
# Three spellings of one file (a linked folder, "..") queue on one lock.
mkdir -p "$work/alias" && ln -sfn "$work/alias" "$work/alias-link"
rm -f "$work/alias/a.ini"
spellings=("$work/alias/a.ini" "$work/alias-link/a.ini" "$work/alias/../alias/./a.ini")
for i in $(seq 1 36); do
  ("$velt" -q set --wait 300 "${spellings[$((i % 3))]}" P "k$i" "$i"; echo $? >"$work/par.rc.$i") &
done
wait
kept=$("$velt" keys "$work/alias/a.ini" P | wc -l)
ok=$(cat "$work"/par.rc.* | grep -cx 0)
[ "$kept" -eq 36 ] && [ "$ok" -eq 36 ] || fail "36 parallel sets through three spellings: $kept kept, $ok exited 0"
rm -f "$work"/par.rc.*

# --- The lock's wait is bounded ---------------------------------------------------
# Another user who can read the file holds an flock on it (as crudini or
# flock(1) would): set waits --wait seconds, exits 9 and leaves the file. That
# user's lock on the folder holds nothing up: velt's own queue is a lock file
# no other user can open.
held_by() {  # held_by FILE: waits until another process holds an flock on FILE
  for _ in $(seq 1 100); do flock -n "$1" true 2>/dev/null || return 0; sleep 0.05; done
  return 1
}
# hold FILE: the other user holds an flock on FILE in one process (no child
# left holding it when that one is killed); its id in $holder.
hold() {
  "${as_user[@]}" bash -c 'exec 9<"$1" && flock -x 9 && exec sleep 120' _ "$1" &
  holder=$!
  held_by "$1" || fail "the other user's flock on $1 was not taken"
}
if [ "${as_user[0]:-}" != skip ]; then
  mkdir -p "$work/lock" && chmod 755 "$work/lock"
  cp "$fixtures/basic.ini" "$work/lock/held.ini" && chmod 644 "$work/lock/held.ini"
  hold "$work/lock/held.ini"
  # --wait | exit | stderr
  waits=(
    "1|9|velt: $work/lock/held.ini: locked by another process; not changed (waited 1 s, --wait sets how long)"
    "0|9|velt: $work/lock/held.ini: locked by another process; not changed (waited 0 s, --wait sets how long)"
    "0.3|9|velt: $work/lock/held.ini: locked by another process; not changed (waited 0.3 s, --wait sets how long)"
  )
  for row in "${waits[@]}"; do
    IFS='|' read -r wait want msg <<<"$row"
    start=$(date +%s)
    run set --wait "$wait" "$work/lock/held.ini" Net Port 1
    took=$(( $(date +%s) - start ))
    [ "$rc" -eq "$want" ] && grep -qxF "$msg" "$work/err" || fail "set --wait $wait on a held file: exit $rc, $(cat "$work/err")"
    [ "$took" -lt 30 ] || fail "set --wait $wait on a held file returned after ${took}s"
    same "$work/lock/held.ini" "$fixtures/basic.ini" "a held file after set --wait $wait"
  done
  kill "$holder" 2>/dev/null
  wait "$holder" 2>/dev/null
  hold "$work/lock"
  run -q set --wait 5 "$work/lock/held.ini" Net Port 2
  [ "$rc" -eq 0 ] && [ "$("$velt" get "$work/lock/held.ini" Net Port)" = 2 ] ||
    fail "set with another user's flock on the folder: exit $rc $(cat "$work/err")"
  run -q set --wait 5 "$work/lock/new.ini" s k v
  [ "$rc" -eq 0 ] || fail "set of a new file with another user's flock on the folder: exit $rc $(cat "$work/err")"
  kill "$holder" 2>/dev/null
  wait "$holder" 2>/dev/null
fi
# --wait takes a number of seconds, and only set takes it.
for bad in "set|--wait|-1" "set|--wait|soon" "set|--wait=" "set|--wait|inf" "get|--wait|1" "set|--wait"; do
  IFS='|' read -r cmd opt value <<<"$bad"
  args=("$opt")
  [ -n "$value" ] && args+=("$value")
  if [ "$cmd" = get ]; then run "${args[@]}" get "$fixtures/basic.ini" Net Port; else run "${args[@]}" set "$work/keep.ini" Net Port 1; fi
  [ "$rc" -eq 2 ] && grep -q '^velt: ' "$work/err" || fail "$bad: exit $rc"
done
same "$work/keep.ini" "$fixtures/basic.ini" "the file after refused --wait options"
