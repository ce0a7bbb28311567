#!/usr/bin/env bash
# Builds and runs the Linux saver (build/native/bin/wavory) on a Debian 12 machine:
# installs what is missing (as root, or with sudo), builds the native preset with the
# Flags folder, then runs the saver with the stored settings (the defaults on a new
# machine) and the bundled flags:
#   - with an X display (DISPLAY set and reachable): the live window (Escape or q ends it)
#   - without one: a headless recording of a few seconds, written to build/run/ as one
#     short video (wavory.mp4) and its last frame (wavory-last.png)
# Arguments are passed on to the program (then it runs exactly as asked, for example
#   bash scripts/run.sh --record out-%04d.png --seconds 3), in the folder run.sh was
#   started from, so relative names are the caller's.
# The user's settings are read, never written: the program runs on a copy of them in
# build/run/config/ (a run writes the values it misses back, and those would name files
# in this build tree). Only `bash scripts/run.sh --config ...` works on the real file.
# bash scripts/run.sh --web builds the web page instead (Emscripten) and serves it on
# http://127.0.0.1:8080/ (another port: WAVORY_WEB_PORT=8081) until interrupted.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
CALLER=$PWD
cd "$ROOT"
say() { printf '[run.sh] %s\n' "$*"; }

# The build (cmake, compiler, libraries) and the Flags folder (npm fetches the pinned
# flag-icons package, rsvg-convert renders it, ImageMagick writes the BMP files).
PACKAGES=(cmake ninja-build g++ libpng-dev libjpeg62-turbo-dev libx11-dev libxext-dev libxss-dev googletest libgtest-dev
          libbenchmark-dev librsvg2-bin imagemagick nodejs npm ca-certificates ffmpeg)
WEB=
if [ "${1:-}" = --web ]; then
  WEB=1
  shift
  [ $# -eq 0 ] || { say "--web takes no other arguments"; exit 2; }
  PACKAGES+=(emscripten node-acorn)
fi
missing=()
for p in "${PACKAGES[@]}"; do
  case $p in
    nodejs) command -v node >/dev/null && continue ;;
    npm) command -v npm >/dev/null && continue ;;
  esac
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "installing: ${missing[*]}"
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { say "not root and no sudo: install these first: ${missing[*]}"; exit 1; }
    sudo=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ -n "$WEB" ]; then
  # Emscripten builds its system libraries into its cache on first use; where Debian's
  # cache folder is not ours to write, a private one in build/ serves.
  if [ -z "${EM_CACHE:-}" ] && [ ! -w /usr/share/emscripten/cache ]; then
    export EM_CACHE=$ROOT/build/emcache
  fi
  say "building the web preset (first time: a few minutes, the Flags folder included)"
  cmake --preset web >/dev/null
  cmake --build --preset web
  port=${WAVORY_WEB_PORT:-8080}
  say "Wavory in the browser: open the address below (Ctrl+C ends the server)"
  exec node "$ROOT/platform/web/serve.mjs" "$ROOT/build/web/site" "$port"
fi

say "building the native preset (first time: a few minutes, the Flags folder included)"
cmake --preset native >/dev/null
cmake --build --preset native

WAVORY=$ROOT/build/native/bin/wavory
if [ ! -x "$WAVORY" ]; then
  say "the build did not produce $WAVORY" >&2
  exit 1
fi

if [ "${1:-}" != --config ]; then
  # The stored settings, copied for this run only.
  user_store=${XDG_CONFIG_HOME:-}
  [ "${user_store:0:1}" = / ] || user_store=${HOME:-}/.config
  mkdir -p "$ROOT/build/run/config/wavory"
  rm -f "$ROOT/build/run/config/wavory/Settings.reg"
  if [ -f "$user_store/wavory/Settings.reg" ]; then
    cp "$user_store/wavory/Settings.reg" "$ROOT/build/run/config/wavory/Settings.reg"
  fi
  export XDG_CONFIG_HOME=$ROOT/build/run/config
fi

cd "$CALLER"
if [ $# -gt 0 ]; then
  say "running: $WAVORY $*"
  exec "$WAVORY" "$@"
fi

if [ -n "${DISPLAY:-}" ] && "$WAVORY" --help >/dev/null && command -v xdpyinfo >/dev/null &&
   xdpyinfo >/dev/null 2>&1; then
  say "display $DISPLAY found: opening the live window (Escape or q ends it)"
  exec "$WAVORY"
elif [ -n "${DISPLAY:-}" ] && ! command -v xdpyinfo >/dev/null; then
  # Without xdpyinfo the program itself tells whether the display opens.
  say "trying the live window on $DISPLAY (Escape or q ends it)"
  if "$WAVORY"; then exit 0; fi
  say "the display did not open: recording instead"
fi

OUT=$ROOT/build/run
mkdir -p "$OUT"
rm -f "$OUT"/wavory-*.png
say "no X display: recording 4 seconds of the saver headless instead of the live window"
# One seed for both: the picture is the video's last frame.
seed=$(( $(date +%s) % 1000000 ))
"$WAVORY" --record "$OUT/wavory.mp4" --seconds 4 --seed "$seed"
"$WAVORY" --record "$OUT/wavory-last.png" --seconds 4 --seed "$seed"
say "done: the video $OUT/wavory.mp4"
say "      and its last frame $OUT/wavory-last.png"
