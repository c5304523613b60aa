// The fixture catalogue server (tests/fixtures/catalogue_server.py) for the
// end-to-end tests: the sample catalogue of tests/fixtures/catalogue/, with
// the material archives of the "花" (flowers) picture tab made by the test in
// a folder of its own that is served first. Also says what the test expects
// to find in that catalogue.
import {execFileSync, spawn} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

import {onAbort} from './processes.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const SERVER = path.join(ROOT, 'tests', 'fixtures', 'catalogue_server.py');
const SAMPLE = path.join(ROOT, 'tests', 'fixtures', 'catalogue');
const MATERIAL_FOLDER = 'flowers';
const MATERIAL_PICTURES = ['rose.png', 'tulip.png', 'sun flower.png'];

// The records of one feed of the sample catalogue, each as field → text.
function feedRecords(table, record) {
  const text = fs.readFileSync(path.join(SAMPLE, table, 'getUpdate'), 'utf8');
  return Array.from(text.matchAll(new RegExp(`<${record}>([\\s\\S]*?)</${record}>`, 'g')), (m) => {
    const fields = {};
    for (const f of m[1].matchAll(/<(\w+)>([^<]*)<\/\1>/g)) fields[f[1]] = f[2];
    return fields;
  });
}

// The product rows a search finds: those whose category and paper size are
// in the catalogue (the search joins both).
function searchableProducts() {
  const categories = new Set(feedRecords('categories', 'category').map((c) => c.categoryId));
  const sizes = new Set(feedRecords('paper_size_infos', 'paper_size_info').map((s) => s.paperSizeId));
  return feedRecords('paper_infos', 'paper_info')
    .filter((p) => categories.has(p.category_id) && sizes.has(p.paperSizeInfo_id));
}

const KEYWORD = 'A012';
const products = searchableProducts();

// What the sample catalogue holds, as the page shows it.
export const expected = {
  version: fs.readFileSync(path.join(SAMPLE, 'Ver3', 'DeskTop', 'verFile_DB.txt'), 'utf8').trim(),
  productRows: products.length,
  productNames: products.map((p) => p.goods),
  productsWithoutPicture: products.filter((p) => !(p.goodsThumbName || '').startsWith('/')).length,
  keyword: {
    text: KEYWORD,
    rows: products.filter((p) => ['goods', 'searchSelNo', 'searchNo', 'goodsPartsNo', 'goodsDisplayLabel']
      .some((k) => (p[k] || '').toUpperCase().includes(KEYWORD))).length,
  },
  tabProduct: {
    partNumber: 'LB-A012',
    // The layout the detail shows, from the product's own record.
    fields: (({paperFieldsNo: n, paperFieldsHNo: h, paperFieldsWNo: w}) => `fields ${n} = ${h} × ${w}`)(
      products.find((p) => p.goodsPartsNo === 'LB-A012') || {}),
    parts: 1,
    tabs: ['花'],
    downloadTab: {topLevelId: '1', name: '花', pictures: MATERIAL_PICTURES.length},
  },
};

// Writes sozai4/F/image.zip and sozai4_S/F/image.zip below dir, each with a
// few small PNG pictures of its own colour.
function writeMaterial(dir) {
  const script = `
import os, struct, sys, zipfile, zlib
def png(rgb):
    w = h = 48
    raw = b''.join(b'\\x00' + bytes(rgb) * w for _ in range(h))
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    return (b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))
root, folder, names = sys.argv[1], sys.argv[2], sys.argv[3:]
colours = [(214, 51, 108), (240, 140, 20), (250, 210, 30), (60, 160, 80)]
for top in ('sozai4', 'sozai4_S'):
    os.makedirs(os.path.join(root, top, folder), exist_ok=True)
    with zipfile.ZipFile(os.path.join(root, top, folder, 'image.zip'), 'w') as z:
        for i, name in enumerate(names):
            z.writestr(name, png(colours[i % len(colours)]))
`;
  execFileSync('python3', ['-c', script, dir, MATERIAL_FOLDER, ...MATERIAL_PICTURES]);
}

// Starts the fixture catalogue server on an OS-chosen port.
// Resolves to {url, stop, requests(), ...expected}.
export async function startCatalogue(workDir) {
  if (!fs.existsSync(SERVER)) throw new Error(`fixture catalogue server missing: ${SERVER}`);
  const extra = path.join(workDir, 'extra');
  fs.mkdirSync(extra, {recursive: true});
  writeMaterial(extra);
  const proc = spawn('python3', [SERVER, '--root', extra, '--root', SAMPLE, '--port', '0'],
                     {stdio: ['ignore', 'pipe', 'pipe']});
  let output = '';
  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`catalogue server did not start:\n${output}`)), 10000);
    const onData = (d) => {
      output += d;
      const m = /PORT (\d+)/.exec(output);
      if (m) {
        clearTimeout(timer);
        resolve(Number(m[1]));
      }
    };
    proc.stdout.on('data', onData);
    proc.stderr.on('data', (d) => { output += d; });
    proc.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`catalogue server exited (${code}):\n${output}`));
    });
  });
  const url = `http://127.0.0.1:${port}`;
  const forget = onAbort(() => proc.kill('SIGKILL'));
  const exited = new Promise((resolve) => proc.once('exit', () => {
    forget();
    resolve();
  }));
  return {
    ...expected,
    url,
    // The request targets the server has answered so far.
    async requests() {
      const reply = await fetch(`${url}/__requests`);
      return (await reply.text()).split('\n').filter(Boolean);
    },
    async stop() {
      if (proc.exitCode !== null || proc.signalCode !== null) return;
      proc.kill('SIGTERM');
      await exited;
    },
  };
}
