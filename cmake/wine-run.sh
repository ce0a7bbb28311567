#!/usr/bin/env bash
# Runs one Windows test program under Wine for ctest: wine-run.sh prog.exe [args...]
#
# Wine's output goes to temporary files and is printed afterwards. Through a
# pipe, Wine's explorer.exe inherits the write end and holds it open for about
# a second after the program ends, so ctest would wait that long per test.
#
# A start-up failure is told apart from a test result. Every program run here is
# a GoogleTest program, which prints on stdout before anything else. A run that
# printed nothing there never reached the program. Seen here: Wine ends a client
# at once, with exit status 0 or 1 and not a word, when its wineserver goes away
# under it; and, about once in a few hundred starts under a full parallel run,
# with exit status 1 and nothing said while the persistent server stays up. Such
# a run is described (Wine's exit status, what it said on stderr, the state of
# the prefix's server), run once more, and the retry written to
# <build dir>/wine-run-retries.log, which scripts/test.sh lists in its summary.
# A second start-up failure fails the test, whatever Wine's exit status was.
#
# Prefix: $WAVORY_WINEPREFIX if set, else <build dir>/wineprefix, the build dir
# being the nearest folder above the program that holds CMakeCache.txt.
#
# wine-run.sh --server-state prints that server state in one line (for the test
# script, which compares it before and after the tests).
set -u

if [ $# -lt 1 ]; then
  echo "usage: $0 program.exe [args...] | --server-state" >&2
  exit 2
fi
state_only=
if [ "$1" = --server-state ]; then
  state_only=1
  set -- "$(dirname "$0")/../build/windows/bin/none.exe"
fi

build=
dir=$(cd "$(dirname "$1")" 2>/dev/null && pwd)
while [ -n "$dir" ] && [ "$dir" != / ]; do
  if [ -f "$dir/CMakeCache.txt" ]; then
    build=$dir
    break
  fi
  dir=$(dirname "$dir")
done

prefix=${WAVORY_WINEPREFIX:-}
if [ -z "$prefix" ] && [ -n "$build" ]; then
  prefix=$build/wineprefix
fi
if [ -z "$prefix" ]; then
  prefix=$(cd "$(dirname "$0")/.." && pwd)/build/windows/wineprefix
fi

export WINEPREFIX=$prefix
# Wine's error class stays on: it says nothing in a normal run, and it is all that
# Wine says when it cannot start a program.
export WINEDEBUG=${WAVORY_WINEDEBUG:--all,err+all}
export WINEDLLOVERRIDES=winemenubuilder.exe=d

out=$(mktemp "${TMPDIR:-/tmp}/wine-run.out.XXXXXX")
err=$(mktemp "${TMPDIR:-/tmp}/wine-run.err.XXXXXX")
trap 'rm -f "$out" "$err"' EXIT

run() {
  wine "$@" >"$out" 2>"$err" </dev/null
  rc=$?
}

# The prefix's server folder (Debian's Wine names its parent in $WINEPREFIX/wineserver,
# upstream Wine uses /tmp/.wine-<uid>), its socket, and the wineserver processes whose
# current folder it is, with their state and command line.
server_state() {
  local parent=/tmp/.wine-$(id -u) folder p found=
  [ -r "$WINEPREFIX/wineserver" ] && parent=/tmp/$(cat "$WINEPREFIX/wineserver")
  folder=$parent/server-$(stat -c '%d %i' "$WINEPREFIX" 2>/dev/null | { read -r d i; printf '%x-%x' "$d" "$i"; })
  if [ -S "$folder/socket" ]; then
    echo "wine-run:   server socket $folder/socket present"
  else
    echo "wine-run:   no server socket in $folder"
  fi
  for p in /proc/[0-9]*; do
    case $(readlink "$p/exe" 2>/dev/null) in
      *wineserver*) ;;
      *) continue ;;
    esac
    [ "$(readlink "$p/cwd" 2>/dev/null)" = "$folder" ] || continue
    found=1
    echo "wine-run:   wineserver pid ${p#/proc/}, state $(awk '{print $3}' "$p/stat" 2>/dev/null)," \
      "started $(ps -o lstart= -p "${p#/proc/}" 2>/dev/null), command: $(tr '\0' ' ' <"$p/cmdline" 2>/dev/null)"
  done
  [ -n "$found" ] || echo "wine-run:   no wineserver running for this prefix"
}

describe() {
  echo "wine-run: $1: Wine exit status $rc and nothing on stdout: the program did not start"
  if [ -s "$err" ]; then
    echo "wine-run: Wine said on stderr:"
    sed 's/^/wine-run:   | /' "$err"
  else
    echo "wine-run: Wine said nothing on stderr"
  fi
  echo "wine-run: server of $WINEPREFIX:"
  server_state
}

if [ -n "$state_only" ]; then
  server_state | sed 's/^wine-run: *//' | paste -sd ';' - | sed 's/;/; /g'
  exit 0
fi

run "$@"
if [ ! -s "$out" ]; then
  first=$(describe "start-up failure of $*")
  echo "$first" >&2
  # A server that was exiting is gone within a moment; the retry then reaches the
  # persistent server or starts a fresh one.
  sleep 1
  run "$@"
  if [ ! -s "$out" ]; then
    describe "second start-up failure of $*, the test fails" >&2
    cat "$err" >&2
    [ "$rc" -eq 0 ] && rc=1
    exit "$rc"
  fi
  echo "wine-run: the second run started normally; its result is the test's result" >&2
  if [ -n "$build" ]; then
    { echo "$(date -u '+%F %T') retried after a Wine start-up failure: $*"; echo "$first"; } \
      >>"$build/wine-run-retries.log"
  fi
fi
cat "$out"
cat "$err" >&2
exit $rc
