// Browser tests of the Wavory page: the built site (build/web/site) served on 127.0.0.1,
// driven in headless Chromium by puppeteer-core.
//
//   node page_test.mjs            every case
//   node page_test.mjs record     cases whose name contains "record"
//
// Environment: WAVORY_SITE (default ../../build/web/site), WAVORY_BIN (the native
// `wavory`, default ../../build/native/bin/wavory, for the recordings the deterministic
// page must equal), WAVORY_DATA (its data folder), CHROMIUM (default /usr/bin/chromium),
// WAVORY_SHOTS (where screenshots go, default ../../build/web/screenshots).
// ImageMagick makes the uploaded pictures.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync, inflateSync } from 'node:zlib';
import puppeteer from 'puppeteer-core';
import { serve } from '../../platform/web/serve.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../..');
const SITE = process.env.WAVORY_SITE || join(root, 'build/web/site');
const WAVORY = process.env.WAVORY_BIN || join(root, 'build/native/bin/wavory');
const DATA = process.env.WAVORY_DATA || join(dirname(dirname(WAVORY)), 'share/wavory');
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const SHOTS = process.env.WAVORY_SHOTS || join(root, 'build/web/screenshots');
const CONVERT = '/usr/bin/convert';  // ImageMagick's; another "convert" may come first on PATH
const work = mkdtempSync(join(tmpdir(), 'wavory-web-'));

// ---------------------------------------------------------------- helpers
function check(condition, message) {
  if (!condition) throw new Error(message);
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// An 8-bit RGB or RGBA PNG (as wavory writes them) into { width, height, rgb }.
function readPng(path) {
  const b = readFileSync(path);
  check(b.readUInt32BE(0) === 0x89504e47, `${path} is not a PNG`);
  let off = 8, width = 0, height = 0, channels = 0;
  const idat = [];
  while (off < b.length) {
    const len = b.readUInt32BE(off), type = b.toString('latin1', off + 4, off + 8);
    const body = b.subarray(off + 8, off + 8 + len);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      check(body[8] === 8 && (body[9] === 2 || body[9] === 6) && body[12] === 0, 'PNG: 8-bit RGB(A), not interlaced');
      channels = body[9] === 2 ? 3 : 4;
    } else if (type === 'IDAT') idat.push(body);
    off += 12 + len;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels, out = Buffer.alloc(width * height * 3);
  let prev = Buffer.alloc(stride), p = 0;
  for (let y = 0; y < height; y++) {
    const filter = raw[p++], line = Buffer.from(raw.subarray(p, p + stride));
    p += stride;
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? line[i - channels] : 0, up = prev[i], c = i >= channels ? prev[i - channels] : 0;
      let add = 0;
      if (filter === 1) add = a;
      else if (filter === 2) add = up;
      else if (filter === 3) add = (a + up) >> 1;
      else if (filter === 4) {
        const pa = Math.abs(up - c), pb = Math.abs(a - c), pc = Math.abs(a + up - 2 * c);
        add = pa <= pb && pa <= pc ? a : pb <= pc ? up : c;
      }
      line[i] = (line[i] + add) & 255;
    }
    for (let x = 0; x < width; x++) line.copy(out, (y * width + x) * 3, x * channels, x * channels + 3);
    prev = line;
  }
  return { width, height, rgb: out };
}

// A one-colour 8-bit RGB PNG of any size (ImageMagick's policy refuses very wide ones).
function writePng(path, width, height, [r, g, b]) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const x of buf) c = crcTable[(c ^ x) & 255] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, body) => {
    const out = Buffer.alloc(12 + body.length);
    out.writeUInt32BE(body.length, 0);
    out.write(type, 4, 'latin1');
    body.copy(out, 8);
    out.writeUInt32BE(crc(out.subarray(4, 8 + body.length)), 8 + body.length);
    return out;
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  const row = Buffer.alloc(1 + 3 * width);
  for (let x = 0; x < width; x++) row.set([r, g, b], 1 + 3 * x);
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  writeFileSync(path, Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 13, 10, 26, 10]), chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]));
}

