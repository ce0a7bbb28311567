#!/usr/bin/env bash
# The Linux package as Debian and the daemons read it:
#   - the .deb (cpack) passes lintian with no error or warning;
#   - its desktop-saver entry passes desktop-file-validate and runs wavory;
#   - the shipped wavory.xml parses as xscreensaver's settings dialog reads it (a
#     <screensaver> with its command, every control well formed), and each value a
#     control can give - a slider's ends and default, each choice, each switch, a file -
#     makes a command line the installed program accepts.
# Needs lintian, desktop-file-utils, python3 (scripts/test.sh installs them); not in the
# sanitizer build (its program is not what ships).
set -uo pipefail
W=$(mktemp -d "${TMPDIR:-/tmp}/wavory-package.XXXXXX")
. "$(dirname "${BASH_SOURCE[0]}")/support/lib.sh"
SRC=${WAVORY_SOURCE_DIR:?WAVORY_SOURCE_DIR not set}
BUILD=${WAVORY_BUILD_DIR:?WAVORY_BUILD_DIR not set}
export XDG_CONFIG_HOME=$W/config
cleanup() { if [ -n "${WAVORY_KEEP:-}" ]; then echo "package.sh: kept $W"; else rm -rf "$W"; fi; }
trap cleanup EXIT
if [ "${WAVORY_SANITIZE:-OFF}" = ON ]; then echo "package.sh: the sanitizer build is not packaged: skipped"; exit 77; fi
for tool in lintian desktop-file-validate python3 cpack; do
  command -v "$tool" >/dev/null || { echo "package.sh: $tool is not installed: skipped"; exit 77; }
done

echo "the .deb"
if (cd "$W" && cpack -G DEB -B "$W/deb" --config "$BUILD/CPackConfig.cmake" >"$W/cpack.log" 2>&1); then
  deb=$(ls "$W"/deb/wavory_*.deb | head -n1)
  pass "cpack built $(basename "$deb")"
  lintian --tag-display-limit 0 "$deb" >"$W/lintian.log" 2>&1; rc=$?
  sed 's/^/        | /' "$W/lintian.log" | grep -v 'root privileges'
  check "lintian: exit status 0 (got $rc)" [ "$rc" = 0 ]
  check "lintian: no error or warning" [ "$(grep -c '^[EW]:' "$W/lintian.log")" = 0 ]
  dpkg-deb -c "$deb" >"$W/contents"
  for f in usr/bin/wavory usr/share/man/man1/wavory.1.gz usr/share/doc/wavory/changelog.gz \
           usr/share/doc/wavory/copyright usr/share/applications/screensavers/wavory.desktop \
           usr/share/xscreensaver/config/wavory.xml usr/share/wavory/Flags/uk.bmp; do
    check "ships /$f" grep -q " \./$f\$" "$W/contents"
  done
  dpkg-deb -x "$deb" "$W/root"
  check "the manual page tells the options" grep -q 'record' < <(zcat "$W/root/usr/share/man/man1/wavory.1.gz")
else
  fail "cpack -G DEB"; tail -n 20 "$W/cpack.log"
fi

echo "the desktop savers' entry"
desktop-file-validate "$SRC/packaging/wavory.desktop" >"$W/dfv.log" 2>&1; rc=$?
sed 's/^/        | /' "$W/dfv.log"
check "desktop-file-validate: exit status 0 (got $rc)" [ "$rc" = 0 ]
check "desktop-file-validate: no error" [ "$(grep -c 'error:' "$W/dfv.log")" = 0 ]
exec_line=$(sed -n 's/^Exec=//p' "$SRC/packaging/wavory.desktop")
check "its command is wavory's: $exec_line" [ "${exec_line%% *}" = wavory ]

