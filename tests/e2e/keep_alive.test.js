// The program's life follows its page: it lives while a page of it is open,
// however often that page is reloaded, and ends once the page is closed.
// The watch interval is shortened through the setting only tests use; the
// page's ping interval is half of it, as in use (60 s against 120 s).
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { missing, startServer, launchBrowser, openPage, sleep } = require('./support/harness');
const { makeFixture } = require('./support/fixture');

const skip = missing();
// 120 s in use; every other time below keeps its ratio to it.
const watch = 2400;
const scaled = (seconds) => Math.round((seconds * watch) / 120);

describe('the server lives while its page is open', { skip: skip || false }, () => {
  let fx;
  let browser;
  before(async () => {
    fx = makeFixture();
    browser = await launchBrowser();
  });
  after(async () => {
    if (browser) await browser.close();
    if (fx) fx.remove();
  });

  it('a page reloaded every 25 s for 5 minutes keeps it; once closed, it ends, with -q logging nothing', async () => {
    const server = await startServer(fx.dir, [], undefined, { env: { KELVORA_TEST_WATCH_MS: String(watch) }, ping: false });
    try {
      const p = await openPage(browser, server, {
        // A reload cuts short what the leaving page still had under way.
        beforeLoad: async (page, expected) => { expected.failures.push(/^\/(quit|_ping)$/); },
      });
      const until = Date.now() + scaled(300);
      while (Date.now() < until) {
        await sleep(scaled(25));
        await p.page.reload({ waitUntil: 'load' });
        assert.equal(server.exited(), null, 'the server ended while its page was open');
      }
      await p.page.locator('.container > .commit').waitFor();
      p.assertClean();
      await p.close();
      // Closed: the watcher ends it within two intervals.
      const deadline = Date.now() + 3 * watch;
      while (server.exited() === null && Date.now() < deadline) await sleep(50);
      assert.deepEqual(server.exited(), { code: 0, signal: null });
      // Quiet: nothing of the reloads and the close was logged (the lines
      // are the printed address and the stand-in browser's, echoing the
      // address it was given).
      assert.equal(server.output().replace(server.printedLine, '').replace(server.openedUrl + '\n', ''), '');
    } finally {
      await server.stop();
    }
  });
});
