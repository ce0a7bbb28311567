# Shared by the tests/e2e-linux scripts (sourced, not run): the checks, the program's
# start and end, and screenshots. The caller sets W (its work folder) first.
# Environment (from ctest): WAVORY_BIN_DIR.
BIN=${WAVORY_BIN_DIR:?WAVORY_BIN_DIR not set}
WAVORY=$BIN/wavory
TESTWIN=$BIN/wavory_testwin
IM=/usr/bin/convert   # ImageMagick by its full path: another `convert` may come first
FAILS=0
PIDS=()

need_display() {  # exits 77 (skipped) without a reachable X display
  if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    echo "$1: no X display (DISPLAY='${DISPLAY:-}'): skipped"
    exit 77
  fi
}
pass() { echo "  ok    $*"; }
fail() { echo "  FAIL  $*"; FAILS=$((FAILS + 1)); }
check() {  # check "description" command...
  local what=$1; shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
finish() {  # finish NAME: the script's verdict
  if [ "$FAILS" -gt 0 ]; then
    echo "$1: $FAILS check(s) failed (WAVORY_KEEP=1 keeps the work folder)"
    exit 1
  fi
  echo "$1: all checks passed"
  exit 0
}
frac() { $IM "$1" -crop "$2" +repage -fx "$3" -format '%[fx:mean]' info:; }
above() { awk -v v="$1" -v t="$2" 'BEGIN { exit !(v > t) }'; }
differ() { compare -metric AE "$1[$3]" "$2[$3]" null: 2>&1 | awk '{print $1}'; }
RED='r>0.5 && g<0.35 && b<0.35'
WHITE='r>0.75 && g>0.75 && b>0.75'
BLUE='b>0.15 && r<0.2 && b>1.4*g'
flag_in() {  # flag_in shot crop name: the UK flag's three colours are there
  local r w b
  r=$(frac "$1" "$2" "$RED"); w=$(frac "$1" "$2" "$WHITE"); b=$(frac "$1" "$2" "$BLUE")
  echo "        $3: red $r, white $w, blue $b of $2"
  above "$r" 0.005 && above "$w" 0.005 && above "$b" 0.003
}
start() {  # start NAME ARGS...: wavory in the background (NAME.out, NAME.err); pid in LAST
  local name=$1; shift
  "$WAVORY" "$@" >"$W/$name.out" 2>"$W/$name.err" &
  LAST=$!
  PIDS+=("$LAST")
}
wait_for() {  # wait_for FILE PATTERN COUNT: until COUNT lines match (15 s at most)
  local i
  for i in $(seq 150); do
    [ "$(grep -c -- "$2" "$1" 2>/dev/null)" -ge "$3" ] && return 0
    sleep 0.1
  done
  echo "        timed out waiting for '$2' in $1:"; sed 's/^/        | /' "$1"
  return 1
}
stop() {  # stop PID SIGNAL NAME: the program must end within 10 s with status 0
  local pid=$1 sig=$2 name=$3 i rc
  kill -s "$sig" "$pid"
  for i in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$pid" 2>/dev/null; then
    fail "$name: still running 10 s after SIG$sig"
    kill -9 "$pid"
    return
  fi
  wait "$pid"; rc=$?
  if [ "$rc" -eq 0 ]; then pass "$name: exit status 0 after SIG$sig"; else
    fail "$name: exit status $rc after SIG$sig"; sed 's/^/        | /' "$W/$name.err"
  fi
}
shot() { import -window root "$W/$1.png"; }
stop_all() {
  local p
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
  PIDS=()
}
