#!/usr/bin/env bash
# Wavory.scr /s under Wine as a user runs it: installed by script into the prefix
# (program, flag, registry values), over a known desktop picture shown by an X
# program. Checks the screenshot (flag colours inside the flag box, the desktop picture
# outside it), that a second /s exits at once, and that a key press and a mouse
# movement each end the saver within a second. Screenshots: $WAVORY_BUILD_DIR/artefacts/e2e/.
set -euo pipefail
: "${WAVORY_BIN_DIR:?}" "${WAVORY_DATA_DIR:?}" "${WAVORY_BUILD_DIR:?}" "${WINEPREFIX:?}" "${DISPLAY:?}"

ART=$WAVORY_BUILD_DIR/artefacts/e2e
mkdir -p "$ART"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/wavory-e2e-run.XXXXXX")
INSTALL_WIN='C:\WavoryE2E\'
INSTALL=$WINEPREFIX/drive_c/WavoryE2E
KEY='HKLM\SOFTWARE\Tarnhollow\Wavory'
PIDS=()

fail() { echo "saver_run: FAIL: $*" >&2; exit 1; }
reg() { wine reg "$@" >/dev/null 2>&1; }

OLD_INSTALL=$(wine reg query "$KEY" /v InstallPath 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p' || true)
cleanup() {
  local p
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  reg delete "$KEY\\Settings" /f || true
  if [ -n "$OLD_INSTALL" ]; then reg add "$KEY" /v InstallPath /t REG_SZ /d "$OLD_INSTALL" /f || true
  else reg delete "$KEY" /v InstallPath /f || true; fi
  rm -rf "$INSTALL" "$WORK"
}
trap cleanup EXIT

# --- install by script
mkdir -p "$INSTALL/Flags"
cp "$WAVORY_BIN_DIR/Wavory.scr" "$INSTALL/"
if [ -f "$WAVORY_DATA_DIR/Flags/uk.bmp" ]; then
  cp "$WAVORY_DATA_DIR/Flags/uk.bmp" "$INSTALL/Flags/uk.bmp"
else
  # A UK-like flag: blue field, white and red crosses.
  convert -size 300x150 xc:'#012169' -fill white -draw 'rectangle 0,55 300,95' \
    -draw 'rectangle 125,0 175,150' -fill '#C8102E' -draw 'rectangle 0,63 300,87' \
    -draw 'rectangle 135,0 165,150' -type TrueColor BMP3:"$INSTALL/Flags/uk.bmp"
fi
reg add "$KEY" /v InstallPath /t REG_SZ /d "$INSTALL_WIN" /f
reg delete "$KEY\\Settings" /f || true
for v in "Background State=1" "Flag Random=0" "Move State=0" "Spin State=0" "Flag Scale=50" "Change=0"; do
  reg add "$KEY\\Settings" /v "${v%%=*}" /t REG_DWORD /d "${v#*=}" /f
done

# --- the desktop: two known colours, split at the middle row
DESK_TOP='#2E6B9E' DESK_BOTTOM='#3C8C3C'
convert -size 1024x384 xc:"$DESK_TOP" -size 1024x384 xc:"$DESK_BOTTOM" -append "$WORK/desk.png"
# A full-screen window of an X program, as a user's desktop with its windows: what
# the saver's Desktop background copies.
display -geometry 1024x768+0+0 -borderwidth 0 -title wavory-desk "$WORK/desk.png" &
PIDS+=("$!")
for i in $(seq 50); do
  import -window root -crop 1x1+5+5 +repage -depth 8 txt:- 2>/dev/null | grep -qi "${DESK_TOP}" && break
  sleep 0.1
done
import -window root -crop 1x1+5+5 +repage -depth 8 txt:- | grep -qi "${DESK_TOP}" \
  || fail "the desktop picture is not shown"

start_saver() {
  (cd "$INSTALL" && exec wine Wavory.scr "$@" >"$WORK/saver.log" 2>&1) &
  SAVER=$!
  PIDS+=("$SAVER")
}
# Polls for the end of a process for up to a second.
ends_within_second() {
  local i
  for i in $(seq 20); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.05
  done
  return 1
}

# --- run, screenshot
start_saver /s
# On a loaded machine the first frame can come seconds after the start: wait for the
# flag at the middle of its box, where the desktop shows its top colour (a guard
# against a hang, not a measure of speed).
sleep 1.5
for i in $(seq 100); do
  kill -0 "$SAVER" 2>/dev/null || break
  import -window root -crop 1x1+512+380 +repage -depth 8 txt:- 2>/dev/null | grep -qi "${DESK_TOP}" || break
  sleep 0.2
done
kill -0 "$SAVER" 2>/dev/null || fail "the saver ended by itself"
import -window root "$ART/saver_run.png"

# Pixel check on the screenshot: the box is the middle 511 x 511 (Flag Scale 50 of
# 1024); outside it the desktop shows unchanged; inside it the flag's red, blue and
# white, shaded by the light.
convert "$ART/saver_run.png" -depth 8 ppm:"$WORK/shot.ppm"
python3 - "$WORK/shot.ppm" <<'PY' || fail "screenshot check"
import sys
data = open(sys.argv[1], 'rb').read()
parts = data.split(maxsplit=4)
w, h = int(parts[1]), int(parts[2])
pix = parts[4]
def at(x, y):
    i = 3 * (y * w + x)
    return tuple(pix[i:i + 3])
top, bottom = (0x2E, 0x6B, 0x9E), (0x3C, 0x8C, 0x3C)
box = 511
bx, by = (w - box) // 2, (h - box) // 2
bad = 0
for y in range(0, h, 4):
    for x in range(0, w, 4):
        if bx - 2 <= x <= bx + box + 2 and by - 2 <= y <= by + box + 2:
            continue
        if at(x, y) != (top if y < h // 2 else bottom):
            bad += 1
red = blue = white = 0
for y in range(by, by + box, 2):
    for x in range(bx, bx + box, 2):
        r, g, b = at(x, y)
        if r > 150 and g < 100 and b < 120: red += 1
        elif b > 70 and r < 90 and b > r + 30 and (r, g, b) not in (top, bottom): blue += 1
        elif r > 185 and g > 185 and b > 185: white += 1
print(f"outside the box: {bad} samples differ from the desktop; inside: red {red}, blue {blue}, white {white}")
sys.exit(0 if bad == 0 and red > 300 and blue > 300 and white > 300 else 1)
PY

# --- a second /s while one runs exits at once and leaves the first alone
(cd "$INSTALL" && timeout 20 wine Wavory.scr /s >"$WORK/second.log" 2>&1) || fail "second instance: exit $?"
kill -0 "$SAVER" 2>/dev/null || fail "the first saver ended when the second started"

# --- a key press ends it
xdotool key space
ends_within_second "$SAVER" || fail "still running a second after a key press"
wait "$SAVER" || true

# --- a mouse movement ends it (the first mouse-move is the window appearing)
xdotool mousemove 500 400
start_saver /s
sleep 1.5
kill -0 "$SAVER" 2>/dev/null || fail "the saver ended by itself"
xdotool mousemove 520 400
sleep 0.1
xdotool mousemove 560 430
ends_within_second "$SAVER" || fail "still running a second after the mouse moved"
wait "$SAVER" || true
echo "saver_run: passed"
