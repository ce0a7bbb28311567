// Writes an 8-bit palette BMP (40-byte header, 256 palette entries) from raw RGB bytes on
// stdin, already reduced to at most 256 colours: run-length encoded (RLE8) with --rle,
// uncompressed otherwise. ImageMagick alone picks 1- or 4-bit output for flags with few
// colours and writes no RLE8 at all.
// Usage: node bmp8.js [--rle] WIDTH HEIGHT OUT.bmp < pixels.rgb   (rows top to bottom)
'use strict';
const fs = require('fs');

const args = process.argv.slice(2);
const rle = args[0] === '--rle';
if (rle) args.shift();
const [width, height] = [Number(args[0]), Number(args[1])];
const out = args[2];
const rgb = fs.readFileSync(0);
if (!(width > 0 && height > 0) || rgb.length !== width * height * 3) {
  console.error(`bmp8: expected ${width * height * 3} bytes of RGB, got ${rgb.length}`);
  process.exit(1);
}

const index = new Map();
const palette = Buffer.alloc(1024);
const pitch = (width + 3) & ~3;
const pixels = Buffer.alloc(pitch * height);
for (let y = 0; y < height; y++) {
  const row = height - 1 - y;  // BMP rows are stored bottom-up
  for (let x = 0; x < width; x++) {
    const p = (y * width + x) * 3;
    const key = (rgb[p] << 16) | (rgb[p + 1] << 8) | rgb[p + 2];
    let i = index.get(key);
    if (i === undefined) {
      i = index.size;
      if (i > 255) {
        console.error('bmp8: more than 256 colours');
        process.exit(1);
      }
      index.set(key, i);
      palette[i * 4] = rgb[p + 2];
      palette[i * 4 + 1] = rgb[p + 1];
      palette[i * 4 + 2] = rgb[p];
    }
    pixels[row * pitch + x] = i;
  }
}

// RLE8: each row as runs of one index (at most 255 long), a row's end as 0 0 and the
// picture's as 0 1. Flags are large fields of one colour, so runs are long.
function encodeRle() {
  const bytes = [];
  for (let row = 0; row < height; row++) {
    const line = pixels.subarray(row * pitch, row * pitch + width);
    for (let x = 0; x < width;) {
      let n = 1;
      while (x + n < width && n < 255 && line[x + n] === line[x]) n++;
      bytes.push(n, line[x]);
      x += n;
    }
    bytes.push(0, row === height - 1 ? 1 : 0);
  }
  return Buffer.from(bytes);
}
const data = rle ? encodeRle() : pixels;

const header = Buffer.alloc(54);
const offBits = 54 + palette.length;
header.write('BM', 0, 'latin1');
header.writeUInt32LE(offBits + data.length, 2);
header.writeUInt32LE(offBits, 10);
header.writeUInt32LE(40, 14);
header.writeInt32LE(width, 18);
header.writeInt32LE(height, 22);
header.writeUInt16LE(1, 26);
header.writeUInt16LE(8, 28);
header.writeUInt32LE(rle ? 1 : 0, 30);
header.writeUInt32LE(data.length, 34);
header.writeUInt32LE(256, 46);
fs.writeFileSync(out, Buffer.concat([header, palette, data]));
