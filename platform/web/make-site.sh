#!/usr/bin/env bash
# Assembles the web site: make-site.sh SITE_SOURCES BIN_DIR DATA_DIR OUT_DIR
set -euo pipefail
src=$1; bin=$2; data=$3; out=$4
rm -rf "$out.tmp"
mkdir -p "$out.tmp/Help"
cp "$src"/* "$out.tmp/"
cp "$bin/wavory.js" "$bin/wavory.wasm" "$bin/wavory.data" "$out.tmp/"
cp "$data/Help/Wavory.htm" "$out.tmp/Help/"
rm -rf "$out"
mv "$out.tmp" "$out"