async function canvasPixels(page) {
  const { width, height, data } = await page.evaluate(() => {
    const c = document.getElementById('screen');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
    return { width: c.width, height: c.height, data: btoa(s) };
  });
  const rgba = Buffer.from(data, 'base64');
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0, o = 0; i < rgba.length; i += 4, o += 3) {
    rgb[o] = rgba[i]; rgb[o + 1] = rgba[i + 1]; rgb[o + 2] = rgba[i + 2];
  }
  return { width, height, rgb };
}

const pixel = (img, x, y) => {
  const i = (y * img.width + x) * 3;
  return [img.rgb[i], img.rgb[i + 1], img.rgb[i + 2]];
};

// The flag box of a standing flag (Move State None): a square of Flag Scale percent of
// the width, centred. Counts pixels inside it matching `inside` and checks every pixel
// outside a margin around it against `outside(x, y, rgb)`.
function flagBox(img, flagScale) {
  const box = Math.floor(flagScale * img.width * 0.01);
  const left = (img.width - box) >> 1, top = (img.height - box) >> 1;
  return { left, top, right: left + box - 1, bottom: top + box - 1, box };
}
function countInside(img, b, test) {
  let n = 0;
  for (let y = Math.max(0, b.top); y <= Math.min(img.height - 1, b.bottom); y++) {
    for (let x = Math.max(0, b.left); x <= Math.min(img.width - 1, b.right); x++) if (test(pixel(img, x, y))) n++;
  }
  return n;
}
function outsideMismatches(img, b, expect) {
  let bad = 0, first = null;
  for (let y = 0; y < img.height; y++) {
    for (let x = 0; x < img.width; x++) {
      if (x >= b.left && x <= b.right && y >= b.top && y <= b.bottom) continue;
      const got = pixel(img, x, y), want = expect(x, y);
      if (got[0] !== want[0] || got[1] !== want[1] || got[2] !== want[2]) {
        bad++;
        if (!first) first = `(${x}, ${y}) is ${got} not ${want}`;
      }
    }
  }
  return { bad, first };
}
// The generated desktop of the headless host and the page (red, green, blue).
const gradient = (w, h) => (x, y) => [30 + Math.floor(((x + y) * 40) / (w + h)), 70 + Math.floor((y * 70) / h), 110 + Math.floor((x * 90) / w)];
const black = () => [0, 0, 0];

let server, base, browser;
const consoleErrors = [];

async function openPage(query = '', { context = null, viewport = { width: 1280, height: 720 } } = {}) {
  const ctx = context || browser.defaultBrowserContext();
  const page = await ctx.newPage();
  page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(`${m.text()} (${page.url()})`); });
  page.on('pageerror', (e) => consoleErrors.push(`page error: ${e.message} (${page.url()})`));
  await page.setViewport(viewport);
  await page.goto(base + query);
  await page.waitForSelector('html[data-wavory-ready]', { timeout: 30000 });
  return page;
}
const starts = (page) => page.evaluate(() => Number(document.documentElement.dataset.wavoryStarts || 0));
async function waitForStart(page, before) {
  await page.waitForFunction((n) => Number(document.documentElement.dataset.wavoryStarts || 0) > n, { timeout: 15000 }, before);
  await sleep(400);  // a few frames at the new settings
}
const values = (page) => page.evaluate(() => window.wavoryState.values);
const notesText = (page) => page.evaluate(() => document.getElementById('notes').innerText);

// ---------------------------------------------------------------- cases
const cases = [];
const test = (name, fn) => cases.push({ name, fn });

