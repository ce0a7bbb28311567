#!/usr/bin/env bash
# Builds the installation's Flags folder: the flags of the world as 8-bit palette BMP
# files, run-length encoded (RLE8, 40-byte headers), rendered from the pinned flag-icons
# package. Usage: build-flags.sh OUT_DIR CACHE_DIR
#
# 1024 x 768: at 3840 x 2160 the default flag is drawn about 1,700 pixels wide, so a
# texel is at most about 1.7 pixels and the Union Flag's diagonals stay smooth (256-wide
# files made 7-pixel steps there). Flags are large fields of a few colours, so RLE8 keeps
# a file near the size an uncompressed 256 x 192 one had; uncompressed they would be
# 770 KB each, 24-bit files three times that for no visible gain on flat colours.
set -euo pipefail

out=$1
cache=$2
version=7.6.0
sha1=79668a719f1ca591002ddda20dbe7e364bb96621
width=1024
height=768
convert=/usr/bin/convert   # another "convert" may come first on PATH
bmp8="$(cd "$(dirname "$0")" && pwd)/bmp8.js"

# Territories whose flag repeats another one, and the blank placeholder: left out so a
# random pick is not biased towards the repeated flags.
skip=" xx bl cp gf gp mf pm re wf yt sj bv um sh bq hm dg "

for tool in rsvg-convert "$convert" npm node sha1sum; do
    command -v "$tool" >/dev/null || { echo "build-flags: $tool is not installed" >&2; exit 1; }
done

mkdir -p "$cache"
tarball="$cache/flag-icons-$version.tgz"
if [ ! -f "$tarball" ] || [ "$(sha1sum < "$tarball" | cut -d' ' -f1)" != "$sha1" ]; then
    rm -f "$tarball"
    (cd "$cache" && npm pack --silent "flag-icons@$version" >/dev/null)
fi
if [ "$(sha1sum < "$tarball" | cut -d' ' -f1)" != "$sha1" ]; then
    echo "build-flags: flag-icons-$version.tgz does not match its pinned checksum" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar -xzf "$tarball" -C "$work"

rendered="$cache/flags-$version-${width}x$height-rle8"
if [ ! -f "$rendered/.complete" ]; then
    rm -rf "$rendered"
    mkdir -p "$rendered"
    export work rendered width height convert bmp8
    render() {
        code=$(basename "$1" .svg)
        name=$code
        [ "$code" = gb ] && name=uk
        # Render at four times the size and box-filter down: seams between colour fields
        # stay sharp. Flattened on white, since BMP3 has no transparency.
        rsvg-convert -w $((width * 4)) -h $((height * 4)) -b white "$1" -o "$work/$code.png"
        "$convert" "$work/$code.png" -filter box -resize "${width}x${height}!" \
            +dither -colors 256 -depth 8 rgb:- |
            node "$bmp8" --rle "$width" "$height" "$rendered/$name.bmp"
        rm -f "$work/$code.png"
    }
    export -f render
    list=()
    for svg in "$work"/package/flags/4x3/*.svg; do
        code=$(basename "$svg" .svg)
        case "$skip" in *" $code "*) continue ;; esac
        list+=("$svg")
    done
    printf '%s\n' "${list[@]}" | xargs -P "$(( $(nproc) > 8 ? 8 : $(nproc) ))" -I{} bash -c 'render "$@"' _ {}
    count=$(ls "$rendered"/*.bmp | wc -l)
    if [ "$count" != "${#list[@]}" ]; then
        echo "build-flags: only $count of ${#list[@]} flags were written" >&2
        exit 1
    fi
    touch "$rendered/.complete"
fi

rm -rf "$out"
mkdir -p "$out"
cp "$rendered"/*.bmp "$out/"
cp "$work/package/LICENSE" "$out/LICENSE-flag-icons.txt"
echo "build-flags: $(ls "$out"/*.bmp | wc -l) flags in $out ($(du -sh "$out" | cut -f1))"
