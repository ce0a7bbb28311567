#!/usr/bin/env bash
# Runs one Windows program under Wine for ctest: wine-run.sh prog.exe [args...]
#
# Wine's output goes to temporary files and is printed afterwards. Through a
# pipe, Wine's explorer.exe inherits the write end and holds it open for about
# a second after the program ends, so ctest would wait that long per test.
#
# Prefix: $WAVORY_WINEPREFIX if set, else <build dir>/wineprefix, the build dir
# being the nearest folder above the program that holds CMakeCache.txt.
set -u

if [ $# -lt 1 ]; then
  echo "usage: $0 program.exe [args...]" >&2
  exit 2
fi

prefix=${WAVORY_WINEPREFIX:-}
if [ -z "$prefix" ]; then
  dir=$(cd "$(dirname "$1")" 2>/dev/null && pwd)
  while [ -n "$dir" ] && [ "$dir" != / ]; do
    if [ -f "$dir/CMakeCache.txt" ]; then
      prefix=$dir/wineprefix
      break
    fi
    dir=$(dirname "$dir")
  done
fi
if [ -z "$prefix" ]; then
  prefix=$(cd "$(dirname "$0")/.." && pwd)/build/windows/wineprefix
fi

export WINEPREFIX=$prefix
export WINEDEBUG=${WAVORY_WINEDEBUG:--all}
export WINEDLLOVERRIDES=winemenubuilder.exe=d

out=$(mktemp "${TMPDIR:-/tmp}/wine-run.out.XXXXXX")
err=$(mktemp "${TMPDIR:-/tmp}/wine-run.err.XXXXXX")
trap 'rm -f "$out" "$err"' EXIT

wine "$@" >"$out" 2>"$err" </dev/null
rc=$?
cat "$out"
cat "$err" >&2
exit $rc
