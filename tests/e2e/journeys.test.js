// What a person does with the client, run against the real program on a
// fixture repository. Hostile names are everywhere in the fixture: every
// journey ends by checking that none of them ran as script.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { missing, startServer, openPage, openMinifiedPage, suiteWith, nextReply, sleep } = require('./support/harness');
const { makeFixture, hostile, manyMains, longPath } = require('./support/fixture');

const skip = missing();
const NULL = '0'.repeat(40);

async function press(page, key, re) {
  const reply = nextReply(page, re);
  await page.keyboard.press(key);
  return reply;
}

/** Presses "h" and waits until the commit key has its box and the focus. */
async function loadOlder(page, key) {
  await press(page, 'h', new RegExp('^/commit/' + key + '$'));
  await focusOn(page, key);
}

function focusOn(page, key) {
  return page.waitForFunction((k) => {
    const focused = document.querySelector('.focused_commit');
    return focused !== null && focused.id === k;
  }, key);
}

/** The file rows of the commit box whose id is key, by their paths. */
function rowPaths(page, key) {
  return page.evaluate((k) => {
    const box = Array.from(document.querySelectorAll('.container > *')).find((b) => b.id === k);
    return Array.from(box.querySelectorAll('.commit_content .commit_diff_symbol')).map((s) => s.getAttribute('data-file'));
  }, key);
}

function noScriptRan(page) {
  return page.evaluate(() => window.__x).then((x) => assert.equal(x, undefined, 'hostile text ran as script'));
}

/** Replaces the two openers that belong to the client's second half with recorders. */
function spyOpeners(page) {
  return page.evaluate(() => {
    window.__calls = [];
    Project.state.switch_file = function () { window.__calls.push(['file'].concat([].slice.call(arguments))); };
    Project.state.switch_blame = function () { window.__calls.push(['blame'].concat([].slice.call(arguments))); };
  });
}

const calls = (page) => page.evaluate(() => window.__calls);

const pathOf = (response) => new URL(response.url()).pathname;
const crumbsOf = (page) => page.$$eval('#breadcrumb .breadcrumb_elem a', (as) => as.map((a) => a.textContent));