// The deterministic page against `wavory --record` with the same arguments and settings.
const recordings = [
  { name: 'defaults', seed: 7, frames: 300, size: '640x480', set: {} },
  { name: 'moving over black', seed: 12345, frames: 240, size: '800x600',
    set: { 'Background State': '0', 'Move State': '1', 'Spin State': '4', 'Flag Scale': '80', 'Wind Random': '1' } },
  { name: 'centred bitmap, changes', seed: 99, frames: 400, size: '512x384',
    set: { 'Background State': '2', 'Bitmap File': 'Flags/fr.bmp', 'Bitmap Tile': '0', 'Bitmap Random': '1',
      'Change Time': '4', 'Move State': '3', 'Spin State': '5' } },
];
for (const r of recordings) {
  test(`record: ${r.name} (seed ${r.seed}, ${r.frames} frames, ${r.size})`, async () => {
    const png = join(work, `record-${r.seed}.png`);
    const args = ['--record', png, '--seed', String(r.seed), '--frame-ms', '16', '--frames', String(r.frames), '--size', r.size];
    const query = new URLSearchParams({ seed: String(r.seed), frameMs: '16', frames: String(r.frames), size: r.size });
    for (const [k, v] of Object.entries(r.set)) {
      // Paths name the same file in each program's data folder.
      const isPath = k === 'Bitmap File' || k === 'Flag Image';
      args.push('--set', `${k}=${isPath ? join(DATA, v) : v}`);
      query.append(k, isPath ? '/wavory/' + v : v);
    }
    const config = mkdtempSync(join(work, 'config-'));
    execFileSync(WAVORY, args, { env: { ...process.env, XDG_CONFIG_HOME: config }, stdio: 'pipe' });
    const want = readPng(png);
    const page = await openPage('?' + query.toString().replace(/%20/g, '+'));
    await page.waitForSelector('html[data-wavory-done]', { timeout: 60000 });
    const done = await page.evaluate(() => document.documentElement.dataset.wavoryDone);
    check(done === '1', `the page stopped early (${done})`);
    const got = await canvasPixels(page);
    check(got.width === want.width && got.height === want.height, `canvas ${got.width}x${got.height}, recording ${want.width}x${want.height}`);
    let differ = 0, first = -1;
    for (let i = 0; i < want.rgb.length; i++) if (got.rgb[i] !== want.rgb[i]) { differ++; if (first < 0) first = i; }
    check(differ === 0, `${differ} bytes differ, the first at pixel (${(first / 3 | 0) % want.width}, ${(first / 3 / want.width) | 0})`);
    await page.close();
  });
}

test('live: the flag is in its box over the desktop gradient, then Background None shows', async () => {
  const page = await openPage('?Flag+Random=0&Flag+Image=/wavory/Flags/fr.bmp');
  await sleep(1000);
  let img = await canvasPixels(page);
  const b = flagBox(img, 50);
  const blue = countInside(img, b, ([r, g, bl]) => bl > r + 60 && bl > g + 20);
  const red = countInside(img, b, ([r, g, bl]) => r > bl + 60 && r > g + 60);
  const white = countInside(img, b, ([r, g, bl]) => r > 170 && g > 170 && bl > 170);
  check(blue > 2000 && red > 2000 && white > 2000, `French colours in the box: blue ${blue}, red ${red}, white ${white}`);
  let out = outsideMismatches(img, b, gradient(img.width, img.height));
  check(out.bad === 0, `outside the box the desktop gradient: ${out.bad} pixels differ, ${out.first}`);

  const before = await starts(page);
  await page.click('input[name="r-Background State"][value="0"]');
  await waitForStart(page, before);
  img = await canvasPixels(page);
  out = outsideMismatches(img, b, black);
  check(out.bad === 0, `after Background None, outside the box black: ${out.bad} differ, ${out.first}`);
  check(countInside(img, b, ([r, g, bl]) => r > bl + 60 && r > g + 60) > 2000, 'the flag is still drawn');
  check((await values(page))['Background State'] === 0, 'Background State saved as 0');
  await page.close();
});

