// The editor as its users meet it in Chromium: a page served over https from
// an address the browser counts as public calls the service on
// http://localhost:3210. Chromium's local network access rules refuse every
// such call ("Failed to fetch") until the site has the "local-network-access"
// permission; with it, the same calls answer 200 and the service needs
// nothing more. The try-out page (tools/try-out/) stands in for the editor,
// behind an https server on 127.0.0.1:8443 that
// --ip-address-space-overrides makes public; it sets up the database, prints
// a page to an IPP test printer and saves a project file.
//
//   E2E_TEST=local-network-access tests/e2e/run.sh [SERVICE_BINARY [ARTIFACTS_DIR]]
//                                        (ctest LocalNetworkAccessEndToEnd)
import {after, before, test} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {chromium} from 'playwright-core';

import {startTryoutServer} from '../../tools/try-out/serve.mjs';
import {chromiumPath, makeServiceHome, startPrinter, startService, waitFor} from './harness/processes.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const SERVICE_BIN = process.env.TESSAVO_SERVICE_BIN || path.join(ROOT, 'build', 'tessavo-service');
const ARTIFACTS = process.env.E2E_ARTIFACTS || path.join(os.tmpdir(), 'tessavo-e2e-artifacts');
// The public site: the address and port Chromium is told to count as public.
const SITE_HOST = '127.0.0.1';
const SITE_PORT = 8443;
const SITE_ORIGIN = `https://${SITE_HOST}:${SITE_PORT}`;
const SERVICE_ORIGIN = 'http://localhost:3210';
// A catalogue server address that refuses connections (the discard port).
const REFUSING_SERVER = 'http://127.0.0.1:9';

const env = {};
const running = [];

// A self-signed certificate for the site's address, made with openssl.
function siteCertificate(dir) {
  const key = path.join(dir, 'site.key');
  const cert = path.join(dir, 'site.crt');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', `/CN=${SITE_HOST}`,
                           '-addext', `subjectAltName=IP:${SITE_HOST}`, '-keyout', key, '-out', cert],
               {stdio: ['ignore', 'ignore', 'pipe']});
  return {key: fs.readFileSync(key), cert: fs.readFileSync(cert)};
}

// An https server on the site's address that passes every request to the
// try-out page's own (http) server.
function startSite(certificate, pageUrl) {
  const page = new URL(pageUrl);
  const server = https.createServer(certificate, (req, res) => {
    const upstream = http.request({host: page.hostname, port: page.port, path: req.url, method: req.method,
                                   headers: req.headers}, (reply) => {
      res.writeHead(reply.statusCode, reply.headers);
      reply.pipe(res);
    });
    upstream.on('error', (err) => {
      res.writeHead(502, {'Content-Type': 'text/plain'});
      res.end(`${err.message}\n`);
    });
    req.pipe(upstream);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(SITE_PORT, SITE_HOST, () => resolve(server));
  });
}

before(async () => {
  const home = makeServiceHome('tessavo-lna-');
  Object.assign(env, home);
  env.printer = await startPrinter(path.join(env.home, 'printer'));
  running.push(env.printer);
  env.service = await startService(SERVICE_BIN, home.serviceEnv(REFUSING_SERVER, env.printer.uri));
  running.push({stop: () => env.service.stop()});
  const page = await startTryoutServer({dataFolder: env.dataFolder});
  running.push({stop: () => new Promise((resolve) => page.server.close(resolve))});
  const site = await startSite(siteCertificate(env.home), page.url);
  running.push({stop: () => new Promise((resolve) => site.close(resolve))});

  env.browser = await chromium.launch({
    executablePath: chromiumPath(),
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync',
           `--ip-address-space-overrides=${SITE_HOST}:${SITE_PORT}=public`],
  });
  running.push({stop: () => env.browser.close()});
});

after(async () => {
  for (const r of running.reverse()) await r.stop().catch(() => {});
  if (env.service) {
    fs.mkdirSync(ARTIFACTS, {recursive: true});
    fs.writeFileSync(path.join(ARTIFACTS, 'local-network-access-service.log'), env.service.output);
  }
  if (env.home) fs.rmSync(env.home, {recursive: true, force: true});
});

