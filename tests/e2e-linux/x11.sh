#!/usr/bin/env bash
# End-to-end run of the Linux program on a real X server (the Xvfb that scripts/test.sh
# starts; DISPLAY must be set, otherwise the test reports itself skipped).
# Each run draws, is photographed with ImageMagick `import`, and is ended by a signal
# or a key; every run must end with exit status 0 (under the sanitizer build a leak or
# a memory error changes that).
# Environment (from ctest): WAVORY_BIN_DIR, WAVORY_BUILD_DIR, WAVORY_SANITIZE.
# WAVORY_TEST_DEB=1 (or CI set), as root: also build the .deb, install it with apt-get
# and run the installed program once.
# ctest-resource-lock: display
set -uo pipefail

BIN=${WAVORY_BIN_DIR:?WAVORY_BIN_DIR not set}
WAVORY=$BIN/wavory
TESTWIN=$BIN/wavory_testwin
IM=/usr/bin/convert   # ImageMagick by its full path: another `convert` may come first

if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  echo "x11.sh: no X display (DISPLAY='${DISPLAY:-}'): skipped"
  exit 77
fi

W=$(mktemp -d "${TMPDIR:-/tmp}/wavory-x11.XXXXXX")
export XDG_CONFIG_HOME=$W/config
FAILS=0
PIDS=()
cleanup() {
  local p
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
  # Leave the root as Xvfb had it: black.
  "$TESTWIN" saver-default
  "$TESTWIN" root-clear
  if [ -n "${WAVORY_KEEP:-}" ]; then echo "x11.sh: pictures kept in $W"; else rm -rf "$W"; fi
}
trap cleanup EXIT

