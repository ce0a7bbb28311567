#!/usr/bin/env bash
# Frame time of the WebAssembly build against the native build, on the frame benchmark's
# scenes (1920 x 1080 and 3840 x 2160, standing and Reflect + Tumble), in one run: the
# native program, the wasm program under Node, and a wasm build with -msimd128, taken in
# turn, three times; then the live page's frame rate and main-thread time per frame at
# 1920 x 1080 in headless Chromium (live_page.mjs).
# Usage: bash bench/web/wasm-vs-native.sh [measured frames per scene, default 300]
# Figures: per scene the lowest of the three rounds' median frame times, and each
# program's whole CPU time (creation, settling and measured frames of all four scenes).
# A benchmark, not a test: it prints figures and fails only when something cannot run.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$ROOT"
frames=${1:-300}
say() { printf '[wasm-vs-native] %s\n' "$*"; }

if [ -z "${EM_CACHE:-}" ] && [ ! -w /usr/share/emscripten/cache ]; then
  export EM_CACHE=$ROOT/build/emcache
fi
export NODE_PATH=/usr/share/nodejs
cmake --preset native >/dev/null && cmake --build --preset native --target frame_scenes >/dev/null
cmake --preset web >/dev/null && cmake --build --preset web --target frame_scenes site >/dev/null
cmake --preset web -B build/web-simd -DCMAKE_CXX_FLAGS="-mbulk-memory -msimd128" >/dev/null
cmake --build build/web-simd --target frame_scenes >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Each program's CPU time (user + system) is kept as well: on a busy machine the wall-clock
# medians move with the other load, the CPU time much less.
TIMEFORMAT='%U %S'
run() {  # run NAME ROUND COMMAND...
  local name=$1 round=$2
  shift 2
  { time "$@" >"$out/$name-$round"; } 2>"$out/cpu-$name-$round"
}
for round in 1 2 3; do
  say "round $round: native"
  run native "$round" build/native/bin/frame_scenes "$frames"
  say "round $round: wasm (Node $(node --version))"
  run wasm "$round" node --no-experimental-fetch build/web/bin/frame_scenes.js "$frames"
  say "round $round: wasm -msimd128"
  run simd "$round" node --no-experimental-fetch build/web-simd/bin/frame_scenes.js "$frames"
done

# Per scene: the lowest median of the three rounds of each build.
python3 - "$out" <<'PY'
import sys, os
d = sys.argv[1]
def read(kind):
    best = {}
    for r in (1, 2, 3):
        for line in open(os.path.join(d, f"{kind}-{r}")):
            f = line.split()
            key = f"{f[1]} {f[2]}"
            best[key] = min(best.get(key, float("inf")), float(f[4]))
    return best
n, w, s = read("native"), read("wasm"), read("simd")
print(f"{'scene':24} {'native us':>10} {'wasm us':>10} {'ratio':>6} {'simd us':>10} {'ratio':>6}")
for k in n:
    print(f"{k:24} {n[k]:10.1f} {w[k]:10.1f} {w[k]/n[k]:6.2f} {s[k]:10.1f} {s[k]/n[k]:6.2f}")
def cpu(kind):
    return min(sum(map(float, open(os.path.join(d, f"cpu-{kind}-{r}")).read().split())) for r in (1, 2, 3))
cn, cw, cs = cpu("native"), cpu("wasm"), cpu("simd")
print(f"{'whole run, CPU s':24} {cn:10.2f} {cw:10.2f} {cw/cn:6.2f} {cs:10.2f} {cs/cn:6.2f}")
PY

if [ ! -d tests/web/node_modules/puppeteer-core ]; then
  (cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund >/dev/null)
fi
node bench/web/live_page.mjs