describe('browser journeys', { skip: skip || false }, () => {
  const run = suiteWith(makeFixture);

  async function withPage(options, body) {
    const p = await openPage(run.browser, run.server, options);
    try {
      await body(p);
      await noScriptRan(p.page);
      p.assertClean();
    } finally {
      await p.close();
    }
  }

  async function openCommit(p, key) {
    const reply = nextReply(p.page, new RegExp('^/commit/' + key + '$'));
    await p.page.evaluate((k) => Project.state.switch_commit(k), key);
    await reply;
    await p.page.waitForFunction((k) => {
      const c = document.querySelector('.container');
      return c.children.length === 1 && c.children[0].id === k;
    }, key);
  }

  it('1. the working directory opens against HEAD', () => withPage({}, async (p) => {
    const { page } = p;
    await page.waitForFunction(() => document.querySelector('.branch_list'));
    assert.deepEqual(await page.$$eval('#breadcrumb .breadcrumb_elem a', (as) => as.map((a) => a.textContent)), ['HEAD']);
    assert.equal(await page.locator('.commit.focused_commit').count(), 1);
    assert.equal(await page.locator('.commit .id.branch_widget').textContent(), 'Working directory');
    assert.equal(await page.locator('.more_info').count(), 0);

    const changed = run.fx.git(['diff', '--name-only', 'HEAD']).split('\n');
    const untracked = run.fx.git(['ls-files', '--others', '--exclude-standard']).split('\n');
    const rows = await rowPaths(page, 'Working directory');
    assert.deepEqual([...rows].sort(), [...changed, ...untracked].map((f) => '/' + f).sort());
    assert.ok(!rows.includes('/debug.log'));
    // The working copy has no commit to blame.
    await page.locator('.container .file_modification').first().hover();
    assert.equal(await page.locator('.container .blame_button').count(), 0);

    assert.equal(await page.locator('.btn_returnpast').count(), 1);
    assert.equal(p.count(/^\/branches_list$/), 1);
    assert.equal(p.count(/composed\.js$/), 0);
  }));

  it('2. "h" and "<" load older commits; the root ends in an error; a merge offers both parents', () => withPage({}, async (p) => {
    const { page } = p;
    const { head, merge, hostileAdded, second, root, feature } = run.fx.keys;

    // The reply is held back so that a second "h" meets the request under way.
    let release;
    const held = new Promise((r) => { release = r; });
    await page.route('**/commit/' + head, async (route) => { await held; await route.continue(); });
    const reply = nextReply(page, new RegExp('^/commit/' + head + '$'));
    await page.keyboard.press('h');
    await page.keyboard.press('h');
    await sleep(200);
    assert.equal(p.count(/^\/commit\//), 1);
    release();
    await reply;
    await page.waitForFunction((k) => document.querySelector('.container').firstElementChild.id === k, head);
    assert.equal(await page.locator('.focused_commit').getAttribute('id'), head);
    await page.unroute('**/commit/' + head);

    await loadOlder(page, merge);
    const tips = await page.$$eval('.return_past_container .tooltip', (ts) => ts.map((t) => t.textContent.trimEnd()));
    assert.deepEqual(tips, [hostileAdded + ' : Hostile names', feature + ' : Feature work']);

    // The second "<" follows the second parent.
    const secondParent = nextReply(page, new RegExp('^/commit/' + feature + '$'));
    await page.locator('.btn_returnpast').nth(1).click();
    await secondParent;
    await focusOn(page, feature);

    // The first "<" then goes on from the oldest box, down to the root.
    const parentOfFeature = nextReply(page, new RegExp('^/commit/' + second + '$'));
    await page.locator('.btn_returnpast').first().click();
    await parentOfFeature;
    await focusOn(page, second);
    await loadOlder(page, root);

    await press(page, 'h', new RegExp('^/commit/' + NULL + '$'));
    await page.waitForFunction(() => document.querySelector('.message_carret').textContent !== '');
    assert.equal(await page.locator('.focused_commit').count(), 1);
    assert.equal(await page.locator('.focused_commit').getAttribute('id'), root);
  }));

  it('3. file rows show numbered blocks, gaps, marked characters and binary changes', () => withPage({}, async (p) => {
    const { page } = p;
    await openCommit(p, run.fx.keys.second);
    const row = (name) => page.locator('.file_modification').filter({ has: page.locator(`[data-file="${name}"]`) });

    const main = row('/src/main.c');
    const numbers = (await main.locator('.line_number_column').textContent()).split('\n').filter(Boolean);
    assert.deepEqual(numbers, ['1', '2', '3', '3', '4', '5', '6', '...', '22', '23', '24', '25', '25', '26', '27', '28']);
    const lines = (await main.locator('.syntax_highlighted').textContent()).split('\n').filter(Boolean);
    assert.equal(lines.length, numbers.length);
    assert.equal(lines[7], '...');
    assert.equal(lines[2], 'line 3');
    assert.equal(lines[3], 'line three changed');
    assert.equal(await main.locator('.diff_deletion').first().evaluate((e) => getComputedStyle(e).backgroundColor), 'rgb(85, 68, 68)');
    assert.equal(await main.locator('.diff_addition').first().evaluate((e) => getComputedStyle(e).backgroundColor), 'rgb(68, 85, 68)');

    // The changed characters come after an emoji, which takes two units in
    // the page's strings and one character in the server's count.
    const emoji = row('/emoji.txt');
    assert.deepEqual(await emoji.locator('.diff_deletion .sub').allTextContents(), ['b']);
    assert.deepEqual(await emoji.locator('.diff_addition .sub').allTextContents(), ['X']);

    const binary = row('/img.bin');
    assert.match(await binary.textContent(), /Binary file modification/);
    assert.equal(await binary.locator('.blame_button').count(), 0);
    assert.equal(await binary.locator('.syntax_line_number').count(), 0);
  }));

  it('4. a hostile commit shows its texts literally and hands over exact paths', () => withPage({}, async (p) => {
    const { page } = p;
    await openCommit(p, run.fx.keys.head);
    await spyOpeners(page);
    const box = page.locator('.commit.focused_commit');

    assert.equal(await box.locator('h4').textContent(), '<img src=x onerror=window.__x=1>');
    assert.equal((await box.locator('h4').getAttribute('title')).trimEnd(), hostile.message.trimEnd());
    const rest = box.locator('.commitmsg p');
    assert.equal(await rest.textContent(), '<style><style/><img src=x onerror=window.__x=2>&lt;b&gt;');
    assert.equal(await rest.locator(':scope > :not(br)').count(), 0);
    assert.ok(await rest.locator(':scope > br').count() >= 2);
    assert.equal(await box.locator('.author').textContent(), hostile.author);

    const expected = hostile.files.map((f) => '/' + f).sort();
    assert.deepEqual([...(await rowPaths(page, run.fx.keys.head))].sort(), expected);
    const shown = await box.locator('.commit_content .file_widget').evaluateAll((ws) => ws.map((w) => w.firstChild.textContent));
    assert.deepEqual([...shown].sort(), expected);

    const symbols = box.locator('.file_modification > .commit_diff_symbol');
    const blames = box.locator('.file_modification > .blame_button');
    const count = await symbols.count();
    for (let i = 0; i < count; i++) {
      await symbols.nth(i).click();
      await symbols.nth(i).hover();
      await blames.nth(i).click();
    }
    await page.keyboard.press('j');
    await page.keyboard.press('Enter');

    const order = await rowPaths(page, run.fx.keys.head);
    const want = [];
    for (const name of order) {
      want.push(['file', name, await symbols.nth(want.length / 2).getAttribute('data-hash'), run.fx.keys.head]);
      want.push(['blame', run.fx.keys.head, name]);
    }
    want.push(['file', order[1], await symbols.nth(1).getAttribute('data-hash'), run.fx.keys.head]);
    assert.deepEqual(await calls(page), want);
  }));

  it('5. the view toggle switches to compact boxes and back without a request', () => withPage({}, async (p) => {
    const { page } = p;
    await loadOlder(page, run.fx.keys.head);
    const before = p.requests.length;

    await page.locator('.btn_toggleview').click();
    assert.equal(await page.locator('.btn_toggleview').innerText(), '\u25b2\n\u25bc');
    assert.equal(await page.locator('.container > .commit_compact').count(), 2);
    const heading = page.locator('.commit_compact').filter({ has: page.locator(`[id="${run.fx.keys.head}"]`) }).or(page.locator(`.commit_compact[id="${run.fx.keys.head}"]`)).locator('h4');
    assert.equal((await heading.innerText()).trimEnd(), hostile.message.trimEnd());

    await page.locator('.btn_toggleview').click();
    assert.equal(await page.locator('.btn_toggleview').innerText(), '\u25bc\n\u25b2');
    assert.equal(await page.locator('.container > .commit').count(), 2);
    assert.equal(await page.locator('.focused_commit').getAttribute('id'), run.fx.keys.head);
    assert.equal(p.requests.length, before);
  }));

  it('6. "Commit files" shows the tree with each file marked by its change', () => withPage({}, async (p) => {
    const { page } = p;
    const key = run.fx.keys.head;
    await openCommit(p, key);
    const tree = nextReply(page, new RegExp('^/ask_commit_tree/' + key + '$'));
    await page.locator('.more_info').click();
    await tree;
    await page.waitForFunction(() => document.querySelector('.btn_indicator').textContent === '\u25b2');
    assert.equal(p.count(/^\/ask_commit_tree\//), 1);

    const kinds = {};
    const statuses = run.fx.git(['diff-tree', '-r', '-z', '--no-commit-id', '--name-status', key]).split('\0').filter(Boolean);
    for (let i = 0; i < statuses.length; i += 2) {
      kinds['/' + statuses[i + 1]] = { M: 'modification', A: 'addition', D: 'deletion' }[statuses[i]];
    }
    // Folders start closed and open on a click.
    const folder = page.locator('.commit_tree .tree_node').filter({ hasText: 'src' }).first();
    assert.equal(await folder.locator('.button').first().textContent(), '\u25bc');
    await folder.locator('.node_name').first().click();
    assert.equal(await folder.locator('.button').first().textContent(), '\u25b2');
    assert.ok(await folder.locator('.children').first().isVisible());

    // A folder's rows are there once it is open: open them all, the
    // folders inside too, and every file of the commit shows with its mark.
    const closedFolders = () => page.evaluate(() => {
      const closed = [...document.querySelectorAll('.commit_tree .tree_node > .children')].filter((c) => c.style.display === 'none');
      for (const c of closed) c.previousElementSibling.click();
      return closed.length;
    });
    for (let i = 0; i < 20 && await closedFolders(); i++);
    const files = run.fx.git(['ls-tree', '-r', '--name-only', '-z', key]).split('\0').filter(Boolean);
    const leaves = await page.$$eval('.commit_tree .commit_diff_symbol', (ss) => ss.map((s) => [s.getAttribute('data-file'), s.parentElement.className]));
    assert.deepEqual(leaves.map(([f]) => f).sort(), files.map((f) => '/' + f).sort());
    for (const [file, cls] of leaves) assert.equal(cls, 'tree_' + (kinds[file] || 'neutral'), file);

    const modified = page.locator('.commit_tree > .tree_modification').first();
    await modified.hover();
    assert.ok(await modified.locator('.blame_button').isVisible());
    const neutral = page.locator('.commit_tree > .tree_neutral').first();
    await neutral.hover();
    assert.ok(await neutral.locator('.blame_button').isVisible());

    await page.locator('.more_info').click();
    assert.equal(await page.locator('.btn_indicator').textContent(), '\u25bc');
    assert.equal(p.count(/^\/ask_commit_tree\//), 1);
  }));

  it('6a. a commit of many files draws its rows and their lines as the window nears them; keys reach any row', () => withPage({}, async (p) => {
    const { page } = p;
    const key = 'c'.repeat(40);
    await page.evaluate((k) => {
      const changes = [];
      for (let i = 0; i < 300; i++) {
        changes.push({ kind: 'modification', name: '/many/f' + i + '.txt', hash: 'h' + i, binary: false,
          diff: [{ way: '+', orig_idx: 0, dest_idx: 0, size: 5, data: ['a', 'b', 'c', 'd', 'row ' + i], sub: [] }] });
      }
      Project.state.clear_display();
      Project.state.start_commit({ key: k, timestamp: 0, author: 'a', message: 'many', parents_sha: [], file_changes: changes });
    }, key);
    const rows = () => page.locator('.container .commit_content > tr');
    const lines = (i) => rows().nth(i).locator('.syntax_line_number').count();
    await sleep(300);
    assert.ok(await rows().count() < 300);
    assert.equal(await lines(0), 5);

    // The focus moves to rows not drawn yet: they are there at once, lines too.
    const focused = await page.evaluate(() => {
      for (let i = 0; i < 200; i++) Project.state.send_state_message({ action: Project.GuiMessage.MOVE_DOWN });
      const row = document.querySelector('.container .focused_diff');
      return [row.querySelector('.path').textContent, row.querySelectorAll('.syntax_line_number').length];
    });
    assert.deepEqual(focused, ['/many/f200.txt', 5]);

    // Scrolled to the end, every row is there with its lines, in order.
    await page.waitForFunction(() => {
      window.scrollTo(window.scrollX, document.documentElement.scrollHeight);
      const all = document.querySelectorAll('.container .commit_content > tr');
      return all.length === 300 && all[299].querySelectorAll('.syntax_line_number').length === 5;
    }, null, { polling: 100 });
    assert.match(await rows().nth(299).locator('.syntax_highlighted').textContent(), /row 299/);
    const paths = await rows().locator('.path').allTextContents();
    assert.deepEqual(paths, Array.from({ length: 300 }, (_, i) => '/many/f' + i + '.txt'));
  }));

  it('6b. added tree entries never show their Blame control', () => withPage({}, async (p) => {
    const { page } = p;
    await openCommit(p, run.fx.keys.hostileAdded);
    const tree = nextReply(page, /^\/ask_commit_tree\//);
    await page.locator('.more_info').click();
    await tree;
    const added = page.locator('.commit_tree > .tree_addition').first();
    await added.hover();
    assert.equal(await added.locator('.blame_button').isVisible(), false);
  }));

  it('7. the file search lists at most ten matches of the oldest box and opens the chosen one', () => withPage({}, async (p) => {
    const { page } = p;
    await loadOlder(page, run.fx.keys.head);
    await spyOpeners(page);
    const box = page.locator('.command_line_file');
    const input = box.locator('input');
    const entries = box.locator('.file_search_result');
    const focusedEntry = () => box.locator('.file_search_result.focused_commit').textContent();

    const tree = nextReply(page, /^\/ask_commit_tree\//);
    await page.keyboard.press('s');
    assert.ok(await box.isVisible());
    await page.keyboard.type('MAIN');
    await tree;
    await page.waitForFunction(() => document.querySelectorAll('.file_search_result').length > 0);
    assert.equal(await entries.count(), 10);
    const matching = ['src/main.c', ...manyMains].map((f) => '/' + f);
    assert.ok(matching.length > 10);
    const listed = await entries.evaluateAll((es) => es.map((e) => e.querySelector('.path').textContent));
    assert.ok(listed.every((f) => matching.includes(f)));
    assert.equal(await box.locator('.focused_commit').count(), 1);
    assert.equal(await focusedEntry(), await entries.first().textContent());

    await page.keyboard.press('ArrowDown');
    assert.equal(await focusedEntry(), await entries.nth(1).textContent());
    for (let i = 0; i < 15; i++) await page.keyboard.press('ArrowDown');
    assert.equal(await focusedEntry(), await entries.nth(9).textContent());

    const listBefore = await box.locator('.match_list').innerHTML();
    await page.keyboard.type('(');
    assert.equal(await box.locator('.match_list').innerHTML(), listBefore);

    const commitRequests = p.count(/^\/commit\//);
    await input.fill('');
    await page.keyboard.type('h');
    assert.equal(await input.inputValue(), 'h');
    assert.equal(p.count(/^\/commit\//), commitRequests);

    await page.keyboard.press('Escape');
    assert.equal(await box.isVisible(), false);

    await page.keyboard.press(':');
    assert.ok(await box.isVisible());
    await page.keyboard.type('src/main');
    await page.waitForFunction(() => document.querySelectorAll('.file_search_result').length === 1);
    await page.keyboard.press('Enter');
    assert.equal(await box.isVisible(), false);
    const [[what, file, , key]] = await calls(page);
    assert.deepEqual([what, file, key], ['file', '/src/main.c', run.fx.keys.head]);
    assert.equal(p.count(/^\/ask_commit_tree\//), 1);
  }));

  it('7b. keys typed while the tree is on its way send one tree request', () => withPage({}, async (p) => {
    const { page } = p;
    await loadOlder(page, run.fx.keys.head);
    let release;
    const held = new Promise((r) => { release = r; });
    await page.route('**/ask_commit_tree/**', async (route) => { await held; await route.continue(); });
    await page.keyboard.press('s');
    await page.keyboard.type('many/');
    await sleep(200);
    release();
    await page.waitForFunction(() => document.querySelectorAll('.file_search_result').length === 10);
    assert.equal(p.count(/^\/ask_commit_tree\//), 1);
    assert.equal(await page.locator('.commit_tree .tree_node').count() > 0, true);
    assert.equal(await page.locator('.commit_tree').first().isVisible(), false);
  }));

  it('7c. on the start page the file search looks in the tree of HEAD', () => withPage({}, async (p) => {
    const { page } = p;
    await page.waitForFunction(() => document.querySelectorAll('.container > .commit').length === 1);
    await spyOpeners(page);
    const tree = nextReply(page, /^\/ask_commit_tree\//);
    await page.keyboard.press('s');
    await page.keyboard.type('src/main');
    assert.equal(pathOf(await tree), '/ask_commit_tree/' + run.fx.keys.head);
    await page.waitForFunction(() => document.querySelectorAll('.file_search_result').length === 1);
    await page.keyboard.press('Enter');
    const [[what, file, , key]] = await calls(page);
    assert.deepEqual([what, file, key], ['file', '/src/main.c', run.fx.keys.head]);
    assert.equal(p.count(/^\/ask_commit_tree\//), 1);
    assert.equal(await page.locator('.message_carret').textContent(), '');
  }));

  it('7d. the file search cuts a long path inside its box; the tooltip holds it whole', () => withPage({}, async (p) => {
    const { page } = p;
    await page.waitForFunction(() => document.querySelectorAll('.container > .commit').length === 1);
    await page.keyboard.press('s');
    await page.keyboard.type('leaf_with');
    await page.waitForFunction(() => document.querySelectorAll('.file_search_result').length === 1);
    const g = await page.evaluate(() => {
      const box = document.querySelector('.command_line_file').getBoundingClientRect();
      const entry = document.querySelector('.file_search_result');
      const r = entry.getBoundingClientRect();
      // Just outside the box's right edge, level with the entry: nothing of it is drawn there.
      const beside = document.elementFromPoint(box.right + 4, r.top + r.height / 2);
      return {
        boxLeft: box.left, boxRight: box.right, left: r.left, right: r.right,
        cut: entry.scrollWidth > entry.clientWidth, outside: entry.contains(beside), title: entry.title,
      };
    });
    assert.ok(g.left >= g.boxLeft && g.right <= g.boxRight && g.cut && !g.outside, JSON.stringify(g));
    assert.equal(g.title, '/' + longPath);
  }));

  it('7e. a failed request keeps the view, its focus and the breadcrumb and shows why; the next view clears it', () => withPage({}, async (p) => {
    const { page } = p;
    const { head, root, feature } = run.fx.keys;
    await loadOlder(page, head);
    await page.keyboard.press('j');
    const state = () => page.evaluate(() => ({
      boxes: Array.from(document.querySelectorAll('.container > *')).map((b) => b.id),
      focus: document.querySelector('.focused_commit').id,
      row: document.querySelector('.focused_commit .focused_diff .commit_diff_symbol').getAttribute('data-file'),
      crumbs: Array.from(document.querySelectorAll('#breadcrumb a')).map((a) => a.textContent),
    }));
    const before = await state();
    const message = () => page.locator('.message_carret').textContent();
    async function fails(opener, args, text, re) {
      await page.evaluate(() => $('.message_carret').text(''));
      const asked = p.count(re);
      await page.evaluate(([f, a]) => Project.state[f].apply(Project.state, a), [opener, args]);
      await page.waitForFunction(() => document.querySelector('.message_carret').textContent !== '');
      assert.equal(p.count(re), asked + 1, opener);
      assert.equal(await message(), text, opener);
      assert.deepEqual(await state(), before, opener);
    }

    // Unknown revisions get the server's resolution message.
    await fails('switch_commit_comp', ['main', 'nosuchbranch'], "Can't resolve revision: nosuchbranch", /^\/compare_branches\//);
    await fails('switch_commit_comp', ['__WORKING_DIR__', 'nosuchbranch'], "Can't resolve revision: nosuchbranch", /^\/compare_branches\//);
    await fails('switch_blame', [head, '/img.bin'], "Can't perform blame on a binary file", /^\/blame\//);

    // A failed connection, on every way into another view.
    const cut = /\/(commit|ask_parent|blame|compare_branches|compare_files)\//;
    p.expected.failures.push(cut);
    await page.route(cut, (route) => route.abort());
    await fails('switch_commit', [root], 'Communication error with the server while fetching commit', /^\/commit\//);
    await fails('switch_file', ['/src/main.c', '', head], 'Communication error with the server while fetching file', /^\/ask_parent\//);
    await fails('switch_blame', [head, '/src/main.c'], 'Communication error with the server while fetching blame', /^\/blame\//);
    await fails('switch_commit_comp', ['main', 'feature/x'], 'Communication error with server while comparing branches', /^\/compare_branches\//);
    await fails('switch_file_comp', [head, '/README', feature, '/README'], 'Communication error with server while comparing files', /^\/compare_files\//);
    await page.unroute(cut);
    await page.keyboard.press('l');
    assert.equal(await page.locator('.focused_commit').getAttribute('id'), 'Working directory');

    // The next view that opens takes the message away; a bare "~" goes one parent back.
    const reply = nextReply(page, /^\/compare_branches\//);
    await page.evaluate(() => Project.state.switch_commit_comp('main~', 'main'));
    await reply;
    await page.waitForFunction(() => document.querySelector('.container h4') !== null);
    assert.equal(await page.locator('.container h4').textContent(), 'Comparing main~ and main');
    assert.equal(await message(), '');
    assert.equal(await page.locator('.message_carret').evaluate((m) => m.getBoundingClientRect().height), 0);
  }));

  it('7f. the breadcrumb keeps its current entry in sight and every entry within reach', () => withPage({}, async (p) => {
    const { page } = p;
    const { head, merge, hostileAdded, second, root, feature } = run.fx.keys;
    await page.setViewportSize({ width: 1400, height: 900 });
    const opened = [head, merge, hostileAdded, second, root, feature];
    for (const key of opened) await openCommit(p, key);
    assert.deepEqual(await crumbsOf(page), ['HEAD', ...opened]);
    const place = (n) => page.evaluate((i) => {
      const a = document.querySelectorAll('#breadcrumb a')[i];
      const r = a.getBoundingClientRect();
      const bar = document.getElementById('breadcrumb').getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return { left: r.left, right: r.right, bottom: bar.bottom, barLeft: bar.left, barRight: bar.right, hit: hit === a };
    }, n);
    const inSight = (g) => g.hit && g.left >= g.barLeft && g.right <= g.barRight && g.right <= 1400;
    const last = await place(6);
    assert.ok(inSight(last), JSON.stringify(last));
    // The bar stays inside the fixed top toolbar, above the page.
    assert.ok(last.bottom <= 112, JSON.stringify(last));
    for (let i = 0; i < 6; i++) await page.keyboard.press('Control+ArrowLeft');
    assert.equal(await page.locator('.container > .commit').getAttribute('id'), 'Working directory');
    assert.ok(inSight(await place(0)), JSON.stringify(await place(0)));
    // Every entry can be scrolled to and clicked.
    const before = p.count(/^\/commit\//);
    await page.locator('#breadcrumb a').nth(4).click();
    assert.equal(await page.locator('.container > .commit').getAttribute('id'), second);
    assert.equal(p.count(/^\/commit\//), before);
  }));

  it('8. "j" and "k" move among file rows; "0" and "$" move among boxes; Enter opens', () => withPage({}, async (p) => {
    const { page } = p;
    await loadOlder(page, run.fx.keys.head);
    await loadOlder(page, run.fx.keys.merge);
    await spyOpeners(page);
    const focusedRow = () => page.locator('.focused_commit .focused_diff .commit_diff_symbol').getAttribute('data-file');

    await page.keyboard.press('$');
    await page.keyboard.press('Shift+4');
    assert.equal(await page.locator('.focused_commit').count(), 1);
    assert.equal(await page.locator('.focused_commit').getAttribute('id'), 'Working directory');
    const wdRows = await rowPaths(page, 'Working directory');
    assert.equal(await focusedRow(), wdRows[0]);
    await page.keyboard.press('j');
    assert.equal(await focusedRow(), wdRows[1]);
    await page.keyboard.press('j');
    assert.equal(await focusedRow(), wdRows[1]);
    await page.keyboard.press('k');
    assert.equal(await focusedRow(), wdRows[0]);

    await page.keyboard.press('0');
    assert.equal(await page.locator('.focused_commit').count(), 1);
    assert.equal(await page.locator('.focused_commit').getAttribute('id'), run.fx.keys.merge);

    await page.keyboard.press('Enter');
    const mergeRows = await rowPaths(page, run.fx.keys.merge);
    const [[what, file, , key]] = await calls(page);
    assert.deepEqual([what, file, key], ['file', mergeRows[0], run.fx.keys.merge]);
  }));

  it('9. the breadcrumb goes back and forth without requests', () => withPage({}, async (p) => {
    const { page } = p;
    await openCommit(p, run.fx.keys.second);
    await openCommit(p, run.fx.keys.merge);
    const crumbs = () => page.$$eval('#breadcrumb .breadcrumb_elem a', (as) => as.map((a) => a.textContent));
    assert.deepEqual(await crumbs(), ['HEAD', run.fx.keys.second, run.fx.keys.merge]);
    const before = p.requests.length;

    await page.locator('#breadcrumb a').first().click();
    assert.equal(await page.locator('.container > .commit').getAttribute('id'), 'Working directory');
    assert.equal(await page.locator('.btn_returnpast').count(), 1);
    await page.keyboard.press('Control+ArrowRight');
    assert.equal(await page.locator('.container > .commit').getAttribute('id'), run.fx.keys.second);
    assert.equal(p.requests.length, before);

    await page.keyboard.press('Control+ArrowLeft');
    assert.equal(await page.locator('.container > .commit').getAttribute('id'), 'Working directory');
    await openCommit(p, run.fx.keys.root);
    assert.deepEqual(await crumbs(), ['HEAD', run.fx.keys.root]);
  }));

  it('10. the branch panel opens, groups and filters the branches', () => withPage({}, async (p) => {
    const { page } = p;
    const label = page.locator('.branch_list .toggler > div');
    await label.waitFor();
    assert.equal(await label.textContent(), '\u25bc Branches');
    // The rows are drawn when the panel first opens, not at load.
    assert.equal(await page.locator('.branch_list .global_branch').count(), 0);
    await page.locator('.branch_list .toggler').click();
    assert.equal(await label.textContent(), '\u25b2 Branches');
    const headings = await page.locator('.branch_list h4').allTextContents();
    assert.ok(headings.includes('local branches'), headings.join());
    // The remote's loose HEAD and its packed branches make one group.
    assert.equal(headings.filter((h) => h === 'origin branches').length, 1, headings.join());
    assert.equal(await page.locator('.branch_list .branch_widget').getByText('origin/main', { exact: true }).count(), 1);
    assert.ok(await page.locator('.branch_list .global_branch').filter({ hasText: hostile.branch }).isVisible());

    await page.locator('input[name="txtBranchFilter"]').type('FEAT');
    const visible = () => page.evaluate(() => $('.branch_list .global_branch:visible .branch_widget').map((i, e) => e.textContent).get());
    assert.deepEqual(await visible(), ['feature/x']);
    // "FEAT(" is no expression: the rows stay as they were.
    await page.locator('input[name="txtBranchFilter"]').press('(');
    assert.deepEqual(await visible(), ['feature/x']);
    await page.locator('input[name="txtBranchFilter"]').fill('');
    assert.equal((await visible()).length, await page.locator('.branch_list .global_branch').count());

    const main = run.fx.git(['rev-parse', 'main']);
    const reply = nextReply(page, new RegExp('^/commit/' + main + '$'));
    await page.locator('.branch_list .global_branch').filter({ has: page.locator('.branch_widget', { hasText: /^main$/ }) }).first().locator('.branch_switcher').click();
    await reply;
    await page.waitForFunction((k) => document.querySelector('.container > .commit').id === k, main);

    // "=>" on an annotated tag opens its commit, and the breadcrumb names that commit.
    const tagged = run.fx.git(['rev-parse', 'v1^{commit}']);
    await page.locator('.branch_list .global_branch').filter({ has: page.locator('.branch_widget', { hasText: /^v1$/ }) }).locator('.branch_switcher').click();
    await page.waitForFunction((k) => document.querySelector('.container > .commit').id === k, tagged);
    assert.deepEqual(await crumbsOf(page), ['HEAD', main, tagged]);
  }));

  it('11. chips dropped on both zones open a comparison', () => withPage({}, async (p) => {
    const { page } = p;
    await page.locator('.branch_list .toggler').click();
    const chip = (name) => page.locator('.branch_list .branch_widget').getByText(name, { exact: true }).first();
    const zoneA = page.locator('.global_compare_recipient_a');
    const zoneB = page.locator('.global_compare_recipient_b');

    await chip('main').dragTo(zoneA);
    const reply = nextReply(page, /^\/compare_branches\//);
    await chip('feature/x').dragTo(zoneB);
    const r = await reply;
    assert.equal(new URL(r.url()).pathname, '/compare_branches/main/feature%2Fx');
    await page.waitForFunction(() => document.querySelectorAll('.container > .commit').length === 1);
    const crumbs = await page.$$eval('#breadcrumb .breadcrumb_elem a', (as) => as.map((a) => a.textContent));
    assert.equal(crumbs[crumbs.length - 1], 'Compare commit');
    assert.equal(await page.locator('.container h4').textContent(), 'Comparing main and feature/x');
    // Labelled with its two revisions; its rows offer no Blame, having no commit of their own.
    assert.equal(await page.locator('.container .id.branch_widget').textContent(), 'main \u2192 feature/x');
    await page.locator('.container .commit_content td > div').first().hover();
    assert.equal(await page.locator('.container .blame_button').count(), 0);

    const hostileReply = nextReply(page, /^\/compare_branches\//);
    await chip(hostile.branch).dragTo(zoneA);
    const h = await hostileReply;
    const pieces = new URL(h.url()).pathname.split('/');
    assert.deepEqual(pieces.map(decodeURIComponent), ['', 'compare_branches', hostile.branch, 'feature/x']);
    await page.waitForFunction(() => document.querySelector('.container h4'));
    assert.match(await page.locator('.container h4').textContent(), /x"'<svg\/onload=window.__x=3>/);

    // A file chip beside a commit chip is refused.
    await page.locator('#breadcrumb a').first().click();
    await page.locator('.container .commit_content .file_widget').first().dragTo(zoneB);
    assert.equal(await page.locator('.message_carret').textContent(), "Can't compare file and commit");
  }));

  it('11b. the working-directory chip compares as the working directory; the comparison has no older version', () => withPage({}, async (p) => {
    const { page } = p;
    await page.locator('.branch_list .toggler').click();
    await page.locator('.container .commit .id.branch_widget').dragTo(page.locator('.global_compare_recipient_a'));
    const reply = nextReply(page, /^\/compare_branches\//);
    await page.locator('.branch_list .branch_widget').getByText('main', { exact: true }).first().dragTo(page.locator('.global_compare_recipient_b'));
    assert.equal(new URL((await reply).url()).pathname, '/compare_branches/__WORKING_DIR__/main');
    await page.waitForFunction(() => document.querySelectorAll('.container > .commit').length === 1);
    assert.equal(await page.locator('.container .id.branch_widget').textContent(), 'Working directory \u2192 main');
    assert.equal(await page.locator('.container .more_info').count(), 0);
    await page.locator('.btn_returnpast').first().click();
    assert.equal(await page.locator('.message_carret').textContent(), 'Does not exist in this mode');
  }));

  it('the context size never goes below 0; in the full view a change only updates its box', () => withPage({}, async (p) => {
    const { page } = p;
    const box = page.locator('.context_size textarea');
    const minus = page.locator('.context_size button', { hasText: '-' });
    const plus = page.locator('.context_size button', { hasText: '+' });
    await page.evaluate(() => $('.context_size').show());
    const rows = await page.locator('.container .syntax_line_number').evaluateAll((ns) => ns.map((n) => n.textContent));
    for (let i = 0; i < 4; i++) await minus.click();
    assert.equal(await box.inputValue(), '0');
    assert.equal(await page.evaluate(() => Project.state.active_context_size()), 0);
    for (let i = 0; i < 3; i++) await plus.click();
    assert.equal(await box.inputValue(), '3');
    assert.deepEqual(await page.locator('.container .syntax_line_number').evaluateAll((ns) => ns.map((n) => n.textContent)), rows);
  }));

  it('12. a reply that comes after another view opened draws nothing into it', () => withPage({}, async (p) => {
    const { page } = p;
    let release;
    const held = new Promise((r) => { release = r; });
    await page.route('**/commit/' + run.fx.keys.head, async (route) => { await held; await route.continue(); });
    const late = nextReply(page, new RegExp('^/commit/' + run.fx.keys.head + '$'));
    await page.keyboard.press('h');
    await sleep(100);
    await openCommit(p, run.fx.keys.feature);
    release();
    await late;
    await sleep(300);
    assert.deepEqual(await page.$$eval('.container > *', (bs) => bs.map((b) => b.id)), [run.fx.keys.feature]);
    assert.equal(await page.locator('.focused_commit').getAttribute('id'), run.fx.keys.feature);

    // The late box is kept: going back shows it without a new request.
    const before = p.count(/^\/commit\//);
    await page.locator('#breadcrumb a').first().click();
    assert.deepEqual(await page.$$eval('.container > *', (bs) => bs.map((b) => b.id)), [run.fx.keys.head, 'Working directory']);
    assert.equal(p.count(/^\/commit\//), before);
  }));

  it('13. the help lists every shortcut; closing the page tells the server', () => withPage({}, async (p) => {
    const { page } = p;
    await page.locator('.keyboard_shower').hover();
    const rows = page.locator('.hotkey_list tr');
    await rows.first().waitFor();
    const comments = await page.$$eval('.hotkey_list tr', (trs) => trs.map((tr) => tr.cells[1].textContent));
    assert.deepEqual(comments, [
      'Move selection left', 'Move selection down', 'Move selection up', 'Move selection right',
      'Move selection to the first element', 'Move selection to the last element',
      'Jump to selected element, or validate command line', 'Open the command line mode',
      'Close command line mode', 'Go to previous breadcrumb', 'Go to next breadcrumb',
      'Set as left for comparison', 'Set as right for comparison', 'Go to file blame',
    ]);
    assert.deepEqual(await rows.nth(1).locator('.shortcut_key').allTextContents(), ['j', 'down']);
    await page.mouse.move(800, 900);
    assert.equal(await page.locator('.hotkey_list').isVisible(), false);

    // The page says it leaves; a quiet server logs nothing of it.
    p.expected.failures.push(/^\/quit$/);
    const logged = run.server.output().length;
    await page.goto('about:blank');
    await sleep(500);
    assert.equal(run.server.output().slice(logged), '');
  }));

  it('13a. a page that leaves tells the server, which logs it as a request, not an error', async () => {
    const server = await startServer(run.fx.dir, [], undefined, { quiet: false });
    try {
      const p = await openPage(run.browser, server);
      await p.page.waitForFunction(() => document.querySelector('.branch_list'));
      p.expected.failures.push(/^\/quit$/);
      await p.page.goto('about:blank');
      for (let i = 0; i < 50 && !server.output().includes('GET /quit'); i++) await sleep(50);
      assert.match(server.output(), /GET \/quit\n {2}Accept: .*\n {2}Status: 500/);
      assert.doesNotMatch(server.output(), /\[Error\]/);
      p.assertClean();
      await p.close();
    } finally {
      await server.stop();
    }
  });

  it('14. a page loading the minified script in place of the two works the same', async () => {
    const p = await openMinifiedPage(run.browser, run.fx.dir);
    try {
      const { page: pg } = p;
      await pg.waitForFunction(() => document.querySelector('.branch_list'));
      assert.deepEqual(await pg.$$eval('#breadcrumb .breadcrumb_elem a', (as) => as.map((a) => a.textContent)), ['HEAD']);
      assert.equal(await pg.locator('.commit.focused_commit').count(), 1);
      assert.equal(await pg.locator('.commit .id.branch_widget').textContent(), 'Working directory');
      assert.equal(await pg.locator('.more_info').count(), 0);
      assert.equal(await pg.locator('.btn_returnpast').count(), 1);
      assert.equal(p.count(/composed\.js$/), 1);
      assert.equal(p.count(/kelvora\.js$|hilitra\.js$/), 0);
      await loadOlder(pg, run.fx.keys.head);
      await noScriptRan(pg);
      p.assertClean();
    } finally {
      await p.close();
    }
  });

  it('paths and messages with empty lines reach the page and the openers whole', () => withPage({}, async (p) => {
    const { page } = p;
    await spyOpeners(page);
    const name = '/a\n\nb\\"\'.c';
    const key = '1'.repeat(40);
    const got = await page.evaluate(([n, k]) => {
      const change = { kind: 'modification', name: n, hash: 'h', binary: false, diff: [] };
      const box = new Commit(k, { timestamp: 0, author: 'a', message: 'x\n\n\ny', parents_sha: [], file_changes: [change] }, true);
      const node = box.create_dom();
      document.body.appendChild(node);
      box.render_full();
      const row = box.diff_nodes[0];
      row.querySelector('.commit_diff_symbol').click();
      return [row.querySelector('.path').textContent, node.querySelector('h4').getAttribute('title')];
    }, [name, key]);
    assert.deepEqual(got, [name, 'x\n\n\ny']);
    assert.deepEqual(await calls(page), [['file', name, 'h', key]]);
  }));

  it('the plain highlighter wraps exactly the ranged characters and counts lines', () => withPage({}, async (p) => {
    // Each case: the line, its ranges, and the runs it gives ("sub:" marks a run in a range).
    const table = [
      ['    return x;', [{ beg: 6, end: 9 }], ['    re', 'sub:tur', 'n x;']],
      ['int foo(bar) /* c */', [{ beg: 0, end: 2 }, { beg: 5, end: 20 }], ['sub:in', 't f', 'sub:oo(bar) /* c */']],
      ['abc', [], ['abc']],
      ['', [{ beg: 0, end: 3 }], []],
      // Ranges out of order, reversed or empty mark what they cover and never hang.
      ['abcdef', [{ beg: 4, end: 5 }, { beg: 1, end: 2 }, { beg: 3, end: 3 }], ['abcd', 'sub:e', 'f']],
      ['abcdef', [{ beg: 4, end: 2 }], ['abcd', 'ef']],
    ];
    const got = await p.page.evaluate((t) => t.map(([line, ranges]) => {
      // A name no language claims: the plain highlighter.
      const h = Hilitra.from_filename(false, 'x.txt');
      h.setPositionHighlight(ranges);
      const nodes = h.colorLine(line);
      h.setPositionHighlight([]);
      return nodes.map((n) => (n.nodeType === 3 ? '' : n.className + ':') + n.textContent);
    }), table);
    assert.deepEqual(got, table.map(([, , runs]) => runs));

    const numbers = await p.page.evaluate(() => {
      const h = Hilitra.empty_highlighter(true);
      h.set_current_line_number(10);
      const first = h.colorLine('x')[0];
      const long = 'y'.repeat(1000005);
      h.setPositionHighlight([{ beg: 2, end: 3 }]);
      const rest = h.colorLine(long);
      h.setPositionHighlight([]);
      return [first.className, first.textContent, h.current_line, rest.map((n) => n.textContent.length)];
    });
    assert.deepEqual(numbers, ['syntax_line_number', '10', 12, [2, 2, 1, 1000002]]);
  }));

  it('request paths: one piece per path segment, dash-only pieces survive', () => withPage({}, async (p) => {
    const table = [
      ['segs', '/src/a.c', 'src/a.c'],
      ['segs', 'src/a.c', 'src/a.c'],
      ['segs', 'src/a#b c?.c', 'src/a%23b%20c%3F.c'],
      ['segs', '--/-', '---/--'],
      ['segs', "x'+(window.__x=1)+'.c", "x'%2B(window.__x%3D1)%2B'.c"],
      ['enc', 'feature/x', 'feature%2Fx'],
      ['enc', 'Working directory', 'Working%20directory'],
      ['enc', '-', '--'],
      ['enc', '', '-'],
    ];
    const got = await p.page.evaluate((t) => t.map(([f, x]) => request_path[f](x)), table);
    assert.deepEqual(got, table.map(([, , want]) => want));
  }));
});

describe('a start that fails', { skip: skip || false }, () => {
  const run = suiteWith(makeFixture, ['blame', 'no-such-file.txt']);

  it('13b. shows the error in an alert and leaves the keys inert', async () => {
    const p = await openPage(run.browser, run.server, {
      beforeLoad: async (page, expected) => { expected.dialogs.push(/^Error /); },
    });
    try {
      const { page } = p;
      assert.equal(p.dialogs.length, 1);
      assert.match(p.dialogs[0], /^Error /);
      for (const key of ['h', 'j', 'l', '0', 's', 'Enter', 'Control+ArrowLeft']) await page.keyboard.press(key);
      await sleep(200);
      assert.equal(p.count(/^\/commit\//), 0);
      assert.equal(await page.locator('.container > *').count(), 0);
      p.assertClean();
    } finally {
      await p.close();
    }
  });
});

describe('starts in compare mode', { skip: skip || false }, () => {
  const run = suiteWith(makeFixture, null);

  it('names the comparison in the breadcrumb and on its box; an unknown revision is told, not a blank page', async () => {
    for (const [args, check] of [
      [['compare', 'main', 'feature/x'], async (p) => {
        await p.page.locator('.container > .commit').waitFor();
        assert.deepEqual(await crumbsOf(p.page), ['Compare commit']);
        assert.equal(await p.page.locator('.container .id.branch_widget').textContent(), 'main \u2192 feature/x');
        assert.equal(await p.page.locator('.container h4').textContent(), 'Comparing main and feature/x');
        assert.equal(p.dialogs.length, 0);
      }],
      [['compare', 'HEAD~1', '@'], async (p) => {
        await p.page.locator('.container > .commit').waitFor();
        assert.equal(await p.page.locator('.container .id.branch_widget').textContent(), 'HEAD~1 \u2192 @');
        assert.equal(await p.page.locator('.container h4').textContent(), 'Comparing HEAD~1 and @');
        assert.ok((await p.page.locator('.container .commit_content .file_widget').count()) > 0);
        assert.equal(p.dialogs.length, 0);
      }],
      [['compare', 'v1', 'nosuchbranch'], async (p) => {
        assert.deepEqual(p.dialogs, ["Error Can't resolve revision: nosuchbranch"]);
        assert.equal(await p.page.locator('.container > *').count(), 0);
      }],
    ]) {
      const server = await startServer(run.fx.dir, args);
      const p = await openPage(run.browser, server, {
        beforeLoad: async (page, expected) => { expected.dialogs.push(/^Error /); },
      });
      try {
        await check(p);
        p.assertClean();
      } finally {
        await p.close();
        await server.stop();
      }
    }
  });
});
