#!/usr/bin/env bash
# Wavory-setup.exe, setsaver, the saver and the uninstaller as a new user meets them, in a
# fresh Wine prefix of this script's own (the shared test prefix is left alone):
#   1. list the prefix (files of drive_c, HKLM\SOFTWARE, HKCU);
#   2. install silently into the default folder; what was added must be exactly the
#      installation: the files (against the build), setup.ini and setup.lst, the saver
#      file, the shortcuts (resolved through the shell), the registry values;
#   3. the selector from its shortcut: SYSTEM.INI [boot] SCRNSAVE.EXE;
#   4. the saver the selector chose, /s: the UK flag's colours on the screen, ended by a
#      key press within a second;
#   5. the uninstaller as its shortcut starts it, its two message boxes answered by
#      install_helper.exe; its copy in the temporary folder goes at the next restart;
#      then every difference from the first listing must be one of a short list of
#      allowances (install_listing.py), each printed;
#   6. again with /D= and a folder name with a space, through cmd as the installer needs,
#      and its uninstall compared with the state before it.
# Screenshots, listings and logs: $WAVORY_BUILD_DIR/artefacts/e2e/install/.
set -euo pipefail
: "${WAVORY_BIN_DIR:?}" "${WAVORY_DATA_DIR:?}" "${WAVORY_SOURCE_DIR:?}" "${WAVORY_BUILD_DIR:?}" "${DISPLAY:?}"

ART=$WAVORY_BUILD_DIR/artefacts/e2e/install
PREFIX=$WAVORY_BUILD_DIR/e2e-install-prefix
SETUP=$WAVORY_BIN_DIR/Wavory-setup.exe
HELPER=$WAVORY_BUILD_DIR/e2e-tools/install_helper.exe
LISTING=$WAVORY_SOURCE_DIR/tests/e2e/install_listing.py
DEFAULT_WIN='C:\Program Files\Wavory'
OTHER_WIN='C:\Wavory Place'
DESCRIPTION='Wavory Screen Saver'
export WINEPREFIX=$PREFIX WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d

say() { echo "install_uninstall: $*"; }
fail() { echo "install_uninstall: FAIL: $*" >&2; exit 1; }
[ -f "$SETUP" ] || fail "$SETUP was not built (is makensis installed? the nsis package)"
[ -f "$HELPER" ] || fail "$HELPER was not built"

rm -rf "$ART"
mkdir -p "$ART"
PIDS=()
SERVER=
cleanup() {
  local rc=$? p
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ -n "$SERVER" ]; then wineserver -k 2>/dev/null || true; fi
  if [ $rc -eq 0 ]; then rm -rf "$PREFIX"; else say "prefix kept for inspection: $PREFIX"; fi
}
trap cleanup EXIT

T0=$(date +%s.%N)
LAST=$T0
TIMES=()
step_done() {
  local now
  now=$(date +%s.%N)
  TIMES+=("$(printf '%-34s %5.2f s' "$1" "$(echo "$now - $LAST" | bc)")")
  LAST=$now
}

