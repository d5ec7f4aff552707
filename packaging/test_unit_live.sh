#!/usr/bin/env bash
# larkline's confined user unit, started for real: a throw-away account's own user manager
# (systemd --user, in a private mount namespace and a cgroup given to the account) runs the
# unit as make install puts it into ~/.local, with a log in the home and a pseudo-terminal of
# group dialout, mode 0660, as COM1. LL_Setup reaches it at the runtime directory; the log and
# the terminal's speed show its requests; stopping the unit puts the speed back. Needs root, and
# a machine where such a user manager can start (not one that runs systemd itself, whose
# logind owns the user managers); elsewhere it says why it skips.
#   bash packaging/test_unit_live.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")

skip() {
  echo "unit test: skipped: $*"
  exit 0
}
fail() {
  echo "unit test: $*" >&2
  exit 1
}

if [ -z "${UNIT_TEST_INSIDE:-}" ]; then
  [ "$(id -u)" = 0 ] || skip "needs root, to make an account and start its user manager"
  [ ! -d /run/systemd/system ] || skip "this machine runs systemd, whose logind owns the user managers"
  # The first that exists: ls fails when either is missing, as on a system without merged /usr.
  manager=$(ls /lib/systemd/systemd /usr/lib/systemd/systemd 2>/dev/null | head -n 1 || true)
  [ -n "$manager" ] && [ -d /run/systemd ] && [ -d /run/user ] || skip "no systemd here"
  getent group dialout >/dev/null || skip "no dialout group"
  command -v python3 >/dev/null || skip "python3 is missing, which holds the pseudo-terminal"
  cgroup2=$(findmnt -n -t cgroup2 -o TARGET | head -n 1)
  [ -n "$cgroup2" ] || skip "no cgroup2 hierarchy to give the user manager"
  export UNIT_TEST_INSIDE=1 MANAGER=$manager CGROUP2=$cgroup2
  exec unshare --mount --propagation private bash "$0" "$build"
fi

work=$(mktemp -d)
user=dtt-unit-$$
cgroups=()
manager_pid=
finish() {
  local pid cgroup
  [ -z "$manager_pid" ] || { kill "$manager_pid" 2>/dev/null; wait "$manager_pid" 2>/dev/null; } || true
  for pid in $(pgrep -u "$user" 2>/dev/null || true); do kill -KILL "$pid" 2>/dev/null || true; done
  [ -z "${holder_in:-}" ] || exec {holder_in}>&- 2>/dev/null || true
  # A cgroup goes once its last process has; the manager's take a moment to end.
  for cgroup in ${cgroups[@]+"${cgroups[@]}"}; do
    for _ in $(seq 50); do
      [ -z "$(find "$cgroup" -name cgroup.procs -exec cat {} + 2>/dev/null)" ] && break
      sleep 0.1
    done
    find "$cgroup" -depth -type d -exec rmdir {} + 2>/dev/null || true
  done
  userdel --remove "$user" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

useradd --create-home --user-group --groups dialout --shell /bin/sh "$user"
uid=$(id -u "$user")
home=$(getent passwd "$user" | cut -d: -f6)
as_user() {  # command...: as the account, with its runtime directory and programs
  runuser -u "$user" -- env -i HOME="$home" USER="$user" XDG_RUNTIME_DIR="/run/user/$uid" \
    PATH="$home/.local/bin:/usr/bin:/bin" "$@"
}

# The places a user manager expects, made in this namespace only, as systemd and logind make
# them: /run/systemd/system says systemd runs; /run/systemd/unit-root is where a service's
# namespace is put together; /run/user/UID is the runtime directory.
mount -t tmpfs -o mode=0755 none /run/systemd
mkdir /run/systemd/system /run/systemd/unit-root
mount -t tmpfs -o mode=0755 none /run/user
mkdir -m 0700 "/run/user/$uid"
chown "$user:" "/run/user/$uid"
# A cgroup of the account's own in every hierarchy systemd manages, as logind delegates one.
for hierarchy in "$CGROUP2" $(findmnt -n -t cgroup -o TARGET,OPTIONS | awk '$2 ~ /name=systemd/ { print $1 }'); do
  mkdir "$hierarchy/$user" || skip "cannot make a cgroup in $hierarchy"
  cgroups+=("$hierarchy/$user")
  chown -R "$user:" "$hierarchy/$user"
done

# The unit, as make install puts it into ~/.local, with larkline's options.
HOME=$home cmake --install "$build" --prefix "$home/.local" >/dev/null
unit=$home/.local/share/systemd/user/larkline.service
[ -f "$unit" ] || fail "make install into ~/.local put no unit in $unit"

# A pseudo-terminal of group dialout, held open until its holder's input closes; the holder
# names it on its first line, or ends without one.
gid=$(getent group dialout | cut -d: -f3)
coproc holder { exec python3 -c '
import os, sys
master, slave = os.openpty()
name = os.ttyname(slave)
os.chown(name, 0, int(sys.argv[1]))
os.chmod(name, 0o660)
print(name, flush=True)
sys.stdin.read()
' "$gid"; }
holder_in=${holder[1]}
read -r pty <&"${holder[0]}" || fail "the pseudo-terminal's holder named no terminal"
mkdir -p "$home/.config/larkline" "$home/bbs"
echo "LARKLINE_OPTIONS=--log $home/bbs/larkline.log --com1 $pty" >"$home/.config/larkline/larkline.conf"
chown -R "$user:" "$home"
speed_before=$(stty -F "$pty" speed)

# The account's user manager, in its cgroups.
(
  for cgroup in "${cgroups[@]}"; do echo "$BASHPID" >"$cgroup/cgroup.procs"; done
  exec runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" \
    XDG_RUNTIME_DIR="/run/user/$uid" PATH=/usr/bin:/bin "$MANAGER" --user
) >"$work/manager.log" 2>&1 &
manager_pid=$!
for _ in $(seq 300); do
  state=$(as_user systemctl --user is-system-running 2>/dev/null) || true
  case $state in running | degraded) break ;; esac
  kill -0 "$manager_pid" 2>/dev/null || skip "the user manager did not start:"$'\n'"$(cat "$work/manager.log")"
  sleep 0.1
done
case $state in running | degraded) ;; *) skip "the user manager did not come up ($state)" ;; esac