test('live: a PNG through the file input becomes the flag; a corrupt, a too wide and a too large file keep it', async () => {
  const context = await browser.createBrowserContext();
  const page = await openPage('?Flag+Random=0&Background+State=0', { context });
  const png = join(work, 'magenta.png');
  execFileSync(CONVERT, ['-size', '160x100', 'xc:#ff00ff', '-fill', '#00c000', '-draw', 'rectangle 0,40 159,59', png]);
  let before = await starts(page);
  const input = await page.$('#own-file');
  await input.uploadFile(png);
  await waitForStart(page, before);
  let v = await values(page);
  check(v['Flag Image'].startsWith('/wavory/Yours/magenta'), `Flag Image is ${v['Flag Image']}`);
  const img = await canvasPixels(page);
  const b = flagBox(img, 50);
  const magenta = countInside(img, b, ([r, g, bl]) => r > 120 && bl > 120 && g < 60);
  const green = countInside(img, b, ([r, g, bl]) => g > 90 && r < 60 && bl < 60);
  check(magenta > 3000 && green > 500, `the uploaded colours in the box: magenta ${magenta}, green ${green}`);
  check(outsideMismatches(img, b, black).bad === 0, 'outside the box still black');

  // Bad files: each gets its message, and the flag stays.
  const broken = join(work, 'broken.png');
  writeFileSync(broken, Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 13, 10, 26, 10]), Buffer.from('not really a picture'.repeat(20))]));
  const wide = join(work, 'wide.png');
  writePng(wide, 20000, 8, [0x33, 0x66, 0xcc]);
  const heavy = join(work, 'heavy.bmp');
  writeFileSync(heavy, Buffer.alloc(65 * 1024 * 1024, 7));
  const bad = [
    [broken, /"broken\.png" is not a picture this browser can open: the flag stays as it was/],
    [wide, /"wide\.png" is 20000 x 8 pixels, larger than this page takes \(16384 a side\): the flag stays as it was/],
    [heavy, /"heavy\.bmp" is too large \(65 MB; at most 64 MB\): the flag stays as it was/],
  ];
  for (const [file, message] of bad) {
    before = await starts(page);
    await page.evaluate(() => document.querySelectorAll('#notes p').forEach((p) => p.remove()));
    await input.uploadFile(file);
    await page.waitForFunction(() => document.querySelector('#notes p.error'), { timeout: 15000 });
    const text = await notesText(page);
    check(message.test(text), `message: ${text}`);
    check(await starts(page) === before, `no restart after ${file}`);
    v = await values(page);
    check(v['Flag Image'].startsWith('/wavory/Yours/magenta'), `the flag stayed: ${v['Flag Image']}`);
  }

  // An own picture lasts for the visit: after a reload the default flag stands in, said so.
  await page.reload();
  await page.waitForSelector('html[data-wavory-ready]');
  v = await values(page);
  check(v['Flag Image'] === '/wavory/Flags/uk.bmp', `after a reload the flag is ${v['Flag Image']}`);
  check(/is not here any more/.test(await notesText(page)), 'the page says the picture is gone');
  check(await page.evaluate(() => window.wavoryState.running), 'the saver runs');
  await context.close();
});

test('live: a dropped picture, random from this visit\'s pictures, a desktop picture', async () => {
  const context = await browser.createBrowserContext();
  const page = await openPage('?Flag+Random=1&Change=0', { context });
  // Two pictures dropped on the page, as a file manager drops them.
  for (const [name, colour] of [['first', [200, 30, 30]], ['second', [30, 30, 200]]]) {
    const path = join(work, `${name}.png`);
    writePng(path, 64, 40, colour);
    const bytes = readFileSync(path).toString('base64');
    const before = await starts(page);
    await page.evaluate((name, bytes) => {
      const data = Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([data], name + '.png', { type: 'image/png' }));
      window.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, name, bytes);
    await waitForStart(page, before);
  }
  // With "Random from here" the flag comes from the folder of the chosen one: this
  // visit's pictures.
  const shown = await page.evaluate(() => Module.UTF8ToString(Module._WebCurrentFlag()));
  check(/^\/wavory\/Yours\/(first|second)\.bmp$/.test(shown), `the flag shown is ${shown}`);

  // "Desktop" shows the chosen picture, stretched over the whole window.
  const desktop = join(work, 'desktop.png');
  writePng(desktop, 32, 32, [250, 200, 0]);
  const before = await starts(page);
  const button = await page.evaluateHandle(() => [...document.querySelectorAll('#settings button')].find((b) => b.textContent === 'Desktop picture...'));
  const [chooser] = await Promise.all([page.waitForFileChooser(), button.click()]);
  await chooser.accept([desktop]);
  await waitForStart(page, before);
  const img = await canvasPixels(page);
  const out = outsideMismatches(img, flagBox(img, 50), () => [250, 200, 0]);
  check(out.bad === 0, `outside the box the desktop picture: ${out.bad} differ, ${out.first}`);
  await context.close();
});

