#!/usr/bin/env bash
# Runs the Linux saver (build/native/bin/wavory), building it first.
# Arguments are passed on to the program.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"

PACKAGES=(cmake ninja-build g++ libpng-dev libx11-dev libxext-dev googletest libgtest-dev libbenchmark-dev)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "[run.sh] installing: ${missing[*]}"
  sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

cmake --preset native >/dev/null
cmake --build --preset native

if [ ! -x build/native/bin/wavory ]; then
  echo "[run.sh] the Linux program is not built yet: build/native/bin/wavory does not exist" >&2
  exit 1
fi
exec build/native/bin/wavory "$@"