as_user systemctl --user start larkline ||
  fail "systemctl --user start larkline:"$'\n'"$(as_user systemctl --user status larkline 2>&1)" \
    $'\n'"The user manager said:"$'\n'"$(tail -n 20 "$work/manager.log")"
status=0
as_user LL_Setup C L1=2400 >"$work/ll_setup" || status=$?
[ "$status" = 0 ] ||
  fail "LL_Setup found no driver (status $status):"$'\n'"$(as_user systemctl --user status larkline 2>&1)"
printf '%s\r\n' 'Lark!Line stand-in 1.0 detected' '    Lark!Line captured interrupt 0x14' \
  '    Locking COM1: at 2400 baud' >"$work/expected"
cmp -s "$work/expected" "$work/ll_setup" || fail "LL_Setup said: $(cat "$work/ll_setup")"
[ "$(stty -F "$pty" speed)" = 2400 ] || fail "COM1's terminal is at $(stty -F "$pty" speed), not 2400"
[ "$(tail -n 1 "$home/bbs/larkline.log")" = 'AX=C003 BX=0000 CX=0030 DX=0000' ] ||
  fail "the log in the home holds:"$'\n'"$(cat "$home/bbs/larkline.log" 2>&1)"
as_user larkline status >"$work/status" || fail "larkline status: exit status $?"
grep -q -x "COM1 device: $pty, 2400 baud, set, not locked" "$work/status" ||
  fail "larkline status said:"$'\n'"$(cat "$work/status")"

as_user systemctl --user stop larkline || fail "systemctl --user stop larkline"
[ "$(stty -F "$pty" speed)" = "$speed_before" ] ||
  fail "after the unit stopped, COM1's terminal is at $(stty -F "$pty" speed), not $speed_before"

# A driver slow to answer (a busy machine, say; here one that waits a second before it runs):
# the start returns only once it answers, so LL_Setup right after it finds it.
larkline=$(sed -n 's/^ExecStart=\([^ ]*\) --foreground .*/\1/p' "$unit")
mkdir -p "$home/.config/systemd/user/larkline.service.d"
printf '[Service]\nExecStart=\nExecStart=/bin/sh -c "sleep 1 && exec %s --foreground"\n' \
  "$larkline" >"$home/.config/systemd/user/larkline.service.d/slow.conf"
chown -R "$user:" "$home/.config"
as_user systemctl --user daemon-reload || fail "systemctl --user daemon-reload"
as_user systemctl --user start larkline ||
  fail "systemctl --user start larkline, slow:"$'\n'"$(as_user systemctl --user status larkline 2>&1)"
status=0
as_user LL_Setup C >"$work/ll_setup" || status=$?
[ "$status" = 0 ] || fail "the start returned before the driver answered: LL_Setup ended with $status"
as_user systemctl --user stop larkline || fail "systemctl --user stop larkline, slow"

echo "unit test: a user manager ran larkline.service: LL_Setup reached it, the log in the home" \
  "and the terminal of group dialout took the requests, stopping it put the speed back, and" \
  "a start slow to answer returned only once it answered"
