// A static file server for the built page on 127.0.0.1: GET and HEAD of the files under one
// folder, nothing else. Usage: node serve.mjs DIR [PORT] (PORT 0: any free port).
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { pipeline } from 'node:stream';
import { fileURLToPath } from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm', '.png': 'image/png', '.json': 'application/json',
};

// The longest request target served; the page's own addresses are a few dozen bytes.
const maxtarget = 4096;

const reasons = { 400: 'Bad Request', 403: 'Forbidden', 404: 'Not Found', 405: 'Method Not Allowed',
  408: 'Request Timeout', 414: 'URI Too Long', 431: 'Request Header Fields Too Large',
  500: 'Internal Server Error' };

// target: the file path under the folder that the request target URL names, or the status
// that refuses it. The origin form (/path?query) is taken, and the absolute form
// (http://host/path) as the path it holds. A %-escape must be whole and the bytes it gives
// valid UTF-8, and no NUL or backslash may result, since a file system call throws on the
// one and the other is a separator elsewhere. A ".." that would climb out of the folder is
// refused rather than clamped at its top.
function target(url) {
  if (url.length > maxtarget) return 414;
  const absolute = /^https?:\/\/[^/?#]*/i.exec(url);
  if (absolute) url = url.slice(absolute[0].length) || '/';
  if (url[0] !== '/') return 400;
  let p = url.split(/[?#]/, 1)[0];
  try {
    p = decodeURIComponent(p);
  } catch {
    return 400;
  }
  if (/[\0\\]/.test(p)) return 400;
  const parts = [];
  for (const s of p.split('/')) {
    if (s === '..') {
      if (parts.length === 0) return 403;
      parts.pop();
    } else if (s !== '' && s !== '.') parts.push(s);
  }
  if (p.endsWith('/') || parts.length === 0) parts.push('index.html');
  return parts.join('/');
}

// serve: resolves to the listening server once it listens. OPTIONS.headersTimeout is how
// long a client may take to send a request's head (from its connection or its previous
// request) before the server answers 408 and closes the connection.
export function serve(dir, port = 8000, options = {}) {
  const root = fs.realpathSync(dir);
  const headersTimeout = options.headersTimeout ?? 10000;
  const server = http.createServer({
    headersTimeout,
    requestTimeout: 2 * headersTimeout,
    connectionsCheckingInterval: Math.min(1000, headersTimeout / 4),
  }, (req, res) => {
    // A malformed or unwanted request ends its connection: nothing pipelined after it is
    // read. A missing file is an everyday request.
    const refuse = (status, extra = {}) => {
      if (status !== 404 && status !== 403) extra.connection = 'close';
      res.writeHead(status, { 'content-type': 'text/plain; charset=utf-8', ...extra });
      res.end(`${status} ${reasons[status]}\n`);
    };
    const t = target(req.url);
    if (t === 414) return refuse(414);
    if (req.method !== 'GET' && req.method !== 'HEAD') return refuse(405, { allow: 'GET, HEAD' });
    if (typeof t === 'number') return refuse(t);
    // The file as it really is: a symbolic link may lead anywhere, so the resolved path must
    // still lie in the folder.
    send(path.join(root, t)).catch(() => {
      if (!res.headersSent) refuse(500);
      else res.destroy();
    });

    async function send(file) {
      const inside = (p) => p.startsWith(root + path.sep);
      let real;
      try {
        real = await fs.promises.realpath(file);
      } catch (e) {
        // Missing, but perhaps under a link that leads out: the nearest folder above it that
        // exists tells (the folder itself at the latest).
        let up = path.dirname(file), realup;
        while (!(realup = await fs.promises.realpath(up).catch(() => null))) up = path.dirname(up);
        return refuse(e.code === 'EACCES' || (realup !== root && !inside(realup)) ? 403 : 404);
      }
      if (!inside(real)) return refuse(403);
      let fh;
      try {
        fh = await fs.promises.open(real, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK);
      } catch (e) {
        return refuse(e.code === 'EACCES' ? 403 : 404);
      }
      const st = await fh.stat().catch(() => null);
      if (!st?.isFile()) {
        await fh.close();
        return refuse(404);
      }
      res.writeHead(200, {
        'content-type': types[path.extname(real)] ?? 'application/octet-stream',
        'content-length': st.size,
        'cache-control': 'no-cache',
      });
      if (req.method === 'HEAD') {
        await fh.close();
        return res.end();
      }
      // pipeline closes the file when the client goes away in the middle.
      pipeline(fh.createReadStream(), res, () => {});
    }
  });

  // A request the parser cannot read gets its status and the connection is closed; the
  // server goes on. As in Node's own handler, no answer is written into a response already
  // under way on the connection.
  server.on('clientError', (err, socket) => {
    const status = { HPE_HEADER_OVERFLOW: 431, HPE_INVALID_METHOD: 405, ERR_HTTP_REQUEST_TIMEOUT: 408 }[err.code] ?? 400;
    if (err.code === 'ECONNRESET' || !socket.writable || socket._httpMessage?.headersSent) {
      socket.destroy();
      return;
    }
    // No body: the request may have been a HEAD.
    socket.end(`HTTP/1.1 ${status} ${reasons[status]}\r\nconnection: close\r\n` +
      `${status === 405 ? 'allow: GET, HEAD\r\n' : ''}content-length: 0\r\n\r\n`);
    // Closed once the answer is out, whether or not the client ever reads it or hangs up.
    socket.destroySoon();
  });
  // CONNECT goes around the request handler: the same answer as any other method.
  server.on('connect', (req, socket) => {
    socket.end('HTTP/1.1 405 Method Not Allowed\r\nconnection: close\r\nallow: GET, HEAD\r\n' +
      'content-length: 0\r\n\r\n');
    socket.destroySoon();
  });

  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      server.off('error', reject);
      // Once listening, an error (no file descriptor left for a connection, say) is reported
      // and the server goes on.
      server.on('error', (e) => console.error(`playground server: ${e.message}`));
      resolve(server);
    });
  });
}

if (process.argv[1] && fileURLToPath(import.meta.url) === path.resolve(process.argv[1])) {
  const [dir = '.', port = '8000'] = process.argv.slice(2);
  const server = await serve(dir, Number(port));
  console.log(`playground: serving ${path.resolve(dir)} on http://127.0.0.1:${server.address().port}/ (Ctrl-C stops)`);
}
