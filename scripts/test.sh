#!/usr/bin/env bash
# Wavory's test command: installs what is missing (Debian 12), starts a private
# Xvfb and Wine prefix, then builds and runs every tier:
#   native    gcc build, native GoogleTest tests
#   sanitize  the same tests under address + undefined sanitizers
#   windows   mingw build, Win32 tests and end-to-end scripts under Wine
#   fuzz      libFuzzer targets (clang), FUZZ_SECONDS in total (default 60)
#   bench     Google Benchmark programs, each run once briefly
#   web       the WebAssembly site, tested in headless Chromium (puppeteer-core)
# Every tier runs even when an earlier one failed; the exit code is non-zero
# when any failed. WAVORY_SKIP=windows,fuzz skips tiers for a quick run. A tier
# that finds nothing to run fails: it never passes on nothing. The summary lists
# the environment checks (tests labelled env-check: the toolchain, the build or
# Wine rather than Wavory) and every Win32 test that Wine failed to start once
# and cmake/wine-run.sh ran again.
set -uo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
RUN_START=$(date +%s)

section() { printf '\n========== %s ==========\n' "$*"; }
note() { printf '[test.sh] %s\n' "$*"; }

SKIP=",${WAVORY_SKIP:-},"
skipped() { [[ $SKIP == *",$1,"* ]]; }

# ---------------------------------------------------------------- packages
PACKAGES=(
  cmake ninja-build g++ clang libclang-rt-14-dev llvm-14
  googletest libgtest-dev libbenchmark-dev libpng-dev libjpeg62-turbo-dev libx11-dev libxext-dev libxss-dev
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 xvfb xauth x11-utils xdotool
  imagemagick nsis librsvg2-bin nodejs npm python3
  ffmpeg xscreensaver lintian help2man desktop-file-utils
  emscripten node-acorn chromium
  libosmesa6-dev
)

install_packages() {
  local missing=() p
  for p in "${PACKAGES[@]}"; do
    # A Node.js from another source (with its own npm) serves as well.
    case $p in
      nodejs) command -v node >/dev/null && continue ;;
      npm) command -v npm >/dev/null && continue ;;
      python3) command -v python3 >/dev/null && continue ;;
    esac
    if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    note "all packages present"
    return 0
  fi
  note "installing: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null; then sudo=(sudo); else
      note "not root and no sudo: install these packages first: ${missing[*]}"
      return 1
    fi
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q || return 1
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" || return 1
}

section "packages"
if ! install_packages; then
  note "package installation failed"
  exit 1
fi

NPROC=$(nproc)
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$NPROC}
export CTEST_OUTPUT_ON_FAILURE=1

# ---------------------------------------------------------------- services
XVFB_PID=
WINEBOOT_PID=
WINE_STARTED=
LOGDIR=$ROOT/build/logs
mkdir -p "$LOGDIR"

WINE_PREFIX_DIR=$ROOT/build/windows/wineprefix
export WAVORY_WINEPREFIX=${WAVORY_WINEPREFIX:-$WINE_PREFIX_DIR}
export WINEPREFIX=$WAVORY_WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES=winemenubuilder.exe=d