test('live: the flag picker finds a flag by its name and makes it the flag', async () => {
  const context = await browser.createBrowserContext();
  const page = await openPage('?Flag+Random=0', { context });
  const browse = await page.evaluateHandle(() => [...document.querySelectorAll('#settings button')]
    .find((b) => b.textContent === 'Browse...' && b.closest('fieldset').querySelector('legend').textContent === 'Flag'));
  await browse.click();
  await page.waitForSelector('#picker[open]');
  const all = await page.$$eval('#picker-list button', (b) => b.length);
  check(all >= 200, `${all} flags listed`);
  await page.type('#picker-search', 'franc');
  const found = await page.$$eval('#picker-list button', (b) => b.map((e) => e.textContent));
  check(found.length === 1 && found[0] === 'France (fr)', `search "franc" finds ${found.join(', ')}`);
  const before = await starts(page);
  await page.click('#picker-list button');
  await waitForStart(page, before);
  check((await values(page))['Flag Image'] === '/wavory/Flags/fr.bmp', 'France is the flag');
  check(await page.evaluate(() => document.querySelector('#settings .path').textContent) !== '', 'the panel names it');
  await context.close();
});

test('live: settings survive a reload; the share link reproduces them; bad link values are noted', async () => {
  const context = await browser.createBrowserContext();
  let page = await openPage('', { context });
  let before = await starts(page);
  await page.click('input[name="r-Spin State"][value="4"]');
  await waitForStart(page, before);
  before = await starts(page);
  await page.evaluate(() => {
    const label = [...document.querySelectorAll('#settings label')].find((l) => l.textContent === 'Flag Scale');
    const slider = document.getElementById(label.htmlFor);
    slider.value = '80';
    slider.dispatchEvent(new Event('change'));
  });
  await waitForStart(page, before);
  await page.reload();
  await page.waitForSelector('html[data-wavory-ready]');
  let v = await values(page);
  check(v['Spin State'] === 4 && v['Flag Scale'] === 80, `after reload: Spin State ${v['Spin State']}, Flag Scale ${v['Flag Scale']}`);
  check(await page.$eval('input[name="r-Spin State"][value="4"]', (e) => e.checked), 'the Tumble radio is checked');
  check(await page.evaluate(() => localStorage.getItem('Flag Scale')) === '80', 'stored under "Flag Scale"');
  await page.click('#share');
  const link = await page.$eval('#share-link', (e) => e.value);
  check(/[?&]Spin\+State=4(&|$)/.test(link) && /[?&]Flag\+Scale=80(&|$)/.test(link), `share link ${link}`);
  await context.close();

  const fresh = await browser.createBrowserContext();
  page = await openPage(link.slice(base.length), { context: fresh });
  v = await values(page);
  check(v['Spin State'] === 4 && v['Flag Scale'] === 80, 'the link gives the same settings in a new profile');
  await page.goto(base + '?Flag+Scale=111&Spin+State=4&Colour=red&Move+Speed=x');
  await page.waitForSelector('html[data-wavory-ready]');
  v = await values(page);
  const text = await notesText(page);
  check(v['Flag Scale'] === 80 && v['Spin State'] === 4, 'out-of-range values leave the stored ones');
  check(/Flag Scale=111/.test(text) && /"Colour" \(not a setting\)/.test(text) && /Move Speed=x/.test(text), `note: ${text}`);
  check(await page.evaluate(() => window.wavoryState.running), 'the saver runs');
  // A link naming a file of the page that is no picture: said so, and the default flag.
  await page.goto(base + '?Flag+Random=0&Flag+Image=/wavory/Flags/LICENSE-flag-icons.txt');
  await page.waitForSelector('html[data-wavory-ready]');
  check(/Failed to load flag image: 'LICENSE-flag-icons.txt'; showing the default flag/.test(await notesText(page)), 'the note names the file');
  check((await values(page))['Flag Image'] === '/wavory/Flags/uk.bmp', 'the default flag');
  check(await page.evaluate(() => window.wavoryState.running), 'the saver runs');
  await fresh.close();
});

