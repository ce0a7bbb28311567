#!/usr/bin/env bash
# The live cost of the saver: CPU of the saver process and of the X server, in percent of
# one core, while `wavory --fullscreen --stats` runs on a private Xvfb, for the scenes of
# the performance table; optionally `Wavory.scr /s` under Wine (1080p, Desktop).
#
#   bash bench/live-cpu.sh [--runs N] [--seconds S] [--wine] [--bin DIR] [--scr FILE] [--scene NAME]
#
# Each scene runs N times (default 3) for S seconds (default 10) after a warm-up second;
# the table shows the median of the runs, the frame rate the saver printed, and how often
# the screen changed (shown/s, read by screen_changes for 2 s after the measured time, so
# that its reads do not count): a build that draws its frames but sends some of them on
# late, together with the next, costs less and shows fewer. Two
# builds compare fairly on a busy machine with --bin OLD --bin NEW (or --scr twice): their
# runs alternate, so both meet the same load, and each gets its own rows, and every
# later build a line of its run-by-run differences from the first. CPU is
# read from /proc/<pid>/stat (user + system ticks), so it counts every thread. The
# machine's load average is printed first: other work on the machine shows up as noise.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$here/build/native/bin
wbin=$here/build/windows/bin
runs=3 seconds=10 wine=0 only= scrs=() bins=()
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --wine) wine=1; shift ;;
    --bin) bins+=("$2"); shift 2 ;;
    --scr) scrs+=("$2"); shift 2 ;;
    --scene) only=$2; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--seconds S] [--wine] [--bin DIR] [--scr FILE] [--scene NAME]" >&2; exit 2 ;;
  esac