cleanup() {
  if [ -n "$WINE_STARTED" ]; then
    [ -n "$WINEBOOT_PID" ] && kill "$WINEBOOT_PID" 2>/dev/null
    wineserver -k >/dev/null 2>&1
  fi
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_xvfb() {
  local d=99
  while [ -e "/tmp/.X$d-lock" ] || [ -e "/tmp/.X11-unix/X$d" ]; do d=$((d + 1)); done
  Xvfb ":$d" -screen 0 1024x768x24 -nolisten tcp >"$LOGDIR/xvfb.log" 2>&1 &
  XVFB_PID=$!
  local i
  for i in $(seq 100); do
    if xdpyinfo -display ":$d" >/dev/null 2>&1; then
      export DISPLAY=":$d"
      note "Xvfb on $DISPLAY (pid $XVFB_PID)"
      return 0
    fi
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  note "Xvfb did not start:"; cat "$LOGDIR/xvfb.log"
  return 1
}

# The prefix is made once and kept between runs; the marker tells a finished
# initialisation from one that was interrupted. wineboot runs in the
# background while the builds go on. Its folder must not exist beforehand.
start_wine() {
  WINE_STARTED=1
  # A server left from an earlier run would keep its old DISPLAY.
  wineserver -k >/dev/null 2>&1
  if [ -f "$WINEPREFIX/.wavory-ready" ]; then
    note "Wine prefix $WINEPREFIX ready"
    return 0
  fi
  if [ "$WINEPREFIX" != "$WINE_PREFIX_DIR" ] && [ -e "$WINEPREFIX" ]; then
    # Someone else's prefix, handed over in WAVORY_WINEPREFIX: used, never removed.
    note "using existing Wine prefix $WINEPREFIX"
    return 0
  fi
  # Our own prefix, left half-made by an interrupted run.
  rm -rf "$WINEPREFIX"
  mkdir -p "$(dirname "$WINEPREFIX")"
  note "initialising Wine prefix $WINEPREFIX in the background"
  wineboot --init >"$LOGDIR/wineboot.log" 2>&1 </dev/null &
  WINEBOOT_PID=$!
}

wine_ready() {
  if [ -n "$WINEBOOT_PID" ]; then
    if ! wait "$WINEBOOT_PID"; then
      note "wineboot failed:"; cat "$LOGDIR/wineboot.log"
      WINEBOOT_PID=
      return 1
    fi
    WINEBOOT_PID=
    touch "$WINEPREFIX/.wavory-ready"
  fi
  # One persistent server for the whole run; it refuses (exit 2) while
  # wineboot's own server is still lingering.
  local i started=
  for i in $(seq 300); do
    if wineserver -p 2>/dev/null; then started=1; break; fi
    sleep 0.2
  done
  [ -n "$started" ] || { note "could not start a persistent wineserver"; return 1; }
  # Without a window manager Wine waits 2 s on every hidden top-level window
  # unless its windows are unmanaged.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
    >"$LOGDIR/wine-reg.log" 2>&1 </dev/null || { cat "$LOGDIR/wine-reg.log"; return 1; }
}

section "services"
NEED_DISPLAY=
skipped windows || NEED_DISPLAY=1
if [ -n "$NEED_DISPLAY" ] || ! skipped native || ! skipped sanitize; then
  start_xvfb || exit 1
fi
skipped windows || start_wine

# ---------------------------------------------------------------- tiers
RESULTS=()
FAILED=()
NOTES=()

run_tier() {
  local name=$1; shift
  if skipped "$name"; then
    RESULTS+=("$name: skipped")
    return
  fi
  section "tier $name"
  local t0=$(date +%s)
  if "$@"; then
    RESULTS+=("$name: passed ($(( $(date +%s) - t0 )) s)")
  else
    RESULTS+=("$name: FAILED ($(( $(date +%s) - t0 )) s)")
    FAILED+=("$name")
  fi
}

preset_tier() {
  local preset=$1
  note "configure $preset"
  cmake --preset "$preset" >"$LOGDIR/configure-$preset.log" 2>&1 \
    || { cat "$LOGDIR/configure-$preset.log"; return 1; }
  note "build $preset"
  cmake --build --preset "$preset" || return 1
  if [ "$preset" = windows ]; then
    wine_ready || return 1
  fi
  local retries=build/windows/wine-run-retries.log server_before= server_after= rc=0
  if [ "$preset" = windows ]; then
    rm -f "$retries"
    server_before=$(bash cmake/wine-run.sh --server-state)
  fi
  note "test $preset"
  ctest --preset "$preset" || rc=1
  # Again with the engine's plain loops forced: the reference its fast paths match.
  case $preset in
    native) note "test native, plain path (the end-to-end scripts once, on the chosen path)"; WAVORY_RNDR_PLAIN=1 ctest --preset native -LE e2e-linux || rc=1 ;;
    windows) note "test windows Rndr/Cloth, plain path"; WAVORY_RNDR_PLAIN=1 ctest --preset windows -R 'Rndr|Cloth' || rc=1 ;;
  esac
  local checks
  checks=$(ctest --preset "$preset" -N -L env-check 2>/dev/null | sed -n 's/^ *Test *#[0-9]*: //p' | tr '\n' ' ')
  [ -n "$checks" ] && NOTES+=("$preset: environment checks (label env-check), not tests of Wavory: $checks")
  if [ "$preset" = windows ]; then
    server_after=$(bash cmake/wine-run.sh --server-state)
    if [ "$server_before" != "$server_after" ]; then
      NOTES+=("windows: the Wine server changed during the tests; before: $server_before; after: $server_after")
    fi
    if [ -s "$retries" ]; then
      NOTES+=("windows: $(grep -c 'retried after' "$retries") Wine start-up failure(s) retried (details: $retries):")
      while IFS= read -r line; do NOTES+=("    $line"); done < <(grep 'retried after' "$retries")
    fi
  fi
  return $rc
}

