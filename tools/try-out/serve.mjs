#!/usr/bin/env node
// Static server of the try-out page: serves the page's own files and, under
// "/data/", the service's product data folder (read only), so that the page
// can show the pictures the service lists. Listens on 127.0.0.1, on an
// OS-chosen port unless --port is given, and prints the page's address.
//
//   node tools/try-out/serve.mjs [--port N] [--data DIR]
//
// DIR defaults to the folder the service uses:
// $XDG_DATA_HOME/Vantrelo.Tessavo.V3/data (else ~/.local/share/...).
import http from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const PAGE_DIR = path.dirname(fileURLToPath(import.meta.url));
const PAGE_FILES = new Set(['index.html', 'tryout.js', 'tryout.css']);
const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css',
  '.png': 'image/png', '.jpg': 'image/jpeg', '.jpeg': 'image/jpeg', '.gif': 'image/gif',
  '.svg': 'image/svg+xml', '.webp': 'image/webp', '.txt': 'text/plain; charset=utf-8',
};

// The product data folder of the service for the current environment.
export function defaultDataFolder(env = process.env) {
  const base = env.XDG_DATA_HOME || path.join(env.HOME || os.homedir(), '.local', 'share');
  return path.join(base, 'Vantrelo.Tessavo.V3', 'data');
}

// Resolves a request path below root; null when it would leave root.
function inside(root, relative) {
  const full = path.resolve(root, '.' + path.sep + relative);
  return full === root || full.startsWith(root + path.sep) ? full : null;
}

function send(res, status, type, body) {
  res.writeHead(status, {'Content-Type': type, 'Cache-Control': 'no-store'});
  res.end(body);
}

function sendFile(res, file) {
  fs.stat(file, (err, st) => {
    if (err || !st.isFile()) return send(res, 404, 'text/plain', 'not found\n');
    res.writeHead(200, {
      'Content-Type': TYPES[path.extname(file).toLowerCase()] || 'application/octet-stream',
      'Content-Length': st.size, 'Cache-Control': 'no-store',
    });
    fs.createReadStream(file).pipe(res);
  });
}

// Starts the server; resolves to {server, url} once it listens.
export function startTryoutServer({port = 0, dataFolder = defaultDataFolder()} = {}) {
  const dataRoot = path.resolve(dataFolder);
  const server = http.createServer((req, res) => {
    let pathname;
    try {
      pathname = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    } catch {
      return send(res, 400, 'text/plain', 'bad path\n');
    }
    if (req.method !== 'GET' && req.method !== 'HEAD') return send(res, 405, 'text/plain', 'read only\n');
    if (pathname === '/') return sendFile(res, path.join(PAGE_DIR, 'index.html'));
    if (PAGE_FILES.has(pathname.slice(1))) return sendFile(res, path.join(PAGE_DIR, pathname.slice(1)));
    if (pathname.startsWith('/data/')) {
      const file = inside(dataRoot, pathname.slice('/data/'.length));
      if (file) return sendFile(res, file);
    }
    send(res, 404, 'text/plain', 'not found\n');
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      const url = `http://127.0.0.1:${server.address().port}/`;
      resolve({server, url});
    });
  });
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const option = (name) => {
    const i = args.indexOf(name);
    return i >= 0 ? args[i + 1] : undefined;
  };
  const port = Number(option('--port') || 0);
  const dataFolder = option('--data') || defaultDataFolder();
  startTryoutServer({port, dataFolder}).then(({url}) => {
    console.log(`Try-out page: ${url}  (pictures from ${dataFolder})`);
    console.log('The page calls the service at http://localhost:3210; stop this server with Ctrl-C.');
  }, (err) => {
    console.error(`try-out server: ${err.message}`);
    process.exit(1);
  });
}
