// Writes an uncompressed 8-bit palette BMP (40-byte header, 256 palette entries) from raw
// RGB bytes on stdin, already reduced to at most 256 colours. ImageMagick alone picks
// 1- or 4-bit output for flags with few colours, which the flag loader need not take.
// Usage: node bmp8.js WIDTH HEIGHT OUT.bmp < pixels.rgb   (rows top to bottom)
'use strict';
const fs = require('fs');

const [width, height] = [Number(process.argv[2]), Number(process.argv[3])];
const out = process.argv[4];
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

const header = Buffer.alloc(54);
const offBits = 54 + palette.length;
header.write('BM', 0, 'latin1');
header.writeUInt32LE(offBits + pixels.length, 2);
header.writeUInt32LE(offBits, 10);
header.writeUInt32LE(40, 14);
header.writeInt32LE(width, 18);
header.writeInt32LE(height, 22);
header.writeUInt16LE(1, 26);
header.writeUInt16LE(8, 28);
header.writeUInt32LE(0, 30);
header.writeUInt32LE(pixels.length, 34);
header.writeUInt32LE(256, 46);
fs.writeFileSync(out, Buffer.concat([header, palette, pixels]));
