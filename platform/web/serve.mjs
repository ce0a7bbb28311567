// A static server for the built site, on 127.0.0.1 only.
// Usage: node serve.mjs SITE_DIR [PORT]   (PORT 0 or none: a free port)
// Prints "serving http://127.0.0.1:PORT/" once listening. Only files below SITE_DIR are
// served (no listings, nothing outside it through ".." or links); every answer says
// "no-cache", so a rebuilt site is seen at once and the service worker does the caching.
import { createServer } from 'node:http';
import { createReadStream, realpathSync, statSync } from 'node:fs';
import { extname, join, sep } from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.htm': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8', '.wasm': 'application/wasm',
  '.data': 'application/octet-stream', '.json': 'application/json', '.webmanifest': 'application/manifest+json',
  '.svg': 'image/svg+xml', '.png': 'image/png', '.bmp': 'image/bmp', '.txt': 'text/plain; charset=utf-8',
};

export function serve(siteDir, port = 0) {
  const root = realpathSync(siteDir);
  const server = createServer((req, res) => {
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    let path;
    try {
      path = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    } catch {
      res.writeHead(400).end();
      return;
    }
    if (path.endsWith('/')) path += 'index.html';
    let file;
    try {
      file = realpathSync(join(root, path));
      if (file !== root && !file.startsWith(root + sep)) throw new Error('outside');
      if (!statSync(file).isFile()) throw new Error('not a file');
    } catch {
      res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
      return;
    }
    res.writeHead(200, {
      'Content-Type': TYPES[extname(file).toLowerCase()] || 'application/octet-stream',
      'Content-Length': statSync(file).size,
      'Cache-Control': 'no-cache',
      'X-Content-Type-Options': 'nosniff',
    });
    if (req.method === 'HEAD') res.end();
    else createReadStream(file).pipe(res);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [siteDir, portText = '0'] = process.argv.slice(2);
  if (!siteDir || !/^\d{1,5}$/.test(portText)) {
    console.error('usage: node serve.mjs SITE_DIR [PORT]');
    process.exit(2);
  }
  serve(siteDir, Number(portText)).then((server) => {
    console.log(`serving http://127.0.0.1:${server.address().port}/`);
  }, (e) => {
    console.error(`serve.mjs: cannot listen on 127.0.0.1:${portText}: ${e.message}`);
    process.exit(1);
  });
}