// The dialog's enabling rules, case by case: [settings in the address, control, enabled].
const enabling = [
  ['Background+State=1', '#settings .path + button', false],       // Bitmap File's Browse...
  ['Background+State=2', '#settings .path + button', true],
  ['Wind+Random=1&Flag+Random=0', 'Wind Speed', false],
  ['Wind+Random=0', 'Wind Speed', true],
  ['Flag+Random=0&Wind+Random=0&Bitmap+Random=0&Move+State=0&Spin+State=0', 'Change', false],
  ['Flag+Random=0&Spin+State=5&Change=1', 'Change', true],
  ['Flag+Random=0&Move+State=3&Change=0', 'Change Time', false],
  ['Flag+Random=1&Change=1', 'Change Time', true],
];
test('live: the panel follows the dialog\'s enabling rules', async () => {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
  for (const [query, control, enabled] of enabling) {
    await page.goto(base + '?' + query);
    await page.waitForSelector('html[data-wavory-ready]');
    const on = await page.evaluate((control) => {
      const find = {
        'Wind Speed': () => [...document.querySelectorAll('#settings .slider')].find((e) => e.closest('fieldset').querySelector('legend').textContent === 'Wind').querySelector('input'),
        'Change': () => document.querySelector('input[aria-label="Change every, in seconds"]').parentElement.querySelector('input[type=checkbox]'),
        'Change Time': () => document.querySelector('input[aria-label="Change every, in seconds"]'),
      }[control];
      const e = find ? find() : document.querySelector(control);
      return !e.disabled && !e.closest('fieldset:disabled');
    }, control);
    check(on === enabled, `${query}: ${control} is ${on ? 'enabled' : 'disabled'}`);
  }
  await context.close();
});

test('live: everything the page loads comes from its own address', async () => {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const foreign = [];
  page.on('request', (r) => { if (!r.url().startsWith(base) && !r.url().startsWith('data:') && !r.url().startsWith('blob:')) foreign.push(r.url()); });
  await page.goto(base);
  await page.waitForSelector('html[data-wavory-ready]');
  await sleep(1000);
  const csp = await page.$eval('meta[http-equiv="Content-Security-Policy"]', (m) => m.content);
  check(/default-src 'self'/.test(csp) && !/https?:/.test(csp), `policy: ${csp}`);
  check(foreign.length === 0, `requests elsewhere: ${foreign.join(' ')}`);
  await context.close();
});

test('live: resizing the viewport restarts the core at the new size', async () => {
  const page = await openPage('?Background+State=0');
  const before = await starts(page);
  await page.setViewport({ width: 800, height: 600 });
  await page.waitForFunction(() => document.documentElement.dataset.wavorySize === '800x600', { timeout: 10000 });
  check(await starts(page) > before, 'a new start');
  const size = await page.$eval('#screen', (c) => [c.width, c.height]);
  check(size[0] === 800 && size[1] === 600, `canvas ${size}`);
  await sleep(500);
  const img = await canvasPixels(page);
  const b = flagBox(img, 50);
  check(countInside(img, b, ([r, g, bl]) => r + g + bl > 200) > 1000, 'the flag at the new size');
  // Device pixels: a ratio of 3 is held at 2 (640 x 360 CSS pixels make 1280 x 720), 1 is
  // 1:1. (Chromium's emulation sends no event for a new ratio alone, so the size changes too.)
  for (const [width, height, scale, want] of [[640, 360, 3, '1280x720'], [700, 400, 1, '700x400']]) {
    await page.setViewport({ width, height, deviceScaleFactor: scale });
    await page.waitForFunction((w) => document.documentElement.dataset.wavorySize === w, { timeout: 10000 }, want)
      .catch(async () => { throw new Error(`ratio ${scale}: ${await page.evaluate(() => [document.documentElement.dataset.wavorySize, innerWidth, devicePixelRatio].join(' '))}, not ${want}`); });
  }
  await page.close();
});

test('live: screenshots (panel open, an uploaded photo, fullscreen)', async () => {
  mkdirSync(SHOTS, { recursive: true });
  const context = await browser.createBrowserContext();
  const page = await openPage('?Flag+Random=0', { context });
  await sleep(1500);
  await page.screenshot({ path: join(SHOTS, 'panel-open.png') });
  const photo = join(work, 'photo.jpg');
  execFileSync(CONVERT, ['-size', '640x480', '-seed', '5', 'plasma:fractal', '-blur', '0x2', '-quality', '90', photo]);
  const before = await starts(page);
  await (await page.$('#own-file')).uploadFile(photo);
  await waitForStart(page, before);
  await sleep(1500);
  await page.screenshot({ path: join(SHOTS, 'uploaded-photo.png') });
  await page.keyboard.press('f');
  await page.waitForFunction(() => !!document.fullscreenElement, { timeout: 5000 });
  await sleep(1200);
  await page.screenshot({ path: join(SHOTS, 'fullscreen.png') });
  check(await page.evaluate(() => getComputedStyle(document.getElementById('panel')).display) === 'none', 'no panel in fullscreen');
  await page.keyboard.press('x');
  await page.waitForFunction(() => !document.fullscreenElement, { timeout: 5000 });
  // A real mouse movement leaves as well, once the browser's own moves of entering are over.
  await page.keyboard.press('f');
  await page.waitForFunction(() => !!document.fullscreenElement, { timeout: 5000 });
  await sleep(800);
  check(await page.evaluate(() => getComputedStyle(document.getElementById('screen')).cursor) === 'none', 'the cursor hides');
  await page.mouse.move(100, 100);
  await page.mouse.move(140, 120);
  await page.waitForFunction(() => !document.fullscreenElement, { timeout: 5000 });
  await context.close();
});

