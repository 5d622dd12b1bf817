// The file views: versions of one file side by side, their lines kept
// level, blame, file comparison and the highlighter in the page, run
// against the real program on a fixture made for them.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { missing, startServer, openPage, withOpenPage, openMinifiedPage, suiteWith, nextReply, sleep } = require('./support/harness');
const { hostile } = require('./support/fixture');
const { makeFileFixture, hostileNames } = require('./support/file_fixture');

const skip = missing();

const pathOf = (response) => new URL(response.url()).pathname;

describe('file views', { skip: skip || false }, () => {
  const run = suiteWith(makeFileFixture);

  const withPage = (body) => withOpenPage(run, async (p) => {
    await body(p);
    assert.equal(await p.page.evaluate(() => window.__x), undefined, 'hostile text ran as script');
  });

  /** Opens the history of file at key and waits for its one box. */
  async function openFile(p, file, key) {
    const reply = nextReply(p.page, /^\/ask_parent\//);
    await p.page.evaluate(([f, k]) => Project.state.switch_file(f, '', k), [file, key]);
    await reply;
    await p.page.waitForFunction(() => document.querySelectorAll('.container > .commit.focused_commit').length === 1);
  }

  const boxIds = (page) => page.$$eval('.container > .commit', (bs) => bs.map((b) => b.id));
  const crumbs = (page) => page.$$eval('#breadcrumb .breadcrumb_elem a', (as) => as.map((a) => a.textContent));
  const focusedId = (page) => page.locator('.focused_commit').getAttribute('id');

  async function older(p) {
    const count = (await boxIds(p.page)).length;
    const reply = nextReply(p.page, /^\/ask_parent\//);
    await p.page.keyboard.press('h');
    const r = await reply;
    await p.page.waitForFunction((n) => document.querySelectorAll('.container > .commit').length === n + 1, count);
    await p.page.waitForFunction(() => document.querySelector('.container > .commit').classList.contains('focused_commit'));
    return r;
  }

  it('1. "~" on a working-copy row opens its history; hostile names arrive exact', () => withPage(async (p) => {
    const { page } = p;
    const row = (name) => page.locator(`.container .commit_diff_symbol[data-file="/${name}"]`);
    // The working copy has no commit to blame: its rows offer no Blame.
    await page.locator('.container .file_modification').first().hover();
    assert.equal(await page.locator('.container .blame_button').count(), 0);
    const reply = nextReply(page, /^\/ask_parent\//);
    await row('lines.txt').click();
    assert.equal(pathOf(await reply), '/ask_parent/__WORKING_DIR__/lines.txt');
    await page.waitForFunction(() => document.querySelectorAll('.container > .commit').length === 1);
    assert.deepEqual(await crumbs(page), ['HEAD', '/lines.txt']);
    assert.equal(await page.locator('.container > .commit.focused_commit').count(), 1);
    assert.equal(await focusedId(page), 'Working directory');
    assert.equal(await page.locator('.focused_commit .branch_widget').first().textContent(), 'Working directory');
    assert.ok(await page.locator('.btn_toggleview').isVisible());
    assert.equal(await page.locator('.btn_returnpast').count(), 1);
    assert.ok(await page.locator('.context_size').isVisible());
    assert.equal(await page.locator('.context_size textarea').inputValue(), '2');

    // The working copy names no commit: no Blame, and its details get the
    // server's refusal while the view stays as it was.
    const message = () => page.locator('.message_carret').textContent();
    assert.equal(await page.locator('.focused_commit .blame_button').count(), 0);
    await page.keyboard.press('b');
    const details = nextReply(page, /^\/ask_commit\//);
    await page.locator('.focused_commit .more_info').click();
    assert.equal(pathOf(await details), '/ask_commit/Working%20directory');
    await page.waitForFunction(() => document.querySelector('.message_carret').textContent !== '');
    assert.equal(await message(), "Error can't find commit");
    assert.equal(await page.locator('.focused_commit .commit_detail > *').count(), 0);
    assert.equal(await page.locator('.focused_commit .more_info').textContent(), '\u25bc');
    assert.equal(p.count(/^\/blame\//), 0);
    assert.deepEqual(await crumbs(page), ['HEAD', '/lines.txt']);
    assert.equal(await focusedId(page), 'Working directory');

    const want = ["/ask_parent/__WORKING_DIR__/x'%2B(window.__x%3D1)%2B'.c", '/ask_parent/__WORKING_DIR__/---/--'];
    for (let i = 0; i < hostileNames.length; i++) {
      await page.locator('#breadcrumb a').first().click();
      // The next view takes the message away.
      assert.equal(await message(), '');
      const hostileReply = nextReply(page, /^\/ask_parent\//);
      await row(hostileNames[i]).click();
      assert.equal(pathOf(await hostileReply), want[i]);
      await page.waitForFunction(() => document.querySelectorAll('.container > .commit .syntax_line_number').length > 0);
      assert.equal((await crumbs(page)).pop(), '/' + hostileNames[i]);
    }

    // Enter opens the focused row.
    await page.locator('#breadcrumb a').first().click();
    const first = await page.locator('.focused_commit .focused_diff .commit_diff_symbol').getAttribute('data-file');
    const enter = nextReply(page, /^\/ask_parent\//);
    await page.keyboard.press('Enter');
    assert.equal(pathOf(await enter), '/ask_parent/__WORKING_DIR__/' + await page.evaluate((f) => request_path.segs(f), first));
    await page.waitForFunction(() => document.querySelectorAll('.container > .commit .syntax_line_number').length > 0);
  }));

  it('2. a long path shows seven circles, the count left out, then eight; a circle tells its commit', () => withPage(async (p) => {
    const { page } = p;
    await openFile(p, '/ellipsis.txt', run.fx.head);
    const list = page.locator('.commit_list');
    assert.equal(await list.locator('.delta_commit_circle').count(), 15);
    assert.equal(await list.locator('.ellipsis').textContent(), '... (5)');
    const order = await list.evaluate((l) => Array.from(l.children).map((c) => c.className));
    assert.equal(order.indexOf('ellipsis'), 7);
    // Old to new, left to right, like the boxes.
    const circleKeys = () => page.locator('.commit_list .delta_commit_circle').evaluateAll((cs) => cs.map((c) => c.getAttribute('data-commit')));
    const ends = await circleKeys();
    assert.deepEqual([ends[0], ends[ends.length - 1]], [run.fx.keys[0], run.fx.head]);

    await openFile(p, '/lines.txt', run.fx.head);
    assert.equal(await page.locator('.commit_list .delta_commit_circle').count(), 15);
    assert.equal(await page.locator('.commit_list .ellipsis').count(), 0);
    // The run since the version's last change, Tick 6, up to HEAD.
    assert.deepEqual(await circleKeys(), run.fx.keys.slice(5));
    const circle = page.locator('.commit_list .delta_commit_circle').first();
    assert.equal(await circle.locator('.branch_widget').textContent(), await circle.getAttribute('data-commit'));
    const message = await circle.locator(':scope > div > div').first().evaluate((d) => d.innerHTML);
    assert.equal((message.match(/<br>/g) || []).length, 1, message);
    assert.match(message, /^Tick \d+<br>/);

    const commit = await circle.getAttribute('data-commit');
    const reply = nextReply(page, new RegExp('^/commit/' + commit + '$'));
    await circle.click();
    await reply;
  }));

  it('3. "h" fetches the older version once; the first version has no parents; an error gives the focus back', () => withPage(async (p) => {
    const { page } = p;
    await openFile(p, '/lines.txt', run.fx.head);
    const parent = await page.evaluate(() => Project.state && document.querySelector('.return_past_container .tooltip').textContent.split(' - ')[0]);

    let release;
    const held = new Promise((r) => { release = r; });
    await page.route('**/ask_parent/**', async (route) => { await held; await route.continue(); });
    const reply = nextReply(page, /^\/ask_parent\//);
    const before = p.count(/^\/ask_parent\//);
    await page.keyboard.press('h');
    await page.keyboard.press('h');
    await sleep(200);
    assert.equal(p.count(/^\/ask_parent\//), before + 1);
    release();
    assert.equal(pathOf(await reply), '/ask_parent/' + parent + '/lines.txt');
    await page.waitForFunction(() => document.querySelectorAll('.container > .commit').length === 2);
    await page.unroute('**/ask_parent/**');
    const ids = await boxIds(page);
    assert.equal(await focusedId(page), ids[0]);

    // An error reply leaves the row and puts the mark back.
    await page.route('**/ask_parent/**', (route) => route.fulfill({ contentType: 'application/json', body: '{"error":"No such version"}' }));
    await page.keyboard.press('h');
    await page.waitForFunction(() => document.querySelector('.message_carret').textContent === 'No such version');
    await page.waitForFunction((id) => document.querySelector('.focused_commit') && document.querySelector('.focused_commit').id === id, ids[0]);
    assert.deepEqual(await boxIds(page), ids);
    await page.unroute('**/ask_parent/**');

    // Down to the root version, which has no parents.
    await page.evaluate(() => $('.message_carret').text(''));
    while ((await page.locator('.btn_returnpast').count()) > 0) await older(p);
    const requests = p.count(/^\/ask_parent\//);
    await page.keyboard.press('h');
    await page.waitForFunction(() => document.querySelector('.message_carret').textContent === 'The commit has no parents');
    assert.equal(p.count(/^\/ask_parent\//), requests);
    assert.equal(await page.locator('.focused_commit').count(), 1);
  }));

  it('4. "j" keeps the lines level across versions; the line command moves to a number or by an offset', () => withPage(async (p) => {
    const { page } = p;
    // Short enough that following the line scrolls the page.
    await page.setViewportSize({ width: 1600, height: 400 });
    await openFile(p, '/lines.txt', run.fx.head);
    await older(p);
    await older(p);
    await page.keyboard.press('l');
    await page.keyboard.press('l');
    const scrollBefore = await page.evaluate(() => window.scrollY);
    for (let i = 0; i < 25; i++) await page.keyboard.press('j');
    const marks = await page.$$eval('.container > .commit', (bs) => bs.map((b) => {
      const h = b.querySelectorAll('.highlighted_line');
      return { count: h.length, top: h.length ? h[0].getBoundingClientRect().top : null, text: h.length ? h[0].textContent : '' };
    }));
    for (const m of marks) assert.equal(m.count, 1, JSON.stringify(marks));
    for (const m of marks) assert.ok(Math.abs(m.top - marks[0].top) <= 1, JSON.stringify(marks));
    assert.notEqual(await page.evaluate(() => window.scrollY), scrollBefore);

    const focusedLine = () => page.locator('.focused_commit .highlighted_line').textContent();
    for (const key of ['s', ':']) {
      await page.keyboard.press(key);
      assert.ok(await page.locator('.command_line').isVisible());
      await page.keyboard.type('12');
      await page.keyboard.press('Enter');
      assert.equal(await page.locator('.command_line').isVisible(), false);
      assert.equal((await focusedLine()).trim(), '12');
    }
    await page.keyboard.press('s');
    await page.keyboard.type('+5');
    await page.keyboard.press('Enter');
    assert.equal((await focusedLine()).trim(), '17');
    await page.keyboard.press('s');
    await page.keyboard.type('abc');
    await page.keyboard.press('Enter');
    assert.equal((await focusedLine()).trim(), '17');
    assert.equal(await page.locator('.command_line').isVisible(), false);
  }));

  it('4b. a long file shows its first lines at once and the others as the window nears them; keys reach any line', () => withPage(async (p) => {
    const { page } = p;
    const spans = (box) => page.locator(box + ' .syntax_line_number').count();
    await openFile(p, '/long.txt', run.fx.head);
    assert.ok(await spans('.focused_commit') < 1001);

    // A line far below what is drawn is drawn up to over a few frames and
    // marked once there, and the older version beside it keeps level with it.
    await older(p);
    await page.keyboard.press('s');
    await page.keyboard.type('950');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelectorAll('.container > .commit .highlighted_line').length === 2);
    await sleep(100);
    const marks = await page.$$eval('.container > .commit .highlighted_line', (hs) => hs.map((h) => [h.textContent.trim(), h.getBoundingClientRect().top]));
    assert.deepEqual(marks.map(([text]) => text), ['950', '950']);
    assert.ok(Math.abs(marks[0][1] - marks[1][1]) <= 1, JSON.stringify(marks));

    // Scrolled to the end, every line is drawn.
    await page.waitForFunction(() => {
      window.scrollTo(window.scrollX, document.documentElement.scrollHeight);
      return [...document.querySelectorAll('.container > .commit')].every((b) => b.querySelectorAll('.syntax_line_number').length === 1001);
    }, null, { polling: 100 });
    const last = await page.$$eval('.focused_commit .syntax_highlighted', (cs) => cs[0].textContent.split('\n').slice(-4));
    // The piece after the final line feed is a line of its own.
    assert.deepEqual(last, ['line 999', 'line 1000', '', '']);
  }));

  it('5. the compact view shows changes with their context; the context size redraws it', () => withPage(async (p) => {
    const { page } = p;
    await openFile(p, '/lines.txt', run.fx.head);
    await page.locator('.btn_toggleview').click();
    const numbers = async () => (await page.locator('.focused_commit .line_number_column').textContent()).split('\n').filter(Boolean);
    // The version at HEAD changed its line 10 (index 9).
    assert.deepEqual(await numbers(), ['8', '9', '10', '11', '12']);
    const shown = (await page.locator('.focused_commit .syntax_highlighted').textContent()).split('\n').filter(Boolean);
    assert.equal(shown.length, await page.locator('.focused_commit .syntax_line_number').count());
    assert.equal(shown[2], 'line ten edited');

    await page.locator('.context_size button', { hasText: '+' }).click();
    assert.equal(await page.locator('.context_size textarea').inputValue(), '3');
    assert.deepEqual(await numbers(), ['7', '8', '9', '10', '11', '12', '13']);
    for (let i = 0; i < 5; i++) await page.locator('.context_size button', { hasText: '-' }).click();
    assert.equal(await page.locator('.context_size textarea').inputValue(), '0');
    assert.deepEqual(await numbers(), ['10']);

    for (let i = 0; i < 2; i++) await page.locator('.context_size button', { hasText: '+' }).click();

    // A file without a final line feed shows its last line.
    await openFile(p, '/nolf.txt', run.fx.keys[1]);
    assert.deepEqual(await numbers(), ['6', '7', '8', '9', '10']);

    // Two blocks apart: "..." in both columns.
    await openFile(p, '/lines.txt', run.fx.keys[2]);
    await older(p);
    for (let i = 0; i < 2; i++) await page.locator('.context_size button', { hasText: '-' }).click();
    assert.deepEqual(await numbers(), ['1', '...', '3', '4', '5']);
    assert.equal((await page.locator('.focused_commit .syntax_highlighted').textContent()).split('\n')[1], '...');

    // In the full view the context size only changes the box.
    await page.locator('.btn_toggleview').click();
    const spans = await page.locator('.focused_commit .syntax_line_number').count();
    await page.locator('.context_size button', { hasText: '+' }).click();
    assert.equal(await page.locator('.context_size textarea').inputValue(), '1');
    assert.equal(await page.locator('.focused_commit .syntax_line_number').count(), spans);

    // CRLF line ends show as plain lines.
    await openFile(p, '/crlf.txt', run.fx.keys[1]);
    assert.equal(await page.locator('.focused_commit .syntax_highlighted').textContent(),
      ['line 1', 'line 2', 'line 3', 'line 4', 'line 5', 'line 6', ''].join('\n') + '\n');
  }));

  it('6. the files of a version\'s commit are fetched once and the pane toggles', () => withPage(async (p) => {
    const { page } = p;
    await openFile(p, '/lines.txt', run.fx.head);
    const key = await focusedId(page);
    const toggle = page.locator('.focused_commit .more_info');
    assert.equal(await toggle.textContent(), '\u25bc');
    const reply = nextReply(page, new RegExp('^/ask_commit/' + key + '$'));
    await toggle.click();
    await reply;
    await page.waitForFunction(() => document.querySelector('.focused_commit .more_info').textContent === '\u25b2');
    const changed = run.fx.git(['diff-tree', '-r', '--no-commit-id', '--name-only', key]).split('\n').map((f) => '/' + f);
    const rows = await page.$$eval('.focused_commit .commit_detail .commit_diff_symbol', (ss) => ss.map((s) => s.getAttribute('data-file')));
    assert.deepEqual(rows.sort(), changed.sort());
    await toggle.click();
    assert.equal(await toggle.textContent(), '\u25bc');
    assert.equal(p.count(/^\/ask_commit\//), 1);

    await page.evaluate((k) => Project.state.switch_commit(k), run.fx.head);
    await page.waitForFunction(() => document.querySelectorAll('.container > .commit').length === 1 && !document.querySelector('.container .more_info.commit_detail'));
    await page.locator('#breadcrumb a').nth(1).click();
    assert.equal(await page.locator('.focused_commit .more_info').textContent(), '\u25bc');
    assert.equal(await page.locator('.focused_commit .commit_detail').isVisible(), false);
    await page.locator('.focused_commit .more_info').click();
    assert.equal(await page.locator('.focused_commit .more_info').textContent(), '\u25b2');
    assert.equal(p.count(/^\/ask_commit\//), 1);
  }));

  it('7. blame shows one block per range, level with its lines, coloured by age', () => withPage(async (p) => {
    const { page } = p;
    await openFile(p, '/blame.txt', run.fx.head);
    const key = await focusedId(page);
    const reply = nextReply(page, /^\/blame\//);
    await page.keyboard.press('b');
    assert.equal(pathOf(await reply), '/blame/' + key + '/blame.txt');
    await page.waitForFunction(() => document.querySelectorAll('.container .blame_range').length > 0);
    assert.equal((await crumbs(page)).pop(), 'Blame (blame.txt)');

    const porcelain = run.fx.git(['blame', '--porcelain', run.fx.head, '--', 'blame.txt']).split('\n');
    const groups = porcelain.filter((l) => /^[0-9a-f]{40} \d+ \d+ \d+$/.test(l)).map((l) => [l.slice(0, 40), Number(l.split(' ')[3])]);
    const blocks = page.locator('.blame_range');
    assert.equal(await blocks.count(), groups.length);

    const layout = await page.evaluate(() => {
      const spans = Array.from(document.querySelectorAll('.line_number_column .syntax_line_number'));
      const numbers = document.querySelector('.line_number_column').getBoundingClientRect();
      return Array.from(document.querySelectorAll('.blame_range')).map((b) => ({
        top: b.getBoundingClientRect().top,
        text: b.querySelector('pre').textContent,
        title: b.querySelector('pre').title,
        colour: b.style.backgroundColor,
        spans: spans.map((s) => s.getBoundingClientRect().top),
        keyRight: b.querySelector('.blame_key').getBoundingClientRect().right,
        blockRight: b.querySelector('pre').getBoundingClientRect().right,
        numbersLeft: numbers.left,
      }));
    });
    let line = 0;
    for (let i = 0; i < groups.length; i++) {
      const [commit, size] = groups[i];
      assert.ok(Math.abs(layout[i].top - layout[0].spans[line]) <= 1, 'block ' + i + ' stands beside its first line');
      const text = layout[i].text.split('\n');
      assert.equal(text.length, size);
      // The key is shortened to stay inside its block, clear of the line
      // numbers; the tooltip has it whole.
      assert.equal(text[0], commit.slice(0, 12) + ' ');
      assert.equal(layout[i].title, commit);
      assert.ok(layout[i].keyRight <= layout[i].blockRight && layout[i].blockRight <= layout[i].numbersLeft, JSON.stringify(layout[i]));
      if (size > 1) assert.match(text[1], /^\(.*\)$/);
      line += size;
    }
    // The hostile author's block, three lines: key, author, first chunk.
    const hostileBlock = layout[layout.length - 1].text.split('\n');
    assert.equal(hostileBlock[1], '(' + hostile.author + ')');
    assert.equal(hostileBlock[2], hostile.message.split('\n')[0].slice(0, 30) + ' ...');
    const rootBlock = layout[0];
    assert.equal(rootBlock.colour, 'rgb(0, 0, 0)');
    assert.equal(layout[layout.length - 1].colour, 'rgb(128, 128, 128)');
    const longest = layout.find((l) => l.text.split('\n').length >= 4);
    assert.deepEqual(longest.text.split('\n').slice(2), ['Root commit whose message line ...', ' runs well past thirty charact ...']);

    await blocks.first().hover();
    assert.ok(await blocks.first().evaluate((b) => b.classList.contains('blame_hover')));

    await page.keyboard.press('j');
    await page.keyboard.press('j');
    assert.equal((await page.locator('.highlighted_line').textContent()).trim(), '3');
    await page.keyboard.press('s');
    await page.keyboard.type('8');
    await page.keyboard.press('Enter');
    assert.equal((await page.locator('.highlighted_line').textContent()).trim(), '8');
    assert.equal(await page.locator('.highlighted_line').count(), 1);

    const commit = await blocks.first().getAttribute('data-commit');
    const commitReply = nextReply(page, new RegExp('^/commit/' + commit + '$'));
    await blocks.first().click();
    await commitReply;

    // A binary file: the server's refusal; the commit stays on the page.
    await page.waitForFunction((k) => document.querySelector('.container > .commit').id === k, commit);
    const shownCrumbs = await crumbs(page);
    const binary = nextReply(page, /^\/blame\//);
    await page.evaluate((k) => Project.state.switch_blame(k, '/img.bin'), run.fx.head);
    await binary;
    await page.waitForFunction(() => document.querySelector('.message_carret').textContent === "Can't perform blame on a binary file");
    assert.deepEqual(await boxIds(page), [commit]);
    assert.deepEqual(await crumbs(page), shownCrumbs);
  }));

  it('7b. a binary version offers no Blame, and "b" on it asks for none', () => withPage(async (p) => {
    const { page } = p;
    await openFile(p, '/lines.txt', run.fx.head);
    assert.equal(await page.locator('.focused_commit .blame_button').count(), 1);
    await openFile(p, '/img.bin', run.fx.head);
    assert.equal(await page.locator('.focused_commit .syntax_highlighted').textContent(), 'Binary element');
    assert.equal(await page.locator('.focused_commit .blame_button').count(), 0);
    await page.keyboard.press('b');
    await sleep(200);
    assert.equal(p.count(/^\/blame\//), 0);
    assert.deepEqual(await crumbs(page), ['HEAD', '/lines.txt', '/img.bin']);
    assert.equal(await page.locator('.container > .commit.focused_commit').count(), 1);
  }));

  it('8. "1" and "2" put versions in the zones and compare them; a click aligns the two sides', () => withPage(async (p) => {
    const { page } = p;
    await openFile(p, '/lines.txt', run.fx.head);
    for (let i = 0; i < 3; i++) await older(p);
    const ids = await boxIds(page);
    const [older_key, newer_key] = [ids[0], ids[3]];
    await page.keyboard.press('1');
    assert.equal(await page.locator('.global_compare_recipient_a .file_widget .key').textContent(), older_key);
    for (let i = 0; i < 3; i++) await page.keyboard.press('l');
    const reply = nextReply(page, /^\/compare_files\//);
    await page.keyboard.press('2');
    assert.equal(pathOf(await reply), '/compare_files/' + older_key + '/lines.txt/' + newer_key + '/lines.txt');
    // The file history's lines are there too until the comparison takes the page.
    await page.waitForFunction(() => {
      const crumbs = document.querySelectorAll('#breadcrumb .breadcrumb_elem a');
      return crumbs[crumbs.length - 1].textContent === 'Compare file' &&
        document.querySelectorAll('.container .syntax_line_number').length > 0;
    });
    assert.equal((await crumbs(page)).pop(), 'Compare file');
    const sides = page.locator('.container > .commit');
    assert.ok(await sides.nth(0).locator('.diff_deletion').count() > 0);
    assert.equal(await sides.nth(0).locator('.diff_addition').count(), 0);
    assert.ok(await sides.nth(1).locator('.diff_addition').count() > 0);
    assert.equal(await sides.nth(1).locator('.diff_deletion').count(), 0);

    // Since the root version, line 1 went and three lines came at index 2:
    // the left line 5 is the right line 7, so the left is padded by 2 lines.
    await sides.nth(0).locator('.syntax_line_number').nth(4).click();
    const state = await page.evaluate(() => {
      const marks = Array.from(document.querySelectorAll('.highlighted_line'));
      const padders = Array.from(document.querySelectorAll('.file_content .align_padder pre'));
      return {
        marks: marks.map((m) => [m.textContent.trim(), m.getBoundingClientRect().top]),
        padders: padders.map((pd) => [pd.textContent, pd.getBoundingClientRect().height]),
        lineHeight: document.querySelector('.syntax_line_number').getBoundingClientRect().height,
      };
    });
    assert.deepEqual(state.marks.map((m) => m[0]), ['5', '7']);
    assert.ok(Math.abs(state.marks[0][1] - state.marks[1][1]) <= 1, JSON.stringify(state.marks));
    assert.equal(state.padders[0][0], ' \n ');
    assert.ok(Math.abs(state.padders[0][1] - 2 * state.lineHeight) <= 1, JSON.stringify(state));
    assert.equal(state.padders[1][0], '');

    // A working-copy version compares as the working directory.
    // The second zone still holds the newer version.
    await openFile(p, '/lines.txt', 'Working directory');
    const wdReply = nextReply(page, /^\/compare_files\//);
    await page.keyboard.press('1');
    assert.equal(pathOf(await wdReply), '/compare_files/__WORKING_DIR__/lines.txt/' + newer_key + '/lines.txt');
    await page.waitForFunction(() => document.querySelectorAll('.container .syntax_line_number').length > 0);
  }));

  it('9. source lines are coloured by their language, changed characters on top', () => withPage(async (p) => {
    const { page } = p;
    await openFile(p, '/main.c', run.fx.keys[0]);
    const code = page.locator('.focused_commit .syntax_highlighted');
    assert.deepEqual(await code.locator('.syntax_type').allTextContents(), ['int', 'int', 'void']);
    assert.deepEqual(await code.locator('.syntax_preproc').allTextContents(), ['#include']);
    assert.deepEqual(await code.locator('.syntax_comment').allTextContents(), ['/* a comment', '   over two lines */']);

    await page.evaluate((k) => Project.state.switch_commit(k), run.fx.keys[1]);
    await page.waitForFunction(() => document.querySelectorAll('.file_modification').length > 0);
    const row = page.locator('.file_modification').filter({ has: page.locator('[data-file="/main.c"]') });
    // "int" became "long": the refinement keeps the "n".
    assert.deepEqual(await row.locator('.diff_addition .sub > .syntax_type').allTextContents(), ['lo', 'g']);
  }));

  it('10. a reply that comes after another view opened draws nothing and leaves the breadcrumb alone', () => withPage(async (p) => {
    const { page } = p;
    let release;
    let held = new Promise((r) => { release = r; });
    await page.route('**/ask_parent/**', async (route) => { await held; await route.continue(); });
    let late = nextReply(page, /^\/ask_parent\//);
    await page.evaluate((k) => Project.state.switch_file('/lines.txt', '', k), run.fx.head);
    await sleep(100);
    const commitReply = nextReply(page, new RegExp('^/commit/' + run.fx.head + '$'));
    await page.evaluate((k) => Project.state.switch_commit(k), run.fx.head);
    await commitReply;
    release();
    await late;
    await sleep(300);
    assert.deepEqual(await boxIds(page), [run.fx.head]);
    assert.deepEqual(await crumbs(page), ['HEAD', run.fx.head]);

    // An older version that arrives late keeps to its own view.
    await page.unroute('**/ask_parent/**');
    await openFile(p, '/lines.txt', run.fx.head);
    held = new Promise((r) => { release = r; });
    await page.route('**/ask_parent/**', async (route) => { await held; await route.continue(); });
    late = nextReply(page, /^\/ask_parent\//);
    await page.keyboard.press('h');
    await sleep(100);
    const second = nextReply(page, new RegExp('^/commit/' + run.fx.keys[0] + '$'));
    await page.evaluate((k) => Project.state.switch_commit(k), run.fx.keys[0]);
    await second;
    release();
    await late;
    await sleep(300);
    assert.deepEqual(await boxIds(page), [run.fx.keys[0]]);
    assert.equal(await page.locator('.btn_returnpast').count(), 0);
  }));

  it('11. a CSS block of 200000 letters and 50000 open comments open without a hang', { timeout: 120000 }, () => withPage(async (p) => {
    const { page } = p;
    page.setDefaultTimeout(60000);
    for (const [file, lines] of [['/evil.css', 2], ['/deep.ml', 3]]) {
      await openFile(p, file, run.fx.head);
      assert.equal(await page.locator('.focused_commit .syntax_line_number').count(), lines);
    }
    const depth = await page.evaluate(() => {
      let deepest = 0;
      for (const s of document.querySelectorAll('.focused_commit .syntax_comment')) {
        let d = 0;
        for (let e = s; e; e = e.parentElement) if (e.classList && e.classList.contains('syntax_comment')) d++;
        deepest = Math.max(deepest, d);
      }
      return deepest;
    });
    assert.ok(depth <= 8, 'nested comment spans: ' + depth);
  }));

  it('12. four-digit line numbers keep a gap before the code; a long line scrolls inside its own block', () => withPage(async (p) => {
    const { page } = p;
    await page.evaluate((k) => Project.state.switch_commit(k), run.fx.keys[1]);
    const row = page.locator('.file_modification').filter({ has: page.locator('[data-file="/wide.txt"]') });
    await row.locator('.syntax_line_number').first().waitFor();
    const geometry = () => row.evaluate((r) => {
      const scroller = r.querySelector('.code_scroller');
      return {
        codeLeft: scroller.getBoundingClientRect().left,
        numbers: Array.from(r.querySelectorAll('.syntax_line_number')).map((n) => [n.textContent, n.getBoundingClientRect().right]),
        scrollWidth: scroller.scrollWidth,
        clientWidth: scroller.clientWidth,
        boxWidth: r.closest('.commit').getBoundingClientRect().width,
      };
    });
    const g = await geometry();
    assert.ok(g.numbers.some(([n]) => n === '1003'), JSON.stringify(g.numbers));
    for (const [n, right] of g.numbers) assert.ok(right + 4 <= g.codeLeft, n + ' ends at ' + right + ', the code starts at ' + g.codeLeft);
    // The 3000-character line scrolls inside its block; the box stays narrower than the window.
    assert.ok(g.scrollWidth > g.clientWidth + 10000, JSON.stringify(g));
    assert.ok(g.boxWidth < 1600, JSON.stringify(g));
    await row.locator('.code_scroller').evaluate((s) => { s.scrollLeft = 100000; });
    assert.deepEqual((await geometry()).numbers, g.numbers);
  }));

  it('the minified script runs the file views the same', async () => {
    const p = await openMinifiedPage(run.browser, run.fx.dir);
    try {
      const { page } = p;
      assert.equal(p.count(/composed\.js$/), 1);
      await page.waitForFunction(() => document.querySelectorAll('.container > .commit').length === 1);
      await openFile(p, '/main.c', run.fx.keys[1]);
      assert.deepEqual(await page.locator('.focused_commit .syntax_preproc').allTextContents(), ['#include']);
      await older(p);
      for (let i = 0; i < 4; i++) await page.keyboard.press('j');
      assert.equal(await page.locator('.highlighted_line').count(), 2);
      const blame = nextReply(page, /^\/blame\//);
      await page.keyboard.press('b');
      await blame;
      await page.locator('.blame_range').first().waitFor();
      p.assertClean();
    } finally {
      await p.close();
    }
  });

  it('range arithmetic, compact bounds, padding and block texts', () => withPage(async (p) => {
    const got = await p.page.evaluate(() => {
      const D = DiffManipulator;
      const cmd = (way, o, d, size) => new DiffInfo(way, o, d, size);
      const rem = (b, e) => cmd('-', b, 0, e - b);
      const add = (b, e) => cmd('+', 0, b, e - b);
      const fold = (r, a) => D.calculateFoldSet(r, a).map((x) => x.way + x.beg + ',' + x.end);
      const compact = (c, text, ranges) => {
        const n = document.createElement('pre');
        const t = document.createElement('pre');
        D.generateCompactHtml('x.txt', c, false, text, ranges.map(([b, e]) => new DiffRange('+', b, e)), n, t);
        return n.textContent.split('\n').filter(Boolean).join(' ');
      };
      const twenty = Array.from({ length: 20 }, (_, i) => 'l' + i).join('\n') + '\n';
      const pre = document.createElement('pre');
      document.body.appendChild(pre);
      const heights = [0, 1, 2, 3].map((k) => {
        pre.textContent = new FileAlign().create_padding(k);
        return pre.getBoundingClientRect().height;
      });
      pre.remove();
      const blame = (size, message) => BlameShower.prototype.split_cut_lines({ size, tag: { author: 'A<b>', message } });
      return {
        folds: [
          fold([rem(2, 6)], [add(4, 8)]), fold([rem(4, 8)], [add(2, 6)]), fold([rem(4, 6)], [add(4, 8)]),
          fold([rem(5, 7)], [add(0, 3), add(5, 9)]), fold([rem(2, 3), rem(5, 6)], [add(0, 10)]),
          fold([], [add(1, 2)]), fold([rem(1, 2)], []),
        ],
        next: [0, 1, 2].map((l) => D.toNextDiff(l, [cmd('-', 1, 1, 1)])).concat([D.toNextDiff(1, [cmd('+', 1, 1, 1)])]),
        prev: [D.toPrevDiff(1, [cmd('-', 1, 1, 1)]), D.toPrevDiff(1, [cmd('+', 1, 1, 1)]), D.toPrevDiff(2, [cmd('+', 1, 1, 1)])],
        compact: [
          compact(2, twenty, [[3, 4], [8, 9]]), compact(2, twenty, [[3, 4], [9, 10]]), compact(2, twenty, [[10, 11]]),
          compact(0, twenty, [[3, 4], [5, 6]]), compact(0, twenty, [[3, 4], [4, 5]]), compact(2, '', []),
          compact(2, 'a\nb\nc', [[1, 2]]), compact(2, 'a\nb\nc\n', [[1, 2]]),
        ],
        padding: [0, 3, -2].map((k) => new FileAlign().create_padding(k)),
        heights,
        blame: [blame(1, 'm'), blame(2, 'm'), blame(3, 'x'.repeat(75)), blame(4, 'x'.repeat(30) + '\n\n' + 'y'.repeat(31)), blame(4, '\n\n')],
      };
    });
    assert.deepEqual(got.folds, [
      ['-2,4', '!4,6', '+6,8'], ['+2,4', '~4,6', '-6,8'], ['!4,6', '+6,8'], ['+0,3', '~5,7', '+7,9'],
      ['+0,2', '~2,3', '+3,5', '~5,6', '+6,10'], ['+1,2'], ['-1,2'],
    ]);
    assert.deepEqual(got.next, [0, 1, 1, 2]);
    assert.deepEqual(got.prev, [2, 1, 1]);
    assert.deepEqual(got.compact, [
      '2 3 4 5 6 7 8 9 10 11', '2 3 4 5 6 ... 8 9 10 11 12', '9 10 11 12 13', '4 ... 6', '4 5', '', '1 2 3', '1 2 3',
    ]);
    assert.deepEqual(got.padding, ['', ' \n \n ', '']);
    const line = got.heights[1];
    assert.deepEqual(got.heights.map((h) => Math.round(h / line)), [0, 1, 2, 3]);
    assert.deepEqual(got.blame, [
      '', '\n(A&lt;b&gt;)', '\n(A&lt;b&gt;)\n' + 'x'.repeat(30) + ' ...',
      '\n(A&lt;b&gt;)\n' + 'x'.repeat(30) + '\n' + 'y'.repeat(30) + ' ...', '\n(A&lt;b&gt;)\n&nbsp;\n&nbsp;',
    ]);
  }));
});

describe('starts in file and blame mode', { skip: skip || false }, () => {
  const run = suiteWith(makeFileFixture, null);

  for (const [args, crumb, ready] of [
    [['lines.txt'], '/lines.txt', '.container > .commit.focused_commit .syntax_line_number'],
    [['blame', 'blame.txt'], 'Blame (blame.txt)', '.container .blame_range'],
  ]) {
    it('kelvora ' + args.join(' ') + ' opens its view from the start-state script', async () => {
      const server = await startServer(run.fx.dir, args);
      const p = await openPage(run.browser, server);
      try {
        await p.page.locator(ready).first().waitFor();
        assert.deepEqual(await p.page.$$eval('#breadcrumb .breadcrumb_elem a', (as) => as.map((a) => a.textContent)), [crumb]);
        assert.equal(p.count(/^\/(ask_parent|blame)\//), 0);
        await p.page.keyboard.press('j');
        assert.equal((await p.page.locator('.highlighted_line').textContent()).trim(), '2');
        if (args.length === 1) {
          // The chip carries the path with one leading "/", whatever the reply's form.
          await p.page.keyboard.press('1');
          assert.equal(await p.page.locator('.global_compare_recipient_a .file_widget .path').textContent(), '/lines.txt');
          const reply = nextReply(p.page, /^\/ask_parent\//);
          await p.page.keyboard.press('h');
          assert.match(pathOf(await reply), /^\/ask_parent\/[0-9a-f]{40}\/lines\.txt$/);
        }
        p.assertClean();
      } finally {
        await p.close();
        await server.stop();
      }
    });
  }
});
