// The live page's frame rate and main-thread time per frame at 1920 x 1080 (device pixel
// ratio 1) in headless Chromium, for the standing flag of the defaults and for Reflect +
// Tumble. Main-thread time is Chromium's own TaskDuration (everything the page's thread
// did) divided by the frames shown; of it, the saver's frame (WebStep) and the canvas
// upload (putImageData of the changed rectangle) are timed by the page. A benchmark, not a test.
// Usage: node bench/web/live_page.mjs [seconds per scene, default 10]
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(join(root, 'tests/web/package.json'));
const puppeteer = require('puppeteer-core');
const { serve } = await import(join(root, 'platform/web/serve.mjs'));
const seconds = Number(process.argv[2] || 10);

const server = await serve(join(root, 'build/web/site'));
const base = `http://127.0.0.1:${server.address().port}/`;
const args = ['--headless=new', '--no-first-run'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args });
try {
  for (const [name, query] of [['standing flag (defaults)', '?Flag+Random=0'], ['Reflect + Tumble', '?Flag+Random=0&Move+State=1&Spin+State=4']]) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.setViewport({ width: 1920, height: 1080, deviceScaleFactor: 1 });
    await page.goto(base + query);
    await page.waitForSelector('html[data-wavory-ready]');
    await page.keyboard.press('h');  // the panel hidden, the whole canvas in view
    await new Promise((r) => setTimeout(r, 2000));
    const cdp = await page.createCDPSession();
    await cdp.send('Performance.enable');
    const metric = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
    const before = await metric();
    const f0 = await page.evaluate(() => ({ ...window.wavoryState.fps }));
    await new Promise((r) => setTimeout(r, seconds * 1000));
    const after = await metric();
    const f1 = await page.evaluate(() => ({ ...window.wavoryState.fps, size: document.documentElement.dataset.wavorySize }));
    const frames = f1.frames - f0.frames;
    const wall = after.Timestamp - before.Timestamp;
    const task = (after.TaskDuration - before.TaskDuration) * 1000;
    console.log(`live page ${f1.size}, ${name}: ${(frames / wall).toFixed(1)} fps, main thread ${(task / frames).toFixed(2)} ms/frame ` +
      `(${(100 * task / 1000 / wall).toFixed(0)} % of one core); saver frame ${((f1.step - f0.step) / frames).toFixed(2)} ms, ` +
      `putImageData ${((f1.paint - f0.paint) / frames).toFixed(2)} ms`);
    await context.close();
  }
} finally {
  await browser.close();
  server.close();
}