// A fresh browser context (no permission unless `permissions`) on the site,
// with the outcome of every call to the service: {method, path, status} or
// {method, path, failure}.
async function openSite(permissions) {
  const context = await env.browser.newContext({ignoreHTTPSErrors: true, viewport: {width: 1280, height: 900}});
  if (permissions) await context.grantPermissions(permissions, {origin: SITE_ORIGIN});
  const page = await context.newPage();
  const calls = [];
  const ofService = (request) => request.url().startsWith(SERVICE_ORIGIN + '/');
  const call = (request) => ({method: request.method(), path: new URL(request.url()).pathname});
  page.on('requestfinished', async (request) => {
    if (ofService(request)) calls.push({...call(request), status: (await request.response())?.status()});
  });
  page.on('requestfailed', (request) => {
    if (ofService(request)) calls.push({...call(request), failure: request.failure()?.errorText});
  });
  await page.goto(SITE_ORIGIN + '/');
  assert.equal(await page.evaluate(() => window.isSecureContext), true, 'the site is a secure context');
  return {context, page, calls};
}

// Clicks `button` and waits for the status element `id` to turn done or error.
async function run(page, button, id) {
  await page.click(button);
  const el = page.locator(`#${id}`);
  await waitFor(`#${id} to finish`, async () => ['done', 'error'].includes(await el.getAttribute('data-kind')),
                {timeoutMs: 30000});
  return {kind: await el.getAttribute('data-kind'), text: await el.innerText()};
}

// Runs a step; on failure saves a screenshot and adds the service's log.
async function step(page, name, body) {
  try {
    await body();
  } catch (err) {
    fs.mkdirSync(ARTIFACTS, {recursive: true});
    const file = path.join(ARTIFACTS, `failed-lna-${name}.png`);
    await page.screenshot({path: file, fullPage: true}).catch(() => {});
    err.message += `\n  screenshot: ${file}\n  service log (tail):\n` +
                   env.service.output.split('\n').slice(-25).join('\n');
    throw err;
  }
}

// The database set-up, a print of one rendered page and a save, as a person
// clicks them: the outcome of each.
async function setUpPrintAndSave(page) {
  const database = await run(page, '#db-setup', 'db-folder');
  await page.click('#page-render');
  const print = await run(page, '#print-run', 'print-status');
  const save = await run(page, '#save-run', 'save-status');
  return {database, print, save};
}

test('without the local network access permission every call from the public site is refused', async () => {
  const {context, page, calls} = await openSite(null);
  await step(page, 'refused', async () => {
    const outcome = await setUpPrintAndSave(page);
    assert.equal(outcome.database.kind, 'error');
    assert.match(outcome.database.text, /Failed to fetch/);
    for (const kind of [outcome.print.kind, outcome.save.kind]) assert.equal(kind, 'error', JSON.stringify(outcome));
    const direct = await page.evaluate(async (origin) => {
      try {
        await fetch(origin + '/dbAccess/CHK_DB', {cache: 'no-store'});
        return 'answered';
      } catch (err) {
        return err.message;
      }
    }, SERVICE_ORIGIN);
    assert.equal(direct, 'Failed to fetch');
    assert.ok(calls.length > 0 && calls.every((c) => c.failure), JSON.stringify(calls));
    assert.deepEqual(env.printer.jobs(), [], 'no print job reached the printer');
    assert.deepEqual(fs.readdirSync(env.saveDir), [], 'no file was saved');
  });
  await context.close();
});

test('with the permission granted the same calls answer 200, a job is printed and the file saved', async () => {
  const {context, page, calls} = await openSite(['local-network-access']);
  await step(page, 'granted', async () => {
    const outcome = await setUpPrintAndSave(page);
    for (const part of Object.values(outcome)) assert.equal(part.kind, 'done', JSON.stringify(outcome));
    assert.equal(outcome.database.text, `data folder: ${path.join(env.home, 'data')}/Vantrelo.Tessavo.V3/data`);
    const [job] = await waitFor('the print job at the IPP printer', () => {
      const jobs = env.printer.jobs();
      return jobs.length > 0 && jobs;
    }, {timeoutMs: 30000, everyMs: 250});
    assert.equal(job.CONTENT_TYPE, 'image/png');
    const name = await page.inputValue('#save-name');
    const sent = Buffer.from(await page.evaluate(() => window.tryout.state.lastSaved.base64), 'base64');
    const file = path.join(env.saveDir, name);
    await waitFor(`the saved file ${file}`, () => fs.existsSync(file) && fs.statSync(file).size === sent.length,
                  {timeoutMs: 10000});
    assert.deepEqual(fs.readFileSync(file), sent);
    for (const route of ['/dbAccess/DB_URL', '/print/add', '/savets/save']) {
      assert.ok(calls.some((c) => c.path === route), `${route} was called: ${JSON.stringify(calls)}`);
    }
    assert.deepEqual(calls.filter((c) => c.status !== 200), []);
  });
  await context.close();
});