test('live: keys Space, H and accessible names', async () => {
  const page = await openPage('');
  await page.keyboard.press('Space');
  check(await page.evaluate(() => window.wavoryState.paused), 'Space pauses');
  await page.keyboard.press('Space');
  check(!(await page.evaluate(() => window.wavoryState.paused)), 'Space resumes');
  await page.keyboard.press('h');
  check(await page.$eval('#panel', (p) => p.classList.contains('hidden')), 'H hides the panel');
  await page.keyboard.press('h');
  const unnamed = await page.evaluate(() => [...document.querySelectorAll('input, button, select')]
    .filter((e) => e.type !== 'file' && !(e.labels && e.labels.length) && !e.getAttribute('aria-label') && !e.textContent.trim() && !e.getAttribute('aria-labelledby'))
    .map((e) => e.outerHTML.slice(0, 80)));
  check(unnamed.length === 0, `controls without a name: ${unnamed.join(' | ')}`);
  await page.close();
});

test('live: installable, and works with the network cut after the first load', async () => {
  const context = await browser.createBrowserContext();
  const page = await openPage('?Background+State=0', { context });
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.waitForFunction(() => !!navigator.serviceWorker.controller, { timeout: 15000 });
  // Installable as an app: Chromium finds nothing missing in the manifest and worker.
  const cdp = await page.createCDPSession();
  // (The test's private profile is one reason Chromium gives, the only one allowed.)
  const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
  const missing = installabilityErrors.filter((e) => e.errorId !== 'in-incognito');
  check(missing.length === 0, `not installable: ${JSON.stringify(missing)}`);
  // The network goes: the server stops listening and drops the browser's connections.
  const closed = new Promise((r) => server.close(r));
  server.closeAllConnections();
  await closed;
  await page.reload();
  await page.waitForSelector('html[data-wavory-ready]', { timeout: 30000 });
  await sleep(800);
  const img = await canvasPixels(page);
  const b = flagBox(img, 50);
  check(countInside(img, b, ([r, g, bl]) => r + g + bl > 200) > 1000, 'the flag is drawn offline');
  check(await page.evaluate(() => window.wavoryState.running), 'the saver runs offline');
  await context.close();
});

// ---------------------------------------------------------------- run
const only = process.argv[2];
let failed = 0;
try {
  server = await serve(SITE);
  base = `http://127.0.0.1:${server.address().port}/`;
  const args = ['--headless=new', '--no-first-run', '--no-default-browser-check', '--disable-gpu'];
  // Chromium's sandbox refuses to start as root.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath: CHROMIUM, headless: true, args });
  for (const c of cases) {
    if (only && !c.name.includes(only)) continue;
    const t0 = Date.now();
    const errorsBefore = consoleErrors.length;
    try {
      await c.fn();
      check(consoleErrors.length === errorsBefore, `console errors: ${consoleErrors.slice(errorsBefore).join(' | ')}`);
      console.log(`ok    ${c.name} (${Date.now() - t0} ms)`);
    } catch (e) {
      failed++;
      console.log(`FAIL  ${c.name}: ${e.message}`);
    }
  }
} finally {
  if (browser) await browser.close();
  if (server && server.listening) server.close();
  rmSync(work, { recursive: true, force: true });
}
console.log(failed ? `${failed} web case(s) failed` : 'all web cases passed');
process.exit(failed ? 1 : 0);