# Windows path of a folder or file under drive_c, and back.
win_of() { local p=${1#"$PREFIX/drive_c"}; p=${p//\//\\}; echo "C:$p"; }
unix_of() { local p=${1#C:}; echo "$PREFIX/drive_c${p//\\//}"; }
# Wine programs write to files, never straight into a pipe (Wine's explorer.exe can
# inherit it and hold it open a second), and get a time limit.
wine_run() {
  local rc=0
  timeout 60 wine "$@" </dev/null >"$ART/wine.out" 2>"$ART/wine.err" || rc=$?
  cat "$ART/wine.out"
  cat "$ART/wine.err" >&2
  return $rc
}

snapshot() {
  local dir=$ART/listing-$1
  mkdir -p "$dir"
  (cd "$PREFIX/drive_c" && find . -mindepth 1 -printf '%P\t%y\t%s\t%T@\t%l\n' | LC_ALL=C sort) >"$dir/files.txt"
  # RegSaveKey through the helper: the server writes the branch in 0.2 s where
  # `reg export` of HKLM\SOFTWARE takes about 12 s.
  wine_run "$HELPER" save HKLM SOFTWARE "$(winepath_z "$dir/software.reg")"
  wine_run "$HELPER" save HKLM SYSTEM "$(winepath_z "$dir/system.reg")"
  wine_run "$HELPER" save HKCU "" "$(winepath_z "$dir/hkcu.reg")"
}
# Unix paths outside the prefix are on Wine's drive Z:.
winepath_z() { local p=$1; echo "Z:${p//\//\\}"; }

# ---------------------------------------------------------------- a fresh prefix
rm -rf "$PREFIX"
wineboot --init >"$ART/wineboot.log" 2>&1 </dev/null || { cat "$ART/wineboot.log"; fail "wineboot --init"; }
SERVER=1
# wineboot's server lingers for seconds before a persistent one could replace it; a
# process that stays keeps that same server up instead.
(exec wine "$HELPER" hold </dev/null >"$ART/hold.log" 2>&1) &
PIDS+=("$!")
wine_run reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >"$ART/wine-reg.log" 2>&1 \
  || { cat "$ART/wine-reg.log"; fail "setting Managed=N"; }
USERS=()
for u in "$PREFIX"/drive_c/users/*; do [ "$(basename "$u")" = Public ] || USERS+=("$u"); done
[ ${#USERS[@]} -eq 1 ] || fail "expected one user folder in the prefix: ${USERS[*]}"
PROGRAMS=${USERS[0]}/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs
GROUP=$PROGRAMS/$DESCRIPTION
TEMP_DIR=${USERS[0]}/Temp
step_done "fresh prefix (wineboot, server)"

snapshot before
cp "$PREFIX/drive_c/windows/system.ini" "$ART/system.ini.before"
step_done "listing before installing"

# ---------------------------------------------------------------- the installation
# Checks the installed folder against the build and the description files against the
# folder; then the shortcuts, resolved by the shell.
check_installation() {
  local win=$1 dir
  dir=$(unix_of "$win")
  [ -d "$dir" ] || fail "$win was not created"
  local expected actual
  expected=$( { printf '%s\n' Wavory.scr uninstall.exe setsaver.exe setup.ini setup.lst Help/Wavory.htm \
                  Licences/mingw-w64.txt Licences/gcc-runtime.txt
                (cd "$WAVORY_DATA_DIR" && find Flags -type f); } | LC_ALL=C sort)
  actual=$(cd "$dir" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
  [ "$expected" = "$actual" ] || { diff <(echo "$expected") <(echo "$actual") || true; fail "$win holds other files than the build"; }
  local f
  for f in Wavory.scr uninstall.exe setsaver.exe; do
    cmp -s "$WAVORY_BIN_DIR/$f" "$dir/$f" || fail "$win\\$f differs from the build"
  done
  diff -r -q "$WAVORY_DATA_DIR/Flags" "$dir/Flags" >/dev/null || fail "$win\\Flags differs from the build"
  cmp -s "$WAVORY_DATA_DIR/Help/Wavory.htm" "$dir/Help/Wavory.htm" || fail "Help\\Wavory.htm differs"
  grep -q -i copyright "$dir/Licences/mingw-w64.txt" && grep -q -i copyright "$dir/Licences/gcc-runtime.txt" \
    && grep -q -i copyright "$dir/Flags/LICENSE-flag-icons.txt" || fail "a licence file is empty or wrong"
  cmp -s "$WAVORY_BIN_DIR/Wavory.scr" "$PREFIX/drive_c/windows/SYSTEM/Wavory.scr" \
    || fail "<Windows>\\SYSTEM\\Wavory.scr is not the built saver"

  python3 - "$dir" "$DESCRIPTION" <<'PY' || fail "setup.ini / setup.lst"
import configparser, os, sys
folder, description = sys.argv[1], sys.argv[2]
raw = open(os.path.join(folder, "setup.lst"), "rb").read()
assert b" " not in raw and b"\t" not in raw, "setup.lst holds a space"
entries = raw.decode("ascii").split()
installed = set()
for root, dirs, files in os.walk(folder):
    for name in dirs + files:
        installed.add(os.path.relpath(os.path.join(root, name), folder).replace("/", "\\"))
installed -= {"setup.ini", "setup.lst"}
assert len(entries) == len(set(entries)), "setup.lst lists something twice"
assert set(entries) == installed, f"setup.lst vs folder: missing {sorted(installed - set(entries))[:5]}, extra {sorted(set(entries) - installed)[:5]}"
position = {e: i for i, e in enumerate(entries)}
for e in entries:
    parent = e.rsplit("\\", 1)[0] if "\\" in e else None
    assert parent is None or position[parent] > position[e], f"{parent} is listed before {e}"
ini = configparser.ConfigParser(interpolation=None)
ini.optionxform = str
ini.read(os.path.join(folder, "setup.ini"), encoding="ascii")
assert ini.sections() == ["Setup", "Shortcuts"], f"sections {ini.sections()}"
setup = dict(ini["Setup"])
assert setup == {"Name": "Wavory", "Description": description, "Count": str(len(entries))}, setup
shortcuts = dict(ini["Shortcuts"])
assert list(shortcuts) == ["1", "2"], shortcuts
names = []
for value in shortcuts.values():
    name, target = value.split(",", 1)
    assert os.path.exists(os.path.join(folder, target.replace("\\", "/"))), target
    names.append(name)
print(f"  setup.lst: {len(entries)} entries, folders after their contents; setup.ini: Count {len(entries)}, shortcuts {names}")
open(os.environ["ART"] + "/shortcut-names.txt", "w").write("\n".join(names + ["Uninstall"]) + "\n")
PY

  [ -d "$GROUP" ] || fail "the Start-menu group '$DESCRIPTION' is missing"
  # The group holds what setup.ini names (so the uninstaller can find it all) and no more.
  [ "$(ls "$GROUP" | LC_ALL=C sort)" = "$(sed 's/$/.lnk/' "$ART/shortcut-names.txt" | LC_ALL=C sort)" ] \
    || fail "the group holds $(ls "$GROUP" | tr '\n' ';') instead of the setup.ini shortcuts and Uninstall.lnk"
  local links=() want="" n target args
  for n in "Wavory Help|$win\\Help\\Wavory.htm|" "Make Wavory the Screen Saver|$win\\setsaver.exe|" \
           "Uninstall|$win\\uninstall.exe|Wavory"; do
    IFS='|' read -r n target args <<<"$n"
    links+=("$(win_of "$GROUP/$n.lnk")")
    want+=$(printf 'target=%s\narguments=%s\nfolder=%s' "$target" "$args" "$win")$'\n'
  done
  local got
  got=$(wine_run "$HELPER" link "${links[@]}" | tr -d '\r')
  [ "$got" = "${want%$'\n'}" ] || fail "the shortcuts resolve to
$got
instead of
$want"
  sed 's/^/  shortcut: /' <<<"$got"
}
export ART

wine_run "$SETUP" /S >"$ART/setup.log" 2>&1 || true   # a failed run can exit 0: the checks decide
step_done "silent install (default folder)"
snapshot installed
say "what the installer added:"
python3 "$LISTING" installed "$ART/listing-before" "$ART/listing-installed" \
  "$(unix_of "$DEFAULT_WIN" | sed "s|^$PREFIX/drive_c/||")" "${GROUP#"$PREFIX/drive_c/"}" "$DEFAULT_WIN" \
  || fail "the installer added other things than the installation"
check_installation "$DEFAULT_WIN"
step_done "checks of the installation"

# Runs a shortcut's target with its arguments from its working folder, as the shell does.
# Output: the target's exit code.
run_shortcut() {
  local link=$1 log=$2 target args folder info rc=0
  info=$(wine_run "$HELPER" link "$(win_of "$GROUP/$link")" | tr -d '\r')
  target=$(sed -n 's/^target=//p' <<<"$info")
  args=$(sed -n 's/^arguments=//p' <<<"$info")
  folder=$(sed -n 's/^folder=//p' <<<"$info")
  # shellcheck disable=SC2086  # the arguments are words, as the shell splits them
  (cd "$(unix_of "$folder")" && exec timeout 60 wine "$target" $args </dev/null >"$log" 2>&1) || rc=$?
  echo "$rc"
}

# ---------------------------------------------------------------- the selector
rc=$(run_shortcut "Make Wavory the Screen Saver.lnk" "$ART/setsaver.log")
[ "$rc" = 1 ] || fail "setsaver ended with $rc (its exit code is 1)"
SCRNSAVE=$(wine_run "$HELPER" profile 'C:\windows\SYSTEM.INI' boot SCRNSAVE.EXE | tr -d '\r')
[ "$SCRNSAVE" = 'C:\windows\SYSTEM\Wavory.scr' ] || fail "SYSTEM.INI [boot] SCRNSAVE.EXE is '$SCRNSAVE'"
# The file itself: only that line is new.
ADDED=$(diff "$ART/system.ini.before" "$PREFIX/drive_c/windows/system.ini" | sed -n 's/^> //p' | tr -d '\r' || true)
REMOVED=$(diff "$ART/system.ini.before" "$PREFIX/drive_c/windows/system.ini" | sed -n 's/^< //p' || true)
[ -z "$REMOVED" ] && { [ "$ADDED" = 'SCRNSAVE.EXE=C:\windows\SYSTEM\Wavory.scr' ] || \
  [ "$ADDED" = $'[boot]\nSCRNSAVE.EXE=C:\\windows\\SYSTEM\\Wavory.scr' ]; } \
  || fail "system.ini changed otherwise: added '$ADDED', removed '$REMOVED'"
say "SYSTEM.INI [boot] SCRNSAVE.EXE=$SCRNSAVE (the only change to the file)"
step_done "setsaver"

# ---------------------------------------------------------------- the saver
# The default draws a random flag from the Flags folder; the UK flag is the default
# image, so only the random choice is switched off, as a user would in the dialog.
wine_run reg add 'HKLM\SOFTWARE\Tarnhollow\Wavory\Settings' /v 'Flag Random' /t REG_DWORD /d 0 /f >/dev/null 2>&1
(exec timeout 60 wine "$SCRNSAVE" /s </dev/null >"$ART/saver.log" 2>&1) &
SAVER=$!
PIDS+=("$SAVER")
sleep 1.5
# The cloth turns in the wind: a moment where it shows its edge is tried again, up to
# three shots, half a second apart.
for shot in 1 2 3; do
  kill -0 "$SAVER" 2>/dev/null || fail "the saver ended by itself: $(cat "$ART/saver.log")"
  import -window root "$ART/saver.png"
  convert "$ART/saver.png" -depth 8 rgb:"$ART/saver.rgb"
  python3 - "$ART/saver.rgb" <<'PY' && break
import sys
pix = open(sys.argv[1], "rb").read()
n = len(pix) // 3
blue = red = white = 0
for i in range(0, len(pix), 6):           # every second pixel
    r, g, b = pix[i], pix[i + 1], pix[i + 2]
    # The cloth is shaded by the light: hues, not exact values (012169, C8102E, FFFFFF).
    if b > 60 and b > 2 * r and b > g + 25:
        blue += 1
    elif r > 110 and r > 2 * g and r > 2 * b:
        red += 1
    elif r > 185 and g > 185 and b > 185:
        white += 1
sampled = n // 2
print(f"  screenshot: blue {blue}, red {red}, white {white} of {sampled} sampled pixels")
sys.exit(0 if min(blue, red, white) > sampled // 400 else 1)
PY
  [ "$shot" = 3 ] && fail "the UK flag's colours are not on the screen (three shots)"
  sleep 0.5
done
rm -f "$ART/saver.rgb"
xdotool key space
ended=
for _ in $(seq 20); do
  kill -0 "$SAVER" 2>/dev/null || { ended=1; break; }
  sleep 0.05
done
[ -n "$ended" ] || fail "the saver was still running a second after a key press"
wait "$SAVER" || true
say "the saver drew the UK flag ($ART/saver.png) and ended on a key press"
step_done "saver /s"

# ---------------------------------------------------------------- the uninstaller
# Answers its boxes with install_helper.exe and logs them; the uninstaller copies itself
# to the temporary folder and the copy shows the boxes, so the helper waits for the
# process that showed them. shot: a screenshot name while the first box is up, or "".
uninstall_by_shortcut() {
  local shot=$1 log=$ART/boxes-$2.log pause=0 helper rc
  [ -n "$shot" ] && pause=1000
  (exec timeout 60 wine "$HELPER" answer 30 "$pause" </dev/null >"$log" 2>&1) &
  helper=$!
  PIDS+=("$helper")
  rc=$(run_shortcut Uninstall.lnk "$ART/uninstall-$2.log")
  [ "$rc" = 0 ] || fail "uninstall.exe ended with $rc"
  if [ -n "$shot" ]; then
    for _ in $(seq 200); do grep -q '^box:' "$log" && break; sleep 0.02; done
    import -window root "$ART/$shot"
  fi
  wait "$helper" || { cat "$log"; fail "the uninstaller's message boxes did not come and go"; }
  sed 's/^/  /' "$log"
  local want="box: Warning | This will remove '$DESCRIPTION', and all of its components.\\n\\nAre you sure you want to do this ?
box: Done | Uninstall completed successfully.
ended: the process that showed the boxes"
  [ "$(tr -d '\r' <"$log")" = "$want" ] || fail "the uninstaller showed other boxes than the confirmation and 'Done'"
}

# The copy of the uninstaller that did the work: scheduled for deletion at the next
# restart, and gone after it.
restart_removes_the_copy() {
  local name=$1 scheduled copy
  snapshot "$name"
  scheduled=$(python3 "$LISTING" pending "$ART/listing-$name")
  [ "$(wc -l <<<"$scheduled")" = 1 ] && [[ $scheduled == '\??\'"$(win_of "$TEMP_DIR")"'\wvu'*.tmp ]] \
    || fail "scheduled for deletion at restart: '$scheduled' (expected the uninstaller's copy in the temporary folder)"
  copy=$(unix_of "${scheduled#\\??\\}")
  [ -f "$copy" ] || fail "$copy is scheduled but does not exist"
  say "scheduled for deletion at restart: $scheduled"
  wineboot --restart >"$ART/wineboot-restart.log" 2>&1 </dev/null || fail "wineboot --restart"
  [ ! -e "$copy" ] || fail "$copy is still there after the restart"
}

uninstall_by_shortcut uninstall-confirm.png default
step_done "uninstall (incl. 1 s for the shot)"
restart_removes_the_copy uninstalled
step_done "restart (the copy's deletion)"
snapshot after
say "after uninstalling and a restart, against the listing before installing:"
python3 "$LISTING" clean "$ART/listing-before" "$ART/listing-after" \
  "$(unix_of "$DEFAULT_WIN" | sed "s|^$PREFIX/drive_c/||")" "${GROUP#"$PREFIX/drive_c/"}" \
  || fail "the uninstall left more than the allowances"
step_done "listing after, comparison"

# ---------------------------------------------------------------- /D= with a space
# A /D= path with a space reaches the installer whole only through cmd: one argument,
# which wine quotes and cmd unquotes. The installer's own path then cannot be quoted
# inside it (wine would escape the quotes), so it must be free of spaces.
SETUP_Z=$(winepath_z "$SETUP")
[[ $SETUP_Z != *' '* ]] || fail "the build folder's path holds a space: $SETUP_Z cannot be run through cmd /c"
wine_run cmd /c "$SETUP_Z /S /D=$OTHER_WIN" >"$ART/setup-other.log" 2>&1 || true
step_done "silent install (/D=, through cmd)"
snapshot installed-other
say "installed with /D=$OTHER_WIN; what it added to the state after the first uninstall:"
python3 "$LISTING" installed "$ART/listing-after" "$ART/listing-installed-other" \
  "$(unix_of "$OTHER_WIN" | sed "s|^$PREFIX/drive_c/||")" "${GROUP#"$PREFIX/drive_c/"}" "$OTHER_WIN" \
  || fail "the installer with /D= added other things than the installation"
check_installation "$OTHER_WIN"
step_done "checks of that installation"
uninstall_by_shortcut "" other
step_done "its uninstall"
restart_removes_the_copy uninstalled-other
step_done "restart (the copy's deletion)"
snapshot after-other
python3 "$LISTING" clean "$ART/listing-after" "$ART/listing-after-other" \
  "$(unix_of "$OTHER_WIN" | sed "s|^$PREFIX/drive_c/||")" "${GROUP#"$PREFIX/drive_c/"}" \
  || fail "the second uninstall left more than the allowances"
step_done "listing after, comparison"

say "timings:"
printf '  %s\n' "${TIMES[@]}"
say "passed in $(printf '%.1f' "$(echo "$(date +%s.%N) - $T0" | bc)") s"
