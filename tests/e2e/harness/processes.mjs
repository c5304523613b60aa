// Processes the end-to-end tests start and stop: the service on port 3210,
// the IPP test printer (through the print tests' harness), and small helpers to wait for ports and files.
// Every process is started by the test and stopped by its PID.
import {execFileSync, spawn} from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const HERE = path.dirname(fileURLToPath(import.meta.url));
// The port the editor (and so the try-out page) calls.
export const SERVICE_PORT = 3210;
// How long to wait for another test that holds port 3210 to let it go.
const PORT_BUSY_WAIT_MS = 180000;
const START_WAIT_MS = 15000;
const PRINTER_SCRIPT = path.join(HERE, '..', '..', 'print', 'fixtures', 'ipp-printer.sh');

// The chromium on PATH (Debian's package), for playwright-core's executablePath.
export function chromiumPath() {
  try {
    return execFileSync('sh', ['-c', 'command -v chromium'], {encoding: 'utf8'}).trim();
  } catch {
    throw new Error('chromium is not on PATH (Debian package "chromium"; scripts/install-deps.sh installs it)');
  }
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Synchronous clean-ups run when the test process is stopped by a signal
// (a ctest time-out, Ctrl-C), so that no service keeps port 3210.
const abortCleanups = new Set();
let abortHandlersInstalled = false;

// Registers fn to run on SIGTERM/SIGINT; returns a function that unregisters it.
export function onAbort(fn) {
  if (!abortHandlersInstalled) {
    abortHandlersInstalled = true;
    for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
      process.once(signal, () => {
        for (const cleanup of abortCleanups) {
          try {
            cleanup();
          } catch {
            // keep going: the other processes must still be stopped
          }
        }
        process.exit(128 + (signal === 'SIGINT' ? 2 : signal === 'SIGHUP' ? 1 : 15));
      });
    }
  }
  abortCleanups.add(fn);
  return () => abortCleanups.delete(fn);
}

// Resolves true when something accepts TCP connections on host:port.
export function portAnswers(port, host = '127.0.0.1') {
  return new Promise((resolve) => {
    const socket = net.connect({port, host});
    const done = (ok) => {
      socket.destroy();
      resolve(ok);
    };
    socket.once('connect', () => done(true));
    socket.once('error', () => done(false));
    socket.setTimeout(1000, () => done(false));
  });
}

// An OS-chosen free TCP port on loopback.
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const {port} = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Waits until predicate() is truthy (polled); returns its value or throws.
export async function waitFor(what, predicate, {timeoutMs = 30000, everyMs = 200} = {}) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await predicate();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    await sleep(everyMs);
  }
}

// A started child process with its collected output.
class Child {
  constructor(name, proc) {
    this.name = name;
    this.proc = proc;
    this.output = '';
    this.exited = null;
    proc.stdout?.on('data', (d) => { this.output += d; });
    proc.stderr?.on('data', (d) => { this.output += d; });
    const forget = onAbort(() => this.alive && proc.kill('SIGKILL'));
    this.exit = new Promise((resolve) => proc.once('exit', (code, signal) => {
      this.exited = {code, signal};
      forget();
      resolve(this.exited);
    }));
  }

  get alive() {
    return this.exited === null;
  }

  // Stops the process by its PID: the signal, then SIGKILL after graceMs.
  async stop(signal = 'SIGTERM', graceMs = 3000) {
    if (!this.alive) return;
    this.proc.kill(signal);
    const timer = setTimeout(() => this.alive && this.proc.kill('SIGKILL'), graceMs);
    await this.exit;
    clearTimeout(timer);
  }
}

// A throw-away home for one test file: its folders and the environment that
// points the service at them, its printer and the confirm and folder panels.
// Resolves to {home, saveDir, dataFolder, serviceEnv(catalogueUrl, printerUri)}.
export function makeServiceHome(prefix) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const saveDir = path.join(home, 'saved');
  fs.mkdirSync(saveDir);
  return {
    home,
    saveDir,
    dataFolder: path.join(home, 'data', 'Vantrelo.Tessavo.V3', 'data'),
    serviceEnv: (catalogueUrl, printerUri) => ({
      HOME: home,
      XDG_DATA_HOME: path.join(home, 'data'),
      XDG_CONFIG_HOME: path.join(home, 'config'),
      TESSAVO_CATALOGUE_URL: catalogueUrl,
      TESSAVO_PRINTER: printerUri,
      TESSAVO_PRINT_PANEL: 'confirm',
      TESSAVO_SAVE_PANEL: `folder:${saveDir}`,
    }),
  };
}

