#!/usr/bin/env bash
# scripts/run.sh as a user starts it: from their own folder, with their own settings.
#   - arguments run in the caller's folder (a relative --record name lands there);
#   - the user's Settings.reg is read but never written (nor made when missing);
#   - without a display it leaves one short video and its last frame, and names both.
# run.sh builds the native preset, so this runs in the native tier only (elsewhere it
# reports itself skipped); the build is already there, so that step does nothing.
set -uo pipefail
W=$(mktemp -d "${TMPDIR:-/tmp}/wavory-runsh.XXXXXX")
. "$(dirname "${BASH_SOURCE[0]}")/support/lib.sh"
SRC=${WAVORY_SOURCE_DIR:?WAVORY_SOURCE_DIR not set}
cleanup() { if [ -n "${WAVORY_KEEP:-}" ]; then echo "runsh.sh: kept $W"; else rm -rf "$W"; fi; }
trap cleanup EXIT
if [ "$(cd "${WAVORY_BUILD_DIR:-/}" && pwd)" != "$(cd "$SRC/build/native" 2>/dev/null && pwd)" ]; then
  echo "runsh.sh: run.sh builds build/native, and this is ${WAVORY_BUILD_DIR:-no} build: skipped"
  exit 77
fi

mkdir -p "$W/home/.config/wavory" "$W/caller"
STORE=$W/home/.config/wavory/Settings.reg
printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnhollow\\Wavory\\Settings]\r\n"Flag Scale"=dword:00000050\r\n' >"$STORE"
cp "$STORE" "$W/store.before"
runsh() { (cd "$W/caller" && env -u XDG_CONFIG_HOME -u DISPLAY HOME="$W/home" bash "$SRC/scripts/run.sh" "$@"); }

echo "bash /path/run.sh --record flag.png from the caller's folder"
runsh --record flag.png --frames 3 --seed 1 >"$W/arg.out" 2>&1; rc=$?
sed -n '/wrote/s/^/        | /p' "$W/arg.out"
check "exit status 0 (got $rc)" [ "$rc" = 0 ]
check "flag.png is in the caller's folder" [ -s "$W/caller/flag.png" ]
check "and not in the clone" [ ! -e "$SRC/flag.png" ]
check "the user's settings file is byte for byte as it was" cmp -s "$STORE" "$W/store.before"

echo "no settings file at all"
rm -rf "$W/home/.config"
runsh --record flag.png --frames 3 --seed 1 >"$W/none.out" 2>&1; rc=$?
check "exit status 0 (got $rc)" [ "$rc" = 0 ]
check "no settings folder was made for the user" [ ! -e "$W/home/.config" ]

echo "no display: the headless result"
mkdir -p "$W/home/.config/wavory" && cp "$W/store.before" "$STORE"
runsh >"$W/headless.out" 2>&1; rc=$?
sed 's/^/        | /' "$W/headless.out" | tail -n 3
check "exit status 0 (got $rc)" [ "$rc" = 0 ]
video=$(sed -n 's/.*done: the video \(.*\)$/\1/p' "$W/headless.out")
last=$(sed -n 's/.*and its last frame \(.*\)$/\1/p' "$W/headless.out")
check "a video is named and is there: $video" [ -n "$video" ] && [ -s "$video" ]
check "its last frame is named and is there: $last" [ -n "$last" ] && [ -s "$last" ]
if [ -s "$video" ]; then
  frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$video")
  check "the video holds 4 s at 16 ms a frame: $frames frames" [ "$frames" = 250 ]
fi
check "no numbered PNG files" [ -z "$(ls "$SRC"/build/run/wavory-[0-9]*.png 2>/dev/null)" ]
check "the user's settings file is byte for byte as it was" cmp -s "$STORE" "$W/store.before"

finish runsh.sh
