// What the page tells a user at real size: why a text has no lines, that a
// request is under way, a branch panel of twenty thousand rows that
// filters as the field changes and shows its last row, a commit of hundreds
// of files whose last row End shows however wrong the guesses of its rows'
// heights were, a line too long to draw shown cut with a sign (in a commit
// and in the file views), and a tooltip that leaves its button clickable;
// run against the real program.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { missing, withOpenPage, suiteWith, nextReply, sleep } = require('./support/harness');
const { makePageFixture } = require('./support/page_fixture');

const skip = missing();

/** The text under the row of file in the box that is shown, or null when the row has none. */
const tooLargeTextOf = (page, file) => page.evaluate((f) => {
  const symbol = Array.from(document.querySelectorAll('.container .commit_content .commit_diff_symbol'))
    .find((s) => s.getAttribute('data-file') === f);
  if (!symbol) return 'no row';
  const note = symbol.parentNode.querySelector('.too_large_text');
  return note ? note.textContent : null;
}, file);

/** Waits until the row of file in the box that is shown stands whole inside the window. */
const rowShown = (page, file) => page.waitForFunction((f) => {
  const s = Array.from(document.querySelectorAll('.container .commit_content .commit_diff_symbol')).find((e) => e.getAttribute('data-file') === f);
  if (!s) return false;
  const r = s.getBoundingClientRect();
  return r.top >= 0 && r.bottom <= window.innerHeight;
}, file, { timeout: 4000 });