fuzz_tier() {
  shopt -s nullglob
  local sources=(tests/fuzz/*_fuzz.cpp)
  shopt -u nullglob
  if [ ${#sources[@]} -eq 0 ]; then
    note "no fuzz targets (tests/fuzz/*_fuzz.cpp): nothing was fuzzed"
    return 1
  fi
  note "configure fuzz"
  cmake --preset fuzz >"$LOGDIR/configure-fuzz.log" 2>&1 \
    || { cat "$LOGDIR/configure-fuzz.log"; return 1; }
  cmake --build --preset fuzz || return 1
  local total=${FUZZ_SECONDS:-60}
  local each=$(( total / ${#sources[@]} ))
  [ "$each" -lt 1 ] && each=1
  local ok=0 src name exe work art log
  for src in "${sources[@]}"; do
    name=$(basename "$src" .cpp)
    exe=build/fuzz/bin/$name
    if [ ! -x "$exe" ]; then
      note "fuzz $name FAILED: $exe was not built"
      ok=1
      continue
    fi
    work=$(mktemp -d "${TMPDIR:-/tmp}/wavory-fuzz-$name.XXXXXX")
    # The committed corpus only seeds a working copy; it is never written.
    local seeds
    for seeds in "tests/fuzz/corpus/$name" "tests/fuzz/corpus/${name%_fuzz}"; do
      [ -d "$seeds" ] && cp -R "$seeds/." "$work/"
    done
    art=$ROOT/build/fuzz/artifacts/$name
    mkdir -p "$art"
    log=$LOGDIR/fuzz-$name.log
    note "fuzz $name for ${each} s ($(find "$work" -type f | wc -l) seeds)"
    if "$exe" -max_total_time="$each" -timeout=20 -rss_limit_mb=2048 \
        -artifact_prefix="$art/" -print_final_stats=1 "$work" >"$log" 2>&1; then
      grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added)' "$log" | sed 's/^/    /'
    else
      note "fuzz $name FAILED; log $log; reproduce: $exe <input from $art/>"
      tail -n 60 "$log"
      ok=1
    fi
    rm -rf "$work"
  done
  return $ok
}

bench_tier() {
  if skipped native; then
    cmake --preset native >"$LOGDIR/configure-native.log" 2>&1 \
      || { cat "$LOGDIR/configure-native.log"; return 1; }
  fi
  cmake --build --preset native || return 1
  shopt -s nullglob
  local sources=(bench/*_bench.cpp)
  shopt -u nullglob
  if [ ${#sources[@]} -eq 0 ]; then
    note "no benchmarks (bench/*_bench.cpp): nothing was measured"
    return 1
  fi
  local ok=0 src b
  for src in "${sources[@]}"; do
    b=build/native/bin/$(basename "$src" .cpp)
    if [ ! -x "$b" ]; then
      note "$(basename "$b") FAILED: it was not built"
      ok=1
      continue
    fi
    note "run $(basename "$b")"
    "$b" --benchmark_min_time=0.01 || { note "$(basename "$b") FAILED"; ok=1; }
  done
  return $ok
}

# The site in build/web/site, the native program whose recordings the deterministic
# page must equal, and puppeteer-core (pinned by tests/web/package-lock.json) in
# tests/web/node_modules; the browser is Debian's Chromium, never a download.
web_tier() {
  if skipped native; then
    cmake --preset native >"$LOGDIR/configure-native.log" 2>&1 \
      || { cat "$LOGDIR/configure-native.log"; return 1; }
  fi
  cmake --build --preset native --target wavory assets || return 1
  # Emscripten builds its system libraries into its cache on first use; where Debian's
  # cache folder is not ours to write, a private one in build/ serves.
  if [ -z "${EM_CACHE:-}" ] && [ ! -w /usr/share/emscripten/cache ]; then
    export EM_CACHE=$ROOT/build/emcache
  fi
  note "configure web"
  cmake --preset web >"$LOGDIR/configure-web.log" 2>&1 \
    || { cat "$LOGDIR/configure-web.log"; return 1; }
  note "build web"
  cmake --build --preset web || return 1
  if [ ! -f tests/web/node_modules/.package-lock.json ] ||
     [ tests/web/package-lock.json -nt tests/web/node_modules/.package-lock.json ]; then
    note "installing puppeteer-core into tests/web/node_modules"
    (cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund) || return 1
  fi
  note "test web (headless Chromium)"
  WAVORY_BIN=$ROOT/build/native/bin/wavory node tests/web/page_test.mjs
}

run_tier native preset_tier native
run_tier sanitize preset_tier sanitize
run_tier windows preset_tier windows
run_tier fuzz fuzz_tier
run_tier bench bench_tier
run_tier web web_tier

section "summary"
for r in "${RESULTS[@]}"; do echo "  $r"; done
for n in "${NOTES[@]}"; do echo "  $n"; done
echo "  total: $(( $(date +%s) - RUN_START )) s"
if [ ${#FAILED[@]} -gt 0 ]; then
  echo "FAILED tiers: ${FAILED[*]}"
  exit 1
fi
echo "all tiers passed"