echo "wavory.xml as xscreensaver reads it"
"$IM" -size 16x12 xc:'#30c050' BMP3:"$W/picture.bmp"
python3 - "$SRC/packaging/wavory.xml" "$W/picture.bmp" >"$W/commands" 2>"$W/xml.err" <<'PY'
# Reads the file as xscreensaver's dialog does (demo-Gtk.c / demo-Xm): the root is
# <screensaver name _label>, <command arg> lines make the base command, and each
# control gives arguments: a number's arg with % replaced (convert="invert": high+low-v),
# a boolean's arg-set or arg-unset, a select's chosen option's arg-set, a file's arg.
# Prints one command line per value to try; a fault in the file exits 1.
import sys, xml.etree.ElementTree as ET
path, picture = sys.argv[1], sys.argv[2]
root = ET.parse(path).getroot()
def die(message):
    print("wavory.xml: " + message, file=sys.stderr); sys.exit(1)
if root.tag != "screensaver" or not root.get("name") or not root.get("_label"):
    die("the root is not <screensaver name=... _label=...>")
base = " ".join(c.get("arg", "") for c in root.iter("command"))
if not base: die("no <command arg=...>")
known = {"screensaver", "command", "hgroup", "vgroup", "number", "boolean", "select", "option",
         "file", "string", "_description", "xscreensaver-image", "xscreensaver-text",
         "xscreensaver-updater", "video", "label", "separator"}
lines, ids = [], set()
for e in root.iter():
    if e.tag not in known: die("<%s> is not an xscreensaver element" % e.tag)
    if e.tag in ("number", "boolean", "select", "file", "string"):
        i = e.get("id")
        if not i or i in ids: die("a <%s> without an id of its own" % e.tag)
        ids.add(i)
    if e.tag == "number":
        if e.get("type") not in ("slider", "spinbutton"): die("number %s: type" % e.get("id"))
        lo, hi, de = (float(e.get(k)) for k in ("low", "high", "default"))
        arg = e.get("arg", "")
        if "%" not in arg or not lo <= de <= hi: die("number %s: arg or range" % e.get("id"))
        for v in (lo, de, hi):
            given = hi + lo - v if e.get("convert") == "invert" else v
            lines.append(base + " " + arg.replace("%", "%d" % given))
    elif e.tag == "boolean":
        if not (e.get("arg-set") or e.get("arg-unset")): die("boolean %s: no argument" % e.get("id"))
        lines.extend(base + " " + e.get(k) for k in ("arg-set", "arg-unset") if e.get(k))
    elif e.tag == "select":
        options = e.findall("option")
        if not options or any(not o.get("_label") for o in options): die("select %s: options" % e.get("id"))
        if sum(1 for o in options if not o.get("arg-set")) > 1: die("select %s: two defaults" % e.get("id"))
        lines.extend(base + " " + (o.get("arg-set") or "") for o in options)
    elif e.tag == "file":
        if "%" not in e.get("arg", ""): die("file %s: arg" % e.get("id"))
        lines.append(base + " " + e.get("arg").replace("%", picture))
print("\n".join(lines))
PY
rc=$?
check "wavory.xml parses and every control is well formed $(cat "$W/xml.err")" [ "$rc" = 0 ]
count=0; refused=0
while read -r line; do
  # The daemon runs the line through /bin/sh. Without a display the program stops at
  # opening it (exit 1) only once every argument was accepted (a refused one: exit 2);
  # a line of settings only is also recorded, which loads the pictures it names.
  eval "set -- $line"
  shift
  env -u DISPLAY -u XSCREENSAVER_WINDOW "$WAVORY" "$@" >/dev/null 2>"$W/try.err"; rc=$?
  ok=1
  [ "$rc" = 1 ] && grep -q "cannot open the X display" "$W/try.err" || ok=0
  args=()
  for a in "$@"; do [ "$a" = --root ] || args+=("$a"); done
  if [ "$ok" = 1 ] && [[ " ${args[*]} " != *" --fps"* ]]; then
    "$WAVORY" --record "$W/try.png" --frames 1 --seed 1 --size 64x48 "${args[@]}" >/dev/null 2>"$W/try.err" || ok=0
  fi
  if [ "$ok" = 0 ]; then refused=$((refused + 1)); echo "        refused: $line"; sed 's/^/        | /' "$W/try.err"; fi
  count=$((count + 1))
done < <(sed 's/^/wavory /' "$W/commands")
check "every one of the $count command lines is accepted by wavory" [ "$count" -gt 20 ] && [ "$refused" = 0 ]

finish package.sh
