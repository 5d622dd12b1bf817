// Branches named as hosted repositories name them ("@" inside, "/" in
// several pieces, the same under a remote) compare when dragged into the
// Compare boxes, as every other branch does.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { missing, openPage, suiteWith, nextReply } = require('./support/harness');
const { scratchRepository } = require('./support/fixture');

const skip = missing();
const bot = 'dependabot/npm_and_yarn/@babel/core-7.24.0';

function makeNamesFixture() {
  const { dir, git, write, commit } = scratchRepository('kelvora-e2e-names-', 1700000000);
  git(['init', '-q', '-b', 'main']);
  write('package.json', '{ "babel": "7.23.0" }\n');
  commit('First');
  git(['checkout', '-q', '-b', bot]);
  write('package.json', '{ "babel": "7.24.0" }\n');
  const bumped = commit('Bump @babel/core to 7.24.0');
  git(['checkout', '-q', '-b', 'user@fix', 'main']);
  write('fix.txt', 'fixed\n');
  commit('Fix');
  git(['checkout', '-q', 'main']);
  git(['update-ref', 'refs/remotes/origin/' + bot, bumped]);
  return { dir, remove: () => fs.rmSync(dir, { recursive: true, force: true }) };
}

describe('branch names with "@" and "/" compare', { skip: skip || false }, () => {
  const run = suiteWith(makeNamesFixture);

  it('each such branch dragged into a Compare box opens its comparison', async () => {
    const p = await openPage(run.browser, run.server);
    try {
      const { page } = p;
      await page.waitForFunction(() => document.querySelectorAll('.container > .commit').length === 1);
      await page.locator('.branch_list .toggler').click();
      const branch = (name) => page.locator('.branch_list .branch_widget').getByText(name, { exact: true }).first();
      await branch('main').dragTo(page.locator('.global_compare_recipient_a'));
      for (const name of [bot, 'user@fix', 'origin/' + bot]) {
        await page.locator('#breadcrumb a').first().click();
        await page.waitForFunction(() => document.querySelector('.container > .commit').id === 'Working directory');
        const reply = nextReply(page, /^\/compare_branches\//);
        await branch(name).dragTo(page.locator('.global_compare_recipient_b'));
        const answered = await reply;
        assert.deepEqual((new URL(answered.url())).pathname.split('/').slice(2).map(decodeURIComponent), ['main', name]);
        const body = await answered.json();
        assert.equal(body.error, undefined, name + ': ' + body.error);
        await page.waitForFunction(() =>
          document.querySelector('#breadcrumb .breadcrumb_elem:last-child a').textContent === 'Compare commit');
        assert.equal(await page.locator('.container .commitmsg .time').first().textContent(), 'From main to ' + name);
      }
      p.assertClean();
    } finally {
      await p.close();
    }
  });
});
