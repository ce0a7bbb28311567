#!/usr/bin/env bash
# Stages the Windows programs, the data folder and the licences, writes the installation
# description files the uninstaller reads (setup.ini, setup.lst) and builds
# Wavory-setup.exe with makensis.
#
# Usage: make-installer.sh --bin DIR --data DIR --stage DIR --out FILE.exe
#                          [--licence NAME=FILE]... [--makensis PROGRAM]
#
# The product's names and its Start-menu shortcuts are defined once, below: they go
# into setup.ini (which the uninstaller reads to remove them) and into product.nsh
# (which the installer uses to create them), so the two cannot disagree.
set -euo pipefail

usage() { echo "usage: $0 --bin DIR --data DIR --stage DIR --out FILE.exe [--licence NAME=FILE]... [--makensis PROGRAM]" >&2; exit 2; }
bin= data= stage= out= makensis=makensis
licences=()
while [ $# -gt 0 ]; do
    case $1 in
        --bin) bin=$2 ;;
        --data) data=$2 ;;
        --stage) stage=$2 ;;
        --out) out=$2 ;;
        --makensis) makensis=$2 ;;
        --licence) licences+=("$2") ;;
        *) usage ;;
    esac
    shift 2 || usage
done
[ -n "$bin" ] && [ -n "$data" ] && [ -n "$stage" ] && [ -n "$out" ] || usage
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "make-installer: $*" >&2; exit 1; }

# Name: the key name of the program (registry keys, the saver file Name.scr, the entry
# in the list of installed programs). Description: the title, and the Start-menu group.
NAME=Wavory
DESCRIPTION='Wavory Screen Saver'
PUBLISHER=Tarnhollow
# Start-menu shortcuts: name (without .lnk) | target relative to the install folder.
# "Uninstall.lnk" is not listed: the uninstaller removes it by its fixed name.
SHORTCUTS=(
    'Wavory Help|Help\Wavory.htm'
    'Make Wavory the Screen Saver|setsaver.exe'
)

root=$stage/root
rm -rf "$stage"
mkdir -p "$root/Licences"
for program in Wavory.scr uninstall.exe setsaver.exe; do
    [ -f "$bin/$program" ] || fail "$bin/$program is missing"
    cp "$bin/$program" "$root/"
done
[ -d "$data/Flags" ] || fail "$data/Flags is missing"
[ -f "$data/Flags/uk.bmp" ] || fail "$data/Flags/uk.bmp (the default flag) is missing"
[ -f "$data/Help/Wavory.htm" ] || fail "$data/Help/Wavory.htm is missing"
cp -r "$data/Flags" "$root/"
mkdir -p "$root/Help"
cp "$data/Help/Wavory.htm" "$root/Help/"
for licence in ${licences[@]+"${licences[@]}"}; do
    file=${licence#*=}
    [ -f "$file" ] || fail "licence file $file is missing"
    cp "$file" "$root/Licences/${licence%%=*}"
done
if [ -z "$(ls -A "$root/Licences")" ]; then rmdir "$root/Licences"; fi

for entry in "${SHORTCUTS[@]}"; do
    target=${entry#*|}
    [ -e "$root/${target//\\//}" ] || fail "shortcut target $target is not installed"
    case ${entry%%|*} in *','*|*'\'*|*'/'*) fail "shortcut name '${entry%%|*}' holds , \\ or /" ;; esac
done

# setup.lst is read as white-space separated words, so no installed name may hold white
# space; a folder is removed only when empty, so it comes after everything it holds.
# The description files themselves are not listed: the uninstaller removes them last.
(
    cd "$root"
    bad=$(find . -name '*[[:space:]]*' | head -n 1)
    [ -z "$bad" ] || fail "'$bad' has white space in its name"
    find . -mindepth 1 -type f | sed 's|^\./||' | LC_ALL=C sort
    find . -mindepth 1 -depth -type d | sed 's|^\./||'
) | tr '/' '\\' > "$stage/list.txt"
count=$(wc -l < "$stage/list.txt")
sed 's/$/\r/' "$stage/list.txt" > "$stage/setup.lst"

{
    printf '%s\r\n' '[Setup]' "Name=$NAME" "Description=$DESCRIPTION" "Count=$count" '' '[Shortcuts]'
    n=0
    for entry in "${SHORTCUTS[@]}"; do
        n=$((n + 1))
        printf '%s\r\n' "$n=${entry%%|*},${entry#*|}"
    done
} > "$stage/setup.ini"

# NSIS strings are double-quoted: none of these texts may hold a double quote or a $.
for text in "$NAME" "$DESCRIPTION" "$PUBLISHER" "${SHORTCUTS[@]}"; do
    case $text in *'"'*|*'$'*) fail "'$text' holds a double quote or a dollar sign" ;; esac
done
{
    printf '!define PRODUCT "%s"\n!define DESCRIPTION "%s"\n!define PUBLISHER "%s"\n' \
        "$NAME" "$DESCRIPTION" "$PUBLISHER"
    printf '!macro WavoryShortcuts\n'
    for entry in "${SHORTCUTS[@]}"; do
        printf '  CreateShortcut "$SMPROGRAMS\\${DESCRIPTION}\\%s.lnk" "$INSTDIR\\%s"\n' \
            "${entry%%|*}" "${entry#*|}"
    done
    printf '!macroend\n'
} > "$stage/product.nsh"

"$makensis" -V2 -DSTAGE="$stage" -DOUTFILE="$out" "$here/Wavory.nsi"
echo "make-installer: $out ($count entries in setup.lst)"
