#!/usr/bin/env bash
# wavory under Debian's xscreensaver (6.06), the daemon no one here wrote, on the test's
# X server. xscreensaver refuses to run display programs as root, so as root the test
# runs it as a user of its own (made once: wavory-e2e) with runuser, in a home whose
# ~/.xscreensaver has `wavory --root` as its one display mode:
#   - xscreensaver-command -activate: wavory runs and the flag is on the screen;
#   - -deactivate: wavory has ended and the desktop is back, pixel for pixel;
#   - twenty activate/deactivate cycles leave no wavory process behind.
# Needs xscreensaver (scripts/test.sh installs it) and DISPLAY.
# ctest-resource-lock: display
set -uo pipefail
W=$(mktemp -d "${TMPDIR:-/tmp}/wavory-daemon.XXXXXX")
. "$(dirname "${BASH_SOURCE[0]}")/support/lib.sh"
need_display daemon.sh
for tool in xscreensaver xscreensaver-command; do
  command -v "$tool" >/dev/null || { echo "daemon.sh: $tool is not installed: skipped"; exit 77; }
done
AS=()
if [ "$(id -u)" = 0 ]; then
  if ! id wavory-e2e >/dev/null 2>&1; then
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin wavory-e2e ||
      { echo "daemon.sh: cannot make the user wavory-e2e: skipped"; exit 77; }
  fi
  AS=(runuser -u wavory-e2e --)
fi
chmod 755 "$W"
HOME_DIR=$W/home
# The program and its data where the daemon's user can read them.
mkdir -p "$W/inst/bin" "$W/inst/share" "$HOME_DIR/.config/wavory"
cp "$WAVORY" "$W/inst/bin/wavory"
cp -r "${WAVORY_DATA_DIR:?WAVORY_DATA_DIR not set}" "$W/inst/share/wavory"
printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnhollow\\Wavory\\Settings]\r\n"Flag Random"=dword:00000000\r\n"Background State"=dword:00000000\r\n' \
  >"$HOME_DIR/.config/wavory/Settings.reg"
cat >"$HOME_DIR/.xscreensaver" <<XSS
timeout: 0:30:00
cycle: 0:00:00
lock: False
fade: False
unfade: False
splash: False
mode: one
selected: 0
programs: $W/inst/bin/wavory --root
XSS
[ ${#AS[@]} -gt 0 ] && chown -R wavory-e2e "$HOME_DIR"
as_user() { "${AS[@]}" env -u XDG_CONFIG_HOME HOME="$HOME_DIR" DISPLAY="$DISPLAY" "$@"; }
wavory_pids() { pgrep -f "^$W/inst/bin/wavory" ; }
DAEMON=
cleanup() {
  as_user xscreensaver-command -exit >/dev/null 2>&1
  [ -n "$DAEMON" ] && { kill "$DAEMON" 2>/dev/null; wait "$DAEMON" 2>/dev/null; }
  local p; for p in $(wavory_pids); do kill "$p"; done
  stop_all
  "$TESTWIN" saver-default
  "$TESTWIN" root-clear
  if [ -n "${WAVORY_KEEP:-}" ]; then echo "daemon.sh: kept $W"; else rm -rf "$W"; fi
}
trap cleanup EXIT
until_true() {  # until_true TENTHS COMMAND...: polls until it holds
  local i
  for i in $(seq "$1"); do "${@:2}" && return 0; sleep 0.1; done
  return 1
}
running() { [ -n "$(wavory_pids)" ]; }
gone() { [ -z "$(wavory_pids)" ]; }

"$TESTWIN" awake
"$TESTWIN" root >"$W/rootpic.out" &
PIDS+=("$!")
wait_for "$W/rootpic.out" ready 1 && shot before

as_user xscreensaver --no-splash --verbose --log "$HOME_DIR/xscreensaver.log" >"$W/daemon.out" 2>&1 &
DAEMON=$!
check "xscreensaver answers" until_true 100 as_user xscreensaver-command -version
echo "        $(as_user xscreensaver-command -version 2>&1)"

echo "activate: the flag on the screen"
as_user xscreensaver-command -activate >/dev/null
check "wavory started by the daemon" until_true 100 running
sleep 2
shot active
check "the flag is on the screen" flag_in "$W/active.png" 500x400+262+184 active
echo "deactivate: wavory ends, the desktop comes back"
as_user xscreensaver-command -deactivate >/dev/null
check "wavory has ended" until_true 100 gone
sleep 0.5
shot after
check "the desktop is back, every pixel" [ "$(differ "$W/before.png" "$W/after.png" "$(identify -format '%wx%h+0+0' "$W/before.png")")" = 0 ]

echo "twenty activate/deactivate cycles"
started=0; ended=0
for n in $(seq 20); do
  as_user xscreensaver-command -activate >/dev/null
  until_true 100 running && started=$((started + 1))
  sleep 0.3
  as_user xscreensaver-command -deactivate >/dev/null
  until_true 100 gone && ended=$((ended + 1))
done
check "started 20 times (got $started)" [ "$started" = 20 ]
check "ended 20 times (got $ended)" [ "$ended" = 20 ]
sleep 1
check "no wavory process is left" gone
if grep -q "wavory" "$HOME_DIR/xscreensaver.log"; then
  check "the daemon saw no crash" [ "$(grep -ciE 'wavory.*(crashed|core dumped|signal 11|SIGSEGV|SIGABRT)' "$HOME_DIR/xscreensaver.log")" = 0 ]
fi

finish daemon.sh
