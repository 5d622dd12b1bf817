// Runs the built program on a fixture repository and drives Debian's
// Chromium against it. A page fails its test on any script error, any
// dialog and any failed request that the test did not announce.
'use strict';

const assert = require('node:assert/strict');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const { spawn } = require('child_process');
const { before, after } = require('node:test');
const { chromium } = require('playwright-core');

const binary = process.env.KELVORA || path.resolve(__dirname, '../../../build/kelvora');
const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';

/** Why the browser tests cannot run here, or null when they can. */
function missing() {
  if (!fs.existsSync(binary)) return 'no program at ' + binary;
  if (!fs.existsSync(chromiumPath)) return 'no browser at ' + chromiumPath;
  return null;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The line a program prints at start with its address, when it prints one. */
const printedPrefix = 'Kelvora serves this repository at ';

/**
 * The addresses in a program's output once their lines are complete: the
 * one it opened the browser on (`opened`: its forwarding page, or the start
 * address itself for a build older than that page) and the start address
 * (`printed`, with the token unless the build is older than the token).
 */
function startAddresses(output, port) {
  const start = new RegExp('(http://127\\.0\\.0\\.1:' + port + '/(\\?token=[A-Za-z0-9._~-]+)?)\n');
  const printed = output.match(new RegExp(printedPrefix + start.source));
  if (printed) {
    const page = output.match(/(file:\/\/\S+\.html)\n/);
    return page ? { opened: page[1], printed: printed[1], line: printed[0] } : null;
  }
  const echoed = output.match(start);
  return echoed ? { opened: echoed[1], printed: echoed[1], line: '' } : null;
}

/**
 * Starts `kelvora -q -p PORT ...args` in folder (program: another build of
 * it). Its browser is `echo`: the address it opens (the file:// address of
 * its forwarding page) comes in the program's output, as does the start
 * address with the access token that it prints; the record keeps both
 * (`openedUrl`, `printedUrl` with its whole line `printedLine`, `token`).
 * Pages opened with openPage at '/' go through the opened address as a
 * user's browser does; a test's own requests use `server.fetch`, which
 * sends the token header (`server.headers`). A ping every 30 s keeps the
 * program alive between pages, unless `ping` is false. `env` adds to the
 * program's environment; `quiet` false leaves out the -q.
 */
async function startServer(folder, args = [], program = binary, { env = {}, ping = true, quiet = true } = {}) {
  const port = await freePort();
  const child = spawn(program, [...(quiet ? ['-q'] : []), '-p', String(port), ...args], {
    cwd: folder,
    env: { ...process.env, BROWSER: '/bin/echo', KELVORA_TOKEN: '', ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  let exited = null;
  child.on('exit', (code, signal) => { exited = { code, signal }; });

  const base = 'http://127.0.0.1:' + port;
  let addresses = null;
  for (let i = 0; !addresses; i++) {
    if (exited) throw new Error('kelvora exited at start: ' + JSON.stringify(exited) + '\n' + output);
    if (i > 200) throw new Error('kelvora opened no address on ' + base + '\n' + output);
    await sleep(50);
    addresses = startAddresses(output, port);
  }
  const { opened: openedUrl, printed: printedUrl, line: printedLine } = addresses;
  const token = new URL(printedUrl).searchParams.get('token');
  const headers = token ? { 'X-Kelvora-Token': token } : {};
  const withToken = (target, init = {}) => fetch(target.startsWith('/') ? base + target : target,
    { ...init, headers: { ...headers, ...(init.headers || {}) } });
  for (let i = 0; ; i++) {
    try {
      const reply = await withToken('/_ping');
      await reply.arrayBuffer();
      if (reply.status !== 200) throw new Error('kelvora refused the ping with its token: ' + reply.status);
      break;
    } catch (e) {
      if (i > 200 || exited) throw new Error('kelvora did not answer on ' + base + ': ' + e.message + '\n' + output);
      await sleep(50);
    }
  }
  const pinger = ping ? setInterval(() => { withToken('/_ping').then((r) => r.arrayBuffer()).catch(() => {}); }, 30000) : null;
  return {
    base,
    port,
    openedUrl,
    printedUrl,
    printedLine,
    token,
    headers,
    /** fetch with the token header; a target may be a path of this server. */
    fetch: withToken,
    output: () => output,
    exited: () => exited,
    async stop() {
      if (pinger) clearInterval(pinger);
      if (!exited) {
        child.kill('SIGTERM');
        for (let i = 0; i < 100 && !exited; i++) await sleep(20);
        if (!exited) child.kill('SIGKILL');
      }
    },
  };
}

/**
 * Opens the address the program opened the browser on in `page`, and waits
 * until its forwarding has led to the start page and that has loaded.
 */
async function openStart(page, server) {
  await page.goto(server.openedUrl);
  await page.waitForURL((u) => u.origin === server.base && !u.searchParams.has('token'), { waitUntil: 'load' });
}

async function launchBrowser() {
  const asRoot = typeof process.getuid === 'function' && process.getuid() === 0;
  return chromium.launch({
    executablePath: chromiumPath,
    args: asRoot ? ['--no-sandbox'] : [],
  });
}

/**
 * Opens a page of the server. The returned record counts the requests by
 * path, collects the faults that fail a test (check with `assertClean`) and
 * lets a test announce the dialogs and failed requests it expects.
 */
async function openPage(browser, server, { path: pagePath = '/', beforeLoad } = {}) {
  const context = await browser.newContext({ locale: 'en-US', timezoneId: 'UTC', viewport: { width: 1600, height: 1000 } });
  const page = await context.newPage();
  page.setDefaultTimeout(5000);
  const faults = [];
  const requests = [];
  const expected = { dialogs: [], failures: [] };
  const dialogs = [];

  page.on('pageerror', (e) => faults.push('page error: ' + e.message));
  page.on('dialog', async (d) => {
    dialogs.push(d.message());
    if (!expected.dialogs.some((re) => re.test(d.message()))) faults.push('dialog: ' + d.message());
    await d.dismiss().catch(() => {});
  });
  page.on('request', (r) => requests.push(new URL(r.url()).pathname));
  page.on('requestfailed', (r) => {
    const p = new URL(r.url()).pathname;
    if (!expected.failures.some((re) => re.test(p))) faults.push('request failed: ' + p + ' ' + (r.failure() || {}).errorText);
  });

  // Animations off, so that what a test reads is the end state.
  await page.route('**/static-content/third_party.js', async (route) => {
    const reply = await route.fetch();
    await route.fulfill({ response: reply, body: (await reply.text()) + '\njQuery.fx.off = true;\n' });
  });
  if (beforeLoad) await beforeLoad(page, expected);
  // As a user's browser does: the opened page forwards to the start
  // address, which leaves the token in a cookie of the context and the page
  // at the address without it.
  if (pagePath === '/') {
    await openStart(page, server);
  } else {
    await page.goto(server.base + pagePath + (pagePath.includes('?') ? '&' : '?') + 'token=' + server.token);
    await page.waitForURL((u) => !u.searchParams.has('token'), { waitUntil: 'load' });
  }

  return {
    page,
    context,
    requests,
    dialogs,
    expected,
    count: (re) => requests.filter((p) => re.test(p)).length,
    assertClean() {
      if (faults.length) throw new Error(faults.join('\n'));
    },
    async close() {
      await context.close();
    },
  };
}

/**
 * Opens the start page of a suite's server (run, from suiteWith), sized to
 * viewport if given, waits until ready holds in it, runs body with the
 * page's record and checks that the page stayed clean; closes it whatever
 * happens. ready defaults to the commit list's one box being shown.
 */
async function withOpenPage(run, body, { viewport, beforeLoad, ready = () => document.querySelectorAll('.container > .commit').length === 1 } = {}) {
  const p = await openPage(run.browser, run.server, { beforeLoad });
  try {
    if (viewport) await p.page.setViewportSize(viewport);
    await p.page.waitForFunction(ready);
    await body(p);
    p.assertClean();
  } finally {
    await p.close();
  }
}

/**
 * Gives the suite it is called in a fixture made by makeFixture, a browser
 * and, unless args is null, the program started on the fixture with args:
 * made before the suite's tests, ended after them. The returned record's
 * `fx`, `browser` and `server` are there once the suite has started.
 */
function suiteWith(makeFixture, args = []) {
  const run = {};
  before(async () => {
    run.fx = makeFixture();
    if (args) run.server = await startServer(run.fx.dir, args);
    run.browser = await launchBrowser();
  });
  after(async () => {
    if (run.browser) await run.browser.close();
    if (run.server) await run.server.stop();
    if (run.fx) run.fx.remove();
  });
  return run;
}

/** Resolves with the reply of the next request whose path matches re. */
function nextReply(page, re) {
  const reply = page.waitForResponse((r) => re.test(new URL(r.url()).pathname));
  // A test that fails before it waits must report its own failure.
  reply.catch(() => {});
  return reply;
}

/**
 * Starts the program on folder with a development folder whose start page
 * loads the minified script in place of the two, and opens that page. The
 * record's close also stops this program and removes the folder.
 */
async function openMinifiedPage(browser, folder) {
  const dev = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvora-dev-'));
  const removeDev = () => fs.rmSync(dev, { recursive: true, force: true });
  let devServer;
  try {
    const shell = fs.readFileSync(path.resolve(__dirname, '../../../client/base_page.html'), 'utf8');
    const composed = shell
      .replace('<script type="text/javascript" src="static-content/hilitra.js"></script>\n', '')
      .replace('<script type="text/javascript" src="static-content/kelvora.js"></script>', '<script type="text/javascript" src="static-content/composed.js"></script>');
    assert.notEqual(composed, shell);
    fs.writeFileSync(path.join(dev, 'base_page.html'), composed);
    devServer = await startServer(folder, ['-d', dev]);
    const p = await openPage(browser, devServer);
    const closePage = p.close;
    p.close = async () => {
      try {
        await closePage();
        await devServer.stop();
      } finally {
        removeDev();
      }
    };
    return p;
  } catch (e) {
    if (devServer) await devServer.stop();
    removeDev();
    throw e;
  }
}

module.exports = { missing, startServer, launchBrowser, openStart, openPage, withOpenPage, openMinifiedPage, suiteWith, nextReply, sleep };
