#!/usr/bin/env bash
# A long run of the live Linux program, on request (not part of the test command):
# wavory full screen on a private 1920x1080 Xvfb, Change Time 4 with random flags and
# random background pictures (so images are loaded and freed every 4 s), sampled every
# minute: resident size and open files of the process, its X resources (xrestop: windows,
# GCs, pixmaps, bytes held by the server), the shared-memory segments it holds, and the
# frame rate of that minute. Prints one line per sample and a summary; a resource that
# grows from the second sample to the last is named.
#   bash scripts/soak.sh                   one hour
#   SOAK_SECONDS=600 SOAK_SAMPLE=30 bash scripts/soak.sh
# Builds the native preset first when its program is missing. Installs xvfb, x11-utils
# and xrestop when missing (as scripts/test.sh installs packages).
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SECONDS_TOTAL=${SOAK_SECONDS:-3600}
SAMPLE=${SOAK_SAMPLE:-60}
WAVORY=${WAVORY:-$ROOT/build/native/bin/wavory}
say() { printf '[soak.sh] %s\n' "$*"; }

missing=()
for p in xvfb x11-utils xrestop; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=(); [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  say "installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null || exit 1
fi
if [ ! -x "$WAVORY" ]; then
  (cd "$ROOT" && cmake --preset native >/dev/null && cmake --build --preset native) || exit 1
fi

W=$(mktemp -d "${TMPDIR:-/tmp}/wavory-soak.XXXXXX")
d=120
while [ -e "/tmp/.X$d-lock" ] || [ -e "/tmp/.X11-unix/X$d" ]; do d=$((d + 1)); done
Xvfb ":$d" -screen 0 1920x1080x24 -nolisten tcp >"$W/xvfb.log" 2>&1 &
XVFB=$!
PID=
cleanup() {
  [ -n "$PID" ] && { kill "$PID" 2>/dev/null; wait "$PID" 2>/dev/null; }
  kill "$XVFB" 2>/dev/null; wait "$XVFB" 2>/dev/null
  rm -rf "$W"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
export DISPLAY=:$d
for i in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# Random flags from the bundled folder, random backgrounds from it too.
FLAGS=$("$WAVORY" --config 2>/dev/null | sed -n 's/^  Flag Image *= "\(.*\)".*/\1/p')
export XDG_CONFIG_HOME=$W/config
"$WAVORY" --stats --fullscreen --set "Change Time=4" --set "Change=1" --set "Flag Random=1" \
  --set "Background State=2" --set "Bitmap Random=1" --set "Bitmap File=$FLAGS" --set "Bitmap Tile=0" \
  --set "Move State=3" --set "Spin State=5" >"$W/stats.out" 2>"$W/stats.err" &
PID=$!
say "wavory (pid $PID) on $DISPLAY 1920x1080 for $SECONDS_TOTAL s, a sample every $SAMPLE s"
printf '%8s %10s %6s %8s %5s %8s %12s %5s %8s\n' seconds rss_kib fds windows gcs pixmaps x_bytes shm fps
samples=()
start=$(date +%s)
while :; do
  sleep "$SAMPLE"
  kill -0 "$PID" 2>/dev/null || { say "wavory ended early:"; cat "$W/stats.err"; exit 1; }
  t=$(( $(date +%s) - start ))
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$PID/status")
  fds=$(ls "/proc/$PID/fd" | wc -l)
  shm=$(awk -v p="$PID" 'NR > 1 && ($5 == p || $6 == p) { n++ } END { print n + 0 }' /proc/sysvipc/shm)
  read -r wins gcs pix bytes < <(xrestop -b -m 1 2>/dev/null | awk '
    /^[0-9]+ - / { on = ($0 ~ / - Wavory /) }
    on && /windows/ { w = $3 } on && /GCs/ { g = $3 } on && /^\tpixmaps/ { p = $3 }
    on && /total bytes/ { b = $4; sub(/~/, "", b) }
    END { print w + 0, g + 0, p + 0, b + 0 }')
  # The frame rate over the last sample: the stats lines of that span.
  fps=$(awk -v n="$SAMPLE" '/stats frames/ { r[++c] = $9 } END { s = 0; k = 0; for (i = c; i > c - n && i > 0; --i) { s += r[i]; k++ } printf "%.1f", k ? s / k : 0 }' "$W/stats.out")
  printf '%8d %10d %6d %8d %5d %8d %12d %5d %8s\n' "$t" "$rss" "$fds" "$wins" "$gcs" "$pix" "$bytes" "$shm" "$fps"
  samples+=("$rss $fds $wins $gcs $pix $bytes $shm")
  [ "$t" -ge "$SECONDS_TOTAL" ] && break
done
n=${#samples[@]}
if [ "$n" -ge 3 ]; then
  read -r -a a <<<"${samples[1]}"; read -r -a b <<<"${samples[$((n - 1))]}"
  names=(rss_kib fds windows gcs pixmaps x_bytes shm)
  grew=()
  for i in "${!names[@]}"; do
    # Resident size may wander by a few pages; the rest must stay exactly flat.
    if [ "$i" = 0 ]; then [ "${b[0]}" -gt $(( a[0] + a[0] / 50 + 256 )) ] && grew+=("rss ${a[0]} -> ${b[0]} KiB")
    elif [ "${b[$i]}" != "${a[$i]}" ]; then grew+=("${names[$i]} ${a[$i]} -> ${b[$i]}"); fi
  done
  if [ ${#grew[@]} -eq 0 ]; then say "flat from the second sample to the last ($n samples)"; else
    say "grew from the second sample to the last: ${grew[*]}"; exit 1; fi
fi
say "$(grep -c "stats frames" "$W/stats.out") rate lines; $(wc -l <"$W/stats.err") lines on stderr"
