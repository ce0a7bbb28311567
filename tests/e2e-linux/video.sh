#!/usr/bin/env bash
# Recordings checked by Debian's own ffprobe: frame count, picture size and duration of
# .gif, .mp4 and .webm (within one frame), a GIF that lasts as long as the run, a full
# disk that fails loudly and leaves the previous file, and a size ffmpeg cannot take
# refused before the run. Needs ffmpeg (scripts/test.sh installs it); no display.
# The full disk is a 16 KiB tmpfs when this may mount one (root), else a file-size limit
# (ulimit -f, which ffmpeg inherits: its writes fail with EFBIG).
set -uo pipefail
W=$(mktemp -d "${TMPDIR:-/tmp}/wavory-video.XXXXXX")
. "$(dirname "${BASH_SOURCE[0]}")/support/lib.sh"
export XDG_CONFIG_HOME=$W/config
MNT=
cleanup() {
  [ -n "$MNT" ] && umount "$MNT" 2>/dev/null
  if [ -n "${WAVORY_KEEP:-}" ]; then echo "video.sh: kept $W"; else rm -rf "$W"; fi
}
trap cleanup EXIT
if ! command -v ffprobe >/dev/null || ! command -v ffmpeg >/dev/null; then
  echo "video.sh: ffmpeg/ffprobe not installed: skipped"; exit 77
fi
near() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= t) }'; }
probe() {  # probe FILE: "width height frames duration"
  ffprobe -v error -count_frames -select_streams v:0 \
    -show_entries stream=nb_read_frames,width,height:format=duration -of default=nw=1:nk=1 "$1" |
    tr '\n' ' '
}

# ------------------------------------------------------------------ what ffprobe sees
# name frame-ms  frames-in-file  seconds-per-frame-in-file
while read -r ext ms frames step; do
  echo "3 s of 320x240 as .$ext at --frame-ms $ms"
  out="$W/run-$ms.$ext"
  "$WAVORY" --record "$out" --seconds 3 --frame-ms "$ms" --seed 7 --size 320x240 --set "Flag Random=0" \
    >"$W/rec.out" 2>"$W/rec.err"
  check "exit status 0: $(cat "$W/rec.out")" [ $? = 0 ]
  read -r w h n d < <(probe "$out")
  echo "        ffprobe: $n frames, ${w}x$h, $d s"
  check "$frames frames" [ "$n" = "$frames" ]
  check "320x240" [ "${w}x$h" = 320x240 ]
  want=$(awk -v n="$frames" -v s="$step" 'BEGIN { printf "%.3f", n * s }')
  check "lasts $want s, within one frame ($step s)" near "$d" "$want" "$step"
done <<'CASES'
gif 16 150 0.02
gif 40 75 0.04
gif 30 100 0.03
mp4 16 188 0.016
webm 16 188 0.016
mp4 40 75 0.04
CASES
check "a 3 s GIF at the default step lasts 3 s" near "$(probe "$W/run-16.gif" | awk '{print $4}')" 3 0.02
check "--help tells the GIF's rate" grep -q "50 frames a second" < <("$WAVORY" --help)

# ------------------------------------------------------------------ a full disk
if [ "$(id -u)" = 0 ] && mkdir -p "$W/small" && mount -t tmpfs -o size=16k tmpfs "$W/small" 2>/dev/null; then
  MNT=$W/small; how="a 16 KiB tmpfs"; limit=()
else
  mkdir -p "$W/small"; how="ulimit -f 16"; limit=(16)
fi
full() {  # full ARGS...: wavory with the small disk's limit
  if [ ${#limit[@]} -gt 0 ]; then (ulimit -f "${limit[0]}"; trap '' XFSZ; exec "$WAVORY" "$@"); else "$WAVORY" "$@"; fi
}
for ext in mp4 webm gif png; do
  echo "a full disk ($how): .$ext over an older file of that name"
  printf 'the older file\n' >"$W/small/v.$ext"
  full --record "$W/small/v.$ext" --seconds 2 --seed 7 >"$W/full.out" 2>"$W/full.err"; rc=$?
  sed 's/^/        | /' "$W/full.err"
  check "exit status 1 (got $rc)" [ "$rc" = 1 ]
  check "no 'wrote' line" [ ! -s "$W/full.out" ]
  check "a message that names the file" grep -q "cannot write '$W/small/v.$ext'" "$W/full.err"
  check "the older file is kept as it was" [ "$(cat "$W/small/v.$ext")" = "the older file" ]
  check "no temporary file is left" [ "$(ls -A "$W/small" | grep -vc "^v\.")" = 0 ]
  rm -f "$W/small/v.$ext"
done

# ------------------------------------------------------------------ sizes ffmpeg refuses
for ext in mp4 webm gif; do
  echo "16384x16384 as .$ext"
  "$WAVORY" --record "$W/big.$ext" --size 16384x16384 --frames 2 >"$W/big.out" 2>"$W/big.err"; rc=$?
  check "refused before the run, exit status 2 (got $rc): $(cat "$W/big.err")" [ "$rc" = 2 ]
  check "no file made" [ ! -e "$W/big.$ext" ]
done

finish video.sh
