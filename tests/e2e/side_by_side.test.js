// The side-by-side views at real size: versions of a file that face each
// other line for line stay level at every scroll position, drawn or not
// yet drawn, on a machine whose code font is larger than the page's first
// guess and whose font for CJK and emoji is taller; a key pressed while a
// line command draws up to a far line acts from that line; the line keys
// scroll the page sideways only when the line is out of view sideways; a
// narrow window keeps a version's box and the command box clear of the
// Branches tab.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { missing, withOpenPage, suiteWith, nextReply, sleep } = require('./support/harness');
const { makeSideFixture, sideLines, farLines } = require('./support/side_fixture');

const skip = missing();

/**
 * The machine's fonts: the page's first code font stands for a face a
 * tenth larger than this one's monospace, its CJK and emoji coming from a
 * face with a taller line, as they come from other fonts on a desktop.
 */
const machineFonts = `
@font-face { font-family: Consolas; src: local("DejaVu Sans Mono"); size-adjust: 110%; }
@font-face { font-family: Consolas; src: local("DejaVu Sans"); ascent-override: 140%; descent-override: 50%;
  unicode-range: U+3000-9FFF, U+1F300-1F6FF; }`;

const withMachineFonts = (page) => page.addInitScript((css) => {
  document.addEventListener('DOMContentLoaded', () => {
    const style = document.createElement('style');
    style.textContent = css;
    document.head.appendChild(style);
  });
}, machineFonts);

/**
 * What each box shows at each height ys of the window: the number its
 * number column shows there and the text its code column shows there (a
 * whole line, read from where the column starts). A box beside the window
 * is scrolled into it to be read, and the window put back.
 */
const rowsAt = (page, ys) => page.evaluate((ys) => {
  const read = (x, y) => {
    const caret = document.caretRangeFromPoint(x, y);
    if (!caret) return null;
    const selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(caret);
    selection.modify('move', 'backward', 'lineboundary');
    selection.modify('extend', 'forward', 'lineboundary');
    const text = selection.toString();
    selection.removeAllRanges();
    return text;
  };
  const x0 = window.scrollX;
  const boxes = [];
  // Each height moved to the middle of a row of the first box, counted
  // from its first two numbers: a column a pixel off is level, one half a
  // row off is not.
  const spans = document.querySelector('.container .line_number_column').querySelectorAll('.syntax_line_number');
  const top = spans[0].getBoundingClientRect().top;
  const row = spans[1].getBoundingClientRect().top - top;
  ys = ys.map((y) => top + (Math.floor((y - top) / row) + 0.5) * row);
  const numbers = document.querySelectorAll('.container .line_number_column');
  const codes = document.querySelectorAll('.container .syntax_highlighted');
  for (let b = 0; b < numbers.length; b++) {
    const left = numbers[b].getBoundingClientRect().left;
    if (left < 120 || left + 500 > window.innerWidth) window.scrollTo(x0 + left - 120, window.scrollY);
    const n = numbers[b].getBoundingClientRect();
    const c = codes[b].getBoundingClientRect();
    boxes.push(ys.map((y) => ({ number: parseInt(read(n.left + 2, y), 10), text: read(c.left + 2, y) })));
    window.scrollTo(x0, window.scrollY);
  }
  return boxes;
}, ys);

/**
 * Checks that, at each height, every box's code shows the line its number
 * column shows there (versions[b] the lines of box b) and that all boxes
 * show the same line: the versions face each other line for line.
 * @return {Array.<number>} the lines shown at each height
 */
function assertLevel(boxes, versions, label) {
  const shown = boxes[0].map((row) => row.number);
  boxes.forEach((rows, b) => rows.forEach((row, i) => {
    const where = label + ', box ' + b + ', height ' + i + ': ';
    assert.ok(row.number > 0, where + JSON.stringify(row));
    assert.equal(row.text, versions[b][row.number - 1], where + 'number ' + row.number);
    assert.equal(row.number, shown[i], where + 'facing ' + JSON.stringify(boxes.map((r) => r[i].number)));
  }));
  return shown;
}

/** Waits until every drawing of the page has drawn what the window shows of it. */
const allDrawn = (page) => page.waitForFunction(() => Array.from(document.querySelectorAll('.container .to_come'))
  .every((spacer) => spacer.getBoundingClientRect().top >= window.innerHeight), null, { timeout: 15000 });

/** One frame. */
const frame = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));

/**
 * What the boxes show at ys once every column shows something there: a
 * jump shows what it reaches a frame or two later, drawn or previewed.
 */
