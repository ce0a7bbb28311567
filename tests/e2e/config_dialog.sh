#!/usr/bin/env bash
# Wavory.scr /c under Wine as a new user meets it: installed by script (program and
# flag, "InstallPath"), no settings stored yet. The dialog must appear with its caption;
# screenshots of it are kept ($WAVORY_BUILD_DIR/artefacts/e2e/config_dialog.png, the
# dialog alone in config_dialog_window.png, and with other settings in
# config_dialog_bitmap.png) for a person to look at. Escape closes it
# without saving anything beyond the defaults the first load writes; Enter (OK) saves
# the sixteen defaults, the flag being the installed one. The registry is put back.
set -euo pipefail
: "${WAVORY_BIN_DIR:?}" "${WAVORY_DATA_DIR:?}" "${WAVORY_BUILD_DIR:?}" "${WINEPREFIX:?}" "${DISPLAY:?}"

ART=$WAVORY_BUILD_DIR/artefacts/e2e
mkdir -p "$ART"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/wavory-e2e-config.XXXXXX")
INSTALL_WIN='C:\WavoryConfigE2E\'
INSTALL=$WINEPREFIX/drive_c/WavoryConfigE2E
KEY='HKLM\SOFTWARE\Tarnhollow\Wavory'
TITLE='Wavory Screen Saver Configuration'
PIDS=()

fail() { echo "config_dialog: FAIL: $*" >&2; exit 1; }
reg() { wine reg "$@" >/dev/null 2>&1; }

# What was there before, put back at the end.
OLD_INSTALL=$(wine reg query "$KEY" /v InstallPath 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p' || true)
HAD_SETTINGS=
if wine reg export "$KEY\\Settings" "$(winepath -w "$WORK/settings.reg" 2>/dev/null)" >/dev/null 2>&1; then
  HAD_SETTINGS=1
fi
cleanup() {
  local p
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  reg delete "$KEY\\Settings" /f || true
  if [ -n "$HAD_SETTINGS" ]; then reg import "$(winepath -w "$WORK/settings.reg")" || true; fi
  if [ -n "$OLD_INSTALL" ]; then reg add "$KEY" /v InstallPath /t REG_SZ /d "$OLD_INSTALL" /f || true
  else reg delete "$KEY" /v InstallPath /f || true; fi
  rm -rf "$INSTALL" "$WORK"
}
trap cleanup EXIT

# --- install by script, as a new user: no settings yet
mkdir -p "$INSTALL/Flags"
cp "$WAVORY_BIN_DIR/Wavory.scr" "$INSTALL/"
if [ -f "$WAVORY_DATA_DIR/Flags/uk.bmp" ]; then
  cp "$WAVORY_DATA_DIR/Flags/uk.bmp" "$INSTALL/Flags/uk.bmp"
else
  convert -size 60x30 xc:'#012169' -type TrueColor BMP3:"$INSTALL/Flags/uk.bmp"
fi
reg add "$KEY" /v InstallPath /t REG_SZ /d "$INSTALL_WIN" /f
reg delete "$KEY\\Settings" /f || true

start_config() {
  (cd "$INSTALL" && exec wine Wavory.scr /c >"$WORK/config.log" 2>&1) &
  CONFIG=$!
  PIDS+=("$CONFIG")
  local i
  WINDOW=
  for i in $(seq 100); do
    WINDOW=$(xdotool search --name "^$TITLE\$" 2>/dev/null | head -1 || true)
    [ -n "$WINDOW" ] && break
    kill -0 "$CONFIG" 2>/dev/null || fail "Wavory.scr /c ended without showing the dialog"
    sleep 0.1
  done
  [ -n "$WINDOW" ] || fail "no window titled \"$TITLE\""
  sleep 0.5  # let it finish painting
}
# Polls for the end of the configuration for up to five seconds.
ends() {
  local i
  for i in $(seq 50); do
    kill -0 "$CONFIG" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}
value() {
  wine reg query "$KEY\\Settings" /v "$1" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}

# --- the dialog as it opens; the screenshot
start_config
import -window root "$ART/config_dialog.png"
eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
convert "$ART/config_dialog.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$ART/config_dialog_window.png"
echo "config_dialog: dialog ${WIDTH}x${HEIGHT} at ${X},${Y}; screenshots in $ART"
# Something is drawn in it: text and frames in more than a handful of colours.
COLOURS=$(convert "$ART/config_dialog_window.png" -format '%k' info:)
[ "$COLOURS" -ge 8 ] || fail "the dialog shows only $COLOURS colours"
# Opening wrote the defaults back (the first load of a new user).
[ "$(value 'Flag Image')" = "${INSTALL_WIN}Flags\\uk.bmp" ] || fail "Flag Image after opening: $(value 'Flag Image')"

# --- Escape: closed, nothing saved beyond that
reg add "$KEY\\Settings" /v "Move State" /t REG_DWORD /d 2 /f
xdotool key Escape
ends || fail "Escape did not close the dialog"
wait "$CONFIG" || fail "Wavory.scr /c exit code $?"
[ "$(value 'Move State')" = 0x2 ] || fail "Cancel saved: Move State $(value 'Move State')"
reg add "$KEY\\Settings" /v "Move State" /t REG_DWORD /d 0 /f

# --- Enter: OK saves the defaults
reg delete "$KEY\\Settings" /f
start_config
reg add "$KEY\\Settings" /v "Move State" /t REG_DWORD /d 2 /f  # OK writes over it
xdotool key Return
ends || fail "Enter (OK) did not close the dialog"
wait "$CONFIG" || fail "Wavory.scr /c exit code $?"
for pair in "Background State=0x1" "Bitmap File=" "Bitmap Random=0x0" "Bitmap Tile=0x1" \
            "Move State=0x0" "Spin State=0x0" "Move Speed=0x28" "Spin Speed=0x3c" \
            "Flag Image=${INSTALL_WIN}Flags\\uk.bmp" "Flag Random=0x1" "Flag Scale=0x32" \
            "Wind Speed=0x96" "Wind Gusty=0x4b" "Wind Random=0x0" "Change=0x1" "Change Time=0x14"; do
  name=${pair%%=*} want=${pair#*=}
  got=$(value "$name")
  [ "$got" = "$want" ] || fail "$name saved as '$got', not '$want'"
done
# --- a second look: Bitmap background with a long path, random wind and movement
for v in "Background State=2" "Wind Random=1" "Move State=3" "Spin State=5" "Bitmap Tile=0"; do
  reg add "$KEY\\Settings" /v "${v%%=*}" /t REG_DWORD /d "${v#*=}" /f
done
reg add "$KEY\\Settings" /v "Bitmap File" /t REG_SZ \
  /d "${INSTALL_WIN}Pictures Of The Sea\\Atlantic Ocean At Dawn.BMP" /f
start_config
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$ART/config_dialog_bitmap.png"
xdotool key Escape
ends || fail "Escape did not close the dialog"
wait "$CONFIG" || true
echo "config_dialog: passed"
