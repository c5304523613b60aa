// End-to-end test of the try-out page (tools/try-out/) in Debian's chromium:
// the page, served from its own static server on another port, drives the
// real service on port 3210 against the fixture catalogue server, an IPP test
// printer, and the confirm / folder:DIR panels. Steps run in order; a failed
// step leaves a screenshot of the page in $E2E_ARTIFACTS, and the service's
// log of the run is kept there as service.log.
//
//   tests/e2e/run.sh [SERVICE_BINARY [ARTIFACTS_DIR]]   (ctest TryOutPageEndToEnd)
import {after, before, test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {chromium} from 'playwright-core';

import {startTryoutServer} from '../../tools/try-out/serve.mjs';
import {startCatalogue} from './harness/catalogue.mjs';
import {chromiumPath, makeServiceHome, onAbort, startPrinter, startService, waitFor} from './harness/processes.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const SERVICE_BIN = process.env.TESSAVO_SERVICE_BIN || path.join(ROOT, 'build', 'tessavo-service');
const ARTIFACTS = process.env.E2E_ARTIFACTS || path.join(os.tmpdir(), 'tessavo-e2e-artifacts');
// When set, the page after the search for all products is saved there
// (docs/try-out-page.png in the README).
const SEARCH_SCREENSHOT = process.env.TRYOUT_SCREENSHOT;
const PRINT_COPIES = 2;
// A step that waits on the service's 1 s polling loops gets this long.
const LONG_STEP_MS = 120000;

const env = {};
const running = [];

// Runs one step of the click-through; on failure saves a screenshot.
async function step(name, body) {
  try {
    await body();
  } catch (err) {
    fs.mkdirSync(ARTIFACTS, {recursive: true});
    const file = path.join(ARTIFACTS, `failed-${name.replace(/[^a-z0-9]+/gi, '-')}.png`);
    await env.page?.screenshot({path: file, fullPage: true}).catch(() => {});
    const log = await env.page?.locator('#log').innerText().catch(() => '');
    err.message += `\n  screenshot: ${file}\n  page request log (last lines):\n` +
                   String(log).split('\n').slice(-15).join('\n') +
                   `\n  service log (tail):\n${(env.service?.output || '').split('\n').slice(-25).join('\n')}`;
    throw err;
  }
}

before(async () => {
  const home = makeServiceHome('tessavo-e2e-');
  Object.assign(env, home);

  env.catalogue = await startCatalogue(path.join(env.home, 'catalogue'));
  running.push(env.catalogue);
  env.printer = await startPrinter(path.join(env.home, 'printer'));
  running.push(env.printer);

  env.service = await startService(SERVICE_BIN, home.serviceEnv(env.catalogue.url, env.printer.uri));
  running.push({stop: () => env.service.stop()});

  const site = await startTryoutServer({dataFolder: env.dataFolder});
  env.site = site;
  running.push({stop: () => new Promise((resolve) => site.server.close(resolve))});

  env.browser = await chromium.launch({
    executablePath: chromiumPath(),
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  running.push({stop: () => env.browser.close()});
  env.page = await env.browser.newPage({viewport: {width: 1280, height: 900}});
  env.pageErrors = [];
  env.page.on('pageerror', (err) => env.pageErrors.push(err.message));
  env.page.on('console', (msg) => { if (msg.type() === 'error') env.pageErrors.push(msg.text()); });
  env.serviceExchanges = [];
  env.page.on('response', async (r) => {
    if (!r.url().startsWith('http://localhost:3210/')) return;
    const headers = await r.allHeaders();
    env.serviceExchanges.push({method: r.request().method(), path: new URL(r.url()).pathname,
                               status: r.status(), allowOrigin: headers['access-control-allow-origin']});
  });
  await env.page.goto(site.url);
  // Stopped by a signal: the processes go first (registered earlier), then this.
  onAbort(() => fs.rmSync(env.home, {recursive: true, force: true}));
});

after(async () => {
  for (const r of running.reverse()) await r.stop().catch(() => {});
  if (env.service) {
    fs.mkdirSync(ARTIFACTS, {recursive: true});
    fs.writeFileSync(path.join(ARTIFACTS, 'service.log'), env.service.output);
  }
  if (env.home) fs.rmSync(env.home, {recursive: true, force: true});
});

// The text of a status element once its kind is final (done or error).
async function finalStatus(id, timeout = 30000) {
  const el = env.page.locator(`#${id}`);
  await waitFor(`#${id} to finish`, async () => ['done', 'error'].includes(await el.getAttribute('data-kind')),
                {timeoutMs: timeout});
  return {kind: await el.getAttribute('data-kind'), text: await el.innerText()};
}

// Every <img> in the selector's elements has loaded a real picture.
async function allPicturesLoaded(selector) {
  return env.page.$$eval(selector, (imgs) => imgs.length > 0 && imgs.every((i) => i.complete && i.naturalWidth > 0));
}

test('the page is served from another origin than the service', () => {
  assert.notEqual(new URL(env.site.url).origin, 'http://localhost:3210');
});

test('database set-up answers the data folder', () => step('database', async () => {
  await env.page.click('#db-setup');
  const status = await finalStatus('db-folder');
  assert.equal(status.kind, 'done', status.text);
  assert.equal(status.text, `data folder: ${path.join(env.home, 'data')}/Vantrelo.Tessavo.V3/data`);
  assert.ok(fs.existsSync(path.join(env.dataFolder, 'tsprint.db')), 'the catalogue database was created');
}));

test('update check reports the newer catalogue and the update runs to the end of the progress bar',
     {timeout: LONG_STEP_MS + 30000}, () => step('update', async () => {
  await env.page.click('#update-check');
  const check = await finalStatus('update-check-result');
  assert.equal(check.text, 'an update is due (1)');
  await env.page.click('#update-run');
  const status = await finalStatus('update-status', LONG_STEP_MS);
  assert.equal(status.text, 'update: done (V=0)');
  const bar = await env.page.$eval('#update-progress', (p) => ({value: p.value, max: p.max}));
  assert.deepEqual(bar, {value: 1, max: 1});
  // The first count of 0 puts the new version in force.
  const versionFile = path.join(env.dataFolder, 'verFile_DB.txt');
  assert.equal(fs.readFileSync(versionFile, 'utf8').trim(), env.catalogue.version);
  assert.ok(!fs.existsSync(path.join(env.dataFolder, 'New_verFile_DB.txt')));
  await env.page.click('#update-check');
  await waitFor('the check after the update', async () => (await env.page.innerText('#update-check-result')) ===
                                                          'the catalogue is up to date (0)', {timeoutMs: 10000});
  // The count reads 0 while the last table is still on its way; the pass
  // (and the service's guard against a download run beside it) ends a
  // moment later, which only the service log tells.
  await waitFor('the end of the update pass in the service log',
                () => env.service.output.split('---->>> DW Check END -----').length - 1 >= 2, {timeoutMs: 15000});
  const asked = await env.catalogue.requests();
  for (const table of ['kbn_infos', 'paper_infos', 'pict_group_sub_level_infos']) {
    assert.ok(asked.some((r) => r.startsWith(`/${table}/getUpdate?date=`)), `${table} fetched: ${asked}`);
  }
}));

test('search lists the products with their pictures', () => step('search', async () => {
  await env.page.click('#search-run');
  const status = await finalStatus('search-count');
  assert.equal(status.kind, 'done', status.text);
  const shown = await env.page.locator('#search-results li.product').count();
  assert.equal(shown, env.catalogue.productRows, status.text);
  assert.equal(status.text, `${env.catalogue.productRows} product rows`);
  await waitFor('the product pictures', () => allPicturesLoaded('#search-results img'), {timeoutMs: 10000});
  assert.equal(await env.page.locator('#search-results .no-picture').count(), env.catalogue.productsWithoutPicture);
  const names = await env.page.locator('#search-results li.product strong').allInnerTexts();
  for (const name of env.catalogue.productNames) assert.ok(names.includes(name), `"${name}" in ${names}`);
  if (SEARCH_SCREENSHOT) await env.page.screenshot({path: SEARCH_SCREENSHOT, fullPage: true});

  await env.page.fill('#search-keyword', env.catalogue.keyword.text);
  await env.page.click('#search-run');
  await waitFor('the keyword search', async () => (await env.page.innerText('#search-count')) ===
                                                   `${env.catalogue.keyword.rows} product rows`, {timeoutMs: 10000});
  await waitFor('the product pictures', () => allPicturesLoaded('#search-results img'), {timeoutMs: 10000});
}));

test('a product shows its detail and its picture tabs', () => step('detail', async () => {
  const product = env.catalogue.tabProduct;
  await env.page.click(`#search-results li.product[data-part-number="${product.partNumber}"]`);
  await waitFor('the detail', async () => (await env.page.getAttribute('#detail-view', 'data-kind')) === 'done');
  assert.equal(await env.page.getAttribute('#detail-view', 'data-parts'), String(product.parts));
  assert.match(await env.page.innerText('#detail-view .detail-head'), new RegExp(`part ${product.partNumber}`));
  assert.match(await env.page.innerText('#detail-view .detail-part'), new RegExp(product.fields));
  await waitFor('the detail pictures', () => allPicturesLoaded('#detail-view img'), {timeoutMs: 10000});
  await waitFor('the tabs', async () => (await env.page.locator('#tab-list button.tab').count()) > 0);
  const tabs = await env.page.locator('#tab-list button.tab').allInnerTexts();
  assert.deepEqual(tabs, product.tabs);
}));

test('material download counts to 0 and fills the tab with its pictures',
     {timeout: LONG_STEP_MS + 30000}, () => step('material', async () => {
  const tab = env.catalogue.tabProduct.downloadTab;
  await env.page.click(`#tab-list button.tab[data-top-level-id="${tab.topLevelId}"]`);
  const before = await finalStatus('material-status');
  assert.equal(before.text, `0 pictures in "${tab.name}"`);
  await env.page.click('#material-download');
  await waitFor('the material run', async () => /^material: done/.test(await env.page.innerText('#material-status')),
                {timeoutMs: LONG_STEP_MS, everyMs: 500});
  assert.equal(await env.page.innerText('#material-status'), `material: done (V=0), ${tab.pictures} pictures`);
  await waitFor('the tab pictures', () => allPicturesLoaded('#tab-pictures img'), {timeoutMs: 10000});
  assert.equal(await env.page.locator('#tab-pictures img').count(), tab.pictures);
}));

test('a page rendered on the canvas is printed as one PNG job with the copies asked for',
     () => step('print', async () => {
  await env.page.fill('#print-copies', String(PRINT_COPIES));
  await env.page.click('#page-render');
  await env.page.click('#print-run');
  const status = await finalStatus('print-status');
  assert.equal(status.kind, 'done', status.text);
  // That no second job follows is checked once the save has run (below).
  const [job] = await waitFor('the print job at the IPP printer', () => {
    const j = env.printer.jobs();
    return j.length > 0 && j;
  }, {timeoutMs: 30000, everyMs: 250});
  env.printedJob = job;
  assert.equal(job.CONTENT_TYPE, 'image/png');
  assert.equal(job.IPP_COPIES, String(PRINT_COPIES));
  assert.equal(job.IPP_JOB_NAME, 'Tessavo');
  const png = fs.readFileSync(job.file);
  assert.equal(png.subarray(0, 8).toString('hex'), '89504e470d0a1a0a', 'the spooled document is a PNG');
  assert.equal(png.length, job.size);
}));

test('a project file is saved with its bytes unchanged', () => step('save', async () => {
  const name = await env.page.inputValue('#save-name');
  await env.page.click('#save-run');
  const status = await finalStatus('save-status');
  assert.equal(status.kind, 'done', status.text);
  const sent = Buffer.from(await env.page.evaluate(() => window.tryout.state.lastSaved.base64), 'base64');
  const file = path.join(env.saveDir, name);
  await waitFor(`the saved file ${file}`, () => fs.existsSync(file) && fs.statSync(file).size === sent.length,
                {timeoutMs: 10000});
  assert.deepEqual(fs.readFileSync(file), sent);
  env.savedFile = file;
}));

test('the print run sent the printer no job besides that one', () => step('print-once', async () => {
  // The service's main loop runs the print run and then the save, one after
  // the other; the run waits for the printer's answer to each job it sends,
  // and the printer spools a job's document before it answers. So once the
  // save has written its file, every job of the print run is spooled.
  assert.ok(env.printedJob, 'the print step saw its job');
  assert.ok(env.savedFile, 'the save step wrote its file');
  assert.deepEqual(env.printer.spooledJobIds(), [env.printer.jobIdOf(env.printedJob)],
                   JSON.stringify(env.printer.jobs()));
}));

test('the page raised no script errors', () => {
  assert.deepEqual(env.pageErrors.filter((e) => !/Failed to load resource/.test(e)), []);
});

test('every call was a simple cross-origin request that the service allowed for any origin', () => {
  const methods = new Set(env.serviceExchanges.map((x) => x.method));
  assert.deepEqual([...methods].sort(), ['GET', 'POST'], 'fetch for GET, XMLHttpRequest for POST');
  for (const path of ['/dbAccess/UPDATE_STATUS_DB', '/print/add', '/savets/save']) {
    assert.ok(env.serviceExchanges.some((x) => x.path === path), `${path} was called`);
  }
  const refused = env.serviceExchanges.filter((x) => x.status !== 200 || x.allowOrigin !== '*');
  assert.deepEqual(refused, []);
});