async function shownAt(page, ys) {
  for (let i = 0; ; i++) {
    await frame(page);
    const boxes = await rowsAt(page, ys);
    if (i >= 10 || boxes.every((rows) => rows.every((row) => row.number > 0))) return boxes;
  }
}

/**
 * How long a line command may take to draw up to a far line: three
 * versions to line 25,000 take seconds, many more on a busy machine.
 */
const farJump = 60000;

/** Heights in the window to read, within what the views show. */
const ys = (height) => [0.3, 0.45, 0.6, 0.75].map((f) => Math.round(height * f));

describe('side-by-side views', { skip: skip || false }, () => {
  const run = suiteWith(makeSideFixture);

  const withPage = (body, viewport = { width: 1600, height: 1000 }, beforeLoad = withMachineFonts) =>
    withOpenPage(run, async (p) => {
      await p.page.evaluate(() => document.fonts.ready);
      await body(p);
    }, { viewport, beforeLoad });

  /** Opens the comparison of side.c in versions 1 and 2, first lines drawn. */
  async function openComparison(page) {
    const reply = nextReply(page, /^\/compare_files\//);
    await page.evaluate((k) => Project.state.switch_file_comp(k[0], 'side.c', k[1], 'side.c'), run.fx.keys);
    await reply;
    await page.waitForFunction(() => document.querySelectorAll('.container .line_number_column .syntax_line_number').length > 0);
  }

  /** Opens the history of file at HEAD and steps count versions back (h), focus on the oldest. */
  async function openHistory(page, file, count) {
    const reply = nextReply(page, /^\/ask_parent\//);
    await page.evaluate((a) => Project.state.switch_file(a[0], '', a[1]), [file, run.fx.keys[2]]);
    await reply;
    // The key goes to the history once it is on the page, not to the commit before it.
    await page.waitForFunction(() => document.querySelectorAll('.container > .commit .commit_list').length === 1);
    for (let n = 2; n <= count + 1; n++) {
      const older = nextReply(page, /^\/ask_parent\//);
      await page.keyboard.press('h');
      await older;
      await page.waitForFunction((n) => document.querySelectorAll('.container > .commit').length === n &&
        document.querySelectorAll('.container .line_number_column')[0].querySelector('.syntax_line_number'), n);
    }
  }

  /** Types a line command (":" then text then Enter). */
  async function lineCommand(page, text) {
    await page.keyboard.press(':');
    await page.keyboard.type(text);
    await page.keyboard.press('Enter');
  }

  for (const viewport of [{ width: 1600, height: 1000 }, { width: 1000, height: 800 }, { width: 700, height: 800 }]) {
    it('1. at ' + viewport.width + ' px, a comparison keeps its sides level with their numbers and each other, at End and mid-way, drawn or not', () => withPage(async (p) => {
      const { page } = p;
      const sides = run.fx.versions.side.slice(0, 2);
      const at = ys(viewport.height);
      await openComparison(page);
      assertLevel(await rowsAt(page, at), sides, 'opened');

      // Half-way down before the drawing gets there: what the window shows
      // then stays where it is while the lines above it are drawn.
      await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight / 2));
      const previewed = assertLevel(await shownAt(page, at), sides, 'mid-way, as the drawing comes');
      assert.ok(previewed[0] > sideLines / 4 && previewed[0] < sideLines * 3 / 4, String(previewed));
      await allDrawn(page);
      assert.deepEqual(assertLevel(await rowsAt(page, at), sides, 'mid-way, drawn'), previewed);

      // End, and a short scroll up from there.
      await page.keyboard.press('End');
      await sleep(400);
      const end = assertLevel(await rowsAt(page, at), sides, 'End');
      assert.ok(end[end.length - 1] > sideLines - viewport.height / 10, String(end));
      await page.mouse.move(viewport.width / 2, viewport.height / 2);
      await page.mouse.wheel(0, -2000);
      await sleep(400);
      assertLevel(await rowsAt(page, at), sides, 'scrolled up from End');
    }, viewport));
  }

  it('1. a file history keeps its versions level at its end and mid-way, drawn or not', () => withPage(async (p) => {
    const { page } = p;
    const versions = run.fx.versions.side.slice(1, 3);
    const at = ys(1000);
    await openHistory(page, 'side.c', 1);
    // The scrollbar dragged to the end at once, then End.
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
    const previewed = assertLevel(await shownAt(page, at), versions, 'at the end, as the drawing comes');
    await allDrawn(page);
    assert.deepEqual(assertLevel(await rowsAt(page, at), versions, 'at the end, drawn'), previewed);
    await page.keyboard.press('End');
    await sleep(400);
    const end = assertLevel(await rowsAt(page, at), versions, 'End');
    assert.ok(end[end.length - 1] > sideLines - 100, String(end));
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight / 2));
    await sleep(300);
    assertLevel(await rowsAt(page, at), versions, 'mid-way');
  }));

  /**
   * The highlighted line of each box once the focused box's is target and
   * the others' have followed it, and whether the focused one is in the window.
   */
  const selectedLines = (page, target) => page.waitForFunction((target) => {
    const boxes = Array.from(document.querySelectorAll('.container > .commit'));
    const marks = boxes.map((b) => b.querySelector('.highlighted_line'));
    const focused = boxes.findIndex((b) => b.classList.contains('focused_commit'));
    if (marks.some((m) => !m) || parseInt(marks[focused].textContent, 10) !== target) return false;
    const r = marks[focused].getBoundingClientRect();
    return { lines: marks.map((m) => parseInt(m.textContent, 10)), inWindow: r.top >= 0 && r.bottom <= window.innerHeight };
  }, target, { timeout: farJump }).then((h) => h.jsonValue());

  it('2. with three versions of 30,000 lines side by side, j right after :25000 ends on 25001; a newer line command drops an older one', () => withPage(async (p) => {
    const { page } = p;
    await openHistory(page, 'far.c', 2);
    await lineCommand(page, '25000');
    await page.keyboard.press('j');
    const first = await selectedLines(page, 25001);
    assert.equal(first.inWindow, true);
    // Versions 2 and 3 changed lines in place: every version faces line 25001.
    assert.deepEqual(first.lines, [25001, 25001, 25001]);
    await sleep(500);
    assert.deepEqual((await selectedLines(page, 25001)).lines, [25001, 25001, 25001]);

    // Moves asked during the jump act in order, from the line jumped to.
    await lineCommand(page, String(farLines - 100));
    for (const key of ['j', 'j', 'k', 'j']) await page.keyboard.press(key);
    assert.equal((await selectedLines(page, farLines - 98)).inWindow, true);

    // A newer command drops the older one and the move that waited on it.
    await lineCommand(page, '10');
    await page.keyboard.press('j');
    await lineCommand(page, '27000');
    await page.keyboard.press('k');
    await selectedLines(page, 26999);
    await sleep(1000);
    assert.deepEqual((await selectedLines(page, 26999)).lines, [26999, 26999, 26999]);
  }));

  it('2. in the comparison and in blame of 30,000 lines, j right after :25000 ends on 25001', () => withPage(async (p) => {
    const { page } = p;
    const marks = (count) => page.waitForFunction((count) => {
      const marks = document.querySelectorAll('.container .highlighted_line');
      return marks.length === count && Array.from(marks).map((m) => parseInt(m.textContent, 10));
    }, count, { timeout: farJump }).then((h) => h.jsonValue());

    const comparison = nextReply(page, /^\/compare_files\//);
    await page.evaluate((k) => Project.state.switch_file_comp(k[0], 'far.c', k[2], 'far.c'), run.fx.keys);
    await comparison;
    await page.waitForFunction(() => document.querySelectorAll('.container .line_number_column .syntax_line_number').length > 0);
    await lineCommand(page, '25000');
    await page.keyboard.press('j');
    await page.waitForFunction(() => Array.from(document.querySelectorAll('.container .highlighted_line'))
      .some((m) => m.textContent === '25001'), null, { timeout: farJump });
    await sleep(500);
    assert.deepEqual(await marks(2), [25001, 25001]);

    const blame = nextReply(page, /^\/blame\//);
    await page.evaluate((k) => Project.state.switch_blame(k, 'far.c'), run.fx.keys[2]);
    await blame;
    await page.waitForFunction(() => document.querySelectorAll('.container .syntax_line_number').length > 0);
    await lineCommand(page, '25000');
    await page.keyboard.press('j');
    await page.waitForFunction(() => (document.querySelector('.container .highlighted_line') || {}).textContent === '25001',
      null, { timeout: farJump });
    await sleep(500);
    assert.deepEqual(await marks(1), [25001]);
  }));

  /** The highlighted line's number, and whether it stands in the window above and below, and sideways clear of the toolbar and the Branches tab. */
  const marked = (page) => page.evaluate(() => {
    const mark = document.querySelector('.container .highlighted_line');
    const r = mark.getBoundingClientRect();
    const from = document.querySelector('.toolbar').getBoundingClientRect().right;
    const to = document.querySelector('.branch_list').getBoundingClientRect().left;
    return { line: parseInt(mark.textContent, 10), inWindow: r.top >= 0 && r.bottom <= window.innerHeight, sideways: r.left >= from && r.right <= to };
  });

  for (const width of [1600, 700]) {
    it('5. at ' + width + ' px, blame\'s line command and j scroll the page up and down only, sideways only to a line out of view sideways', () => withPage(async (p) => {
      const { page } = p;
      const reply = nextReply(page, /^\/blame\//);
      await page.evaluate((k) => Project.state.switch_blame(k, 'side.c'), run.fx.keys[2]);
      await reply;
      await page.waitForFunction(() => document.querySelectorAll('.container .syntax_line_number').length > 0);
      await lineCommand(page, '1800');
      await page.waitForFunction(() => document.querySelector('.container .highlighted_line'), null, { timeout: 10000 });
      await sleep(300);
      assert.deepEqual(await marked(page), { line: 1800, inWindow: true, sideways: true });
      assert.equal(await page.evaluate(() => window.scrollX), 0);
      await page.keyboard.press('j');
      await sleep(300);
      assert.deepEqual(await marked(page), { line: 1801, inWindow: true, sideways: true });
      assert.equal(await page.evaluate(() => window.scrollX), 0);
      // Nothing of the box runs under the Branches tab.
      const right = await page.evaluate(() => document.querySelector('.container > .commit').getBoundingClientRect().right);
      assert.ok(right <= width - 24, String(right));

      // Scrolled away sideways, the page comes back to the line.
      await page.evaluate(() => window.scrollTo(window.scrollX + 2000, window.scrollY));
      await page.keyboard.press('k');
      await sleep(300);
      assert.deepEqual(await marked(page), { line: 1800, inWindow: true, sideways: true });
    }, { width, height: 800 }));
  }

  it('5. at 700 px the version\'s box and the line command box end before the Branches tab, and the history\'s line keys keep the page where it is sideways', () => withPage(async (p) => {
    const { page } = p;
    await openHistory(page, 'side.c', 0);
    const rect = (selector) => page.locator(selector).first().evaluate((n) => {
      const r = n.getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
    });
    const tab = await rect('.branch_list .toggler');
    for (const selector of ['.container > .commit', '.container > .commit .time', '.container > .commit h4']) {
      const r = await rect(selector);
      assert.ok(r.right <= tab.left, selector + ' ' + JSON.stringify(r) + ' / ' + tab.left);
    }
    await page.keyboard.press(':');
    const box = await rect('.command_line');
    assert.ok(box.right <= tab.left && box.left >= 0, JSON.stringify(box));
    await page.keyboard.type('2000');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('.container .highlighted_line'), null, { timeout: 10000 });
    await page.keyboard.press('j');
    await sleep(300);
    assert.deepEqual(await marked(page), { line: 2001, inWindow: true, sideways: true });
    assert.equal(await page.evaluate(() => window.scrollX), 0);
  }, { width: 700, height: 800 }));

  it('1. a commit box draws each file row with its code level with its numbers, a row as tall before its lines come as after', () => withPage(async (p) => {
    const { page } = p;
    const reply = nextReply(page, /^\/commit\//);
    await page.evaluate((k) => Project.state.switch_commit(k), run.fx.keys[1]);
    await reply;
    await page.waitForFunction(() => document.querySelectorAll('.container .commit_content .line_number_column').length === 2);
    const columns = () => page.$$eval('.container .commit_content .file_modification', (rows) => rows.map((row) => [
      row.querySelector('.line_number_column').getBoundingClientRect().height,
      row.querySelector('.syntax_highlighted').getBoundingClientRect().height,
      row.querySelectorAll('.syntax_line_number').length,
    ]));
    const before = await columns();
    await page.keyboard.press('End');
    await sleep(500);
    await page.waitForFunction(() => Array.from(document.querySelectorAll('.container .commit_content .file_modification'))
      .every((row) => row.querySelector('.syntax_line_number')), null, { timeout: 10000 });
    const after = await columns();
    for (const [numbers, code, count] of after) {
      assert.ok(count > 100, String(count));
      assert.ok(Math.abs(numbers - code) < 1, numbers + ' / ' + code);
    }
    // A row drawn before its lines stood for them at their height.
    before.forEach(([numbers], i) => assert.ok(Math.abs(numbers - after[i][0]) < 2, numbers + ' / ' + after[i][0]));
  }));
});
