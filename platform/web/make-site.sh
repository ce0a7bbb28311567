#!/usr/bin/env bash
# Assembles the web site from the page's sources, the WebAssembly build and the data
# folder: make-site.sh SITE_SOURCES BIN_DIR DATA_DIR OUT_DIR
# The service worker gets the list of the site's files and a version (a hash of them),
# so a rebuilt site replaces what browsers cached. Written beside OUT_DIR and moved
# into place, so a failed run leaves the previous site whole.
set -euo pipefail
src=$1; bin=$2; data=$3; out=$4
tmp=$out.tmp
rm -rf "$tmp"
mkdir -p "$tmp/Help"
cp "$src"/* "$tmp/"
cp "$bin/wavory.js" "$bin/wavory.wasm" "$bin/wavory.data" "$tmp/"
cp "$data/Help/Wavory.htm" "$tmp/Help/"
for size in 192 512; do
  rsvg-convert -w $size -h $size "$src/icon.svg" -o "$tmp/icon-$size.png"
done
files=$(cd "$tmp" && find . -type f ! -name sw.js | sed 's|^\./||' | LC_ALL=C sort)
version=$(cd "$tmp" && sha256sum $files | sha256sum | cut -c1-16)
list="'./'"
for f in $files; do list="$list, '$f'"; done
sed -i -e "s|@VERSION@|$version|" -e "s|@FILES@|$list|" "$tmp/sw.js"
rm -rf "$out"
mv "$tmp" "$out"
echo "make-site: $(echo "$files" | wc -l) files in $out (version $version)"
