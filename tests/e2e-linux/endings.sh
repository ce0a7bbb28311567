#!/usr/bin/env bash
# How the Linux program ends and what it leaves, on a real X server:
#   - --root gives the desktop back on every ending (SIGTERM, SIGINT, SIGHUP): the root
#     shows the picture it had before, not the last frame;
#   - a window handed over and shrunk to 1 x 1 tells its condition once, not at each
#     frame, and tells it again after a resize away and back;
#   - a stored flag image that cannot be loaded (moved, empty) still shows a flag: the
#     bundled one, with one warning; the settings file keeps the stored value.
# ctest-resource-lock: display
set -uo pipefail
W=$(mktemp -d "${TMPDIR:-/tmp}/wavory-endings.XXXXXX")
. "$(dirname "${BASH_SOURCE[0]}")/support/lib.sh"
need_display endings.sh
export XDG_CONFIG_HOME=$W/config
cleanup() {
  stop_all
  "$TESTWIN" saver-default
  "$TESTWIN" root-clear
  if [ -n "${WAVORY_KEEP:-}" ]; then echo "endings.sh: kept $W"; else rm -rf "$W"; fi
}
trap cleanup EXIT
"$TESTWIN" awake
UK=(--set "Flag Random=0")

# ------------------------------------------------------------------ --root endings
"$TESTWIN" root >"$W/rootpic.out" &
PIDS+=("$!")
wait_for "$W/rootpic.out" ready 1 && shot before
for sig in TERM INT HUP; do
  echo "--root ended by SIG$sig"
  start "root$sig" --stats --root "${UK[@]}" --set "Background State=0"
  wait_for "$W/root$sig.out" "stats frames" 2 && shot "during$sig"
  check "the flag is on the root" flag_in "$W/during$sig.png" 500x400+262+184 "during$sig"
  stop "$LAST" "$sig" "root$sig"
  shot "after$sig"
  check "after SIG$sig the root shows its picture again, every pixel" \
    [ "$(differ "$W/before.png" "$W/after$sig.png" "$(identify -format '%wx%h+0+0' "$W/before.png")")" = 0 ]
done

# ------------------------------------------------------------------ a 1 x 1 window
echo "a handed-over window shrunk to 1 x 1"
"$TESTWIN" 100 50 320 240 >"$W/testwin.out" &
TW=$!; PIDS+=("$TW")
wait_for "$W/testwin.out" "^0x" 1
ID=$(head -n1 "$W/testwin.out")
start tiny --stats --window-id "$ID" "${UK[@]}"
wait_for "$W/tiny.out" "stats frames" 1
xdotool windowsize "$ID" 1 1
wait_for "$W/tiny.out" "stats window 1x1" 1 && sleep 2
first=$(grep -c "Invalid render state" "$W/tiny.err")
check "told once in 2 s at 1 x 1 (told $first times)" [ "$first" -le 1 ]
xdotool windowsize "$ID" 320 240
wait_for "$W/tiny.out" "stats window 320x240" 2 && sleep 0.5
xdotool windowsize "$ID" 1 1
wait_for "$W/tiny.out" "stats window 1x1" 2 && sleep 2
second=$(grep -c "Invalid render state" "$W/tiny.err")
check "told again after a resize away and back, once (total $second)" [ "$second" -le $((first + 1)) ]
stop "$LAST" TERM tiny
kill "$TW"; wait "$TW" 2>/dev/null

# ------------------------------------------------------------------ a stale stored flag
STORE=$XDG_CONFIG_HOME/wavory/Settings.reg
for stale in "$W/moved-away/flag.bmp" ""; do
  echo "stored \"Flag Image\"='$stale', Flag Random 0"
  rm -rf "$XDG_CONFIG_HOME"; mkdir -p "$XDG_CONFIG_HOME/wavory"
  printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnhollow\\Wavory\\Settings]\r\n"Flag Image"="%s"\r\n"Flag Random"=dword:00000000\r\n"Background State"=dword:00000000\r\n' \
    "$stale" >"$STORE"
  start stale --stats --root
  wait_for "$W/stale.out" "stats frames" 2 && shot stale
  check "the bundled flag is shown" flag_in "$W/stale.png" 500x400+262+184 stale
  check "one warning naming the stored image and the bundled flag" \
    [ "$(grep -c "warning: cannot load the flag image '$stale'.*showing the bundled flag" "$W/stale.err")" = 1 ]
  sed -n '/warning/s/^/        | /p' "$W/stale.err"
  stop "$LAST" TERM stale
  check "the stored value is kept" grep -qF "\"Flag Image\"=\"$stale\"" "$STORE"
done

finish endings.sh