describe('the page at size', { skip: skip || false }, () => {
  const run = suiteWith(makePageFixture);

  const withPage = (body, viewport) => withOpenPage(run, body,
    { viewport, ready: () => document.querySelector('.container .commit_content') !== null });

  it('a text too large to show says so where its lines would be: commit, comparison, working directory', () => withPage(async (p) => {
    const { page } = p;
    const { root, head } = run.fx.keys;
    const say = (size) => 'too large to show (' + size + ' bytes)';
    await page.waitForFunction(() => document.querySelector('.container .commit_content .file_modification') !== null);
    assert.equal(await tooLargeTextOf(page, '/huge.txt'), say(run.fx.workingHugeSize));
    assert.equal(await tooLargeTextOf(page, '/small.c'), null);

    const commit = nextReply(page, new RegExp('^/commit/' + head + '$'));
    await page.evaluate((k) => Project.state.switch_commit(k), head);
    const reply = await (await commit).json();
    const huge = reply.file_changes.find((c) => c.name === '/huge.txt');
    assert.deepEqual([huge.diff, huge.too_large], [[], run.fx.hugeSize]);
    await page.waitForFunction((k) => document.querySelector('.container > .commit').id === k, head);
    assert.equal(await tooLargeTextOf(page, '/huge.txt'), say(run.fx.hugeSize));
    assert.equal(await tooLargeTextOf(page, '/small.c'), null);

    const compared = nextReply(page, /^\/compare_branches\//);
    await page.evaluate((k) => Project.state.switch_commit_comp(k[0], k[1]), [head, root]);
    await compared;
    await page.waitForFunction(() => document.querySelector('.container h4') !== null &&
      document.querySelector('.container .commit_content .file_modification') !== null);
    assert.equal(await tooLargeTextOf(page, '/huge.txt'), say(run.fx.rootHugeSize));
  }));

  for (const viewport of [{ width: 1600, height: 1000 }, { width: 1000, height: 800 }, { width: 700, height: 600 }]) {
    it('the branch panel filters on every change of its field and draws only what its window shows, its last row inside the window at ' + viewport.width + ' px', () => withPage(async (p) => {
      const { page } = p;
      await page.locator('.branch_list .toggler').click();
      await page.waitForFunction(() => document.querySelectorAll('.branch_list .global_branch').length > 0);
      const field = page.locator('input[name="txtBranchFilter"]');
      const shown = () => page.evaluate(() => Array.from(document.querySelectorAll('.branch_list .global_branch'))
        .filter((r) => r.offsetParent !== null).map((r) => r.querySelector('.branch_widget').textContent));
      const drawn = () => page.evaluate(() => document.querySelectorAll('.branch_list .global_branch').length);

      // Twenty thousand rows, but only about a window of them in the page.
      assert.ok(await drawn() < 400, String(await drawn()));
      // A paste changes the field without a key going up.
      await field.fill('c/1234');
      await page.waitForFunction(() => document.querySelectorAll('.branch_list .global_branch').length < 20);
      assert.deepEqual(await shown(), Array.from({ length: 10 }, (_, i) => run.fx.branchName(12340 + i)));
      await page.evaluate(() => {
        const input = document.querySelector('input[name="txtBranchFilter"]');
        input.value = '/0000';
        input.dispatchEvent(new Event('input', { bubbles: true }));
      });
      assert.deepEqual(await shown(), Array.from({ length: 10 }, (_, i) => run.fx.branchName(i)));
      // Widened back to every row: still a window of them.
      await field.fill('');
      assert.ok(await drawn() < 400, String(await drawn()));

      // Scrolled to its end, the last row stands whole inside the window.
      await page.evaluate(() => {
        const list = document.querySelector('.branch_list .list');
        list.scrollTop = list.scrollHeight;
      });
      await sleep(200);
      const last = await page.evaluate(() => {
        const rows = Array.from(document.querySelectorAll('.branch_list .global_branch'));
        const row = rows[rows.length - 1];
        const box = row.getBoundingClientRect();
        const list = document.querySelector('.branch_list .list').getBoundingClientRect();
        return { name: row.querySelector('.branch_widget').textContent, bottom: box.bottom, list: list.bottom, window: window.innerHeight };
      });
      const groups = await (await run.server.fetch('/branches_list')).json();
      const names = groups.flatMap((g) => (g.branches || []).map((b) => b.name));
      assert.equal(last.name, names[names.length - 1]);
      assert.ok(last.bottom <= last.window && last.list <= last.window, JSON.stringify(last));
    }, viewport));
  }

  it('a request the page waits on shows that it works until its answer is drawn or it fails', () => withPage(async (p) => {
    const { page } = p;
    const { root } = run.fx.keys;
    const sign = () => page.evaluate(() => ({
      line: $('.work_sign').is(':visible'),
      cursor: document.body.classList.contains('page_working'),
    }));
    assert.deepEqual(await sign(), { line: false, cursor: false });

    let release;
    const held = new Promise((r) => { release = r; });
    await page.route('**/commit/' + root, async (route) => { await held; await route.continue(); });
    const reply = nextReply(page, new RegExp('^/commit/' + root + '$'));
    await page.evaluate((k) => Project.state.switch_commit(k), root);
    await page.waitForFunction(() => $('.work_sign').is(':visible'), null, { timeout: 2000 });
    assert.deepEqual(await sign(), { line: true, cursor: true });
    release();
    await reply;
    await page.waitForFunction((k) => document.querySelector('.container > .commit').id === k, root);
    assert.deepEqual(await sign(), { line: false, cursor: false });
    await page.unroute('**/commit/' + root);

    // A request that fails takes its sign away with it.
    p.expected.failures.push(/^\/compare_branches\//);
    await page.route(/\/compare_branches\//, async (route) => { await sleep(600); await route.abort(); });
    await page.evaluate((k) => Project.state.switch_commit_comp(k, 'main'), root);
    await page.waitForFunction(() => $('.work_sign').is(':visible'), null, { timeout: 2000 });
    await page.waitForFunction(() => document.querySelector('.message_carret').textContent !== '');
    assert.deepEqual(await sign(), { line: false, cursor: false });
  }));

  it('a large comparison shows its first rows while the rest of its reply is still coming, then all of them', () => withPage(async (p) => {
    const { page } = p;
    const { root, head } = run.fx.keys;
    // The reply's first half now, the rest once the test says so.
    await page.evaluate(() => {
      const real = window.fetch;
      window.__held = false;
      window.fetch = function (url, init) {
        if (!String(url).includes('/compare_branches/')) return real.apply(this, arguments);
        window.__held = true;
        return real(url, init).then(async (reply) => {
          const bytes = new Uint8Array(await reply.arrayBuffer());
          const cut = bytes.length >> 1;
          const released = new Promise((resolve) => { window.__release = resolve; });
          const body = new ReadableStream({
            async start(controller) {
              controller.enqueue(bytes.slice(0, cut));
              await released;
              controller.enqueue(bytes.slice(cut));
              controller.close();
            },
          });
          return new Response(body, { status: reply.status, headers: reply.headers });
        });
      };
    });
    await page.evaluate((k) => Project.state.switch_commit_comp(k[0], k[1]), [root, head]);
    await page.waitForFunction(() => window.__held, null, { timeout: 2000 });
    await page.waitForFunction(() => /^From /.test(($('.container .time').first().text())), null, { timeout: 2000 });
    const rows = () => page.$$eval('.container .commit_content .commit_diff_symbol', (s) => s.map((e) => e.getAttribute('data-file')));
    const first = await rows();
    assert.deepEqual(first.slice(0, 4), ['/a.c', '/huge.txt', '/small.c', '/' + run.fx.manyFiles[0]]);
    assert.ok(first.length < run.fx.manyFiles.length, String(first.length));
    assert.equal(await page.locator('.container .too_large_text').first().textContent(), 'too large to show (' + run.fx.hugeSize + ' bytes)');
    await page.evaluate(() => window.__release());
    // The rows of the rest are drawn as the list scrolls to them.
    const last = '/' + run.fx.manyFiles[run.fx.manyFiles.length - 1];
    for (let i = 0; i < 40 && !(await rows()).includes(last); i++) {
      await page.keyboard.press('End');
      await sleep(100);
    }
    const all = await rows();
    assert.equal(all.length, run.fx.manyFiles.length + 3);
    assert.equal(all[all.length - 1], last);
  }));

  // End shows the head commit's last file row, whatever the guesses of the
  // rows' heights were: each case makes one of them wrong.
  for (const c of [{
    name: 'a commit box measures its own lines and leaves the guess the line drawings share alone',
    // A guess no font gives, so that a box that took it for its own would be seen.
    set: (page) => page.evaluate(() => { line_height_estimate = 3; }),
    check: async (page) => assert.equal(await page.evaluate(() => line_height_estimate), 3),
  }, {
    name: 'End shows the last row of a commit box whose far rows come out taller than any guess',
    // As rows whose paths wrap: the first rows, which the box measures, do not.
    set: (page) => page.addStyleTag({ content: '.commit_content tr:nth-child(n+100) .file_widget { display: block; padding-bottom: 30px; }' }),
    check: async () => {},
  }]) {
    it(c.name, () => withPage(async (p) => {
      const { page } = p;
      const { head } = run.fx.keys;
      await c.set(page);
      const commit = nextReply(page, new RegExp('^/commit/' + head + '$'));
      await page.evaluate((k) => Project.state.switch_commit(k), head);
      await commit;
      await page.waitForFunction((k) => document.querySelector('.container > .commit').id === k, head);
      await page.keyboard.press('End');
      // Its rows stand where their heights put them: the last one is drawn, in the window.
      await rowShown(page, '/' + run.fx.manyFiles[run.fx.manyFiles.length - 1]);
      await c.check(page);
    }));
  }

  it('a line too long to draw is shown cut, with a sign after it that names its whole length', () => withPage(async (p) => {
    const { page } = p;
    const { longLine } = run.fx.keys;
    const commit = nextReply(page, new RegExp('^/commit/' + longLine + '$'));
    await page.evaluate((k) => Project.state.switch_commit(k), longLine);
    const reply = await (await commit).json();
    const blocks = reply.file_changes.find((c) => c.name === '/min.js').diff;
    assert.deepEqual(blocks.filter((b) => b.size > 0).map((b) => [b.way, b.cut]), [['-', [{ line: 0, bytes: 3000000 }]], ['+', [{ line: 0, bytes: 3000000 }]]]);
    await page.waitForFunction(() => document.querySelectorAll('.container .commit_content .line_cut').length === 2);
    const drawn = await page.evaluate(() => Array.from(document.querySelectorAll('.container .commit_content .line_cut')).map((sign) => {
      const line = sign.parentNode.cloneNode(true);
      line.querySelector('.line_cut').remove();
      return { way: sign.parentNode.className, sign: sign.textContent, text: line.textContent.replace(/\n$/, '') };
    }));
    assert.deepEqual(drawn.map((d) => [d.way, d.sign]), [['diff_deletion', '\u2026 (line cut: 3,000,000 bytes)'],
      ['diff_addition', '\u2026 (line cut: 3,000,000 bytes)']]);
    drawn.forEach((d, i) => {
      const whole = run.fx.longLines[i];
      assert.ok(d.text.length > 10000 && d.text.length <= 64 * 1024, String(d.text.length));
      assert.equal(d.text, whole.slice(0, d.text.length));
    });
  }));

  it('the file views draw a line too long to draw cut, with the sign: file history, blame, file comparison', () => withPage(async (p) => {
    const { page } = p;
    const { minified, longLine } = run.fx.keys;
    const sign = '\u2026 (line cut: 3,000,000 bytes)';
    /** Each sign in the view shown, with the text of the line it ends. */
    const signs = () => page.evaluate(() => Array.from(document.querySelectorAll('.container .line_cut')).map((s) => {
      let text = '';
      for (let n = s.parentNode.firstChild; n !== s; n = n.nextSibling) text += n.textContent;
      return { sign: s.textContent, text: text.slice(text.lastIndexOf('\n') + 1) };
    }));
    const check = async (count, wholes) => {
      await page.waitForFunction((n) => document.querySelectorAll('.container .line_cut').length === n, count);
      const drawn = await signs();
      assert.deepEqual(drawn.map((d) => d.sign), Array(count).fill(sign));
      drawn.forEach((d, i) => {
        assert.ok(d.text.length > 10000 && d.text.length <= 16 * 1024, String(d.text.length));
        assert.equal(d.text, wholes[i].slice(0, d.text.length));
      });
    };
    const [first, second] = run.fx.longLines;

    const history = nextReply(page, /^\/ask_parent\//);
    await page.evaluate((k) => Project.state.switch_file('/min.js', '', k), longLine);
    await history;
    await page.waitForFunction(() => document.querySelectorAll('.container > .commit.focused_commit').length === 1);
    await check(1, [second]);
    // Its parent version, put before it.
    await page.keyboard.press('h');
    await page.waitForFunction(() => document.querySelectorAll('.container > .commit').length === 2);
    await check(2, [first, second]);

    const blame = nextReply(page, /^\/blame\//);
    await page.evaluate((k) => Project.state.switch_blame(k, '/min.js'), longLine);
    await blame;
    await page.waitForFunction(() => document.querySelectorAll('.container .blame_range').length > 0);
    await check(1, [second]);

    const comparison = nextReply(page, /^\/compare_files\//);
    await page.evaluate(([a, b]) => Project.state.switch_file_comp(a, '/min.js', b, '/min.js'), [minified, longLine]);
    await comparison;
    await page.waitForFunction(() => Array.from(document.querySelectorAll('#breadcrumb .breadcrumb_elem a')).pop().textContent === 'Compare file');
    await check(2, [first, second]);
  }));

  it('the "<" button stays clickable with a long message in its tooltip', () => withPage(async (p) => {
    const { page } = p;
    const { head } = run.fx.keys;
    const button = page.locator('.btn_returnpast').first();
    await button.hover();
    const at = await page.evaluate(() => {
      const b = document.querySelector('.btn_returnpast').getBoundingClientRect();
      const tip = document.querySelector('.vertical_cell .tooltip');
      const t = tip.getBoundingClientRect();
      const hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
      const overlaps = t.left < b.right && b.left < t.right && t.top < b.bottom && b.top < t.bottom;
      return { hit: hit && hit.classList.contains('btn_returnpast'), tip: tip.textContent, overlaps };
    });
    assert.ok(at.tip.includes(run.fx.longMessage), at.tip);
    assert.deepEqual([at.hit, at.overlaps], [true, false]);
    const reply = nextReply(page, new RegExp('^/commit/' + head + '$'));
    await button.click({ timeout: 2000 });
    await reply;
  }));
});