pass() { echo "  ok    $*"; }
fail() { echo "  FAIL  $*"; FAILS=$((FAILS + 1)); }
check() {  # check "description" command...
  local what=$1; shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
# Fraction of the pixels in a crop (WxH+X+Y) for which an -fx predicate holds.
frac() { $IM "$1" -crop "$2" +repage -fx "$3" -format '%[fx:mean]' info:; }
above() { awk -v v="$1" -v t="$2" 'BEGIN { exit !(v > t) }'; }
below() { awk -v v="$1" -v t="$2" 'BEGIN { exit !(v < t) }'; }
pixel() { $IM "$1" -format "%[pixel:p{$2,$3}]" info:; }
# Differing pixels between the same crop of two pictures.
differ() { compare -metric AE "$1[$3]" "$2[$3]" null: 2>&1 | awk '{print $1}'; }

# The UK flag's three colours, lit: red, white, dark blue.
RED='r>0.5 && g<0.35 && b<0.35'
WHITE='r>0.75 && g>0.75 && b>0.75'
BLUE='b>0.15 && r<0.2 && b>1.4*g'
flag_in() {  # flag_in shot crop name
  local r w b
  r=$(frac "$1" "$2" "$RED"); w=$(frac "$1" "$2" "$WHITE"); b=$(frac "$1" "$2" "$BLUE")
  echo "        $3: red $r, white $w, blue $b of $2"
  above "$r" 0.005 && above "$w" 0.005 && above "$b" 0.003
}

# start NAME ARGS...: runs wavory in the background (stdout NAME.out, stderr NAME.err).
start() {
  local name=$1; shift
  "$WAVORY" "$@" >"$W/$name.out" 2>"$W/$name.err" &
  LAST=$!
  PIDS+=("$LAST")
}
# wait_for FILE PATTERN COUNT: until COUNT lines match (15 s at most).
wait_for() {
  local i
  for i in $(seq 150); do
    [ "$(grep -c -- "$2" "$1" 2>/dev/null)" -ge "$3" ] && return 0
    sleep 0.1
  done
  echo "        timed out waiting for '$2' in $1:"; sed 's/^/        | /' "$1"
  return 1
}
# stop PID SIGNAL NAME: sends the signal, reports how long the program took to end and
# checks its exit status. A program still running after 10 s has hung.
stop() {
  local pid=$1 sig=$2 name=$3 i t0 t1 rc
  t0=$(date +%s%N)
  kill -s "$sig" "$pid"
  for i in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$pid" 2>/dev/null; then
    fail "$name: still running 10 s after SIG$sig"
    kill -9 "$pid"
    return
  fi
  wait "$pid"; rc=$?
  t1=$(date +%s%N)
  echo "        $name ended $(( (t1 - t0) / 1000000 )) ms after SIG$sig"
  if [ "$rc" -eq 0 ]; then pass "$name: exit status 0 after SIG$sig"; else
    fail "$name: exit status $rc after SIG$sig"; sed 's/^/        | /' "$W/$name.err"
  fi
}
# ends_by_itself PID NAME: after a key, the program ends on its own.
ends_by_itself() {
  local pid=$1 name=$2 i rc
  for i in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then fail "$name: still running 10 s after the key"; kill "$pid"; wait "$pid"; return; fi
  wait "$pid"; rc=$?
  if [ "$rc" -eq 0 ]; then pass "$name: ended by the key, exit status 0"; else
    fail "$name: exit status $rc"; sed 's/^/        | /' "$W/$name.err"
  fi
}
shot() { import -window root "$W/$1.png" && echo "        screenshot $W/$1.png"; }

read -r SW SH < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
"$TESTWIN" awake
echo "x11.sh: display $DISPLAY ${SW}x${SH}, program $WAVORY"
UK=(--set "Flag Random=0")

# ------------------------------------------------------------------ the desktop
echo "own window, Desktop background over a picture shown on the root"
"$TESTWIN" root >"$W/rootpic.out" &
PIDS+=("$!")
wait_for "$W/rootpic.out" ready 1 && import -window root "$W/root.png"
start desktop --stats "${UK[@]}" --set "Background State=1"
wait_for "$W/desktop.out" "stats frames" 2 && shot desktop
if [ -f "$W/desktop.png" ]; then
  # Away from the flag the window is the root's picture, pixel for pixel.
  check "top strip equals the root picture" [ "$(differ "$W/desktop.png" "$W/root.png" 1024x100+0+0)" = 0 ]
  check "bottom strip equals the root picture" [ "$(differ "$W/desktop.png" "$W/root.png" 1024x100+0+668)" = 0 ]
  check "the UK flag in the middle" flag_in "$W/desktop.png" 500x400+262+184 desktop
fi
stop "$LAST" TERM desktop

# ------------------------------------------------------------------ --window-id
echo "--window-id into a window made by the test, Background None, then resized"
"$TESTWIN" 100 50 640 480 >"$W/testwin.out" &
TW=$!; PIDS+=("$TW")
wait_for "$W/testwin.out" "^0x" 1
ID=$(head -n1 "$W/testwin.out")
start winid --stats --window-id "$ID" "${UK[@]}" --set "Background State=0"
wait_for "$W/winid.out" "stats frames" 2 && shot winid
if [ -f "$W/winid.png" ]; then
  check "window corners black" [ "$(frac "$W/winid.png" 640x40+100+50 'r+g+b>0.01')" = 0 ]
  check "root outside the window untouched" [ "$(differ "$W/winid.png" "$W/root.png" 90x40+0+0)" = 0 ]
  check "the UK flag in the window" flag_in "$W/winid.png" 340x300+250+140 winid
fi
xdotool windowsize "$ID" 800 600
wait_for "$W/winid.out" "stats window 800x600" 1 && sleep 1 && shot resized
if [ -f "$W/resized.png" ]; then
  # The test window's grey would show where the restarted saver had not painted.
  check "resized window painted all over" [ "$(frac "$W/resized.png" 800x600+100+50 'abs(r-0.5)<0.02 && abs(g-0.5)<0.02 && abs(b-0.5)<0.02')" = 0 ]
  check "bottom-right corner black after the resize" [ "$(frac "$W/resized.png" 100x60+800+590 'r+g+b>0.01')" = 0 ]
  check "the UK flag in the resized window" flag_in "$W/resized.png" 420x380+290+160 resized
fi
stop "$LAST" TERM winid

# ------------------------------------------------------------------ a daemon's window
echo "XSCREENSAVER_WINDOW, Background Bitmap (tiled)"
$IM -size 40x30 xc:'#30c050' BMP3:"$W/bg.bmp"
XSCREENSAVER_WINDOW=$ID start daemon --stats "${UK[@]}" --set "Background State=2" --set "Bitmap File=$W/bg.bmp"
wait_for "$W/daemon.out" "stats frames" 2 && shot daemon
if [ -f "$W/daemon.png" ]; then
  check "window background is the picture" [ "$(frac "$W/daemon.png" 800x40+100+50 'abs(r-0.188)<0.01 && abs(g-0.753)<0.01 && abs(b-0.314)<0.01')" = 1 ]
  check "the UK flag over it" flag_in "$W/daemon.png" 420x380+290+160 daemon
fi
stop "$LAST" INT daemon

# ------------------------------------------------------------------ --preview
echo "--preview in a small window: the whole root shrunk into it"
xdotool windowsize "$ID" 320 240
start preview --stats --preview --window-id "$ID" "${UK[@]}" --set "Background State=1"
wait_for "$W/preview.out" "stats frames" 2 && shot preview
if [ -f "$W/preview.png" ]; then
  # Window pixel (x, y) shows root pixel (x*SW/320, y*SH/240), taken before drawing.
  for xy in "5 5" "300 230" "310 10"; do
    set -- $xy
    rx=$(( $1 * SW / 320 )); ry=$(( $2 * SH / 240 ))
    got=$(pixel "$W/preview.png" $((100 + $1)) $((50 + $2))); want=$(pixel "$W/root.png" $rx $ry)
    check "preview pixel ($1,$2) is root ($rx,$ry): $got" [ "$got" = "$want" ]
  done
fi
stop "$LAST" TERM preview
kill "$TW"; wait "$TW" 2>/dev/null

# ------------------------------------------------------------------ --root and the overlay
echo "--root with the frame-rate overlay"
start root --stats --root --fps-overlay "${UK[@]}" --set "Background State=0"
wait_for "$W/root.out" "stats frames" 2 && shot rootwin
if [ -f "$W/rootwin.png" ]; then
  check "root corners black" [ "$(frac "$W/rootwin.png" 300x40+700+0 'r+g+b>0.01')" = 0 ]
  check "overlay text in the top-left corner" above "$(frac "$W/rootwin.png" 80x24+0+0 "$WHITE")" 0.02
  check "the UK flag on the root" flag_in "$W/rootwin.png" 500x400+262+184 rootwin
fi
stop "$LAST" TERM root

# ------------------------------------------------------------------ keys in its own window
for key in Escape q; do
  echo "own window ended by the key $key"
  start "key$key" --stats "${UK[@]}"
  wait_for "$W/key$key.out" "stats frames" 1
  WID=$(xdotool search --name '^Wavory$' | head -n1)
  if [ -n "$WID" ]; then
    xdotool windowfocus --sync "$WID" && xdotool key "$key"
    ends_by_itself "$LAST" "key$key"
  else
    fail "no window named Wavory"; kill "$LAST"; wait "$LAST"
  fi
done

# ------------------------------------------------------------------ pacing
echo "--fps 30 for 3 s (a measured figure, not a limit)"
start fps --stats --fps 30 "${UK[@]}"
wait_for "$W/fps.out" "stats frames" 4
stop "$LAST" TERM fps
grep "stats" "$W/fps.out" | sed 's/^/        /'
rate=$(awk '/stats frames/ { n++; if (n >= 2 && n <= 4) { s += $9; c++ } } END { if (c) printf "%.1f", s / c }' "$W/fps.out")
echo "        measured with --fps 30: ${rate:-?} frames per second (seconds 2 to 4)"
check "frames were counted" [ -n "$rate" ]

# ------------------------------------------------------------------ errors
echo "a window that does not exist"
"$WAVORY" --window-id 0x1ffffff0 >"$W/nowin.out" 2>"$W/nowin.err"; rc=$?
check "exit status 1 with a message: $(cat "$W/nowin.err")" [ "$rc" = 1 ] && grep -q "no window" "$W/nowin.err"

# ------------------------------------------------------------------ the package
if [ "$(id -u)" = 0 ] && [ -n "${CI:-}${WAVORY_TEST_DEB:-}" ] && [ "${WAVORY_SANITIZE:-OFF}" != ON ] &&
   [ -n "${WAVORY_BUILD_DIR:-}" ]; then
  echo "the .deb: build, install with apt-get, run the installed program"
  had=$(dpkg-query -W -f='${Status}' wavory 2>/dev/null | grep -c 'install ok installed')
  rm -f "$WAVORY_BUILD_DIR"/wavory_*.deb
  if (cd "$WAVORY_BUILD_DIR" && cpack -G DEB >"$W/cpack.log" 2>&1); then
    deb=$(ls "$WAVORY_BUILD_DIR"/wavory_*.deb | head -n1)
    pass "cpack built $(basename "$deb")"
    if DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -q "$deb" >"$W/apt.log" 2>&1; then
      pass "apt-get install ./$(basename "$deb")"
      check "installed program records headless" /usr/bin/wavory --record "$W/installed.png" --frames 30 --seed 3
      check "its PNG exists" [ -s "$W/installed.png" ]
      check "daemon description installed" [ -f /usr/share/xscreensaver/config/wavory.xml ]
      check "flags installed" [ -f /usr/share/wavory/Flags/uk.bmp ]
      if [ "$had" = 0 ]; then apt-get -o DPkg::Lock::Timeout=300 remove -y -q wavory >/dev/null 2>&1; fi
    else
      fail "apt-get install"; tail -n 20 "$W/apt.log"
    fi
  else
    fail "cpack -G DEB"; tail -n 20 "$W/cpack.log"
  fi
else
  echo "the .deb: not installed here (needs root and CI=1 or WAVORY_TEST_DEB=1; not in the sanitizer build)"
fi

if [ "$FAILS" -gt 0 ]; then
  echo "x11.sh: $FAILS check(s) failed (WAVORY_KEEP=1 keeps the pictures)"
  exit 1
fi
echo "x11.sh: all checks passed"
