// What a user meets beside the main roads: keys that cannot act where they
// are pressed say why, a comparison's box names what it compares and its
// chip is no revision to drop, and the file search lists the files whose
// names match first.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { missing, withOpenPage, suiteWith, nextReply } = require('./support/harness');
const { makeFixture } = require('./support/fixture');

const skip = missing();

const blameText = "b blames a file version: open a file's history first (Enter on a file row), or use a row's Blame button";
const pickText = "1 and 2 pick file versions in a file's history: to compare commits, drag their keys into the Compare boxes";

describe('keys, comparison boxes and the file search', { skip: skip || false }, () => {
  const run = suiteWith(makeFixture);

  const withPage = (body) => withOpenPage(run, body);

  const message = (page) => page.locator('.message_carret').textContent();

  /** Presses key and waits for the message line to say something. */
  async function pressFor(page, key) {
    await page.evaluate(() => $('.message_carret').text(''));
    await page.keyboard.press(key);
    await page.waitForFunction(() => document.querySelector('.message_carret').textContent !== '');
    return message(page);
  }

  async function openFile(page, file, key) {
    const reply = nextReply(page, /^\/ask_parent\//);
    await page.evaluate(([f, k]) => Project.state.switch_file(f, '', k), [file, key]);
    await reply;
    await page.waitForFunction((f) => {
      const crumbs = document.querySelectorAll('#breadcrumb .breadcrumb_elem a');
      return crumbs.length && crumbs[crumbs.length - 1].textContent === f;
    }, file);
  }

  it('b, 1 and 2 say in the message line why they cannot act where they are pressed', () => withPage(async (p) => {
    const { page } = p;
    // A commit box has no file version to blame or pick.
    assert.equal(await pressFor(page, '1'), pickText);
    assert.equal(await pressFor(page, '2'), pickText);
    assert.equal(await pressFor(page, 'b'), blameText);
    // A file's history at its working-copy version, then at a binary version.
    await openFile(page, '/src/main.c', 'Working directory');
    assert.equal(await pressFor(page, 'b'),
      "Can't blame the working directory: move to a committed version (h) and press b there");
    await openFile(page, '/img.bin', run.fx.keys.head);
    assert.equal(await pressFor(page, 'b'), "Can't perform blame on a binary file");
    // A blame has no versions to pick.
    const blame = nextReply(page, /^\/blame\//);
    await page.evaluate(([k, f]) => Project.state.switch_blame(k, f), [run.fx.keys.head, '/src/main.c']);
    await blame;
    await page.waitForFunction(() => document.querySelector('.blame_range'));
    assert.equal(await pressFor(page, '1'), pickText);
  }));

  it('a comparison box names its two revisions, and its chip is no revision to drop', () => withPage(async (p) => {
    const { page } = p;
    await page.locator('.branch_list .toggler').click();
    const branch = (name) => page.locator('.branch_list .branch_widget').getByText(name, { exact: true }).first();
    const zoneA = page.locator('.global_compare_recipient_a');
    const zoneB = page.locator('.global_compare_recipient_b');
    const header = page.locator('.container .commitmsg').first();

    for (const [dragA, names, shown] of [
      [() => branch('main').dragTo(zoneA), ['main', 'feature/x'], 'From main to feature/x'],
      [() => page.locator('.container .commit .id.branch_widget').dragTo(zoneA), ['__WORKING_DIR__', 'feature/x'],
        'From Working directory to feature/x'],
    ]) {
      await page.locator('#breadcrumb a').first().click();
      await page.waitForFunction(() => document.querySelector('.container > .commit').id === 'Working directory');
      await dragA();
      const reply = nextReply(page, /^\/compare_branches\//);
      await branch('feature/x').dragTo(zoneB);
      assert.deepEqual((new URL((await reply).url())).pathname.split('/').slice(2).map(decodeURIComponent), names);
      await page.waitForFunction(() => document.querySelector('#breadcrumb .breadcrumb_elem:last-child a').textContent === 'Compare commit');
      assert.equal(await header.locator('.time').textContent(), shown);
      const text = await header.textContent();
      assert.doesNotMatch(text, /1970|Author/);

      // Dragged onto a Compare box, the comparison's chip starts no request.
      const asked = p.count(/^\/compare_branches\//);
      await page.locator('.container .id.branch_widget').dragTo(zoneA);
      await page.locator('.container .id.branch_widget').dragTo(zoneB);
      assert.equal(p.count(/^\/compare_branches\//), asked);
      assert.equal(await zoneB.locator('.branch_widget').textContent(), 'feature/x');
    }
  }));

  it('the file search lists matches in the file name first, then shorter paths first', () => withPage(async (p) => {
    const { page } = p;
    const tracked = run.fx.git(['ls-tree', '-r', '-z', '--name-only', 'HEAD']).split('\0').filter(Boolean).map((f) => '/' + f);
    const expected = (text) => {
      const re = new RegExp(text, 'i');
      return tracked
        .map((f, order) => ({ f, order, inName: re.test(f.substring(f.lastIndexOf('/') + 1)) ? 0 : 1 }))
        .filter((m) => re.test(m.f))
        .sort((a, b) => a.inName - b.inName || a.f.length - b.f.length || a.order - b.order)
        .map((m) => m.f)
        .slice(0, 10);
    };
    const listed = () => page.locator('.command_line_file .file_search_result .path').evaluateAll((es) => es.map((e) => e.textContent));

    await page.keyboard.press('s');
    for (const text of ['main', 's', 'a']) {
      await page.locator('.command_line_file input').fill('');
      await page.keyboard.type(text);
      const want = expected(text);
      await page.waitForFunction((w) => {
        const shown = Array.from(document.querySelectorAll('.command_line_file .file_search_result .path'));
        return JSON.stringify(shown.map((e) => e.textContent)) === JSON.stringify(w);
      }, want).catch(() => {});
      assert.deepEqual(await listed(), want, text);
    }
    // "main": src/main.c before the longer many/main_NN.txt, which tree order lists first.
    assert.equal(expected('main')[0], '/src/main.c');
    // "s": src/main.c matches only in its folder, so the names holding an "s" come first.
    const s = expected('s');
    assert.ok(s.includes('/src/main.c') && s.indexOf('/src/main.c') > 0, JSON.stringify(s));
  }));
});
