// A static file server for the built page on 127.0.0.1: GET and HEAD of the files under one
// folder, nothing else. Usage: node serve.mjs DIR [PORT] (PORT 0: any free port).
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm', '.png': 'image/png', '.json': 'application/json',
};

// serve: resolves to the listening server once it listens.
export function serve(dir, port = 8000) {
  const root = path.resolve(dir);
  const server = http.createServer((req, res) => {
    let file = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (file.endsWith('/')) file += 'index.html';
    file = path.join(root, path.normalize(file));
    const ok = (req.method === 'GET' || req.method === 'HEAD') && file.startsWith(root + path.sep);
    fs.stat(file, (e, st) => {
      if (!ok || e || !st.isFile()) {
        res.writeHead(ok ? 404 : 403, { 'content-type': 'text/plain' });
        res.end(ok ? 'not found\n' : 'forbidden\n');
        return;
      }
      res.writeHead(200, {
        'content-type': types[path.extname(file)] ?? 'application/octet-stream',
        'content-length': st.size,
        'cache-control': 'no-cache',
      });
      if (req.method === 'HEAD') res.end();
      else fs.createReadStream(file).pipe(res);
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

if (process.argv[1] && fileURLToPath(import.meta.url) === path.resolve(process.argv[1])) {
  const [dir = '.', port = '8000'] = process.argv.slice(2);
  const server = await serve(dir, Number(port));
  console.log(`playground: serving ${path.resolve(dir)} on http://127.0.0.1:${server.address().port}/ (Ctrl-C stops)`);
}