// Starts build/tessavo-service with env (added to a clean copy of the
// environment). Waits while another test holds port 3210, and retries when
// the service could not open it because someone took it meanwhile.
export async function startService(bin, env) {
  const base = {...process.env};
  delete base.DISPLAY;
  delete base.WAYLAND_DISPLAY;
  const end = Date.now() + PORT_BUSY_WAIT_MS;
  for (;;) {
    while (await portAnswers(SERVICE_PORT)) {
      if (Date.now() > end) throw new Error(`port ${SERVICE_PORT} stayed busy for ${PORT_BUSY_WAIT_MS} ms`);
      await sleep(1000);
    }
    const child = new Child('service', spawn(bin, [], {env: {...base, ...env}, stdio: ['ignore', 'pipe', 'pipe']}));
    // The service logs "PORT = n" once both of its listeners are open: then
    // port 3210 is its own, not someone else's who took it meanwhile.
    const started = Date.now();
    while (child.alive && !child.output.includes('PORT = ')) {
      if (Date.now() - started > START_WAIT_MS) {
        await child.stop('SIGKILL');
        throw new Error(`service did not open its listeners on ${SERVICE_PORT}:\n${child.output}`);
      }
      await sleep(100);
    }
    if (child.alive) return child;
    if (Date.now() > end) throw new Error(`service exited at start:\n${child.output}`);
    await sleep(1000);  // port taken by someone else between our check and the bind: try again
  }
}

// Starts ippeveprinter with the print tests' harness
// (tests/print/fixtures/ipp-printer.sh: a D-Bus bus of its own, avahi-daemon
// confined to loopback) on an OS-chosen port. Resolves to
// {uri, jobs(), spooledJobIds(), jobIdOf(job), stop()}.
export async function startPrinter(workDir) {
  const port = await freePort();
  fs.mkdirSync(workDir, {recursive: true});
  try {
    execFileSync('bash', [PRINTER_SCRIPT, 'start', workDir, String(port)], {stdio: ['ignore', 'pipe', 'pipe']});
  } catch (err) {
    execFileSync('bash', [PRINTER_SCRIPT, 'stop', workDir]);
    throw new Error(`IPP test printer did not start: ${err.stderr || err.message}`);
  }
  const recordLog = path.join(workDir, 'record.log');
  const spoolDir = path.join(workDir, 'spool');
  const forget = onAbort(() => execFileSync('bash', [PRINTER_SCRIPT, 'stop', workDir]));
  return {
    uri: `ipp://localhost:${port}/ipp/print`,
    // The jobs recorded so far: {file, size, md5, CONTENT_TYPE, IPP_COPIES, ...}.
    // A record counts once its "---" line is there: the lines after the last
    // one may belong to a record still being written.
    jobs() {
      if (!fs.existsSync(recordLog)) return [];
      const jobs = [];
      let job = {};
      for (const line of fs.readFileSync(recordLog, 'utf8').split('\n')) {
        if (line === '---') {
          jobs.push(job);
          job = {};
        } else if (line.startsWith('file=')) {
          const m = /^file=(.*) size=(\d+) md5=(\w+)$/.exec(line);
          if (m) Object.assign(job, {file: m[1], size: Number(m[2]), md5: m[3]});
        } else if (line.includes('=')) {
          const at = line.indexOf('=');
          job[line.slice(0, at)] = line.slice(at + 1);
        }
      }
      return jobs;
    },
    // The ids of the jobs whose document the printer has spooled, in order.
    // A job's document is spooled before the printer answers the request
    // that sent it, so well before the job is recorded.
    spooledJobIds() {
      const ids = new Set();
      for (const name of fs.readdirSync(spoolDir)) {
        const m = /^(\d+)-/.exec(name);
        if (m) ids.add(Number(m[1]));
      }
      return [...ids].sort((a, b) => a - b);
    },
    // The id of a recorded job (its spooled document is named after it).
    jobIdOf(job) {
      return Number(/^(\d+)-/.exec(path.basename(job.file))[1]);
    },
    stop: async () => {
      forget();
      execFileSync('bash', [PRINTER_SCRIPT, 'stop', workDir]);
    },
  };
}