done
[ ${#bins[@]} -gt 0 ] || bins=("$bin")
[ ${#scrs[@]} -gt 0 ] || scrs=("$wbin/Wavory.scr")
for b in "${bins[@]}"; do
  [ -x "$b/wavory" ] || { echo "no $b/wavory: build the native preset first" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "Xvfb is missing (apt-get install xvfb)" >&2; exit 1; }
work=$(mktemp -d)
xpid= spid=
cleanup() {
  [ -n "$spid" ] && kill "$spid" 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
hz=$(getconf CLK_TCK)
changes=$here/build/native/bin/screen_changes
# How often the screen changes, per second, over 2 s; "-" without the tool.
shown() { if [ -x "$changes" ]; then "$changes" 2 2>/dev/null || echo -; else echo -; fi; }

# user + system ticks of a process and all its threads.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
now() { date +%s.%N; }

start_x() {  # WxH
  local n
  for n in $(seq 150 199); do
    [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ] || break
  done
  Xvfb ":$n" -screen 0 "${1}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xpid=$!
  export DISPLAY=":$n"
  for _ in $(seq 50); do
    [ -e /tmp/.X11-unix/X$n ] && return 0
    sleep 0.1
  done
  echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2
  exit 1
}
stop_x() { kill "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null; xpid=; }

# One measured run of a command already started as $spid: prints "saver% server% fps shown".
measure() {  # outfile
  sleep 1
  local s0 x0 t0 s1 x1 t1
  s0=$(ticks "$spid") x0=$(ticks "$xpid") t0=$(now)
  sleep "$seconds"
  s1=$(ticks "$spid") x1=$(ticks "$xpid") t1=$(now)
  local seen
  seen=$(shown)
  kill -TERM "$spid" 2>/dev/null; wait "$spid" 2>/dev/null; spid=
  local fps
  fps=$(grep -o '= [0-9.]* fps (total' "$1" | tail -n +2 | awk '{s += $2; n++} END {if (n) printf "%.1f", s / n; else print "-"}')
  awk -v s="$((s1 - s0))" -v x="$((x1 - x0))" -v t="$(echo "$t1 - $t0" | bc)" -v hz="$hz" -v f="$fps" \
    -v seen="$seen" 'BEGIN {printf "%.1f %.1f %s %s\n", 100 * s / hz / t, 100 * x / hz / t, f, seen}'
}

median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

# Each later build against the first, run by run: runs i of the builds followed each other
# and met the same load, so the median of their differences in total CPU (the first
# columns of a row summed) sees through load that moves between rounds better than the
# difference of two medians does. columns: how many leading columns make the total.
paired() {  # rows-file-prefix count columns
  local k
  for ((k = 1; k < $2; k++)); do
    if [ "$(wc -l <"$1"0)" != "$(wc -l <"$1$k")" ]; then
      echo "  [$((k + 1))] - [1]: a run failed, so runs cannot be paired"
      continue
    fi
    paste -d' ' "$1"0 "$1$k" | awk -v c="$3" \
      '{a = 0; b = 0; for (i = 1; i <= c; i++) {a += $i; b += $(NF / 2 + i)} print b - a}' \
      >"$work/diffs"
    printf '  [%d] - [1], run by run: median %+.2f%% of a core, lower in %d of %d runs\n' \
      "$((k + 1))" "$(median <"$work/diffs")" "$(awk '$1 < 0' "$work/diffs" | wc -l)" \
      "$(wc -l <"$work/diffs")"
  done
}

export XDG_CONFIG_HOME=$work/config
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores; $runs runs of ${seconds} s each, medians"
for k in "${!bins[@]}"; do [ ${#bins[@]} -gt 1 ] && echo "[$((k + 1))] ${bins[$k]}/wavory"; done
printf '%-38s %10s %10s %10s %8s %8s\n' scene saver% xserver% total% fps shown/s

scene() {  # name size settings...
  local name=$1 size=$2; shift 2
  [ -n "$only" ] && [ "$only" != "$name" ] && return
  local sets=() s i k
  for s in "$@"; do sets+=(--set "$s"); done
  start_x "$size"
  for k in "${!bins[@]}"; do : >"$work/rows$k"; done
  for i in $(seq "$runs"); do
    for k in "${!bins[@]}"; do
      "${bins[$k]}/wavory" --fullscreen --stats "${sets[@]}" >"$work/out" 2>"$work/err" &
      spid=$!
      measure "$work/out" >>"$work/rows$k"
    done
  done
  stop_x
  local sv xv fp sn label
  for k in "${!bins[@]}"; do
    sv=$(cut -d' ' -f1 "$work/rows$k" | median)
    xv=$(cut -d' ' -f2 "$work/rows$k" | median)
    fp=$(cut -d' ' -f3 "$work/rows$k" | grep -v - | median)
    sn=$(cut -d' ' -f4 "$work/rows$k" | grep -v - | median)
    label=$name
    [ ${#bins[@]} -gt 1 ] && label="$name [$((k + 1))]"
    printf '%-38s %10s %10s %10s %8s %8s\n' "$label" "$sv" "$xv" "$(echo "$sv + $xv" | bc)" "$fp" "$sn"
  done
  paired "$work/rows" ${#bins[@]} 2
}

scene "1920x1080 defaults" 1920x1080
scene "1920x1080 Reflect, Flag Scale 60" 1920x1080 "Move State=1" "Flag Scale=60"
scene "1920x1080 Flag Scale 110" 1920x1080 "Flag Scale=110"
scene "3840x2160 defaults" 3840x2160
# Xvfb's desktop is black, as a Background None is: a picture behind the flag (a bundled
# flag, tiled) makes every frame restore from its own background rows.
scene "1920x1080 picture background" 1920x1080 "Background State=2" \
  "Bitmap File=$(dirname "${bins[0]}")/share/wavory/Flags/br.bmp"

if [ "$wine" = 1 ] && { [ -z "$only" ] || [ "$only" = wine ]; }; then
  # The Windows saver, full screen in Wine's virtual desktop-less X11 driver, with the
  # Desktop background: saver (wine preloader process) and wineserver both counted (the
  # server runs as wineserver64 on 64-bit Debian).
  # A prefix of its own (made on first use, some seconds), the build's data folder as
  # the installation, the Desktop background.
  export WINEPREFIX=${WAVORY_WINEPREFIX:-$work/wineprefix}
  export WINEDEBUG=-all
  data=$(winepath -w "$here/build/windows/share/wavory" 2>/dev/null)
  start_x 1920x1080
  wineboot -i >/dev/null 2>&1
  wine reg add 'HKLM\Software\Tarnhollow\Wavory' /v InstallPath /d "$data" /f >/dev/null 2>&1
  wine reg add 'HKLM\Software\Tarnhollow\Wavory\Settings' /v "Background State" /t REG_DWORD /d 1 /f >/dev/null 2>&1
  # The server (and Wine's desktop process) must not outlive the display they were
  # started on.
  wineserver -k 2>/dev/null; wineserver -w 2>/dev/null
  stop_x
  start_x 1920x1080
  for k in "${!scrs[@]}"; do : >"$work/wrows$k"; done
  for i in $(seq "$runs"); do
    for k in "${!scrs[@]}"; do
      scr=${scrs[$k]}
      [ -f "$scr" ] || { echo "no $scr: build the windows preset first" >&2; exit 1; }
      (cd "$(dirname "$scr")" && exec wine "$(basename "$scr")" /s >"$work/wine.log" 2>&1) &
      wpid=$!
      # This build's saver and this prefix's server, not another Wine on the machine.
      spid=
      for _ in $(seq 60); do
        sleep 0.5
        for p in $(pgrep -f "^$(basename "$scr") /s"); do
          tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && spid=$p
        done
        [ -n "$spid" ] && break
      done
      sleep 2
      wsrv=
      for p in $(pgrep -x 'wineserver(64)?'); do
        tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && wsrv=$p
      done
      [ -n "$spid" ] || { echo "Wavory.scr did not start: $(tail -3 "$work/wine.log")" >&2; continue; }
      s0=$(ticks "$spid") x0=$(ticks "$xpid") w0=$(ticks "${wsrv:-0}") t0=$(now)
      sleep "$seconds"
      s1=$(ticks "$spid") x1=$(ticks "$xpid") w1=$(ticks "${wsrv:-0}") t1=$(now)
      seen=$(shown)
      kill -TERM "$spid" 2>/dev/null; sleep 1; wineserver -k 2>/dev/null; wineserver -w 2>/dev/null
      wait "$wpid" 2>/dev/null; spid=
      awk -v s="$((s1 - s0))" -v x="$((x1 - x0))" -v w="$((w1 - w0))" -v t="$(echo "$t1 - $t0" | bc)" -v hz="$hz" \
        -v seen="$seen" 'BEGIN {printf "%.1f %.1f %.1f %s\n", 100 * s / hz / t, 100 * x / hz / t, 100 * w / hz / t, seen}' >>"$work/wrows$k"
    done
  done
  stop_x
  for k in "${!scrs[@]}"; do
    sv=$(cut -d' ' -f1 "$work/wrows$k" | median)
    xv=$(cut -d' ' -f2 "$work/wrows$k" | median)
    wv=$(cut -d' ' -f3 "$work/wrows$k" | median)
    sn=$(cut -d' ' -f4 "$work/wrows$k" | grep -v - | median)
    label="Wavory.scr /s 1920x1080 Desktop"
    [ ${#scrs[@]} -gt 1 ] && label="$label [$((k + 1))]"
    printf '%-38s %10s %10s %10s %8s %8s   (wineserver %s%%)\n' "$label" "$sv" "$xv" "$(echo "$sv + $xv + $wv" | bc)" - "$sn" "$wv"
  done
  paired "$work/wrows" ${#scrs[@]} 3
fi
