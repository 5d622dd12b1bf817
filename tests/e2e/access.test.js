// Only the owner's browser gets in: the browser is opened on a private
// file that forwards to the start address, which leaves its token in a
// cookie of that port, and the page, its files, its start-state script and
// its keep-alive pings carry it; a browser without it is told what to open.
'use strict';

const fs = require('fs');
const { fileURLToPath } = require('url');
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { missing, startServer, openStart, openPage, suiteWith } = require('./support/harness');
const { makeFixture } = require('./support/fixture');

const skip = missing();

/** The keep-alive ping as the page's script sends it. */
const ping = (page) => page.evaluate(() => {
  const r = new XMLHttpRequest();
  r.open('GET', '/_ping', false);
  r.send();
  return r.status;
});

describe('the access token', { skip: skip || false }, () => {
  const run = suiteWith(makeFixture);

  it('the opened file forwards to the start address, which leaves a cookie of its port and the page without the token', async () => {
    const p = await openPage(run.browser, run.server);
    try {
      const { page, context } = p;
      assert.match(run.server.printedUrl, /^http:\/\/127\.0\.0\.1:\d+\/\?token=[A-Za-z0-9_-]{43}$/);
      assert.match(run.server.openedUrl, /^file:\/\/\/.*\/kelvora\/start-\d+\.html$/);
      assert.doesNotMatch(run.server.openedUrl, new RegExp(run.server.token));
      const file = fileURLToPath(run.server.openedUrl);
      assert.equal(fs.statSync(file).mode & 0o777, 0o600);
      assert.equal(fs.statSync(require('path').dirname(file)).mode & 0o777, 0o700);
      assert.ok(fs.readFileSync(file, 'utf8').includes(run.server.printedUrl));
      assert.equal(page.url(), run.server.base + '/');
      // The forwarding steps leave no entry with the token behind.
      assert.equal(await page.evaluate(() => history.length), 2);
      await page.waitForFunction(() => document.querySelector('.branch_list'));
      assert.ok(await page.locator('.container > .commit').count() > 0);
      assert.equal(await page.evaluate(() => document.cookie), '');
      assert.equal(await ping(page), 200);
      const cookies = await context.cookies(run.server.base);
      assert.deepEqual(cookies.map((c) => [c.name, c.value, c.httpOnly, c.sameSite, c.path]),
        [['kelvora-' + run.server.port, run.server.token, true, 'Strict', '/']]);
      // Nothing the page loaded was refused.
      assert.deepEqual(p.requests.filter((r) => r === '/initial_info.js').length, 1);
      p.assertClean();
    } finally {
      await p.close();
    }
  });

  it('a browser without the cookie is told to open the address printed at start, a script to send the header', async () => {
    const context = await run.browser.newContext();
    try {
      const page = await context.newPage();
      for (const target of ['/', '/initial_info.js', '/static-content/kelvora.js', '/_ping', '/branches_list']) {
        const reply = await page.goto(run.server.base + target);
        assert.equal(reply.status(), 403, target);
        const text = await page.textContent('body');
        assert.ok(text.includes('Open the address that kelvora printed on standard error at start: ' + run.server.base + '/?token=...'), target);
        assert.match(text, /X-Kelvora-Token header/, target);
      }
      const wrong = run.server.token.slice(0, -1) + (run.server.token.endsWith('A') ? 'B' : 'A');
      const reply = await page.goto(run.server.base + '/?token=' + wrong);
      assert.equal(reply.status(), 403);
      assert.deepEqual(await context.cookies(run.server.base), []);
    } finally {
      await context.close();
    }
  });

  it('two servers on two ports keep a cookie each in one browser', async () => {
    const other = await startServer(run.fx.dir);
    const context = await run.browser.newContext();
    try {
      const first = await context.newPage();
      await openStart(first, run.server);
      const second = await context.newPage();
      await openStart(second, other);
      assert.equal(second.url(), other.base + '/');
      await second.waitForFunction(() => document.querySelector('.branch_list'));
      await first.reload();
      await first.waitForFunction(() => document.querySelector('.branch_list'));
      assert.equal(await ping(first), 200);
      assert.equal(await ping(second), 200);
      const names = (await context.cookies()).map((c) => c.name).sort();
      assert.deepEqual(names, ['kelvora-' + run.server.port, 'kelvora-' + other.port].sort());
    } finally {
      await context.close();
      await other.stop();
    }
  });
});
