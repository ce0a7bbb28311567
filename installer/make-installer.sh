#!/usr/bin/env bash
# Stages the Windows programs and the data folder, writes the installation description
# files the uninstaller reads (setup.ini, setup.lst) and builds Wavory-setup.exe.
# Usage: make-installer.sh BIN_DIR DATA_DIR OUT_EXE
set -euo pipefail

bin=$1
data=$2
out=$3
here=$(cd "$(dirname "$0")" && pwd)
stage=$(dirname "$out")/installer-stage

rm -rf "$stage"
mkdir -p "$stage/root"
for program in Wavory.scr uninstall.exe setsaver.exe; do
    [ -f "$bin/$program" ] || { echo "make-installer: $bin/$program is missing" >&2; exit 1; }
    cp "$bin/$program" "$stage/root/"
done
for folder in Flags Help; do
    [ -d "$data/$folder" ] || { echo "make-installer: $data/$folder is missing" >&2; exit 1; }
    cp -r "$data/$folder" "$stage/root/"
done

# setup.lst is read as white-space-separated words, so no installed name may hold a
# space; folders come after everything they hold, so they are empty when removed.
(
    cd "$stage/root"
    bad=$(find . -name '* *' | head -n 1)
    [ -z "$bad" ] || { echo "make-installer: '$bad' has a space in its name" >&2; exit 1; }
    find . -mindepth 1 -type f | sed 's|^\./||' | LC_ALL=C sort
    find . -mindepth 1 -depth -type d | sed 's|^\./||'
) | tr '/' '\\' > "$stage/list.txt"

count=$(wc -l < "$stage/list.txt")
sed 's/$/\r/' "$stage/list.txt" > "$stage/setup.lst"
printf '%s\r\n' \
    '[Setup]' \
    'Name=Wavory' \
    'Description=Wavory Screen Saver' \
    "Count=$count" \
    '' \
    '[Shortcuts]' \
    '1=Wavory Help,Help\Wavory.htm' \
    '2=Make Wavory the Screen Saver,setsaver.exe' > "$stage/setup.ini"

makensis -V2 -DSTAGE="$stage" -DOUTFILE="$out" "$here/Wavory.nsi"
echo "make-installer: $out ($count entries in setup.lst)"
